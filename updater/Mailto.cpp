/*
 * Builds the feedback mail as a single mailto link. FeedbackMail gathers the texts, firmware
 * versions and program version, and MailtoLink encodes each part separately before joining them.
 * Encoding must come before joining, because otherwise a "&" or "?" inside a text would be taken
 * for a separator of the link. PercentEncode works on UTF-8 bytes, which Utf8 produces from the
 * UTF-16 text.
 */
#include "updater/Mailto.h"

#include <string>

#include "platform/files/Resources.h"
#include "support/XSystem.h"
#include "updater/UpdaterState.h"

namespace updater {

namespace {

std::string Utf8(const CString& text) {
  std::string out;
  std::u16string_view view = text.View();
  for (std::size_t i = 0; i < view.size(); ++i) {
    char32_t c = view[i];
    // A high surrogate followed by a low one makes one code point, and ++i consumes the second
    // unit. For D83D DE00: 0x3D << 10 is 0xF400, plus 0x200 and 0x10000 gives 0x1F600.
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < view.size() && view[i + 1] >= 0xDC00 && view[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (view[++i] - 0xDC00);
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;  // a lone surrogate
    }
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      // U+00E9 becomes C3 A9: 0xE9 >> 6 is 3, and the low six bits are 0x29.
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (c >> 12)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (c >> 18)));
      out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

}  // namespace

CString PercentEncode(const CString& text) {
  static const char kHex[] = "0123456789ABCDEF";
  CString out;
  // The bytes must be unsigned: with a signed char, b >> 4 would be negative for bytes from 0x80
  // up and index before kHex. The byte C3 comes out as "%C3".
  for (unsigned char b : Utf8(text)) {
    bool plain = (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') || b == '-' || b == '.' ||
                 b == '_' || b == '~';
    if (plain) {
      out += static_cast<WCHAR>(b);
    } else {
      out += u'%';
      out += static_cast<WCHAR>(kHex[b >> 4]);
      out += static_cast<WCHAR>(kHex[b & 0xF]);
    }
  }
  return out;
}

CString MailtoLink(const CString& address, const CString& subject, const CString& body) {
  // The address keeps its "@".
  CString to = PercentEncode(address);
  // Only a real "@" is restored. A "%40" already in the address was encoded to "%2540", which does
  // not contain "%40".
  to.Replace(u"%40", u"@");
  return u"mailto:" + to + u"?subject=" + PercentEncode(subject) + u"&body=" + PercentEncode(body);
}

CString FeedbackMail(const CString& address) {
  auto text = [](UINT id) {
    CString s;
    LoadUiString(id, s);
    return s;
  };
  const State& state = AppState();
  CString body = text(1146) + u"\n\n" + text(1147) + u"\n" + state.deviceFirmwareVersion + u"\n\n" + text(1148) +
                 u"\n" + state.packageFirmwareVersion + u"\n\n" + text(1149) + u"\n\n";
  // Zeroed first, so that no random numbers reach the mail if the version cannot be read.
  VS_FIXEDFILEINFO info{};
  CString program(ProgramPath());
  CString title;
  if (!title.LoadString(nullptr, 0xE000)) title = u"Updater Utility";
  XGetFixedFileInfo(program, &info);
  // Each 32-bit half holds two numbers: 0x00020005 prints as 2.5.
  body.AppendFormat(u"%s %d.%d.%d.%d", title.GetString(), HIWORD(info.dwFileVersionMS), LOWORD(info.dwFileVersionMS),
                    HIWORD(info.dwFileVersionLS), LOWORD(info.dwFileVersionLS));
  return MailtoLink(address, text(1145), body);
}

}  // namespace updater
