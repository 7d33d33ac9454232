// Windows: throws are not intercepted (the C++ runtime's throw cannot be
// replaced by name in a static program), so a failure's stack is the one
// taken where the guard catches it.
#include "utilities/paniclog/internal.h"

#include <utility>

namespace sonavell::paniclog::internal {

namespace {
thread_local bool t_recordThrowSites = false;
}

bool setRecordThrowSites(bool record) { return std::exchange(t_recordThrowSites, record); }

std::string takeThrowSiteStack() { return {}; }

} // namespace sonavell::paniclog::internal
