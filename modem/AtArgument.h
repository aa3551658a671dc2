// Checks of outside text before it becomes part of an AT command.
//
// A command line ends at CR (ITU-T V.250 5.2.1), a double quote ends a string
// constant (5.4.2.2), a semicolon outside quotes starts the next command of
// the line (5.2.1) and Ctrl-Z ends an SMS body (3GPP TS 27.005 3.5.1). The
// modem's line editor acts on the other control characters too: backspace
// (S5, V.250 6.2.4) takes back the character before it, so a password of
// backspaces followed by "+CFUN=4" is edited into "AT+CFUN=4". No text that
// reaches a command line may therefore hold a C0 control character (U+0000
// to U+001F) or DEL (U+007F), nor, once converted, a byte of that range:
// inside quotes the GSM alphabet puts printable characters there (the at sign
// is 0x00, e-grave 0x04, o-grave 0x08, capital xi 0x1A) and writes its
// extension characters after the escape 0x1B.
//
// The backslash needs no check: inside quotes a backslash and two
// hexadecimal digits stand for the byte they give (V.250 5.4.2.2), and the
// engine writes the byte 0x5C there as that escape, "\5C" (AtText.h), so
// "DOMAIN\user" reaches the modem whole and "web\08x" is no backspace.
//
// Every such text is checked here, once, before anything is sent; an
// operation that gets text these checks refuse returns CX_E_INVALID_ARGUMENT
// and sends nothing. The engine checks the bytes of every command once more
// before they are written (Modem.h).
//
// Texts travel in one of three sets (3GPP TS 27.007 5.5, +CSCS):
//   GSM   the default alphabet, a code a byte (the engine's conversion);
//   IRA   ITU-T T.50, the printable characters U+0020 to U+007E as they are;
//   UCS2  four hexadecimal digits a character, so any character but a
//         control one goes through.
// A text the modem keeps byte for byte (an APN, a user name, a password, a
// configuration value: no modem converts them) travels in IRA. A text in the
// modem's character set (a phone-book name, a USSD request) travels in the set
// in force when that set carries it safely, else in one the command can
// switch to for itself (ChooseTextSet).
//
// Null text is refused by every check. Emptiness is the caller's rule (an
// operation that needs the text refuses it empty); the checks accept it except
// for PIN and PUK, which have fixed lengths.
#pragma once

#include <optional>
#include <string_view>

#include "platform/core/WinTypes.h"

namespace GSM {

// A PIN: 4 to 8 decimal digits (3GPP TS 31.101 9.3, TS 22.030 6.6.1).
bool IsValidPin(LPCWSTR pin);

// A PUK: 8 decimal digits.
bool IsValidPuk(LPCWSTR puk);

// A number of the dialling alphabet (3GPP TS 27.007 6.2, TS 24.008 10.5.4.7):
// the digits, '*', '#', the DTMF letters A-D, 'p' (pause) and 'w' (wait),
// letters in either case, and '+' (international) only as the first
// character.
bool IsDiallingNumber(LPCWSTR number);

// Text that goes between double quotes: any character but the double quote,
// a C0 control character and DEL.
bool IsQuotableText(LPCWSTR text);

// Text that goes into a command without quotes (one maker's password form):
// as quoted text, and neither a comma (it would start the next parameter) nor
// a semicolon (the next command).
bool IsUnquotedParameter(LPCWSTR text);

// Text the modem keeps byte for byte, sent in IRA: as IsQuotableText, and
// printable IRA characters only (U+0020 to U+007E). An APN holds no other
// (3GPP TS 23.003 9.1); a user name or password with other characters has no
// byte form every modem and network reads alike.
bool IsQuotableIraText(LPCWSTR text);
// The same for a parameter without quotes (as IsUnquotedParameter).
bool IsUnquotedIraParameter(LPCWSTR text);

enum class TextSet { kGsm, kIra, kUcs2 };

// True when text can go between quotes in the set whole and safely: every
// character has a code of its own in the set (GSM: not one of the library's
// transliterations) that is a printable byte on the line (0x20 to 0x7E, no
// GSM escape), and none is the double quote. UCS2 carries every character
// but the control ones (its hexadecimal digits are what goes on the line);
// the double quote is refused there too, as in every quoted text.
bool CarriesSafely(TextSet set, std::u16string_view text);

// The set in which text in the modem's character set goes: the set in force
// when it carries the text; else UCS2 when the command can switch to it
// (ucs2Reachable); else IRA (every modem has it: it is the default of
// 3GPP TS 27.007 5.5). nullopt when no set carries the text, and always for
// text holding a control character.
std::optional<TextSet> ChooseTextSet(std::u16string_view text, TextSet inForce, bool ucs2Reachable);

}  // namespace GSM
