#include "app/bound_methods.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace sonavell::app {
namespace {

// A feature class of the shape real ones have.
struct Notebook {
    std::map<std::string, std::string> entries;

    void Write(std::string key, std::string value) { entries[key] = value; }
    std::string Read(std::string key) const { return entries.contains(key) ? entries.at(key) : ""; }
    ErrorOr<std::int64_t> Double(std::int64_t value) const
    {
        if (value < 0)
            return fail("negative");
        return value * 2;
    }
    ErrorOr<void> Check(bool ok) const { return ok ? ErrorOr<void>{} : fail("Unauthorized"); }
    nlohmann::json Summary(std::vector<std::string> keys, double weight) const
    {
        return {{"keys", keys}, {"weight", weight}};
    }
    std::string Greet(std::string name, std::optional<std::int64_t> times) const
    {
        std::string greeting;
        for (std::int64_t i = 0; i < times.value_or(1); ++i)
            greeting += "hello " + name + ";";
        return greeting;
    }
};

class BoundMethods : public ::testing::Test {
protected:
    void SetUp() override
    {
        table.bind("Write", notebook, &Notebook::Write);
        table.bind("Read", notebook, &Notebook::Read);
        table.bind("Double", notebook, &Notebook::Double);
        table.bind("Check", notebook, &Notebook::Check);
        table.bind("Summary", notebook, &Notebook::Summary);
        table.bind("Greet", notebook, &Notebook::Greet);
    }

    Notebook notebook;
    BoundMethodTable table;
};

TEST_F(BoundMethods, DecodeArgumentsByTypeAndEncodeAnswers)
{
    ASSERT_TRUE(table.dispatch("Write", {"email", "ann@example.test"}));
    EXPECT_EQ(notebook.entries.at("email"), "ann@example.test");
    EXPECT_EQ(table.dispatch("Read", {"email"}), nlohmann::json("ann@example.test"));
    EXPECT_EQ(table.dispatch("Write", {"k", "v"}), nlohmann::json(nullptr));
    EXPECT_EQ(table.dispatch("Double", {21}), nlohmann::json(42));
    EXPECT_EQ(table.dispatch("Check", {true}), nlohmann::json(nullptr));
    EXPECT_EQ(table.dispatch("Summary", nlohmann::json::parse(R"([["a","b"], 0.5])")),
        nlohmann::json::parse(R"({"keys":["a","b"],"weight":0.5})"));
}

TEST_F(BoundMethods, ATrailingOptionalArgumentMayBeLeftOutOrNull)
{
    EXPECT_EQ(table.dispatch("Greet", {"ann"}), nlohmann::json("hello ann;"));
    EXPECT_EQ(table.dispatch("Greet", {"ann", nullptr}), nlohmann::json("hello ann;"));
    EXPECT_EQ(table.dispatch("Greet", {"ann", 2}), nlohmann::json("hello ann;hello ann;"));
}

TEST_F(BoundMethods, AnswerTheMethodsErrorText)
{
    EXPECT_EQ(table.dispatch("Check", {false}).error().message(), "Unauthorized");
    EXPECT_EQ(table.dispatch("Double", {-1}).error().message(), "negative");
}

TEST_F(BoundMethods, RefuseCallsThatDoNotFitWithoutRunningTheMethod)
{
    struct Case {
        const char* method;
        nlohmann::json arguments;
        const char* error;
    };
    std::vector<Case> cases{
        {"Nope", nlohmann::json::array(), "unknown method Nope"},
        {"Write", {"only-key"}, "Write: expected 2 argument(s), got 1"},
        {"Write", {"k", "v", "extra"}, "Write: expected 2 argument(s), got 3"},
        {"Write", {"k", 5}, "Write: bad argument"},
        {"Double", {"twenty"}, "Double: bad argument"},
        {"Greet", nlohmann::json::array(), "Greet: expected 1 to 2 argument(s), got 0"},
        {"Greet", {"ann", 2, 3}, "Greet: expected 1 to 2 argument(s), got 3"},
        {"Greet", {"ann", "twice"}, "Greet: bad argument"},
        {"Read", nlohmann::json::object(), "Read: arguments are not a list"},
    };
    for (auto const& item : cases) {
        auto answer = table.dispatch(item.method, item.arguments);
        ASSERT_FALSE(answer) << item.method << " " << item.arguments.dump();
        EXPECT_TRUE(answer.error().message().starts_with(item.error)) << answer.error().message();
    }
    EXPECT_TRUE(notebook.entries.empty());
}

TEST_F(BoundMethods, ListTheRegisteredNames)
{
    EXPECT_EQ(table.names(), (std::vector<std::string>{"Check", "Double", "Greet", "Read", "Summary", "Write"}));
    EXPECT_TRUE(table.contains("Read"));
    EXPECT_FALSE(table.contains("read"));
}

TEST(BoundMethodTableDeathTest, RegisteringOneNameTwiceIsAWiringMistake)
{
    Notebook notebook;
    BoundMethodTable table;
    table.bind("Read", notebook, &Notebook::Read);
    EXPECT_DEATH(table.bind("Read", notebook, &Notebook::Read), "bound method Read registered twice");
}

} // namespace
} // namespace sonavell::app
