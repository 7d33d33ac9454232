#include "zevracore/raw_buffer.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace sonavell::zevracore {
namespace {

// Below this a plain heap block is cheaper than a mapping.
constexpr size_t kMapThresholdBytes = size_t(256) << 10;
constexpr size_t kHugePageHintBytes = size_t(4) << 20;

size_t pageSize()
{
    static const size_t size = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    return size;
}

size_t roundUpToPage(size_t bytes) { return (bytes + pageSize() - 1) / pageSize() * pageSize(); }

} // namespace

RawBuffer::RawBuffer(RawBuffer&& other) noexcept { swap(other); }

RawBuffer& RawBuffer::operator=(RawBuffer&& other) noexcept
{
    RawBuffer moved(std::move(other));
    swap(moved);
    return *this;
}

RawBuffer::~RawBuffer()
{
    if (m_mapped)
        munmap(m_data, m_capacity);
    else
        std::free(m_data);
}

void RawBuffer::swap(RawBuffer& other) noexcept
{
    std::swap(m_data, other.m_data);
    std::swap(m_size, other.m_size);
    std::swap(m_capacity, other.m_capacity);
    std::swap(m_mapped, other.m_mapped);
}

bool RawBuffer::reserve(size_t bytes, size_t padding)
{
    if (bytes > SIZE_MAX - padding)
        return false;
    size_t wanted = bytes + padding;
    if (wanted <= m_capacity)
        return true;
    if (wanted < kMapThresholdBytes && !m_mapped) {
        void* grown = std::realloc(m_data, wanted);
        if (!grown)
            return false;
        m_data = static_cast<uint8_t*>(grown);
        m_capacity = wanted;
        return true;
    }
    size_t mapped = roundUpToPage(wanted);
    void* memory = MAP_FAILED;
    if (m_mapped) {
        // Moves the pages instead of copying them.
        memory = mremap(m_data, m_capacity, mapped, MREMAP_MAYMOVE);
    } else {
        memory = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        // Everything written so far moves along, whether or not it is
        // counted in m_size yet.
        if (memory != MAP_FAILED && m_capacity > 0)
            std::memcpy(memory, m_data, m_capacity);
        if (memory != MAP_FAILED)
            std::free(m_data);
    }
    if (memory == MAP_FAILED)
        return false;
    // Huge pages make first touch of a fresh section several times faster
    // here; where the kernel has them off this is a no-op.
    if (mapped >= kHugePageHintBytes)
        madvise(memory, mapped, MADV_HUGEPAGE);
    m_data = static_cast<uint8_t*>(memory);
    m_capacity = mapped;
    m_mapped = true;
    return true;
}

void RawBuffer::releaseRange(size_t begin, size_t end)
{
    if (!m_mapped)
        return;
    size_t start = roundUpToPage(begin);
    size_t stop = std::min(end, m_capacity) / pageSize() * pageSize();
    if (start < stop)
        madvise(m_data + start, stop - start, MADV_DONTNEED);
}

} // namespace sonavell::zevracore
