#include <gtest/gtest.h>
#include <mutex>
#include <nlohmann/json.hpp>

#include "service_fixture.h"
#include "services/local/sdk_routes.h"

using namespace sonavell;
using namespace sonavell::testing;

TEST(TickAmount, AcceptsSignedDecimalWholeNumbersWithin64Bits)
{
    struct Case {
        const char* text;
        std::optional<std::int64_t> expected;
    };
    const Case cases[] = {
        {"5", 5}, {"-3", -3}, {"+7", 7}, {"007", 7}, {"0", 0},
        {"9223372036854775807", INT64_MAX}, {"-9223372036854775808", INT64_MIN},
        {"9223372036854775808", std::nullopt}, {"abc", std::nullopt}, {"", std::nullopt},
        {"+", std::nullopt}, {"1.5", std::nullopt}, {" 1", std::nullopt}, {"1e3", std::nullopt}, {"--1", std::nullopt},
    };
    for (auto const& c : cases)
        EXPECT_EQ(localservices::parseTickAmount(c.text), c.expected) << c.text;
}

TEST(SdkRoutes, HandsTicksOverAndAnswersWithTheNumber)
{
    std::mutex mutex;
    std::vector<std::int64_t> received;
    RunningService running([&](httplib::Server& server) {
        localservices::setupSDKRoutes(server, [&](std::int64_t amount) -> ErrorOr<void> {
            std::lock_guard lock(mutex);
            received.push_back(amount);
            return {};
        }, [] { return std::string("42000"); });
    });
    auto client = running.client();

    auto bad = client.Get("/sdk/tick/abc");
    ASSERT_TRUE(bad);
    EXPECT_EQ(bad->status, 400);
    EXPECT_EQ(bad->body, "{\"message\":\"Invalid amount parameter\"}\n");

    for (auto const* amount : {"-3", "+7", "007"}) {
        auto reply = client.Get(std::string("/sdk/tick/") + amount);
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->status, 200);
    }
    auto reply = client.Get("/sdk/tick/-3");
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->body, "{\"message\":\"Received tick amount: -3\",\"status\":\"success\"}\n");
    EXPECT_EQ(reply->get_header_value("Content-Type"), "application/json");
    EXPECT_EQ(client.Get("/sdk/tick/+7")->body, "{\"message\":\"Received tick amount: 7\",\"status\":\"success\"}\n");

    std::lock_guard lock(mutex);
    EXPECT_EQ(received, (std::vector<std::int64_t>{-3, 7, 7, -3, 7}));
}

TEST(SdkRoutes, AnswersAtOnceWhenNoProcessorTakesTicks)
{
    RunningService running([&](httplib::Server& server) {
        localservices::setupSDKRoutes(server, [](std::int64_t) -> ErrorOr<void> { return fail("input processor not running"); },
            [] { return std::string("42001"); });
    });
    auto reply = running.client().Get("/sdk/tick/5");
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 503);
    EXPECT_EQ(nlohmann::json::parse(reply->body)["message"], "input processor not running");

    auto info = running.client().Get("/sdk/info");
    ASSERT_TRUE(info);
    EXPECT_EQ(info->body, "{\"host\":\"localhost\",\"port\":\"42001\"}\n");
}
