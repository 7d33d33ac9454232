#pragma once
// Where a module writes its log lines. The desktop shell's log implements it
// for the running application; tests record the lines. Every method may be
// called from any thread.

#include <string_view>

namespace sonavell {

class LogSink {
public:
    virtual ~LogSink() = default;

    // Info- and error-level lines.
    virtual void logInfo(std::string_view line) = 0;
    virtual void logError(std::string_view line) = 0;
};

} // namespace sonavell
