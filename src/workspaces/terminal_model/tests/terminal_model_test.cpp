#include "src/workspaces/terminal_model/terminal_model.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <random>

namespace term = klavora::terminal_model;

namespace {

std::string row_text(const term::TerminalModel& m, std::size_t row) { return m.screen().active().line(row).text(); }

}  // namespace

TEST(TerminalModel, SizeIsClampedAndResizeKeepsTheTopLeft) {
    EXPECT_EQ(term::TerminalModel(0, 0).screen().rows(), 1u);
    term::TerminalModel big(20000, 20000);
    EXPECT_EQ(big.screen().rows(), 10000u);
    EXPECT_EQ(big.screen().cols(), 10000u);

    term::TerminalModel m(4, 10);
    m.push("abcdefghij\r\nsecond\r\nthird\r\nfourth");
    m.resize(2, 3);
    EXPECT_EQ(row_text(m, 0), "abc");
    EXPECT_EQ(row_text(m, 1), "sec");
    EXPECT_EQ(m.screen().cursor_row(), 1u);
    EXPECT_EQ(m.screen().cursor_col(), 2u);
    m.resize(0, 20000);
    EXPECT_EQ(m.screen().rows(), 1u);
    EXPECT_EQ(m.screen().cols(), 10000u);
}

TEST(TerminalModel, WrapsAfterTheLastColumnAndTabsStopAtTheEdge) {
    term::TerminalModel m(3, 5);
    m.push("abcde");
    EXPECT_EQ(m.screen().cursor_row(), 0u);
    m.push("\rX");  // carriage return at the pending wrap stays on the line
    EXPECT_EQ(row_text(m, 0), "Xbcde");
    m.push("\rabcdef");
    EXPECT_EQ(row_text(m, 1), "f");

    term::TerminalModel t(2, 80);
    t.push("12345\t");
    EXPECT_EQ(t.screen().cursor_col(), 8u);
    t.push("\x1b[80G\t");
    EXPECT_EQ(t.screen().cursor_col(), 79u);
}

TEST(TerminalModel, ScrollbackKeepsTrimmedLinesOfThePrimaryBufferOnly) {
    term::TerminalModel m(2, 10);
    m.push("top   \r\nnext\r\nlast");
    EXPECT_EQ(m.screen().buffer(0).scrollback().front(), "top");
    m.push("\x1b[?1049h\r\nalt1\r\nalt2\r\nalt3");
    EXPECT_EQ(m.screen().buffer(1).scrollback().size(), 0u);
    EXPECT_EQ(m.text_tail(10), "alt2\nalt3");
    m.push("\x1b[?1049l");
    EXPECT_EQ(m.text_tail(10), "top\nnext\nlast");
    EXPECT_EQ(m.screen().cursor_col(), 4u);  // the cursor saved on entry

    term::TerminalModel many(1, 8);
    for (int i = 0; i <= 10001; ++i) many.push(std::to_string(i) + "\r\n");
    const auto& sb = many.screen().buffer(0).scrollback();
    EXPECT_EQ(sb.size(), 10000u);
    EXPECT_EQ(sb.front(), "2");
    many.push("\x1b[3J");
    EXPECT_TRUE(many.screen().buffer(0).scrollback().empty());
    EXPECT_EQ(many.text_tail(5), "");
}

TEST(TerminalModel, CursorAddressingIsClamped) {
    term::TerminalModel m(24, 80);
    m.push("\x1b[5;10H");
    EXPECT_EQ(m.screen().cursor_row(), 4u);
    EXPECT_EQ(m.screen().cursor_col(), 9u);
    m.push("\x1b[0;0H");
    EXPECT_EQ(m.screen().cursor_row(), 0u);
    m.push("\x1b[999;999H");
    EXPECT_EQ(m.screen().cursor_row(), 23u);
    EXPECT_EQ(m.screen().cursor_col(), 79u);
}

TEST(TerminalModel, TextTailDropsTrailingBlankLines) {
    term::TerminalModel m(5, 20);
    m.push("one\r\ntwo\r\nthree\r\n\r\n");
    EXPECT_EQ(m.text_tail(0), "three");
    EXPECT_EQ(m.text_tail(2), "two\nthree");
    EXPECT_EQ(m.text_tail(100), "one\ntwo\nthree");
}

TEST(TerminalModel, CharactersSplitAcrossChunksWideAndCombining) {
    term::TerminalModel m(2, 10);
    std::string yen = "\xE6\x97\xA5";  // 日
    m.push(yen.substr(0, 1));
    m.push(yen.substr(1) + "a");
    EXPECT_EQ(row_text(m, 0), "\xE6\x97\xA5" "a");
    EXPECT_EQ(m.screen().cursor_col(), 3u);
    m.push("e\xCC\x81\xFF!");
    EXPECT_EQ(row_text(m, 0), "\xE6\x97\xA5" "ae\xCC\x81\xEF\xBF\xBD!");
}

TEST(TerminalModel, ShellMarksDriveTheAgentState) {
    term::TerminalModel m(5, 40);
    m.push("\x1b]133;A\x07\x1b]133;A\x07");
    auto s = m.agent_state();
    EXPECT_EQ(s.prompt_count, 2u);
    EXPECT_TRUE(s.at_prompt);
    m.push("\x1b]133;B\x07$ make\x1b]8668;klavora;command;id=7;program=make;label=make%20all\x07\x1b]133;C\x1b\\");
    s = m.agent_state();
    EXPECT_EQ(s.command_start_count, 1u);
    EXPECT_TRUE(s.command_running);
    EXPECT_EQ(s.last_marker, "7");
    EXPECT_EQ(s.last_program, "make");
    EXPECT_EQ(s.last_command, "make all");
    m.push("\x1b]133;C\x07");
    EXPECT_EQ(m.agent_state().command_start_count, 1u);
    m.push("\x1b]133;D\x07");
    s = m.agent_state();
    EXPECT_EQ(s.command_done_count, 1u);
    EXPECT_FALSE(s.last_exit_code);
    m.push("\x1b]133;D;0\x07");
    s = m.agent_state();
    EXPECT_EQ(s.command_done_count, 1u);
    EXPECT_EQ(s.last_exit_code, 0);
    m.push("\x1b]133;C\x07\x1b]133;D;2\x07");
    EXPECT_EQ(m.agent_state().last_exit_code, 2);
    EXPECT_FALSE(m.agent_state().last_marker);

    auto before = m.agent_state();
    m.push("text\x1b" "c");
    EXPECT_EQ(m.agent_state(), before);
    EXPECT_EQ(m.text_tail(10), "");

    nlohmann::ordered_json j = before;
    EXPECT_EQ(j.dump(),
              R"({"promptCount":2,"commandStartCount":2,"commandDoneCount":2,"atPrompt":false,"commandRunning":false,)"
              R"("lastMarker":null,"lastProgram":null,"lastCommand":null,"lastExitCode":2})");
}

TEST(TerminalModel, HostileBytesNeverBreakIt) {
    term::TerminalModel m(24, 80);
    // A parameter list far beyond any limit, an endless OSC and deep intermediates.
    std::string params = "\x1b[";
    for (int i = 0; i < 100000; ++i) params += "9;";
    m.push(params + "H");
    m.push("\x1b]0;" + std::string(1 << 20, 'x') + "\x07");
    m.push("\x1b[?99999999999999999999h\x1b[" + std::string(500, '!') + "p\x1b((((((((0");
    std::mt19937 rng(7);
    std::string noise(1 << 20, '\0');
    for (auto& c : noise) c = static_cast<char>(rng());
    for (std::size_t at = 0; at < noise.size(); at += 4096) m.push(std::string_view(noise).substr(at, 4096));
    m.resize(3, 3);
    m.push(noise.substr(0, 65536));
    EXPECT_LE(m.screen().cursor_row(), 2u);
    EXPECT_LE(m.screen().cursor_col(), 2u);
    m.push("\x1b" "c\x1b[Hok");
    EXPECT_EQ(m.text_tail(1), "ok");
}
