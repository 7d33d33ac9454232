#include "memory_file.h"

#include <windows.h>

#include <atomic>
#include <fstream>
#include <string>

namespace sonavell::fuzz {

// Windows has no anonymous file with a path: a temporary file, removed again.
MemoryFile::MemoryFile(std::span<const uint8_t> bytes)
{
    static std::atomic<unsigned> counter { 0 };
    std::error_code error;
    auto folder = std::filesystem::temp_directory_path(error);
    if (error)
        return;
    auto candidate = folder / ("zevra-fuzz-" + std::to_string(::GetCurrentProcessId()) + "-" + std::to_string(counter++));
    std::ofstream out(candidate, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (out)
        path = candidate;
    else
        std::filesystem::remove(candidate, error);
}

MemoryFile::~MemoryFile()
{
    std::error_code error;
    if (!path.empty())
        std::filesystem::remove(path, error);
}

} // namespace sonavell::fuzz
