// Writing to standard error, ending the process, naming stack frames and
// fatal signals: the POSIX forms.
#include "utilities/paniclog/internal.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include <cxxabi.h>
#include <execinfo.h>
#include <unistd.h>

#include <fmt/format.h>

namespace sonavell::paniclog {

namespace internal {

// Straight to the descriptor: a thread parked by a fatal signal may hold the
// stdio lock of stderr, and a report must never wait for it.
void printToStandardError(const std::string& text)
{
    std::size_t done = 0;
    while (done < text.size()) {
        ssize_t put = ::write(STDERR_FILENO, text.data() + done, text.size() - done);
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            return;
        done += static_cast<std::size_t>(put);
    }
}

void endProcess(int status)
{
    // Flush what other modules have buffered, unless a stream is held by a
    // thread that may never let go (parked in the fatal-signal handler).
    for (FILE* stream : { stdout, stderr }) {
        if (::ftrylockfile(stream) == 0) {
            ::fflush_unlocked(stream);
            ::funlockfile(stream);
        }
    }
    ::_exit(status);
}

namespace {

// "binary(mangled+0x1f) [0x55…]" with the name demangled when it can be.
std::string describeFrame(const char* symbol)
{
    std::string text(symbol);
    auto open = text.find('(');
    auto plus = text.find('+', open == std::string::npos ? 0 : open);
    if (open == std::string::npos || plus == std::string::npos || plus == open + 1)
        return text;
    std::string mangled = text.substr(open + 1, plus - open - 1);
    int status = 0;
    std::unique_ptr<char, decltype(&std::free)> demangled(
        abi::__cxa_demangle(mangled.c_str(), nullptr, nullptr, &status), &std::free);
    if (status != 0 || !demangled)
        return text;
    return text.substr(0, open + 1) + demangled.get() + text.substr(plus);
}

} // namespace

std::string describeFrames(void* const* frames, int depth)
{
    std::string text;
    if (depth <= 0)
        return text;
    std::unique_ptr<char*, decltype(&std::free)> symbols(::backtrace_symbols(frames, depth), &std::free);
    for (int i = 0; i < depth; ++i) {
        if (i > 0)
            text += '\n';
        text += fmt::format("  #{} ", i);
        text += symbols ? describeFrame(symbols.get()[i]) : fmt::format("{}", frames[i]);
    }
    return text;
}

} // namespace internal

} // namespace sonavell::paniclog
