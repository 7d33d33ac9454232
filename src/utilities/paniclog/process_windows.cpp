// Writing to standard error, ending the process, naming stack frames and
// fatal failures: the Windows forms.
#include "utilities/paniclog/internal.h"

#include <windows.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>

#include <fmt/format.h>

namespace sonavell::paniclog::internal {

// Straight to the handle: a report must never wait for the C runtime's lock
// on stderr, which a stopped thread may hold.
void printToStandardError(const std::string& text)
{
    HANDLE error = ::GetStdHandle(STD_ERROR_HANDLE);
    std::size_t done = 0;
    while (done < text.size()) {
        DWORD put = 0;
        DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(text.size() - done, 1 << 20));
        if (!::WriteFile(error, text.data() + done, chunk, &put, nullptr) || put == 0)
            return;
        done += put;
    }
}

void endProcess(int status)
{
    // The runtime has no try-lock for a stream: flushing could wait forever on
    // a stream held by a stopped thread, so only the process ends, at once.
    ::TerminateProcess(::GetCurrentProcess(), static_cast<UINT>(status));
    ::_exit(status);
}

// "module+0x1f [0x7ff6…]": the program carries DWARF, not the symbol files
// the system's own symbol reader understands, so frames are named by module
// and offset (addr2line maps them back to functions).
std::string describeFrames(void* const* frames, int depth)
{
    std::string text;
    for (int i = 0; i < depth; ++i) {
        if (i > 0)
            text += '\n';
        HMODULE module = nullptr;
        wchar_t path[MAX_PATH] = {};
        std::string where;
        if (::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                static_cast<LPCWSTR>(frames[i]), &module)
            && ::GetModuleFileNameW(module, path, MAX_PATH) > 0) {
            const wchar_t* name = path;
            for (const wchar_t* at = path; *at; ++at) {
                if (*at == L'\\' || *at == L'/')
                    name = at + 1;
            }
            for (; *name; ++name)
                where += *name < 0x80 ? static_cast<char>(*name) : '?';
            where += fmt::format("+{:#x} ", static_cast<const char*>(frames[i]) - reinterpret_cast<const char*>(module));
        }
        text += fmt::format("  #{} {}[{}]", i, where, frames[i]);
    }
    return text;
}

} // namespace sonavell::paniclog::internal
