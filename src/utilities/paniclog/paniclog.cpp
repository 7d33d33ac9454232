#include "utilities/paniclog/paniclog.h"

#include "utilities/paniclog/internal.h"
#include "utilities/paniclog/task_guard.h"
#include "utilities/store/compact_json.h"

#include <csignal>
#include <cstdlib>
#include <memory>
#include <thread>
#include <utility>

#include <cxxabi.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace sonavell::paniclog {

namespace {

std::string describeUnknownType()
{
    auto* type = abi::__cxa_current_exception_type();
    if (!type)
        return "unknown failure";
    int status = 0;
    std::unique_ptr<char, decltype(&std::free)> demangled(
        abi::__cxa_demangle(type->name(), nullptr, nullptr, &status), &std::free);
    return fmt::format("unknown failure of type {}", status == 0 && demangled ? demangled.get() : type->name());
}

// The failure value as text; must run inside a catch block.
std::string describeCurrentException()
{
    try {
        throw;
    } catch (const std::exception& error) {
        return error.what();
    } catch (const std::string& text) {
        return text;
    } catch (const char* text) {
        return text ? text : "(null)";
    } catch (...) {
        return describeUnknownType();
    }
}

} // namespace

Failure CurrentFailure()
{
    if (!std::current_exception())
        return Failure { .value = "unknown failure", .stack = CaptureCurrentStack() };
    Failure failure { .value = describeCurrentException(), .stack = internal::takeThrowSiteStack() };
    if (failure.stack.empty())
        failure.stack = CaptureCurrentStack();
    return failure;
}

Failure FailureFrom(const std::exception_ptr& exception)
{
    if (!exception)
        return Failure { .value = "unknown failure", .stack = CaptureCurrentStack() };
    try {
        std::rethrow_exception(exception);
    } catch (...) {
        return CurrentFailure();
    }
}

std::string ToJson(const LogPayload& payload)
{
    nlohmann::ordered_json json;
    json["client"] = payload.Client;
    json["level"] = payload.Level;
    json["message"] = payload.Message;
    json["stack_trace"] = payload.StackTrace;
    json["version"] = payload.Version;
    return store::CompactJson(json);
}

std::string cleanStackTrace(const std::string& stack)
{
    constexpr std::string_view kProjectMarker = "sonavell-desktop/";
    auto underHome = [](std::string_view line) {
        if (line.find("/Users/") != std::string_view::npos || line.find("/home/") != std::string_view::npos)
            return true;
        // A drive prefix such as C:\ anywhere in the line.
        for (std::size_t i = 0; i + 2 < line.size(); ++i) {
            char drive = line[i];
            bool letter = (drive >= 'A' && drive <= 'Z') || (drive >= 'a' && drive <= 'z');
            if (letter && line[i + 1] == ':' && line[i + 2] == '\\')
                return true;
        }
        return false;
    };

    std::string out;
    std::size_t start = 0;
    for (;;) {
        auto end = stack.find('\n', start);
        std::string_view line(stack.data() + start, (end == std::string::npos ? stack.size() : end) - start);
        auto marker = line.find(kProjectMarker);
        if (marker != std::string_view::npos && underHome(line)) {
            out += "...";
            out += line.substr(marker);
        } else {
            out += line;
        }
        if (end == std::string::npos)
            break;
        out += '\n';
        start = end + 1;
    }
    return out;
}

std::string SignalName(int signal)
{
    if (const char* name = internal::watchedSignalName(signal); *name)
        return name;
    return fmt::format("signal {}", signal);
}

void RecoverWithLogAndExitWithEmitter(const std::string& accessToken, Exit exit, const Emitter& emitter,
    const Failure& failure)
{
    auto allStacks = CaptureAllTaskStacks();
    internal::printToStandardError(fmt::format("PANIC RECOVERED: {}\n{}\n", failure.value, failure.stack));

    if (!accessToken.empty()) {
        auto stackText = fmt::format("Panic: {}\n\n{}\n{}\n\n{}\n{}", failure.value, internal::kFailingStackHeading,
            failure.stack, internal::kAllStacksHeading, allStacks);
        auto sent = SendPanicLog(std::chrono::steady_clock::now() + kReportSendDeadline, accessToken, failure.value,
            stackText);
        if (!sent)
            internal::printToStandardError(fmt::format("Failed to send panic log to API: {}\n", sent.error().message()));
    }

    writeCrashLog(failure.value, failure.stack, allStacks);
    internal::printToStandardError(fmt::format("Cleaned stack trace:\n{}\n", cleanStackTrace(failure.stack)));

    if (emitter) {
        try {
            emitter(std::string(kPanicEvent));
        } catch (...) {
            // The page may be gone; the report itself must go on.
        }
    }

    if (exit == Exit::Yes) {
        if (emitter)
            std::this_thread::sleep_for(kExitPauseWithEmitter);
        internal::printToStandardError("Fatal panic detected. Exiting application.\n");
        internal::endProcess(kFatalReportExitStatus);
    }
}

void FatalRecoverWithLog(const std::string& accessToken, const Failure& failure)
{
    RecoverWithLogAndExitWithEmitter(accessToken, Exit::Yes, {}, failure);
    internal::endProcess(kFatalReportExitStatus);
}

namespace internal {

#ifndef _WIN32
static_assert(kSignalTrap == SIGTRAP && kSignalAbort == SIGABRT);
#endif

// Windows reports faults as exceptions, which its failure filter maps onto
// these numbers, so a report reads the same on every system.
const char* watchedSignalName(int signal)
{
    switch (signal) {
    case kSignalAbort:
        return "aborted";
#ifdef SIGBUS
    case SIGBUS:
        return "bus error";
#endif
    case SIGFPE:
        return "floating point exception";
    case SIGILL:
        return "illegal instruction";
    case SIGSEGV:
        return "segmentation fault";
    case kSignalTrap:
        return "trace/breakpoint trap";
    default:
        return "";
    }
}

bool TaskStackListing::add(std::string_view name, unsigned long long threadId, const std::string& stack)
{
    m_text += fmt::format("task \"{}\" [thread {}]:\n{}\n\n", name, threadId, stack);
    return m_text.size() < kAllStacksLimitBytes;
}

std::string TaskStackListing::take() &&
{
    if (m_text.size() > kAllStacksLimitBytes)
        m_text.resize(kAllStacksLimitBytes);
    return std::move(m_text);
}

void reportFatalSignal(int signal, const std::string& accessToken, FatalReportProgress& progress)
{
    auto allStacks = CaptureAllTaskStacks();
    auto name = SignalName(signal);
    auto text = fmt::format("Received fatal signal: {}", name);
    printToStandardError(text + "\n");
    progress.printed = true;

    if (!accessToken.empty()) {
        auto stackText = fmt::format("Fatal signal: {}\n\n{}\n{}", name, kAllStacksHeading, allStacks);
        auto sent = SendPanicLog(std::chrono::steady_clock::now() + kReportSendDeadline, accessToken, text, stackText);
        if (!sent)
            printToStandardError(fmt::format("Failed to send signal log to API: {}\n", sent.error().message()));
    }

    writeCrashLog(text, fmt::format("Signal: {}", name), allStacks);
    progress.crashFileWritten = true;
}

} // namespace internal

} // namespace sonavell::paniclog
