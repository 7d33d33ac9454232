#include "cover.h"

#include <csetjmp>
#include <cstdio>

#include <jpeglib.h>

#include "demogen/cover.h"

namespace sonavell::devserver::conversion {
namespace {

// libjpeg reports fatal errors through error_exit, which must not return:
// jump back to the caller instead of letting it end the process.
struct JumpingErrorManager {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

void jumpOnError(j_common_ptr info)
{
    auto* errors = reinterpret_cast<JumpingErrorManager*>(info->err);
    std::longjmp(errors->jump, 1);
}

void ignoreMessage(j_common_ptr) { }

std::uint32_t fnv1a(std::string_view text)
{
    std::uint32_t hash = 2166136261u;
    for (unsigned char c : text) {
        hash ^= c;
        hash *= 16777619u;
    }
    return hash;
}

} // namespace

bool isJpeg(std::span<const std::uint8_t> bytes)
{
    if (bytes.empty())
        return false;
    jpeg_decompress_struct info;
    JumpingErrorManager errors;
    info.err = jpeg_std_error(&errors.manager);
    errors.manager.error_exit = jumpOnError;
    errors.manager.output_message = ignoreMessage;
    if (setjmp(errors.jump)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, bytes.data(), static_cast<unsigned long>(bytes.size()));
    const bool accepted = jpeg_read_header(&info, TRUE) == JPEG_HEADER_OK;
    jpeg_destroy_decompress(&info);
    return accepted;
}

ErrorOr<std::vector<std::uint8_t>> generateCover(std::string_view seed)
{
    auto cover = demogen::makeCoverJpeg({.width = kGeneratedCoverSize,
                                         .height = kGeneratedCoverSize,
                                         .seed = fnv1a(seed),
                                         .quality = kGeneratedCoverQuality});
    if (!cover)
        return fail("could not make a cover image");
    return std::move(*cover);
}

} // namespace sonavell::devserver::conversion
