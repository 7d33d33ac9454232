#include "platform/shell/shell.h"

#include <gtest/gtest.h>

namespace sonavell::platform {
namespace {

constexpr std::string_view kKey = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

TEST(BridgeMessage, ReadsMethodAndArguments)
{
    auto call = parseBridgeCall(R"({"key":"0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef","method":"SaveToStore","args":["email","a@b.c"]})", kKey);
    ASSERT_TRUE(call);
    EXPECT_EQ(call->method, "SaveToStore");
    EXPECT_EQ(call->arguments, nlohmann::json({"email", "a@b.c"}));

    auto withoutArguments = parseBridgeCall(R"({"method":"GetAppConfig","key":"0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef"})", kKey);
    ASSERT_TRUE(withoutArguments);
    EXPECT_EQ(withoutArguments->arguments, nlohmann::json::array());
}

TEST(BridgeMessage, RefusesMalformedMessages)
{
    auto withKey = [](std::string body) { return R"({"key":")" + std::string(kKey) + "\"," + body + "}"; };
    for (auto message : {std::string(""), std::string("not json"), std::string("[]"), withKey(R"("args":[])"),
             withKey(R"("method":7)"), withKey(R"("method":"X","args":{})")})
        EXPECT_FALSE(parseBridgeCall(message, kKey)) << message;
}

// The message handler is offered to every frame, so a framed page can post
// the page's own messages: without the run's key they are refused.
TEST(BridgeMessage, RefusesCallsWithoutTheRunsKey)
{
    std::string wrong(kKey);
    wrong.back() = '0';
    for (auto message : {std::string(R"({"method":"GetAppConfig","args":[]})"),
             std::string(R"({"key":"","method":"GetAppConfig","args":[]})"),
             std::string(R"({"key":7,"method":"GetAppConfig","args":[]})"),
             R"({"key":")" + std::string(kKey.substr(0, 32)) + R"(","method":"GetAppConfig","args":[]})",
             R"({"key":")" + wrong + R"(","method":"GetAppConfig","args":[]})"}) {
        auto call = parseBridgeCall(message, kKey);
        ASSERT_FALSE(call) << message;
        EXPECT_EQ(call.error().message(), kForeignCallerText);
    }
    // A shell without a key answers no one.
    EXPECT_FALSE(parseBridgeCall(R"({"key":"","method":"GetAppConfig","args":[]})", ""));
}

TEST(BridgeScript, CarriesTheKeyAndEachRunHasItsOwn)
{
    auto key = makeBridgeKey();
    EXPECT_EQ(key.size(), kBridgeKeyBytes * 2);
    EXPECT_NE(key, makeBridgeKey());
    auto script = bridgeScript(key);
    EXPECT_NE(script.find('"' + key + '"'), std::string::npos);
    EXPECT_EQ(script.find("@BRIDGE_KEY@"), std::string::npos);
}

} // namespace
} // namespace sonavell::platform
