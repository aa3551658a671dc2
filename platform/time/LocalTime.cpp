/*
 * Converts into a record of its own first, so the caller's record changes only on success.
 */
#include "platform/time/LocalTime.h"

#include <time.h>

#include <cerrno>

errno_t localtime_s(std::tm* parts, const std::time_t* time) {
  if (parts == nullptr || time == nullptr) return EINVAL;
  std::tm converted{};
  if (::localtime_r(time, &converted) == nullptr) return EINVAL;
  *parts = converted;
  return 0;
}
