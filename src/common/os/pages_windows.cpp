#include "common/os/pages.h"

#include <windows.h>

#include <cstring>

namespace sonavell::os {

std::size_t pageSize()
{
    static const std::size_t size = [] {
        SYSTEM_INFO information {};
        ::GetSystemInfo(&information);
        return static_cast<std::size_t>(information.dwPageSize);
    }();
    return size;
}

void* mapPages(std::size_t bytes)
{
    // Committed pages take physical memory only when first touched.
    return ::VirtualAlloc(nullptr, bytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
}

void* growPages(void* pages, std::size_t oldBytes, std::size_t newBytes)
{
    // The system cannot move a mapping's pages: copy them over.
    void* memory = mapPages(newBytes);
    if (!memory)
        return nullptr;
    std::memcpy(memory, pages, oldBytes < newBytes ? oldBytes : newBytes);
    unmapPages(pages, oldBytes);
    return memory;
}

void unmapPages(void* pages, std::size_t) { ::VirtualFree(pages, 0, MEM_RELEASE); }

// Large pages need a privilege ordinary users lack.
void adviseHugePages(void*, std::size_t) { }

void discardPages(void* pages, std::size_t bytes)
{
    // Decommitting frees the memory; committing again gives zero pages on
    // next touch, so the range stays usable like a discarded POSIX range.
    if (::VirtualFree(pages, bytes, MEM_DECOMMIT))
        ::VirtualAlloc(pages, bytes, MEM_COMMIT, PAGE_READWRITE);
}

} // namespace sonavell::os
