// The prefixes of the modem's unsolicited result lines, in the order in which
// an answer line is tested against them: the first prefix that begins the
// line gives its row, the line's unsolicited index. The dispatcher of
// unsolicited results handles each row; solicited answers that begin with one
// of these prefixes (AT+CREG?, AT+CGREG?, ...) are handled the same way.
// Rows 0-18: 3GPP TS 27.007 and 27.005 and the maker's "_O..." reports;
// rows 25-42: the Broadcom chipset's "*M..." reports.
#pragma once

#include <array>
#include <string_view>

namespace GSM {

inline constexpr std::array<std::u16string_view, 43> kUnsolicitedPrefixes = {
    u"RING",       u"+CLIP:",   u"+COLP:",    u"BUSY",     u"NO CARRIER",  u"+CREG:",   u"+CGREG:",
    u"+CMTI:",     u"_OSIGQ:",  u"_OEANT:",   u"+CCWA:",   u"+CDS:",       u"+CMT:",    u"_OGCVI:",
    u"_OSSYSI:",   u"+CUSD:",   u"+STC:",     u"+STUD:",   u"+STTONE:",    u"_OCTI:",   u"_OGACT:",
    u"_OWSTAT:",   u"_OIDLETEXT:", u"_OANTPOSI:", u"_OWANCALL:", u"*MRDY:",  u"*MCSQ:",   u"*MRINFO:",
    u"*MTZ:",      u"*MSTKEV:", u"*MTSMENU:", u"*MTITEM:", u"*MTSMS:",     u"*MTSS:",   u"*MTUSSD:",
    u"*MTDISP:",   u"*MTKEY:",  u"*MTGIN:",   u"*MTITXT:", u"*MTTONE:",    u"*MTRSH:",  u"*MTCALL:",
    u"*MTLBR:",
};

// Rows the engine itself treats apart.
inline constexpr int kUnsolicitedStatusReport = 11;  // "+CDS:", joined with its PDU line
inline constexpr int kUnsolicitedMessage = 12;       // "+CMT:", joined with its PDU line
inline constexpr int kUnsolicitedWanCall = 24;       // "_OWANCALL:", only with exactly one comma

}  // namespace GSM
