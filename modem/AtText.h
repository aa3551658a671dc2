// The bytes of the AT command line and of the modem's answers as text.
//
// Outside double quotes both directions carry one byte per character (the
// command set itself is ASCII, ITU-T V.250 5.1). Inside quotes the modem uses
// the character set chosen with AT+CSCS; the engine reads and writes it as the
// GSM 7-bit default alphabet (3GPP TS 23.038 6.2.1), 0x1B escaping to the
// extension table. Texts in other sets (UCS2, the SIM's tagged codings) are
// hexadecimal and so plain GSM characters on the line.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/core/WinTypes.h"

namespace GSM {

// Decodes one received line. A double quote toggles the inside-quotes state
// and is kept. Outside quotes each byte becomes the character of the same
// value; inside, each byte masked with 0x7F is a GSM default-alphabet code,
// 0x1B selecting the extension table for the next byte (a closing quote
// clears a pending escape); or, with ira, each byte up to 0x7F is the
// character of the same value, as EncodeCommand writes it. Codes without a
// character (and in IRA the bytes above 0x7F) become U+FFFF.
std::u16string DecodeAnswerLine(std::string_view bytes, bool ira = false);

// Encodes command text into the bytes written to the modem. Outside quotes
// each character is its own byte (characters above U+00FF cannot be sent);
// inside quotes GSM codes, an extension character as 0x1B and its code, a
// character the alphabet lacks left out; or, with ira, each character as its
// own byte (characters above U+007F cannot be sent). Inside quotes the byte
// 0x5C goes as the three bytes "\5C": in a string constant a backslash and
// two hexadecimal digits stand for the byte they give (ITU-T V.250 5.4.2.2),
// so a backslash written bare would make "web\08x" a backspace and "a\22b"
// a quote on a modem that follows it. The byte is the backslash in IRA and
// the capital O with diaeresis in the GSM alphabet. An LF ends a quoted
// part, a double quote toggles it. inQuotes carries the state across calls
// (the engine keeps it between commands) and is left unchanged when the text
// cannot be encoded.
//
// Returns the number of bytes written to out, or 0 when the text cannot be
// encoded: a character above U+00FF outside quotes (U+007F inside quotes in
// IRA), or more than capacity bytes needed (the command is then not sent at
// all rather than cut). Empty text gives 0 too.
std::size_t EncodeCommand(std::u16string_view text, BYTE* out, std::size_t capacity, bool& inQuotes,
                          bool ira = false);

// True when bytes hold a C0 control byte or DEL: the modem's line editor acts
// on them (a CR ends the line, a backspace takes back a character), so none
// may appear in a command before the CR that ends it.
bool HoldsControlByte(std::string_view bytes);

}  // namespace GSM
