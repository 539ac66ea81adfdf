#include "src/agents/agent_turns/settings_commands.h"
#include "src/agents/agent_turns/tests/turn_fixture.h"

#include <gtest/gtest.h>

namespace klavora::agent_turns {
namespace {

class TurnSettingsCommands : public ::testing::Test {
protected:
    TurnSettingsCommands() {
        auto table = std::make_shared<dispatch::CommandTable>();
        add_settings_commands(*table);
        dispatcher_ = std::make_unique<dispatch::Dispatcher>(f_.host(), table);
    }
    test_support::Answer invoke(const std::string& name, Json payload) {
        std::promise<test_support::Answer> done;
        dispatcher_->handle(dispatch::InvokeMessage{
            name, std::move(payload), "main",
            dispatch::Responder([&](bool ok, std::string json) { done.set_value({ok, std::move(json)}); })});
        return done.get_future().get();
    }
    test_support::TurnFixture f_;
    std::unique_ptr<dispatch::Dispatcher> dispatcher_;
};

TEST_F(TurnSettingsCommands, GetSetAndList) {
    EXPECT_EQ(invoke("settings_get", Json{{"key", "never-set"}}).json, "null");
    EXPECT_EQ(invoke("settings_set", Json{{"key", ""}, {"value", "0"}}).json, "null");
    EXPECT_EQ(invoke("settings_get", Json{{"key", ""}}).json, "\"0\"");
    // Only JSON text is kept: every reader parses the values.
    for (const char* bad : {"", "dark", "{\"a\":", "\"open"}) {
        auto out = invoke("settings_set", Json{{"key", "fresh"}, {"value", bad}});
        EXPECT_FALSE(out.ok) << bad;
        EXPECT_NE(out.json.find("is not JSON text"), std::string::npos) << out.json;
    }
    EXPECT_EQ(invoke("settings_get", Json{{"key", "fresh"}}).json, "null");

    ASSERT_TRUE(invoke("settings_set", Json{{"key", "theme"}, {"value", "\"dark\""}}).ok);
    f_.tdb().exec("UPDATE settings SET created_at = '2000-01-01 00:00:00', updated_at = '2000-01-01 00:00:00' "
                  "WHERE key = 'theme'");
    ASSERT_TRUE(invoke("settings_set", Json{{"key", "theme"}, {"value", "\"light\""}}).ok);
    EXPECT_EQ(invoke("settings_get", Json{{"key", "theme"}}).json, R"("\"light\"")");

    auto list = Json::parse(invoke("settings_list", Json::object()).json);
    auto row = list.at("theme");
    std::vector<std::string> keys;
    for (auto& [key, value] : row.items()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"key", "value", "createdAt", "updatedAt"}));
    EXPECT_EQ(row["value"], "\"light\"");
    EXPECT_EQ(row["createdAt"], "2000-01-01 00:00:00");
    EXPECT_NE(row["updatedAt"], "2000-01-01 00:00:00");
    EXPECT_TRUE(list.contains("experimental_agent_handoff")) << "seeded keys are listed too";

    EXPECT_FALSE(invoke("settings_set", Json{{"key", "k"}}).ok) << "value is required";
}

TEST_F(TurnSettingsCommands, EmptyTableListsNothing) {
    f_.tdb().exec("DELETE FROM settings");
    EXPECT_EQ(invoke("settings_list", Json::object()).json, "{}");
}

}  // namespace
}  // namespace klavora::agent_turns
