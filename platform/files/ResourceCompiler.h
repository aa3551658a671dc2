// Compiles the text sources of a program's resources (used at build time by
// the wh_rescomp tool, and by tests).
//
// String table, UTF-8, one string per line:
//     # comment
//     101 Connect
//     0x0E000 Wanderhawk Connect
//     102 First line\nSecond line
// An id (decimal or 0x hex, 0..65535), one blank, then the text to the end of
// the line with the escapes \n \r \t \\ and \uXXXX; an id alone is an empty
// string. Ids go into RT_STRING blocks as Windows lays them out: block
// id / 16 + 1 holds sixteen entries, each a u16 count and that many UTF-16
// units without terminator.
//
// Version resource, one statement per line:
//     FILEVERSION 1.2.3.4
//     PRODUCTVERSION 1.2.3.4
//     FILEFLAGS 0            (optional)
//     FILEOS 0x40004         (optional, the default)
//     FILETYPE 1             (optional, VFT_APP by default)
//     BLOCK 040904e4         (optional, the default string block)
//     VALUE CompanyName Wanderhawk
// It becomes the Windows VS_VERSIONINFO record: VS_FIXEDFILEINFO, a
// StringFileInfo with one string table named by BLOCK, and a VarFileInfo
// whose Translation holds that block's language and code page.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files/ResourceImage.h"

namespace platform::files {

// The RT_STRING blocks of a string table; nullopt with `error` ("line N: ...").
std::optional<std::vector<ResourceInput>> CompileStringTable(std::string_view text, std::string& error);

// The VS_VERSIONINFO bytes; nullopt with `error`.
std::optional<std::vector<BYTE>> CompileVersionInfo(std::string_view text, std::string& error);

}  // namespace platform::files
