#include "common/os/pages.h"

#include <sys/mman.h>
#include <unistd.h>

namespace sonavell::os {

std::size_t pageSize()
{
    static const std::size_t size = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    return size;
}

void* mapPages(std::size_t bytes)
{
    void* memory = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    return memory == MAP_FAILED ? nullptr : memory;
}

void* growPages(void* pages, std::size_t oldBytes, std::size_t newBytes)
{
    // Moves the pages instead of copying them.
    void* memory = ::mremap(pages, oldBytes, newBytes, MREMAP_MAYMOVE);
    return memory == MAP_FAILED ? nullptr : memory;
}

void unmapPages(void* pages, std::size_t bytes) { ::munmap(pages, bytes); }

// Where the kernel has huge pages off this is a no-op.
void adviseHugePages(void* pages, std::size_t bytes) { ::madvise(pages, bytes, MADV_HUGEPAGE); }

void discardPages(void* pages, std::size_t bytes) { ::madvise(pages, bytes, MADV_DONTNEED); }

} // namespace sonavell::os
