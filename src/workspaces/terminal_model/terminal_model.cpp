#include "src/workspaces/terminal_model/terminal_model.h"

#include <algorithm>
#include <vector>

namespace klavora::terminal_model {

TerminalModel::TerminalModel(std::uint16_t rows, std::uint16_t cols) : screen_(rows, cols) {}

void TerminalModel::push(std::string_view bytes) { parser_.feed(bytes, screen_); }

std::string TerminalModel::text_tail(std::size_t max_lines) const {
    const auto& buffer = screen_.active();
    const std::size_t keep = std::max<std::size_t>(max_lines, 1);
    // Walk from the bottom so a long scrollback is not copied.
    std::vector<std::string> lines;
    std::size_t total = buffer.scrollback().size() + buffer.rows();
    auto text_at = [&](std::size_t index) {
        return index < buffer.scrollback().size() ? buffer.scrollback()[index]
                                                   : buffer.line(index - buffer.scrollback().size()).text();
    };
    std::size_t end = total;
    while (end > 0 && text_at(end - 1).empty()) --end;
    for (std::size_t i = end; i > 0 && lines.size() < keep; --i) lines.push_back(text_at(i - 1));
    std::string out;
    for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
        if (it != lines.rbegin()) out += '\n';
        out += *it;
    }
    return out;
}

}  // namespace klavora::terminal_model
