#pragma once
// A byte buffer that is not cleared when allocated: big sections are sized
// once from what the gzip trailer claims, and untouched pages of an
// over-claimed size never cost memory. Internal to zevracore.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string_view>
#include <utility>

namespace sonavell::zevracore {

class RawBuffer {
public:
    RawBuffer() = default;
    RawBuffer(const RawBuffer&) = delete;
    RawBuffer& operator=(const RawBuffer&) = delete;
    RawBuffer(RawBuffer&& other) noexcept { swap(other); }
    RawBuffer& operator=(RawBuffer&& other) noexcept
    {
        RawBuffer moved(std::move(other));
        swap(moved);
        return *this;
    }
    ~RawBuffer() { std::free(m_data); }

    // Grows capacity to at least bytes plus padding (kept for readers that
    // load past the end, like the JSON parser). False when out of memory.
    bool reserve(size_t bytes, size_t padding = 0)
    {
        size_t wanted = bytes + padding;
        if (wanted <= m_capacity)
            return true;
        // realloc of a large block remaps pages instead of copying them.
        void* grown = std::realloc(m_data, wanted);
        if (!grown)
            return false;
        m_data = static_cast<uint8_t*>(grown);
        m_capacity = wanted;
        return true;
    }

    uint8_t* data() { return m_data; }
    const uint8_t* data() const { return m_data; }
    size_t size() const { return m_size; }
    size_t capacity() const { return m_capacity; }
    void setSize(size_t size) { m_size = size; }
    std::span<const uint8_t> bytes() const { return {m_data, m_size}; }
    std::string_view text() const { return {reinterpret_cast<const char*>(m_data), m_size}; }

private:
    void swap(RawBuffer& other) noexcept
    {
        std::swap(m_data, other.m_data);
        std::swap(m_size, other.m_size);
        std::swap(m_capacity, other.m_capacity);
    }

    uint8_t* m_data = nullptr;
    size_t m_size = 0;
    size_t m_capacity = 0;
};

} // namespace sonavell::zevracore
