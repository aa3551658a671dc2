// Local calendar time, as the C run-time of Windows offers it.
//
// On Linux the conversion is localtime_r with the process's time zone (TZ,
// else /etc/localtime). std::localtime returns a record that the whole
// process shares, whoever calls it (every library of the process included),
// so two threads converting at once may each read the other's result, whatever
// lock either side takes; localtime_s fills the caller's own record.
//
// Where it differs from Windows: times before 1970 are converted as well
// (the Windows run-time refuses them with EINVAL).
#pragma once

#include <ctime>

using errno_t = int;

// Fills *parts with the local calendar time of *time. 0 on success; EINVAL
// for a null pointer (then *parts, when given, is left as it was) or a time
// that has no calendar date in the range of std::tm.
errno_t localtime_s(std::tm* parts, const std::time_t* time);
