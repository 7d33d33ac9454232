#include "platform/shell/shell.h"

#include <gtest/gtest.h>

namespace sonavell::platform {
namespace {

TEST(BridgeMessage, ReadsMethodAndArguments)
{
    auto call = parseBridgeCall(R"({"method":"SaveToStore","args":["email","a@b.c"]})");
    ASSERT_TRUE(call);
    EXPECT_EQ(call->method, "SaveToStore");
    EXPECT_EQ(call->arguments, nlohmann::json({"email", "a@b.c"}));

    auto withoutArguments = parseBridgeCall(R"({"method":"GetAppConfig"})");
    ASSERT_TRUE(withoutArguments);
    EXPECT_EQ(withoutArguments->arguments, nlohmann::json::array());
}

TEST(BridgeMessage, RefusesMalformedMessages)
{
    for (auto message : {"", "not json", "[]", R"({"args":[]})", R"({"method":7})", R"({"method":"X","args":{}})"})
        EXPECT_FALSE(parseBridgeCall(message)) << message;
}

} // namespace
} // namespace sonavell::platform
