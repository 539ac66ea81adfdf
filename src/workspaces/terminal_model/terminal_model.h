#pragma once
// The text image of a terminal session: every output byte goes through the parser onto the
// screen; readers take the last lines of text and the shell's state from it. One model per
// session, used under that session's lock.

#include "src/workspaces/terminal_model/parser.h"
#include "src/workspaces/terminal_model/screen.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace klavora::terminal_model {

class TerminalModel {
public:
    // Rows and columns are clamped to 1..10000.
    TerminalModel(std::uint16_t rows, std::uint16_t cols);

    void push(std::string_view bytes);
    // The active buffer's scrollback then its lines, trailing blank lines dropped, the last
    // max(max_lines, 1) of them joined with "\n".
    std::string text_tail(std::size_t max_lines) const;
    TerminalAgentState agent_state() const { return screen_.agent(); }
    void resize(std::uint16_t rows, std::uint16_t cols) { screen_.resize(rows, cols); }
    const Screen& screen() const { return screen_; }

private:
    Screen screen_;
    Parser parser_;
};

}  // namespace klavora::terminal_model
