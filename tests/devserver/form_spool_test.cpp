#include "form_spool.h"

#include "support/test_home.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace sonavell::devserver::testing {
namespace {

class FormSpoolTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto storage = ObjectStorage::open(sonavell::testing::makeTempDir("form-spool"));
        ASSERT_TRUE(storage.has_value()) << storage.error().message();
        m_storage.emplace(std::move(*storage));
    }

    FormSpool spool(FormSpool::Limits limits)
    {
        return FormSpool(*m_storage, { { "audio", conversionAudioKey("c1") } }, limits);
    }

    static httplib::MultipartFormData part(const char* name) { return { name, "", "", "" }; }

    std::optional<ObjectStorage> m_storage;
};

constexpr FormSpool::Limits kLimits { .maxTextBytes = 100, .maxFileBytes = 8 * 1024 * 1024, .maxParts = 4 };

TEST_F(FormSpoolTest, WritesFilesAsTheyArriveAndHoldsOnlyTheTexts)
{
    auto form = spool(kLimits);
    const std::string chunk(64 * 1024, 'x');
    ASSERT_TRUE(form.beginPart(part("track_name")));
    ASSERT_TRUE(form.receive("Song", 4));
    ASSERT_TRUE(form.beginPart(part("audio")));
    for (int i = 0; i < 128; ++i)
        ASSERT_TRUE(form.receive(chunk.data(), chunk.size()));
    EXPECT_EQ(form.fileBytes("audio"), 128 * chunk.size());
    EXPECT_EQ(form.text("track_name"), "Song");
    EXPECT_EQ(form.peakHeldBytes(), 4u) << "the song's bytes went to the file, not to memory";

    EXPECT_FALSE(m_storage->exists(conversionAudioKey("c1"))) << "no object before the commit";
    ASSERT_TRUE(form.commit("audio").has_value());
    EXPECT_EQ(std::filesystem::file_size(m_storage->pathOf(conversionAudioKey("c1"))), 128 * chunk.size());
}

TEST_F(FormSpoolTest, RefusesWhatItWouldHaveToHoldOrStoreBeyondItsLimits)
{
    struct Case {
        const char* what;
        std::vector<std::pair<const char*, std::string>> parts;
        FormSpool::Fault fault;
    };
    const Case cases[] = {
        { "a long text", { { "track_name", std::string(101, 'n') } }, FormSpool::Fault::BadForm },
        { "too many parts", { { "a", "1" }, { "b", "2" }, { "c", "3" }, { "d", "4" }, { "e", "5" } },
            FormSpool::Fault::BadForm },
        { "a part twice", { { "track_name", "x" }, { "track_name", "y" } }, FormSpool::Fault::BadForm },
        // Counted as it arrives: a chunked body announces no length.
        { "a large song", { { "audio", std::string(kLimits.maxFileBytes + 1, 'x') } }, FormSpool::Fault::TooLarge },
    };
    for (auto const& c : cases) {
        auto form = spool(kLimits);
        bool accepted = true;
        for (auto const& [name, bytes] : c.parts)
            accepted = accepted && form.beginPart(part(name)) && form.receive(bytes.data(), bytes.size());
        EXPECT_FALSE(accepted) << c.what;
        ASSERT_TRUE(form.refusal().has_value()) << c.what;
        EXPECT_EQ(form.refusal()->fault, c.fault) << c.what;
        EXPECT_LE(form.peakHeldBytes(), kLimits.maxTextBytes) << c.what;
    }
    // A refused song leaves no file behind.
    std::size_t files = 0;
    for (auto const& entry : std::filesystem::recursive_directory_iterator(m_storage->pathOf("")))
        files += entry.is_regular_file() ? 1 : 0;
    EXPECT_EQ(files, 0u);
}

} // namespace
} // namespace sonavell::devserver::testing
