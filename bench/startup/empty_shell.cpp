// The desktop shell with an empty page: the baseline of the start-up
// benchmark. The page marks its first paint the way the real page marks the
// sign-in page's, so both are read alike.

#include "platform/shell/shell.h"

#include <cstdio>
#include <string_view>

namespace {

using namespace sonavell;

constexpr std::string_view kIndex
    = R"(<!doctype html><html><head><meta charset="utf-8"><title>Sonavell</title><script src="mark.js"></script></head><body></body></html>)";
// After the next frame has been drawn.
constexpr std::string_view kMark = "requestAnimationFrame(() => setTimeout(() => performance.mark('sonavell:first-screen')));";

std::span<const std::byte> bytesOf(std::string_view text) { return std::as_bytes(std::span(text.data(), text.size())); }

} // namespace

int main(int argc, char** argv)
{
    const platform::PageAsset page[] = {{"index.html", bytesOf(kIndex)}, {"mark.js", bytesOf(kMark)}};
    platform::ShellSetup setup;
    setup.window = {"Sonavell", 1200, 800, platform::Frame::None, platform::Resizing::Allowed, {27, 38, 54, 255}};
    setup.page = page;
    setup.dispatch = [](std::string_view method, const nlohmann::json&) -> ErrorOr<nlohmann::json> {
        return failf("no method {}", method);
    };
    for (int index = 1; index < argc; ++index) {
        if (std::string_view(argv[index]) == "--automation")
            setup.automation = platform::Automation::Allowed;
    }
    auto shell = platform::Shell::create(std::move(setup));
    if (!shell) {
        std::fprintf(stderr, "%s\n", shell.error().message().c_str());
        return 1;
    }
    auto ran = (*shell)->run();
    return ran ? 0 : 1;
}
