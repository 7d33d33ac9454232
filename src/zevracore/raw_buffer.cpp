#include "zevracore/raw_buffer.h"

#include "common/os/pages.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace sonavell::zevracore {
namespace {

// Below this a plain heap block is cheaper than a mapping.
constexpr size_t kMapThresholdBytes = size_t(256) << 10;
constexpr size_t kHugePageHintBytes = size_t(4) << 20;

using os::pageSize;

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
        os::unmapPages(m_data, m_capacity);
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
    void* memory = nullptr;
    if (m_mapped) {
        memory = os::growPages(m_data, m_capacity, mapped);
    } else {
        memory = os::mapPages(mapped);
        // Everything written so far moves along, whether or not it is
        // counted in m_size yet.
        if (memory && m_capacity > 0)
            std::memcpy(memory, m_data, m_capacity);
        if (memory)
            std::free(m_data);
    }
    if (!memory)
        return false;
    // Huge pages make first touch of a fresh section several times faster
    // here.
    if (mapped >= kHugePageHintBytes)
        os::adviseHugePages(memory, mapped);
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
        os::discardPages(m_data + start, stop - start);
}

} // namespace sonavell::zevracore
