#pragma once
// Calendar conversions whose names differ between POSIX and Windows.
//
// Thread contract: any thread.

#include <ctime>

namespace sonavell::os {

// Local time, with its offset from UTC in seconds (east positive).
std::tm localTime(std::time_t when, long& utcOffsetSeconds);
std::tm utcTime(std::time_t when);
// The moment that UTC calendar fields name (timegm).
std::time_t fromUtc(std::tm& utc);

} // namespace sonavell::os
