/*
 * Answers each exported call with the same non-zero constant, so callers see failure whatever they
 * pass, and no pointer argument is dereferenced, null included.
 */
#include "Ussd/Ussd.h"

#include "Ussd/UssdApp.h"

namespace {
constexpr int kNotSupported = 1;
}

extern "C" {

int UssdFormatResponse(DWORD, void*, void*, void*) { return kNotSupported; }

int UssdGetCommand(UINT, HWND, WCHAR*) { return kNotSupported; }

int UssdGetMenu(HMENU*) { return kNotSupported; }

int UssdInit(WORD, const WCHAR*) { return kNotSupported; }

int UssdIsSimSupported(const WCHAR*, BOOL*) { return kNotSupported; }

int UssdShutDown() { return kNotSupported; }

}  // extern "C"
