// Records the thrower's stack for guarded threads, so a failure report shows
// where the failure was raised and not only where the guard caught it. The
// program's own definition of __cxa_throw takes precedence over the C++
// runtime's; it records the stack and forwards to the runtime's.
#include "utilities/paniclog/internal.h"

#include <dlfcn.h>
#include <execinfo.h>

#include <typeinfo>
#include <utility>

namespace sonavell::paniclog::internal {

namespace {
thread_local bool t_recordThrowSites = false;
thread_local int t_throwDepth = 0;
thread_local void* t_throwFrames[kMaxFrames];
}

bool setRecordThrowSites(bool record) { return std::exchange(t_recordThrowSites, record); }

std::string takeThrowSiteStack()
{
    if (t_throwDepth <= 0)
        return {};
    // The first two frames are this hook's own.
    constexpr int kHookFrames = 2;
    int skip = t_throwDepth > kHookFrames ? kHookFrames : 0;
    auto text = describeFrames(t_throwFrames + skip, t_throwDepth - skip);
    t_throwDepth = 0;
    return text;
}

[[gnu::noinline]] void recordThrowSite()
{
    if (t_recordThrowSites)
        t_throwDepth = ::backtrace(t_throwFrames, kMaxFrames);
}

} // namespace sonavell::paniclog::internal

extern "C" {

using CxaThrow = void (*)(void*, std::type_info*, void (*)(void*));

[[noreturn]] void __cxa_throw(void* exception, std::type_info* type, void (*destructor)(void*))
{
    static auto runtimeThrow = reinterpret_cast<CxaThrow>(::dlsym(RTLD_NEXT, "__cxa_throw"));
    sonavell::paniclog::internal::recordThrowSite();
    runtimeThrow(exception, type, destructor);
    __builtin_unreachable();
}

}
