// Log lines of the modem port: raw bytes as a hexadecimal dump, and commands
// that carry a PIN, PUK or password with the text between double quotes
// masked.
#pragma once

#include <string>
#include <string_view>

#include "platform/core/WinTypes.h"

namespace GSM {

// Logs count bytes at detail level in lines of 64, each byte as "%02x ",
// each line led by title or, when title is null, by "0x%04x: " with the offset
// of its first byte. Counts of 0 or above 65535 log nothing.
void LogHexDump(const WCHAR* title, const BYTE* bytes, DWORD count);

// text with every character between double quotes replaced by "X"; the quotes
// and the text outside them stay.
std::u16string MaskQuotedText(std::u16string_view text);

// Logs "Cx: Modem write: [%s]" with the masked command, whatever the log
// level: the record that a sensitive command was sent, without its secret.
void LogMaskedCommand(std::u16string_view command);

}  // namespace GSM
