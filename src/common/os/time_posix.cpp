#include "common/os/time.h"

namespace sonavell::os {

std::tm localTime(std::time_t when, long& utcOffsetSeconds)
{
    std::tm local {};
    ::localtime_r(&when, &local);
    utcOffsetSeconds = local.tm_gmtoff;
    return local;
}

std::tm utcTime(std::time_t when)
{
    std::tm utc {};
    ::gmtime_r(&when, &utc);
    return utc;
}

std::time_t fromUtc(std::tm& utc) { return ::timegm(&utc); }

} // namespace sonavell::os
