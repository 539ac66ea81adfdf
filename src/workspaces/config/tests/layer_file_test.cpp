// Layer documents read from TOML text: section forms, file order, and failures with positions.

#include "src/workspaces/config/resolve.h"
#include "src/workspaces/config/toml_doc.h"

#include <gtest/gtest.h>

namespace klavora::config {
namespace {

std::string failure(const std::string& text) {
    try {
        decode_layer_text(text, "settings.toml");
    } catch (const TomlError& e) {
        return e.what();
    }
    return "<decoded>";
}

TEST(ConfigLayerFile, SectionFormsAndOrder) {
    const char* forms[] = {
        "[scripts]\nsetup = \"make\"\n",
        "scripts = { setup = \"make\" }\n",
        "scripts.setup = \"make\"\n",
    };
    for (const char* text : forms) EXPECT_EQ(decode_layer_text(text, "f").scripts.setup, "make") << text;

    ConfigLayer l = decode_layer_text(R"(
version = 3
[scripts]
setup_script = "ignored"
[scripts.run.web]
command = "bun dev"
[scripts.run.api]
command = "cargo run"
args = ["--port", "1"]
[scripts.run.docs]
command = "mdbook serve"
available_in = "Cloud"
[environment_variables]
A = 1
B = true
C = { x = "y" }
)", "f");
    EXPECT_FALSE(l.scripts.setup);
    ASSERT_TRUE(l.scripts.run);
    ASSERT_EQ(l.scripts.run->named.size(), 3u);
    EXPECT_EQ(l.scripts.run->named[0].first, "web");
    EXPECT_EQ(l.scripts.run->named[1].first, "api");
    EXPECT_EQ(l.scripts.run->named[2].first, "docs");
    EXPECT_EQ(l.scripts.run->named[1].second.args, (std::vector<std::string>{"--port", "1"}));
    EXPECT_EQ(l.scripts.run->named[2].second.available_in->places, std::vector<std::string>{"Cloud"});

    EXPECT_TRUE(decode_layer_text("", "f").scripts.run == std::nullopt);
    auto empty_run = decode_layer_text("[scripts.run]\n", "f");
    ASSERT_TRUE(empty_run.scripts.run);
    EXPECT_TRUE(empty_run.scripts.run->named.empty());
    EXPECT_FALSE(empty_run.scripts.run->command);
}

TEST(ConfigLayerFile, FailuresNameTheirPositionAndMessage) {
    struct Case {
        const char* text;
        const char* first_line;
        const char* message;
    };
    const Case cases[] = {
        {"[scripts]\nsetup = \"a\"\nauto_run_after_setup = \"true\"\n", "TOML parse error at line 3, column 24",
         "invalid type: string \"true\", expected a boolean"},
        {"scripts = \"setup.sh\"\n", "TOML parse error at line 1, column 11",
         "invalid type: string \"setup.sh\", expected struct ScriptsLayer"},
        {"[scripts.run]\nweb = \"npm start\"\n", "TOML parse error at line 2, column 7",
         "invalid type: string \"npm start\", expected struct NamedRunScriptLayer"},
        {"[[scripts.run]]\ncommand = \"x\"\n", "TOML parse error at line", "scripts.run must be a string or table"},
        {"file_include_globs = 5\n", "TOML parse error at line 1, column 22",
         "data did not match any variant of untagged enum SeqOrString"},
        {"[git]\ndelete_branch_on_archive = \"true\"\n", "TOML parse error at line 2",
         "invalid type: string \"true\", expected a boolean"},
        {"[scripts.run.web]\nargs = \"--port\"\n", "TOML parse error at line 2",
         "invalid type: string \"--port\", expected a sequence"},
        {"[scripts.run.web]\navailable_in = [\"local\", 3]\n", "TOML parse error at line 2",
         "data did not match any variant of untagged enum AvailableInLayer"},
        {"a = 1\na = 2\n", "TOML parse error at line", "already exists"},
        {"[scripts\n", "TOML parse error at line 1", ""},
    };
    for (const auto& c : cases) {
        std::string text = failure(c.text);
        EXPECT_EQ(text.rfind(c.first_line, 0), 0u) << c.text << "\n" << text;
        EXPECT_NE(text.find(c.message), std::string::npos) << c.text << "\n" << text;
    }
}

TEST(ConfigLayerFile, WrittenDocumentsReadBackInTheSameOrder) {
    TomlValue doc = parse_toml(R"(
z = 1
[scripts.run.web]
command = "bun dev"
[scripts.run.api]
command = "cargo run"
[git]
branch_prefix = "me/"
)", "f");
    doc.as_table().emplace("after", TomlValue("tables"));
    doc.as_table()["scripts"].as_table().emplace("setup", TomlValue("make \"all\""));
    doc.as_table().emplace("", TomlValue(TomlValue::table_type{}));
    std::string text = write_toml(doc);
    TomlValue back = parse_toml(text, "back");
    EXPECT_EQ(toml_to_json(back).dump(), toml_to_json(doc).dump()) << text;
    std::vector<std::string> keys;
    for (const auto& [k, v] : back.as_table()) keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::string>{"z", "scripts", "git", "after", ""}));
}

TEST(ConfigLayerFile, WrittenValuesReadBackUnchanged) {
    TomlValue doc(TomlValue::table_type{});
    auto& t = doc.as_table();
    t.emplace("multi", TomlValue("\nfirst\n  second \"\"\" \\ end\n"));
    t.emplace("quotes", TomlValue("it's \"quoted\" \t tab"));
    t.emplace("unicode", TomlValue("caf\u00e9 \u2192"));
    t.emplace("big", TomlValue(static_cast<toml::integer>(9223372036854775807LL)));
    t.emplace("neg", TomlValue(static_cast<toml::integer>(-1)));
    t.emplace("float", TomlValue(1.8446744073709552e19));
    t.emplace("one", TomlValue(1.0));
    t.emplace("list", TomlValue(TomlValue::array_type{TomlValue("a"), TomlValue(1)}));
    t.emplace("dotted.key", TomlValue(true));
    std::string text = write_toml(doc);
    EXPECT_EQ(toml_to_json(parse_toml(text, "back")).dump(), toml_to_json(doc).dump()) << text;
}

}  // namespace
}  // namespace klavora::config
