// The C interface's helpers that need no initialisation.
#include "modem/Cx.h"
#include "modem/GsmAlphabet.h"
#include "platform/core/CodePage.h"
#include "support/XLog.h"
#include "support/XMemory.h"

INT CxIsValidChar(WCHAR character, SmsCoding coding, UINT codePage) {
  switch (coding) {
    case SmsCodingGsm7bit: {
      BYTE escape = 0;
      if (GSM::UnicodeToGsmChar(character, &escape) == GSM::kGsmNotEncodable) return 0;
      // The euro sign sits behind the escape and costs 2; a plain letter A costs 1.
      return escape != 0 ? 2 : 1;
    }
    case SmsCoding8bit: {
      if (!IsValidCodePage(codePage)) {
        XLogEx(XLOG_ERROR, u"CxIsValidChar: Code page %d is not valid on this system! (Probably not installed?)",
               static_cast<int>(codePage));
        return 0;
      }
      char bytes[8] = {};
      BOOL usedDefault = FALSE;
      // UTF-8 has no default character and refuses to report one.
      const int n = WideCharToMultiByte(codePage, 0, &character, 1, bytes, sizeof bytes, nullptr,
                                        codePage == CP_UTF8 ? nullptr : &usedDefault);
      // A code page that lacks the character still converts it, to its default character, so n
      // alone would count a byte for it; usedDefault catches that case. The euro sign in UTF-8
      // gives 3.
      if (n <= 0 || usedDefault) return 0;
      return n;
    }
    case SmsCodingUcs2:
      return 1;
  }
  return 0;
}

HRESULT CxFreeMemory(LPVOID block) {
  if (XFree(block)) return S_OK;
  // The last error is read straight after the failed free, before another call can replace it.
  return CxResultFromWin32(XGetLastError());
}
