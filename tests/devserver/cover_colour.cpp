#include "cover_colour.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <functional>

#include <jpeglib.h>

namespace sonavell::devserver::testing {

namespace {

constexpr int kSigBits = 5;
constexpr int kShift = 8 - kSigBits;
constexpr int kSide = 1 << kSigBits;
constexpr int kMaxIterations = 1000;
constexpr double kFractionByPopulation = 0.75;
constexpr int kPaletteSize = 5;
constexpr std::size_t kSampleStep = 10;

using Histogram = std::vector<int>;

int cell(int r, int g, int b) { return (r << (2 * kSigBits)) + (g << kSigBits) + b; }

struct Box {
    std::array<int, 3> low, high; // inclusive, in 5-bit units
    const Histogram* histogram;

    long long volume() const
    {
        return static_cast<long long>(high[0] - low[0] + 1) * (high[1] - low[1] + 1) * (high[2] - low[2] + 1);
    }
    long long count() const
    {
        long long total = 0;
        for (int r = low[0]; r <= high[0]; ++r)
            for (int g = low[1]; g <= high[1]; ++g)
                for (int b = low[2]; b <= high[2]; ++b)
                    total += (*histogram)[static_cast<std::size_t>(cell(r, g, b))];
        return total;
    }
    Rgb average() const
    {
        constexpr double mult = 1 << kShift;
        double total = 0, sums[3] = { 0, 0, 0 };
        for (int r = low[0]; r <= high[0]; ++r)
            for (int g = low[1]; g <= high[1]; ++g)
                for (int b = low[2]; b <= high[2]; ++b) {
                    double h = (*histogram)[static_cast<std::size_t>(cell(r, g, b))];
                    total += h;
                    sums[0] += h * (r + 0.5) * mult;
                    sums[1] += h * (g + 0.5) * mult;
                    sums[2] += h * (b + 0.5) * mult;
                }
        Rgb colour;
        for (int c = 0; c < 3; ++c)
            colour[static_cast<std::size_t>(c)] = total > 0
                ? static_cast<int>(sums[c] / total)
                : static_cast<int>(mult * (low[static_cast<std::size_t>(c)] + high[static_cast<std::size_t>(c)] + 1) / 2);
        return colour;
    }
};

// Splits a box at the median of its longest side; none when it cannot be split.
std::vector<Box> medianCut(const Box& box)
{
    long long count = box.count();
    if (count == 0)
        return {};
    if (count == 1)
        return { box };
    std::size_t axis = 0;
    for (std::size_t c = 1; c < 3; ++c)
        if (box.high[c] - box.low[c] > box.high[axis] - box.low[axis])
            axis = c;
    std::array<long long, kSide> partial {};
    long long total = 0;
    for (int i = box.low[axis]; i <= box.high[axis]; ++i) {
        Box slice = box;
        slice.low[axis] = slice.high[axis] = i;
        total += slice.count();
        partial[static_cast<std::size_t>(i)] = total;
    }
    for (int i = box.low[axis]; i <= box.high[axis]; ++i) {
        if (partial[static_cast<std::size_t>(i)] <= total / 2.0)
            continue;
        Box first = box, second = box;
        int left = i - box.low[axis], right = box.high[axis] - i;
        int cut = left <= right ? std::min(box.high[axis] - 1, static_cast<int>(i + right / 2.0))
                                : std::max(box.low[axis], static_cast<int>(i - 1 - left / 2.0));
        while (cut < kSide - 1 && partial[static_cast<std::size_t>(cut)] == 0)
            ++cut;
        long long rest = total - partial[static_cast<std::size_t>(cut)];
        while (rest == 0 && cut > 0 && partial[static_cast<std::size_t>(cut - 1)] != 0) {
            --cut;
            rest = total - partial[static_cast<std::size_t>(cut)];
        }
        first.high[axis] = cut;
        second.low[axis] = cut + 1;
        return { first, second };
    }
    return {};
}

void split(std::vector<Box>& boxes, double target, const std::function<long long(const Box&)>& priority)
{
    int colours = static_cast<int>(boxes.size());
    for (int iteration = 0; iteration < kMaxIterations && colours < target; ++iteration) {
        // The box of highest priority; among equals the one added last.
        auto best = std::max_element(boxes.begin(), boxes.end(),
            [&](const Box& a, const Box& b) { return priority(a) <= priority(b); });
        Box box = *best;
        boxes.erase(best);
        if (box.count() == 0) {
            boxes.push_back(box);
            continue;
        }
        auto parts = medianCut(box);
        if (parts.empty())
            return;
        boxes.push_back(parts[0]);
        if (parts.size() > 1) {
            boxes.push_back(parts[1]);
            ++colours;
        }
    }
}

} // namespace

std::optional<Rgb> dominantColour(std::span<const std::uint8_t> rgbPixels)
{
    Histogram histogram(static_cast<std::size_t>(1) << (3 * kSigBits));
    std::array<int, 3> low { kSide, kSide, kSide }, high { 0, 0, 0 };
    bool any = false;
    std::size_t pixels = rgbPixels.size() / 3;
    for (std::size_t i = 0; i < pixels; i += kSampleStep) {
        const std::uint8_t* p = &rgbPixels[i * 3];
        if (p[0] > 250 && p[1] > 250 && p[2] > 250)
            continue;
        any = true;
        std::array<int, 3> q { p[0] >> kShift, p[1] >> kShift, p[2] >> kShift };
        ++histogram[static_cast<std::size_t>(cell(q[0], q[1], q[2]))];
        for (std::size_t c = 0; c < 3; ++c) {
            low[c] = std::min(low[c], q[c]);
            high[c] = std::max(high[c], q[c]);
        }
    }
    if (!any)
        return std::nullopt;
    std::vector<Box> boxes { Box { low, high, &histogram } };
    split(boxes, kFractionByPopulation * kPaletteSize, [](const Box& box) { return box.count(); });
    split(boxes, kPaletteSize, [](const Box& box) { return box.count() * box.volume(); });
    auto first = std::max_element(boxes.begin(), boxes.end(),
        [](const Box& a, const Box& b) { return a.count() * a.volume() <= b.count() * b.volume(); });
    return first->average();
}

namespace {
struct JpegErrors {
    jpeg_error_mgr base;
    std::jmp_buf jump;
};
} // namespace

std::optional<DecodedJpeg> decodeJpeg(std::span<const std::uint8_t> jpeg)
{
    jpeg_decompress_struct info {};
    JpegErrors errors {};
    info.err = jpeg_std_error(&errors.base);
    errors.base.error_exit = [](j_common_ptr common) { std::longjmp(reinterpret_cast<JpegErrors*>(common->err)->jump, 1); };
    DecodedJpeg image;
    if (setjmp(errors.jump)) {
        jpeg_destroy_decompress(&info);
        return std::nullopt;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
    if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK) {
        jpeg_destroy_decompress(&info);
        return std::nullopt;
    }
    info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&info);
    image.width = static_cast<int>(info.output_width);
    image.height = static_cast<int>(info.output_height);
    image.rgb.resize(static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height) * 3);
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = &image.rgb[static_cast<std::size_t>(info.output_scanline) * static_cast<std::size_t>(image.width) * 3];
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    // libjpeg decodes corrupt or truncated data with a warning; such an image is not valid.
    bool clean = errors.base.num_warnings == 0;
    jpeg_destroy_decompress(&info);
    if (!clean)
        return std::nullopt;
    return image;
}

} // namespace sonavell::devserver::testing
