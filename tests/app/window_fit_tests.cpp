#include "app/window_fit.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace sonavell::app {
namespace {

struct FitCase {
    std::vector<platform::ScreenSize> screens;
    std::optional<WindowSize> expected;
};

std::string describe(const std::vector<platform::ScreenSize>& screens)
{
    std::string text = screens.empty() ? "no_screens" : "";
    for (auto const& screen : screens)
        text += (text.empty() ? "" : "_then_") + std::to_string(screen.width) + "x" + std::to_string(screen.height);
    return text;
}

void PrintTo(const FitCase& item, std::ostream* out) { *out << describe(item.screens); }

class WindowFit : public ::testing::TestWithParam<FitCase> { };

TEST_P(WindowFit, TakesFourFifthsOfTheFirstScreenCutDownAndCapped)
{
    EXPECT_EQ(fittedWindowSize(GetParam().screens), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Screens, WindowFit,
    ::testing::Values(
        FitCase{{{1920, 1080}}, WindowSize{1400, 864}},
        FitCase{{{1366, 768}}, WindowSize{1092, 614}},
        FitCase{{{1280, 720}}, WindowSize{1024, 576}},
        FitCase{{{3840, 2160}}, WindowSize{1400, 900}},
        // The first screen counts even when a larger one follows.
        FitCase{{{1280, 720}, {1920, 1080}}, WindowSize{1024, 576}},
        FitCase{{}, std::nullopt}),
    [](const ::testing::TestParamInfo<FitCase>& info) { return describe(info.param.screens); });

} // namespace
} // namespace sonavell::app
