#pragma once
// A byte buffer that is not cleared when allocated: big sections are sized
// once from what the gzip trailers claim, and untouched pages of an
// over-claimed size never cost memory. Large buffers are mapped directly, so
// their pages can be handed back early (releaseRange) while the text around
// is still being decoded. Internal to zevracore.
//
// Thread contract: one owner; distinct ranges may be written from several
// threads at once.

#include <cstdint>
#include <span>
#include <string_view>

namespace sonavell::zevracore {

class RawBuffer {
public:
    RawBuffer() = default;
    RawBuffer(const RawBuffer&) = delete;
    RawBuffer& operator=(const RawBuffer&) = delete;
    RawBuffer(RawBuffer&& other) noexcept;
    RawBuffer& operator=(RawBuffer&& other) noexcept;
    ~RawBuffer();

    // Grows capacity to at least bytes plus padding (kept for readers that
    // load past the end, like the JSON parser), keeping the contents. False
    // when out of memory.
    bool reserve(size_t bytes, size_t padding = 0);

    // Returns the whole pages inside [begin, end) to the system; the pages
    // that range shares with its neighbours stay. The caller must not read
    // that range again.
    void releaseRange(size_t begin, size_t end);

    uint8_t* data() { return m_data; }
    const uint8_t* data() const { return m_data; }
    size_t size() const { return m_size; }
    size_t capacity() const { return m_capacity; }
    void setSize(size_t size) { m_size = size; }
    std::span<const uint8_t> bytes() const { return {m_data, m_size}; }
    std::string_view text() const { return {reinterpret_cast<const char*>(m_data), m_size}; }

private:
    void swap(RawBuffer& other) noexcept;

    uint8_t* m_data = nullptr;
    size_t m_size = 0;
    size_t m_capacity = 0;
    bool m_mapped = false;
};

} // namespace sonavell::zevracore
