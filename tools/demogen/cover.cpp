#include "demogen/cover.h"

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <iterator>
#include <limits>
#include <random>

#include <jpeglib.h>

namespace sonavell::demogen {
namespace {

constexpr int kMaxSide = 4096;
constexpr int kCircles = 5;
// A base-coloured cover darkens toward its bottom; on average it shows about
// this share of the base colour's value.
constexpr double kShownValue = 0.93;

struct Rgb {
    double r, g, b;
};

// HSV with full saturation control, hue in turns.
Rgb fromHsv(double h, double s, double v)
{
    double i = std::floor(h * 6.0);
    double f = h * 6.0 - i;
    double p = v * (1 - s), q = v * (1 - f * s), t = v * (1 - (1 - f) * s);
    switch (static_cast<int>(i) % 6) {
    case 0:
        return {v, t, p};
    case 1:
        return {q, v, p};
    case 2:
        return {p, v, t};
    case 3:
        return {p, q, v};
    case 4:
        return {t, p, v};
    default:
        return {v, p, q};
    }
}

struct ErrorManager {
    jpeg_error_mgr base;
    std::jmp_buf jump;
};

void onJpegError(j_common_ptr info)
{
    std::longjmp(reinterpret_cast<ErrorManager*>(info->err)->jump, 1);
}

} // namespace

Hsv paletteColour(int index)
{
    // Farthest-point order over a grid of hues, saturations and values: each
    // next colour is the candidate farthest (in RGB, as the cover shows it)
    // from every colour before it. Built once.
    static const std::vector<Hsv> palette = [] {
        std::vector<Hsv> candidates;
        for (int hue = 0; hue < 24; ++hue)
            for (double saturation : {1.0, 0.85, 0.6, 0.35})
                for (double value : {0.95, 0.8, 0.65, 0.45})
                    candidates.push_back({hue / 24.0, saturation, value});
        auto shown = [](const Hsv& colour) { return fromHsv(colour.hue, colour.saturation, colour.value * kShownValue); };
        auto distance = [](const Rgb& a, const Rgb& b) { return std::hypot(a.r - b.r, a.g - b.g, a.b - b.b); };
        std::vector<Hsv> order;
        std::vector<double> nearest(candidates.size(), std::numeric_limits<double>::infinity());
        size_t next = 1; // a saturated red first
        for (size_t n = 0; n < candidates.size(); ++n) {
            order.push_back(candidates[next]);
            Rgb added = shown(candidates[next]);
            size_t farthest = 0;
            for (size_t i = 0; i < candidates.size(); ++i) {
                nearest[i] = std::min(nearest[i], distance(shown(candidates[i]), added));
                if (nearest[i] > nearest[farthest])
                    farthest = i;
            }
            next = farthest;
        }
        return order;
    }();
    return palette[static_cast<size_t>(std::max(index, 0)) % palette.size()];
}

ErrorOr<std::vector<uint8_t>> makeCoverJpeg(CoverOptions options)
{
    if (options.width < 1 || options.height < 1 || options.width > kMaxSide || options.height > kMaxSide)
        return failf("cover: size {}x{} is out of range", options.width, options.height);

    std::mt19937 random(options.seed);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    double hue = unit(random);
    Rgb top = fromHsv(hue, 0.55, 0.95);
    Rgb bottom = fromHsv(std::fmod(hue + 0.12 + 0.2 * unit(random), 1.0), 0.8, 0.35);
    if (options.base) {
        const Hsv& base = *options.base;
        hue = base.hue;
        top = fromHsv(base.hue, base.saturation, base.value);
        bottom = fromHsv(base.hue, base.saturation, base.value * 0.8);
    }
    struct Circle {
        double x, y, radius;
        Rgb colour;
    };
    std::vector<Circle> circles;
    for (int i = 0; i < kCircles; ++i) {
        double x = unit(random), y = unit(random), radius = 0.08 + 0.25 * unit(random);
        double shift = unit(random);
        Rgb colour = options.base
            ? fromHsv(std::fmod(hue + 0.04 * (shift - 0.5) + 1.0, 1.0), options.base->saturation * 0.6, 1.0)
            : fromHsv(std::fmod(hue + 0.5 * shift, 1.0), 0.6, 1.0);
        circles.push_back({x, y, radius, colour});
    }

    const auto width = static_cast<size_t>(options.width);
    const auto height = static_cast<size_t>(options.height);
    std::vector<uint8_t> pixels(width * height * 3);
    for (size_t y = 0; y < height; ++y) {
        double fy = static_cast<double>(y) / static_cast<double>(height);
        for (size_t x = 0; x < width; ++x) {
            double fx = static_cast<double>(x) / static_cast<double>(width);
            double mix = 0.5 * fy + 0.5 * fy * fx;
            Rgb c {top.r + (bottom.r - top.r) * mix, top.g + (bottom.g - top.g) * mix, top.b + (bottom.b - top.b) * mix};
            for (const Circle& circle : circles) {
                double d = std::hypot(fx - circle.x, fy - circle.y) / circle.radius;
                double alpha = d < 1.0 ? 0.35 * (1.0 - d * d) : 0.0;
                c.r += (circle.colour.r - c.r) * alpha;
                c.g += (circle.colour.g - c.g) * alpha;
                c.b += (circle.colour.b - c.b) * alpha;
            }
            uint8_t* p = &pixels[(y * width + x) * 3];
            p[0] = static_cast<uint8_t>(std::clamp(c.r, 0.0, 1.0) * 255.0);
            p[1] = static_cast<uint8_t>(std::clamp(c.g, 0.0, 1.0) * 255.0);
            p[2] = static_cast<uint8_t>(std::clamp(c.b, 0.0, 1.0) * 255.0);
        }
    }

    jpeg_compress_struct info {};
    ErrorManager errors {};
    info.err = jpeg_std_error(&errors.base);
    errors.base.error_exit = onJpegError;
    unsigned char* memory = nullptr;
    unsigned long size = 0;
    if (setjmp(errors.jump)) {
        jpeg_destroy_compress(&info);
        std::free(memory);
        return fail("cover: JPEG encoding failed");
    }
    jpeg_create_compress(&info);
    jpeg_mem_dest(&info, &memory, &size);
    info.image_width = static_cast<JDIMENSION>(width);
    info.image_height = static_cast<JDIMENSION>(height);
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, options.quality, TRUE);
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = &pixels[info.next_scanline * width * 3];
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    std::vector<uint8_t> jpeg(memory, memory + size);
    jpeg_destroy_compress(&info);
    std::free(memory);
    return jpeg;
}

} // namespace sonavell::demogen
