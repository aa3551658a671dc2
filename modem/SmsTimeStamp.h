// Service-centre time stamps (3GPP TS 23.040 9.2.3.11) in the text form the
// PDU decoder writes: "yy/MM/dd,hh:mm:ss" followed by the zone's sign and two
// digits of quarter hours, e.g. "24/03/05,14:30:00+04".
#pragma once

#include <string_view>

#include "platform/core/WinTypes.h"

namespace SMS {

// The time stamp's date and time, taken as local time of this computer and
// converted to UTC; the zone written in the stamp is not used. Years below 90
// are 20yy, others 19yy. A text that does not start with the six fields, or
// whose fields are out of range (month 13, hour 24, ...), gives 0.
FILETIME TimeStampToFileTime(std::u16string_view text);

}  // namespace SMS
