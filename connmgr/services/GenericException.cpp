/*
 * Writes the failure's code, text, source and line to the log, then throws them as a
 * CGenericException.
 */
#include "connmgr/services/GenericException.h"

#include "support/XLog.h"

void AfxThrowGenericException(DWORD code, LPCWSTR text, LPCWSTR source, int line) {
  XLogEx(XLOG_ERROR, u"Dv: AfxThrowGenericException: 0x%x %s %s %d", code, text != nullptr ? text : u"-",
         source != nullptr ? source : u"-", line);
  throw CGenericException(code, text, source, line);
}
