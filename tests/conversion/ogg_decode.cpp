#include "ogg_decode.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include <vorbis/vorbisfile.h>

namespace sonavell::devserver::conversion::testing {
namespace {

struct MemoryReader {
    std::span<const std::uint8_t> bytes;
    std::size_t position = 0;
};

std::size_t readMemory(void* out, std::size_t size, std::size_t count, void* source)
{
    auto* reader = static_cast<MemoryReader*>(source);
    const std::size_t wanted = size * count;
    const std::size_t available = std::min(wanted, reader->bytes.size() - reader->position);
    std::memcpy(out, reader->bytes.data() + reader->position, available);
    reader->position += available;
    return size ? available / size : 0;
}

int seekMemory(void* source, ogg_int64_t offset, int whence)
{
    auto* reader = static_cast<MemoryReader*>(source);
    const auto base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? static_cast<ogg_int64_t>(reader->position)
                                                                   : static_cast<ogg_int64_t>(reader->bytes.size());
    const ogg_int64_t target = base + offset;
    if (target < 0 || target > static_cast<ogg_int64_t>(reader->bytes.size()))
        return -1;
    reader->position = static_cast<std::size_t>(target);
    return 0;
}

long tellMemory(void* source) { return static_cast<long>(static_cast<MemoryReader*>(source)->position); }

} // namespace

std::optional<DecodedStem> decodeOgg(std::span<const std::uint8_t> bytes)
{
    MemoryReader reader {bytes};
    OggVorbis_File file;
    const ov_callbacks callbacks {readMemory, seekMemory, nullptr, tellMemory};
    if (ov_open_callbacks(&reader, &file, nullptr, 0, callbacks) != 0)
        return std::nullopt;
    DecodedStem stem;
    const vorbis_info* info = ov_info(&file, -1);
    stem.sampleRate = static_cast<int>(info->rate);
    stem.channels = info->channels;
    for (;;) {
        float** pcm = nullptr;
        int section = 0;
        const long frames = ov_read_float(&file, &pcm, 4096, &section);
        if (frames < 0) {
            ov_clear(&file);
            return std::nullopt;
        }
        if (frames == 0)
            break;
        for (long i = 0; i < frames; ++i)
            for (int channel = 0; channel < stem.channels; ++channel)
                stem.samples.push_back(pcm[channel][i]);
    }
    ov_clear(&file);
    return stem;
}

} // namespace sonavell::devserver::conversion::testing
