// Checks of outside text before it becomes part of an AT command.
//
// A command line ends at CR (ITU-T V.250 5.2.1), a double quote ends a string
// constant (5.4.2.2), a semicolon outside quotes starts the next command of
// the line (5.2.1) and Ctrl-Z ends an SMS body (3GPP TS 27.005 3.5.1). A PIN,
// number, name, APN, user name, password or USSD text that held one of them
// would end the command it travels in and start another. Every such text is
// checked here, once, before anything is sent; an operation that gets text
// these checks refuse returns CX_E_INVALID_ARGUMENT and sends nothing.
//
// Null text is refused by every check. Emptiness is the caller's rule (an
// operation that needs the text refuses it empty); the checks accept it except
// for PIN and PUK, which have fixed lengths.
#pragma once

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
// CR, LF and Ctrl-Z.
bool IsQuotableText(LPCWSTR text);

// Text that goes into a command without quotes (one maker's password form):
// as quoted text, and neither a comma (it would start the next parameter) nor
// a semicolon (the next command).
bool IsUnquotedParameter(LPCWSTR text);

}  // namespace GSM
