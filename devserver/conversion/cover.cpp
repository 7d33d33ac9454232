#include "cover.h"

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <numbers>

#include <jpeglib.h>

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

std::uint64_t fnv1a(std::string_view text)
{
    std::uint64_t hash = 1469598103934665603ull;
    for (unsigned char c : text) {
        hash ^= c;
        hash *= 1099511628211ull;
    }
    return hash;
}

struct Rgb {
    double r, g, b;
};

Rgb hueToRgb(double hue, double saturation, double value)
{
    const double h = std::fmod(hue, 1.0) * 6.0;
    const double c = value * saturation;
    const double x = c * (1.0 - std::abs(std::fmod(h, 2.0) - 1.0));
    const double m = value - c;
    const int sector = static_cast<int>(h);
    const Rgb sectors[] = {{c, x, 0}, {x, c, 0}, {0, c, x}, {0, x, c}, {x, 0, c}, {c, 0, x}};
    const Rgb s = sectors[std::clamp(sector, 0, 5)];
    return {s.r + m, s.g + m, s.b + m};
}

bool compressRgb(const std::vector<std::uint8_t>& pixels, int size, unsigned char** out, unsigned long* outSize)
{
    jpeg_compress_struct info;
    JumpingErrorManager errors;
    info.err = jpeg_std_error(&errors.manager);
    errors.manager.error_exit = jumpOnError;
    errors.manager.output_message = ignoreMessage;
    if (setjmp(errors.jump)) {
        jpeg_destroy_compress(&info);
        return false;
    }
    jpeg_create_compress(&info);
    jpeg_mem_dest(&info, out, outSize);
    info.image_width = static_cast<JDIMENSION>(size);
    info.image_height = static_cast<JDIMENSION>(size);
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, kGeneratedCoverQuality, TRUE);
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(&pixels[static_cast<std::size_t>(info.next_scanline) * size * 3]);
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    return true;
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
    const std::uint64_t hash = fnv1a(seed);
    const double hueA = static_cast<double>(hash & 0xFFFF) / 65536.0;
    const double hueB = hueA + 0.15 + static_cast<double>((hash >> 16) & 0xFF) / 1024.0;
    const double rings = 6.0 + static_cast<double>((hash >> 24) & 0x7);
    const double centreX = 0.3 + 0.4 * static_cast<double>((hash >> 32) & 0xFF) / 255.0;
    const double centreY = 0.3 + 0.4 * static_cast<double>((hash >> 40) & 0xFF) / 255.0;
    const Rgb from = hueToRgb(hueA, 0.75, 0.35);
    const Rgb to = hueToRgb(hueB, 0.65, 0.9);

    const int size = kGeneratedCoverSize;
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(size) * size * 3);
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            const double u = static_cast<double>(x) / size, v = static_cast<double>(y) / size;
            const double distance = std::hypot(u - centreX, v - centreY);
            // Soft rings spreading from a point, like a sound wave, over a
            // diagonal blend of the two colours.
            const double wave = 0.5 + 0.5 * std::cos(distance * rings * 2.0 * std::numbers::pi);
            const double blend = std::clamp(0.6 * (u + v) / 2.0 + 0.4 * wave * std::exp(-distance * 1.5), 0.0, 1.0);
            const std::size_t at = (static_cast<std::size_t>(y) * size + x) * 3;
            pixels[at] = static_cast<std::uint8_t>(255.0 * (from.r + (to.r - from.r) * blend));
            pixels[at + 1] = static_cast<std::uint8_t>(255.0 * (from.g + (to.g - from.g) * blend));
            pixels[at + 2] = static_cast<std::uint8_t>(255.0 * (from.b + (to.b - from.b) * blend));
        }
    }

    unsigned char* jpeg = nullptr;
    unsigned long jpegSize = 0;
    if (!compressRgb(pixels, size, &jpeg, &jpegSize)) {
        std::free(jpeg);
        return fail("could not make a cover image");
    }
    std::vector<std::uint8_t> bytes(jpeg, jpeg + jpegSize);
    std::free(jpeg);
    return bytes;
}

} // namespace sonavell::devserver::conversion
