// The track list and the player in the real app under Xvfb:
//
// 1. Scrolling: the list holds 5000 catalogue tracks, then 50 (a search);
//    each is scrolled top to bottom in fixed steps, one step per animation
//    frame, and the frame intervals are recorded in the page. Goal: the 95th
//    percentile with 5000 is at most 1.2 times that with 50.
// 2. Click to sound: a click on a downloaded track's row until the first
//    non-silent sample reaches the audio output (SDL's disk driver, written
//    in real time), against a bare Play call of the same track. Goal: at
//    most 1.2 times.
//
//   build/bench/page_player/page_player_bench    (SONAVELL_BENCH_REPEATS=N, 5 by default)
//
// It runs as one GoogleTest case, for the harness's fresh home and X server;
// the tests build it but never run it.

#include "demogen/fixture.h"
#include "e2e/app_session.h"
#include "e2e/disk_audio.h"
#include "e2e/eventually.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace sonavell;
using Clock = std::chrono::steady_clock;

constexpr int kLongList = 5000;
constexpr int kShortList = 50;
constexpr std::string_view kToneTrack = "bench-tone";

// A catalogue of synthetic tracks: the whole list, "fifty" for the short
// one, and "tone" for the one track on this machine.
class FakeCatalogue {
public:
    FakeCatalogue()
    {
        m_server.set_pre_routing_handler([](const httplib::Request& request, httplib::Response& response) {
            response.set_header("Access-Control-Allow-Origin", "*");
            response.set_header("Access-Control-Allow-Headers", "Authorization, Content-Type, Accept");
            response.set_header("Access-Control-Allow-Methods", "GET, POST, PUT, PATCH, DELETE, OPTIONS");
            if (request.method == "OPTIONS") {
                response.status = 204;
                return httplib::Server::HandlerResponse::Handled;
            }
            return httplib::Server::HandlerResponse::Unhandled;
        });
        m_server.Get("/api/user", [](const httplib::Request&, httplib::Response& response) {
            response.set_content(json{{"id", "1"}, {"email", "bench@example.test"}, {"firstName", "Bench"},
                                     {"lastName", "Mark"}}.dump(),
                "application/json");
        });
        m_server.Get("/api/playlists", [](const httplib::Request&, httplib::Response& response) {
            response.set_content(R"({"playlists":[]})", "application/json");
        });
        m_server.Post("/api/tracks", [](const httplib::Request& request, httplib::Response& response) {
            auto query = json::parse(request.body, nullptr, false);
            int offset = query.value("offset", 0);
            int limit = query.value("limit", 50);
            auto search = query.value("searchString", std::string());
            int total = search == "fifty" ? kShortList : search == "tone" ? 1 : kLongList;
            json tracks = json::array();
            for (int index = offset; index < std::min(total, offset + limit); ++index) {
                bool tone = search == "tone";
                tracks.push_back({
                    {"trackId", tone ? std::string(kToneTrack) : fmt::format("synthetic-{:05}", index)},
                    {"trackName", tone ? std::string("Bench Tone") : fmt::format("Synthetic track {:05}", index)},
                    {"trackAuthor", "Bench"},
                    {"trackGenre", "ambient"},
                    {"tempo", 240},
                    {"signature", {4, 4}},
                    {"fileNamesSorted", json::array({json::array({"L0S0.ogg"}), json::array({"L1S0.ogg"})})},
                    {"coverSrc", ""},
                    {"isAIGenerated", index % 3 == 0},
                });
            }
            response.set_content(json{{"playlist", tracks}}.dump(), "application/json");
        });
        m_port = m_server.bind_to_any_port("127.0.0.1");
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
        while (!m_server.is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~FakeCatalogue()
    {
        m_server.stop();
        m_thread.join();
    }
    std::string baseUrl() const { return fmt::format("http://127.0.0.1:{}", m_port); }

private:
    httplib::Server m_server;
    int m_port = 0;
    std::thread m_thread;
};

// Ends the run as a failure. Thrown, not exited, so the app, its driver and
// its X server are shut down on the way out instead of left running.
[[noreturn]] void die(std::string_view what)
{
    throw std::runtime_error(fmt::format("page_player_bench: {}", what));
}

template<typename T>
T need(ErrorOr<T> value, std::string_view what)
{
    if (!value)
        die(fmt::format("{}: {}", what, value.error().message()));
    return std::move(*value);
}

void need(ErrorOr<void> value, std::string_view what)
{
    if (!value)
        die(fmt::format("{}: {}", what, value.error().message()));
}

// Loading thousands of tracks under software rendering takes a while.
constexpr std::chrono::seconds kPatience{120};

int loadedTracks(e2e::Page& page)
{
    auto count = page.evaluate(
        "const rows = document.querySelector('.track-list__rows');"
        "return rows ? Number(rows.dataset.trackCount) : -1;");
    return count && count->is_number() ? count->get<int>() : -1;
}

// Scrolls the list by `step` per animation frame, in `direction`, for at
// most `frames` frames or until its end; answers {intervals, done}. Called
// in slices, so no single driver request outlasts the driver's read limit.
constexpr std::string_view kScrollScript = R"JS(
const [step, direction, frames, done] = arguments;
const list = document.querySelector('.track-list__scroller');
const intervals = [];
let last = 0, count = 0;
const frame = (now) => {
  if (last) intervals.push(now - last);
  last = now;
  const end = list.scrollHeight - list.clientHeight;
  list.scrollTop = Math.max(0, Math.min(end, list.scrollTop + direction * step));
  const atEnd = direction > 0 ? list.scrollTop >= end : list.scrollTop <= 0;
  if (atEnd || ++count >= frames) return done({ intervals, done: atEnd });
  requestAnimationFrame(frame);
};
requestAnimationFrame(frame);
)JS";

double percentile(std::vector<double> values, double fraction)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    auto index = static_cast<std::size_t>(fraction * static_cast<double>(values.size() - 1) + 0.5);
    return values[std::min(index, values.size() - 1)];
}

// Scrolls from top to bottom `passes` times (alternately back up); answers
// the frame intervals in ms.
std::vector<double> scrollFrames(e2e::AppSession& app, int step, int passes)
{
    constexpr int kFramesPerSlice = 40;
    need(app.page().evaluate("document.querySelector('.track-list__scroller').scrollTop = 0;"), "scrolling to the top");
    std::vector<double> intervals;
    for (int pass = 0, direction = 1; pass < passes; ++pass, direction = -direction) {
        for (bool done = false; !done;) {
            auto answer = need(app.driver().executeAsync(kScrollScript, json::array({step, direction, kFramesPerSlice})),
                "scrolling");
            for (auto& value : answer["intervals"])
                intervals.push_back(value.get<double>());
            done = answer.value("done", true);
        }
    }
    return intervals;
}

// Wall time from `start` until a sample other than silence is written past
// `offset` bytes of the output.
double msToFirstSound(const e2e::DiskAudio& audio, std::uintmax_t offset, Clock::time_point start)
{
    std::ifstream in(audio.path(), std::ios::binary);
    std::vector<char> buffer;
    while (Clock::now() - start < std::chrono::seconds(30)) {
        auto size = audio.bytesWritten();
        if (size > offset) {
            buffer.resize(size - offset);
            in.clear();
            in.seekg(static_cast<std::streamoff>(offset));
            in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
            for (char byte : buffer)
                if (byte != 0)
                    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
            offset = size;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    die("no sound within 30 s");
}

// Waits until half a second of silence has been written.
void awaitSilence(const e2e::DiskAudio& audio)
{
    constexpr std::uintmax_t kHalfSecond = e2e::kDiskAudioBytesPerSecond / 2;
    auto from = audio.bytesWritten();
    if (!e2e::eventually([&] {
            auto size = audio.bytesWritten();
            if (size < from + kHalfSecond)
                return false;
            std::ifstream in(audio.path(), std::ios::binary);
            in.seekg(static_cast<std::streamoff>(size - kHalfSecond));
            std::vector<char> tail(kHalfSecond);
            in.read(tail.data(), static_cast<std::streamsize>(tail.size()));
            if (std::all_of(tail.begin(), tail.end(), [](char byte) { return byte == 0; }))
                return true;
            from = size;
            return false;
        }, kPatience))
        die("the output never fell silent");
}

double median(std::vector<double> values) { return percentile(std::move(values), 0.5); }

} // namespace

TEST(PagePlayerBench, ScrollingFramesAndClickToSound)
{
    int repeats = 5;
    if (auto* text = std::getenv("SONAVELL_BENCH_REPEATS"))
        repeats = std::max(1, std::atoi(text));

    e2e::DiskAudio audio;

    FakeCatalogue catalogue;
    auto app = need(e2e::AppSession::start({.serverURL = catalogue.baseUrl()}), "starting the app");
    auto& page = app->page();
    // Signed in as the page keeps it: a token in local storage.
    need(page.evaluate("localStorage.setItem('accessToken', 'bench'); location.reload();"), "signing in");
    need(page.find(e2e::Locator::placeholder("Search for tracks...")), "the track list");

    // Load the long list page by page, as scrolling to the end does.
    if (!e2e::eventually([&] { return loadedTracks(page) == 50; }, kPatience))
        die("the first page never arrived");
    if (!e2e::eventually([&] {
            (void)page.evaluate("const l = document.querySelector('.track-list__scroller'); l.scrollTop = l.scrollHeight;");
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            return loadedTracks(page) == kLongList;
        }, std::chrono::seconds(600)))
        die(fmt::format("loaded only {} tracks", loadedTracks(page)));

    // Software rendering under Xvfb draws far fewer than 60 frames a second:
    // big steps keep the long list's pass within minutes.
    constexpr int kStepPx = 600;
    need(app->driver().setScriptTimeout(600000), "the script time limit");
    auto longFrames = scrollFrames(*app, kStepPx, 1);
    need(page.fill(e2e::Locator::placeholder("Search for tracks..."), "fifty"), "searching");
    if (!e2e::eventually([&] { return loadedTracks(page) == kShortList; }, kPatience))
        die("the short list never arrived");
    // As many frames as the long list took, in passes down and up.
    int passesNeeded = 0;
    std::vector<double> shortFrames;
    while (shortFrames.size() < longFrames.size() && passesNeeded < 1000) {
        auto frames = scrollFrames(*app, kStepPx, 2);
        shortFrames.insert(shortFrames.end(), frames.begin(), frames.end());
        passesNeeded += 2;
    }
    double long95 = percentile(longFrames, 0.95), short95 = percentile(shortFrames, 0.95);
    std::printf("scroll frames: %d tracks p50 %.2f ms p95 %.2f ms (%zu frames); %d tracks p50 %.2f ms p95 %.2f ms "
                "(%zu frames); p95 ratio %.3f (goal <= 1.2)\n",
        kLongList, percentile(longFrames, 0.5), long95, longFrames.size(), kShortList, percentile(shortFrames, 0.5),
        short95, shortFrames.size(), short95 > 0 ? long95 / short95 : 0.0);

    // Click to sound against Play to sound, alternating.
    demogen::FixtureSpec spec;
    spec.tempo = 240;
    spec.stemsPerLevel = {1, 1};
    spec.secondsPerStem = 2.0;
    spec.trackName = "Bench Tone";
    need(demogen::makeFixturePackage(app->dataFolder(), std::string(kToneTrack), spec), "writing the track");
    need(page.fill(e2e::Locator::placeholder("Search for tracks..."), "tone"), "searching");
    need(page.find(e2e::Locator::text("Bench Tone")), "the track's row");
    std::vector<double> clicks, plays;
    for (int round = 0; round < repeats; ++round) {
        awaitSilence(audio);
        auto offset = audio.bytesWritten();
        auto start = Clock::now();
        need(page.click(e2e::Locator::text("Bench Tone")), "clicking the row");
        clicks.push_back(msToFirstSound(audio, offset, start));
        need(page.click(e2e::Locator::text("Bench Tone")), "stopping from the row");

        awaitSilence(audio);
        offset = audio.bytesWritten();
        start = Clock::now();
        need(app->call("Play", std::string(kToneTrack), 4000, 0.14, -0.28), "Play");
        plays.push_back(msToFirstSound(audio, offset, start));
        need(app->call("Stop"), "Stop");
    }
    double click = median(clicks), play = median(plays);
    std::printf("click to sound: median %.1f ms over %d; Play to sound: median %.1f ms; ratio %.3f (goal <= 1.2)\n",
        click, repeats, play, play > 0 ? click / play : 0.0);
}
