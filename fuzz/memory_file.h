#pragma once
// The bytes of one fuzz input reachable under a path, so the reads over a
// file see exactly what the reads over memory see. The path is empty when
// the file could not be made.

#include <cstdint>
#include <filesystem>
#include <span>

namespace sonavell::fuzz {

class MemoryFile {
public:
    explicit MemoryFile(std::span<const uint8_t> bytes);
    ~MemoryFile();
    MemoryFile(const MemoryFile&) = delete;
    MemoryFile& operator=(const MemoryFile&) = delete;

    std::filesystem::path path;

private:
    int m_fd = -1;
};

} // namespace sonavell::fuzz
