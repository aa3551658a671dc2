/*
 * Converts UTF-16 text to UTF-8, splits parameter strings into arguments and replaces files in one
 * step. The conversion and the splitter serve ShellExecuteW, which splits first and converts each
 * piece after. The file writer reports failures as Windows codes and removes its temporary file
 * when a write or a later step fails.
 */
#include "platform/system/internal/Text.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/core/CodePage.h"
#include "platform/core/LastError.h"

namespace platform::system::internal {

std::string Utf8(std::u16string_view text) {
  if (text.empty()) return {};
  // The first call only measures; the second fills a string of exactly that size. A failed
  // measurement gives an empty string.
  int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n > 0 ? n : 0), '\0');
  if (n > 0)
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n, nullptr, nullptr);
  return out;
}

std::vector<std::u16string> SplitArguments(std::u16string_view text) {
  std::vector<std::u16string> args;
  std::size_t i = 0;
  while (true) {
    while (i < text.size() && (text[i] == u' ' || text[i] == u'\t')) ++i;
    if (i == text.size()) break;
    std::u16string arg;
    bool quoted = false;
    for (; i < text.size(); ++i) {
      char16_t c = text[i];
      if (!quoted && (c == u' ' || c == u'\t')) break;
      // Tested before the plain quote, so a\"b yields a"b without opening a group; other
      // backslashes stay literal.
      if (c == u'\\' && i + 1 < text.size() && text[i + 1] == u'"') {
        arg += u'"';
        ++i;
      } else if (c == u'"') {
        quoted = !quoted;
      } else {
        arg += c;
      }
    }
    // Pushed even when empty, so "" on its own passes an empty argument.
    args.push_back(std::move(arg));
  }
  return args;
}

DWORD WriteFileAtomically(const std::string& path, const std::string& content, unsigned mode) {
  std::string temp = path + ".tmp." + std::to_string(::getpid());
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (fd < 0) return WinErrorFromErrno(errno);
  ::fchmod(fd, mode);
  const char* p = content.data();
  std::size_t left = content.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // Saved before close and unlink can overwrite errno.
      int err = errno;
      ::close(fd);
      ::unlink(temp.c_str());
      return WinErrorFromErrno(err);
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  int err = 0;
  // The data is flushed before the rename, so the final name does not point to unwritten content.
  // The first error wins.
  if (::fsync(fd) != 0) err = errno;
  if (::close(fd) != 0 && err == 0) err = errno;
  if (err == 0 && ::rename(temp.c_str(), path.c_str()) != 0) err = errno;
  if (err != 0) {
    ::unlink(temp.c_str());
    return WinErrorFromErrno(err);
  }
  return ERROR_SUCCESS;
}

}  // namespace platform::system::internal
