// The user's interface language: GetUserDefaultUILanguage.
//
// On Linux the language comes from the locale variables that decide the
// language of messages, in the C library's order: LC_ALL, then LC_MESSAGES,
// then LANG, the first that is set and not empty. Its language and territory
// ("nl_BE.UTF-8", "pt_BR", "sr_ME@latin") are mapped to the Windows language
// identifier of that language and country; a territory the table does not
// know gives the language's main identifier.
//
// Where it differs from Windows: the answer follows the environment at each
// call (Windows keeps a per-user setting). The "C" and "POSIX" locales, an
// unset environment and a language the table does not know give US English
// (0x0409), as a Windows installed in English reports.
#pragma once

#include "platform/core/WinTypes.h"

using LANGID = WORD;

// The user's interface language as a Windows language identifier.
LANGID GetUserDefaultUILanguage();
