#pragma once
// libvterm as a reference screen for tests and the benchmark: the same bytes fed to it and to our
// model must leave the same characters in every cell and the cursor in the same place.

#include "src/workspaces/terminal_model/terminal_model.h"

extern "C" {
#include <vterm.h>
}

#include <fmt/format.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace terminal_reference {

class VtermScreen {
public:
    VtermScreen(int rows, int cols) : vt_(vterm_new(rows, cols), vterm_free) {
        vterm_set_utf8(vt_.get(), 1);
        screen_ = vterm_obtain_screen(vt_.get());
        vterm_screen_enable_altscreen(screen_, 1);
        vterm_screen_reset(screen_, 1);
    }
    void push(std::string_view bytes) { vterm_input_write(vt_.get(), bytes.data(), bytes.size()); }

    // The characters of one cell: "" for the right half of a wide character, " " for a blank.
    std::u32string cell(int row, int col) const {
        VTermScreenCell c{};
        vterm_screen_get_cell(screen_, VTermPos{row, col}, &c);
        if (c.chars[0] == static_cast<uint32_t>(-1)) return U"";
        if (c.chars[0] == 0) return U" ";
        std::u32string out;
        for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && c.chars[i] != 0; ++i) out += static_cast<char32_t>(c.chars[i]);
        return out;
    }
    std::pair<int, int> cursor() const {
        VTermPos pos{};
        vterm_state_get_cursorpos(vterm_obtain_state(vt_.get()), &pos);
        return {pos.row, pos.col};
    }

private:
    std::unique_ptr<VTerm, void (*)(VTerm*)> vt_;
    VTermScreen* screen_ = nullptr;
};

inline std::u32string model_cell(const klavora::terminal_model::Screen& screen, std::size_t row, std::size_t col) {
    const auto& line = screen.active().line(row);
    char32_t cp = line.cells[col];
    if (cp == klavora::terminal_model::kWideTail) return U"";
    std::u32string out(1, cp);
    for (const auto& [c, mark] : line.marks)
        if (c == col) out += mark;
    return out;
}

// The first difference between the two screens, described for a test message; none when equal.
inline std::optional<std::string> difference(const klavora::terminal_model::Screen& model, const VtermScreen& ref) {
    auto show = [](const std::u32string& s) {
        std::string out;
        for (char32_t c : s) out += c < 0x80 && c >= 0x20 ? std::string(1, static_cast<char>(c)) : fmt::format("U+{:04X}", static_cast<std::uint32_t>(c));
        return fmt::format("'{}'", out);
    };
    for (std::size_t r = 0; r < model.rows(); ++r)
        for (std::size_t c = 0; c < model.cols(); ++c) {
            auto ours = model_cell(model, r, c);
            auto theirs = ref.cell(static_cast<int>(r), static_cast<int>(c));
            if (ours != theirs) {
                std::string a, b;
                for (std::size_t k = 0; k < model.cols(); ++k) {
                    a += show(model_cell(model, r, k));
                    b += show(ref.cell(static_cast<int>(r), static_cast<int>(k)));
                }
                return fmt::format("cell ({},{}): model {}, libvterm {}\n  model row:    {}\n  libvterm row: {}", r, c,
                                   show(ours), show(theirs), a, b);
            }
        }
    auto [row, col] = ref.cursor();
    if (static_cast<int>(model.cursor_row()) != row || static_cast<int>(model.cursor_col()) != col)
        return fmt::format("cursor: model ({},{}), libvterm ({},{})", model.cursor_row(), model.cursor_col(), row, col);
    return std::nullopt;
}

}  // namespace terminal_reference
