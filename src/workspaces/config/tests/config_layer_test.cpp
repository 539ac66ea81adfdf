#include "src/workspaces/config/config_layer.h"

#include <gtest/gtest.h>

namespace klavora::config {
namespace {

std::string error_of(const std::string& json_text) {
    try {
        layer_from_document(Json::parse(json_text));
    } catch (const dispatch::DecodeError& e) {
        return e.what();
    }
    return "";
}

TEST(ArgsConfigLayer, EmptyAndPartialLayers) {
    ConfigLayer empty = layer_from_document(Json::object());
    EXPECT_FALSE(empty.scripts.setup);
    EXPECT_FALSE(empty.file_include_globs);
    EXPECT_FALSE(empty.models.codex.personality);

    ConfigLayer l = layer_from_document(Json::parse(R"({
        "models": {"codex": {"personality": "calm"}, "defualt": "x"},
        "scrpts": {"setup": "lost"},
        "environment_variables": {"A": 1, "B": true, "C": {"nested": "t"}},
        "scripts": {"run": {"web": {"command": "npm start"}, "api": {"command": "cargo run", "available_in": "local", "options": {"cwd": "api"}}}}
    })"));
    EXPECT_EQ(l.models.codex.personality, "calm");
    EXPECT_FALSE(l.models.codex.default_thinking_level);
    EXPECT_FALSE(l.models.claude_code.default_effort_level);
    EXPECT_FALSE(l.models.default_model);
    EXPECT_FALSE(l.scripts.setup);
    ASSERT_TRUE(l.environment_variables);
    EXPECT_EQ(l.environment_variables->entries.dump(), R"({"A":1,"B":true,"C":{"nested":"t"}})");
    ASSERT_TRUE(l.scripts.run);
    ASSERT_EQ(l.scripts.run->named.size(), 2u);
    EXPECT_EQ(l.scripts.run->named[0].first, "web");
    EXPECT_EQ(l.scripts.run->named[1].second.command, "cargo run");
    EXPECT_EQ(l.scripts.run->named[1].second.options->cwd, "api");
}

TEST(ArgsConfigLayer, StringOrListRule) {
    EXPECT_EQ(opt_string_or_seq(Json(" a \r\n\n  b\n")), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(opt_string_or_seq(Json::parse(R"([" x ", "", "  ", "y"])")), (std::vector<std::string>{"x", "y"}));
    EXPECT_TRUE(opt_string_or_seq(Json::array()).empty());
    EXPECT_TRUE(opt_string_or_seq(Json("   ")).empty());
    ConfigLayer l = layer_from_document(Json::parse(R"({"environment_variable_files": []})"));
    ASSERT_TRUE(l.environment_variable_files);
    EXPECT_TRUE(l.environment_variable_files->items.empty());
}

TEST(ArgsConfigLayer, FailuresFailTheWholeLayer) {
    EXPECT_EQ(error_of(R"({"file_include_globs": ["a", 1]})"), "data did not match any variant of untagged enum SeqOrString");
    EXPECT_EQ(error_of(R"({"scripts": {"auto_run_after_setup": "true"}})"),
              R"(invalid type: string "true", expected a boolean)");
    EXPECT_EQ(error_of(R"({"scripts": "setup.sh"})"), R"(invalid type: string "setup.sh", expected struct ScriptsLayer)");
    EXPECT_EQ(error_of(R"({"scripts": {"run": 5}})"), "scripts.run must be a string or table");
    EXPECT_EQ(error_of(R"({"scripts": {"run": [{"command": "x"}]}})"), "scripts.run must be a string or table");
    EXPECT_EQ(error_of(R"({"scripts": {"run": {"web": "npm start"}}})"),
              R"(invalid type: string "npm start", expected struct NamedRunScriptLayer)");
    EXPECT_EQ(error_of(R"({"scripts": {"run": {"web": {"args": "--port"}}}})"),
              R"(invalid type: string "--port", expected a sequence)");
    EXPECT_EQ(error_of(R"({"scripts": {"run": {"x": {"available_in": 3}}}})"),
              "data did not match any variant of untagged enum AvailableInLayer");
    EXPECT_EQ(error_of(R"({"environment_variables": "A=1"})"), R"(invalid type: string "A=1", expected a map)");
}

}  // namespace
}  // namespace klavora::config
