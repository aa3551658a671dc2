// Shell execution: ShellExecuteW.
//
// On Linux: never through a shell. The verb "open" (or null) on a program
// file that is executable starts it with posix_spawn and an argument vector
// built from the parameters (split as a Windows program's start-up code
// splits its command line); on anything else (a document, a folder, a URL)
// it runs "xdg-open" with that one argument. A relative name is taken from
// the current directory, resolved once: the file checked is the file started
// (no PATH search, and not a file under the working directory). The working
// directory is set when given. The result follows Windows: above 32 is success, else
// SE_ERR_FNF (2), SE_ERR_PNF (3), SE_ERR_ACCESSDENIED (5), SE_ERR_OOM (8) or
// SE_ERR_NOASSOC (31) for a verb other than "open". The show command has no
// meaning here. Started programs are not waited for; they are reaped by a
// background wait so they leave no zombie.
//
// Tests record calls instead of starting anything with SetShellExecuteHook.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/core/WinTypes.h"

#define SE_ERR_FNF 2
#define SE_ERR_PNF 3
#define SE_ERR_ACCESSDENIED 5
#define SE_ERR_OOM 8
#define SE_ERR_NOASSOC 31
#define SW_HIDE 0
#define SW_SHOWNORMAL 1
#define SW_SHOW 5

HINSTANCE ShellExecuteW(HWND owner, LPCWSTR verb, LPCWSTR file, LPCWSTR parameters, LPCWSTR directory, INT show);

namespace platform::system {

struct ShellExecuteCall {
  std::u16string verb, file, parameters, directory;
  int show = 0;
  // What would run: argv[0] is the program ("xdg-open" for documents).
  std::vector<std::string> argv;
};

// Replaces starting programs by a call of `hook`, whose return value becomes
// ShellExecuteW's result; an empty function restores real execution.
void SetShellExecuteHook(std::function<int(const ShellExecuteCall&)> hook);

}  // namespace platform::system
