#include "common/os/time.h"

namespace sonavell::os {

std::tm localTime(std::time_t when, long& utcOffsetSeconds)
{
    std::tm local {};
    ::localtime_s(&local, &when);
    // The local fields read as if they were UTC, less the moment itself.
    std::tm asUtc = local;
    utcOffsetSeconds = static_cast<long>(::_mkgmtime(&asUtc) - when);
    return local;
}

std::tm utcTime(std::time_t when)
{
    std::tm utc {};
    ::gmtime_s(&utc, &when);
    return utc;
}

std::time_t fromUtc(std::tm& utc) { return ::_mkgmtime(&utc); }

} // namespace sonavell::os
