#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "demogen/cover.h"
#include "demogen/synth.h"
#include "demogen/vorbis_encoder.h"
#include "support/exit_status.h"
#include "support/test_home.h"
#include "zevracore/json.h"
#include "zevracore/package_format.h"
#include "zevracore/package_writer.h"
#include "zevracore/zevracore.h"

namespace sonavell {
namespace {

struct ToolRun {
    int status;
    std::string out;
    std::string err;
};

// Read as text: Windows programs end their lines with CR LF.
std::string slurp(const std::filesystem::path& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void spill(const std::filesystem::path& path, std::span<const uint8_t> bytes)
{
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

ToolRun zevra(const std::string& args)
{
    auto dir = testing::makeTempDir("run");
    std::string command = std::string(ZEVRA_TOOL) + " " + args + " >" + (dir / "out").string() + " 2>" + (dir / "err").string();
    int status = testing::exitCodeOf(std::system(command.c_str()));
    return {status, slurp(dir / "out"), slurp(dir / "err")};
}

class ZevraTool : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = testing::makeTempDir("pack");
        config.TrackID = "tool-1";
        config.TrackName = "Tool Track";
        config.Tempo = 120;
        config.Signature = {4, 4};
        config.TransitionBar = 4;
        config.FileNamesSorted = {{"b.ogg"}, {"c.ogg", "a.ogg"}};
        std::ofstream(dir / "config.json") << zevracore::configJsonText(config);
        cover = demogen::makeCoverJpeg({.width = 16, .height = 16}).value();
        spill(dir / "cover.jpg", cover);
        double hz = 200;
        for (const char* name : {"a.ogg", "b.ogg", "c.ogg"}) {
            stems[name] = demogen::encodeVorbis(demogen::renderTone(hz += 100, 0.2, 22050, 1), {.sampleRate = 22050, .channels = 1}).value();
            spill(dir / name, stems[name]);
        }
    }

    std::string packArgs(const std::string& stemArgs) const
    {
        return "pack --config " + (dir / "config.json").string() + " --cover " + (dir / "cover.jpg").string() + " --out "
            + (dir / "out.zevra").string() + " " + stemArgs;
    }

    std::filesystem::path dir;
    zevracore::Config config;
    std::vector<uint8_t> cover;
    std::map<std::string, std::vector<uint8_t>> stems;
};

TEST_F(ZevraTool, PackGroupsStemsByLevelAndReadsBackEqual)
{
    // Stems in any order on the command line land in the configuration's order.
    std::string stemArgs = (dir / "a.ogg").string() + " " + (dir / "c.ogg").string() + " " + (dir / "b.ogg").string();
    ToolRun run = zevra(packArgs(stemArgs));
    ASSERT_EQ(run.status, 0) << run.err;

    auto core = zevracore::UnpackFromFile(dir / "out.zevra");
    ASSERT_TRUE(core.has_value()) << core.error().message();
    EXPECT_EQ(core->Config, config);
    EXPECT_EQ(core->Cover.Content, cover);
    std::vector<std::vector<zevracore::OggFile>> expected = {
        {{"b.ogg", stems["b.ogg"]}}, {{"c.ogg", stems["c.ogg"]}, {"a.ogg", stems["a.ogg"]}}};
    EXPECT_EQ(core->OggFiles, expected);
}

TEST_F(ZevraTool, PackRefusesStemsThatDoNotMatchTheConfiguration)
{
    struct Case {
        const char* name;
        std::string stems;
        const char* message;
    };
    const Case cases[] = {
        {"listed stem missing", (dir / "a.ogg").string() + " " + (dir / "b.ogg").string(), "c.ogg"},
        {"stem not listed", (dir / "a.ogg").string() + " " + (dir / "b.ogg").string() + " " + (dir / "c.ogg").string()
                + " " + (dir / "cover.jpg").string(), "cover.jpg"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ToolRun run = zevra(packArgs(c.stems));
        EXPECT_NE(run.status, 0);
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        EXPECT_FALSE(std::filesystem::exists(dir / "out.zevra"));
    }
    EXPECT_EQ(zevra("pack --config " + (dir / "config.json").string()).status, 2);
}

TEST_F(ZevraTool, ValidateAndUnpackRefuseMalformedTextUnderAStemsUnknownKey)
{
    // Another writer's layout: each section one plain gzip member, the audio
    // section carrying an extra key in its stem objects.
    auto packageWith = [&](std::string_view extra) {
        auto text = [](std::string_view t) { return std::vector<uint8_t>(t.begin(), t.end()); };
        std::string audio = "[";
        for (const char* name : {"b.ogg", "c.ogg", "a.ogg"})
            audio += std::string(audio.size() > 1 ? "," : "") + R"([{"FileName":")" + name + R"(","x":)"
                + std::string(extra) + R"(,"Content":")" + zevracore::base64Encode(stems[name]) + R"("}])";
        audio += "]";
        auto path = dir / "extra.zevra";
        spill(path, zevracore::assemblePackage(zevracore::gzip(text(zevracore::configJsonText(config))),
                        zevracore::gzip(text(zevracore::coverJsonText({cover}))), zevracore::gzip(text(audio))));
        return path;
    };

    for (const char* extra : {"nul", "01", R"("\q")", "[1,2,]"}) {
        SCOPED_TRACE(extra);
        auto path = packageWith(extra);
        auto unpacked = zevracore::UnpackFromFile(path);
        ASSERT_FALSE(unpacked.has_value());
        EXPECT_TRUE(unpacked.error().message().starts_with("json: ")) << unpacked.error().message();
        ToolRun validate = zevra("validate " + path.string());
        EXPECT_NE(validate.status, 0);
        EXPECT_EQ(validate.out, "failed to unpack zevra file: " + unpacked.error().message() + "\n");
    }
    ToolRun validate = zevra("validate " + packageWith(R"({"y":[null,"\u00e9",-1.5e3]})").string());
    EXPECT_EQ(validate.status, 0) << validate.out;
    EXPECT_EQ(validate.out, "OK\n");
}

TEST_F(ZevraTool, InfoShowsLevelsSizesAndTiming)
{
    ASSERT_EQ(zevra(packArgs((dir / "a.ogg").string() + " " + (dir / "b.ogg").string() + " " + (dir / "c.ogg").string())).status, 0);
    ToolRun text = zevra("info " + (dir / "out.zevra").string());
    ASSERT_EQ(text.status, 0) << text.err;
    for (const std::string& expected : std::vector<std::string> {"Tool Track", "c.ogg", std::to_string(stems["c.ogg"].size()), "125 ms", "8000 ms",
             "64 ticks", "16 sixteenths", "32 thirty-seconds", std::to_string(cover.size()) + " bytes"})
        EXPECT_NE(text.out.find(expected), std::string::npos) << expected << "\n" << text.out;

    ToolRun json = zevra("info --json " + (dir / "out.zevra").string());
    ASSERT_EQ(json.status, 0) << json.err;
    auto parsed = nlohmann::json::parse(json.out);
    EXPECT_EQ(parsed["config"]["trackId"], "tool-1");
    EXPECT_EQ(parsed["levels"][1][1]["fileName"], "a.ogg");
    EXPECT_EQ(parsed["levels"][1][1]["bytes"], stems["a.ogg"].size());
    EXPECT_EQ(parsed["coverBytes"], cover.size());
    EXPECT_EQ(parsed["timing"]["ticksPerCycle"], 64);

    ToolRun timing = zevra("timing " + (dir / "out.zevra").string() + " --duration 4000");
    ASSERT_EQ(timing.status, 0) << timing.err;
    EXPECT_NE(timing.out.find("Sixteenths:     32"), std::string::npos) << timing.out;
    EXPECT_NE(timing.out.find("Bars:           2"), std::string::npos) << timing.out;
}

TEST_F(ZevraTool, InfoListsStemsThatNoLevelNamesAsUnused)
{
    // Another writer's package whose audio section holds a misspelled stem
    // beside the named ones (the pack command refuses to write one).
    auto text = [](std::string_view t) { return std::vector<uint8_t>(t.begin(), t.end()); };
    auto entry = [&](const char* name, const std::vector<uint8_t>& bytes) {
        return std::string(R"([{"FileName":")") + name + R"(","Content":")" + zevracore::base64Encode(bytes) + R"("}])";
    };
    std::string audio = "[" + entry("b.ogg", stems["b.ogg"]) + "," + entry("c.ogg", stems["c.ogg"]) + ","
        + entry("a.ogg", stems["a.ogg"]) + "," + entry("a_typo.ogg", stems["c.ogg"]) + "]";
    auto path = dir / "stray.zevra";
    spill(path, zevracore::assemblePackage(zevracore::gzip(text(zevracore::configJsonText(config))),
                    zevracore::gzip(text(zevracore::coverJsonText({cover}))), zevracore::gzip(text(audio))));

    ToolRun info = zevra("info " + path.string());
    ASSERT_EQ(info.status, 0) << info.err;
    auto unused = info.out.find("unused");
    ASSERT_NE(unused, std::string::npos) << info.out;
    EXPECT_NE(info.out.find("a_typo.ogg", unused), std::string::npos) << info.out;
    EXPECT_EQ(info.out.find("a.ogg", unused), std::string::npos) << "a named stem is listed as unused:\n" << info.out;

    ToolRun json = zevra("info --json " + path.string());
    ASSERT_EQ(json.status, 0) << json.err;
    EXPECT_EQ(nlohmann::json::parse(json.out)["unused"],
        nlohmann::json::parse(fmt::format(R"([{{"fileName":"a_typo.ogg","bytes":{}}}])", stems["c.ogg"].size())));

    // A package whose stems are all named lists none.
    ASSERT_EQ(zevra(packArgs((dir / "a.ogg").string() + " " + (dir / "b.ogg").string() + " " + (dir / "c.ogg").string())).status, 0);
    EXPECT_EQ(zevra("info " + (dir / "out.zevra").string()).out.find("unused"), std::string::npos);
    EXPECT_EQ(nlohmann::json::parse(zevra("info --json " + (dir / "out.zevra").string()).out)["unused"], nlohmann::json::array());
}

TEST_F(ZevraTool, UnreadablePackagesGiveTheReadersErrorAndAFailureStatus)
{
    spill(dir / "short.zevra", std::vector<uint8_t>(20, 0));
    std::vector<uint8_t> badHeader(64, 0xFF);
    spill(dir / "bad.zevra", badHeader);
    for (const char* name : {"short.zevra", "bad.zevra", "absent.zevra"}) {
        SCOPED_TRACE(name);
        auto expected = zevracore::UnpackFromFile(dir / name);
        ASSERT_FALSE(expected.has_value());
        ToolRun info = zevra("info " + (dir / name).string());
        EXPECT_NE(info.status, 0);
        EXPECT_EQ(info.err, expected.error().message() + "\n");
        ToolRun timing = zevra("timing " + (dir / name).string() + " --duration 100");
        EXPECT_NE(timing.status, 0);
        EXPECT_EQ(timing.err, zevracore::ConfigFromFileName(dir / name).error().message() + "\n");
    }
}

} // namespace
} // namespace sonavell
