#include "src/workspaces/terminal_model/screen.h"

#include <nlohmann/json.hpp>
#include <unicode/uchar.h>

#include <algorithm>
#include <limits>
#include <memory>
#include <utility>

namespace klavora::terminal_model {
namespace {

namespace si = shell_integration;

// The DEC line-drawing set over 0x60..0x7E.
constexpr char32_t kLineDrawing[31] = {
    0x25C6, 0x2592, 0x2409, 0x240C, 0x240D, 0x240A, 0x00B0, 0x00B1, 0x2424, 0x240B, 0x2518,
    0x2510, 0x250C, 0x2514, 0x253C, 0x23BA, 0x23BB, 0x2500, 0x23BC, 0x23BD, 0x251C, 0x2524,
    0x2534, 0x252C, 0x2502, 0x2264, 0x2265, 0x03C0, 0x2260, 0x00A3, 0x00B7};

std::size_t clamp_dimension(std::size_t n) { return std::clamp<std::size_t>(n, 1, kMaxDimension); }

std::uint64_t saturating_inc(std::uint64_t n) { return n == std::numeric_limits<std::uint64_t>::max() ? n : n + 1; }

int compute_width(char32_t cp) {
    if (cp == 0x00AD) return 1;
    auto gc = static_cast<UCharCategory>(u_charType(static_cast<UChar32>(cp)));
    if (gc == U_NON_SPACING_MARK || gc == U_ENCLOSING_MARK || gc == U_FORMAT_CHAR) return 0;
    if (cp >= 0x1160 && cp <= 0x11FF) return 0;
    auto eaw = u_getIntPropertyValue(static_cast<UChar32>(cp), UCHAR_EAST_ASIAN_WIDTH);
    return eaw == U_EA_WIDE || eaw == U_EA_FULLWIDTH ? 2 : 1;
}

// Widths of the basic multilingual plane, computed once.
const std::array<std::int8_t, 0x10000>& bmp_widths() {
    static const auto table = [] {
        auto t = std::make_unique<std::array<std::int8_t, 0x10000>>();
        for (char32_t cp = 0; cp < 0x10000; ++cp) (*t)[cp] = static_cast<std::int8_t>(cp < 0x300 ? 1 : compute_width(cp));
        return t;
    }();
    return *table;
}

}  // namespace

void to_json(nlohmann::ordered_json& j, const TerminalAgentState& s) {
    auto opt = [](const auto& v) { return v ? nlohmann::ordered_json(*v) : nlohmann::ordered_json(nullptr); };
    j = nlohmann::ordered_json{{"promptCount", s.prompt_count},
                               {"commandStartCount", s.command_start_count},
                               {"commandDoneCount", s.command_done_count},
                               {"atPrompt", s.at_prompt},
                               {"commandRunning", s.command_running},
                               {"lastMarker", opt(s.last_marker)},
                               {"lastProgram", opt(s.last_program)},
                               {"lastCommand", opt(s.last_command)},
                               {"lastExitCode", opt(s.last_exit_code)}};
}

std::int32_t CsiParams::at(std::size_t index) const {
    std::size_t seen = 0;
    for (std::size_t i = 0; i < count; ++i) {
        if (sub[i]) continue;
        if (seen++ == index) return values[i];
    }
    return kMissing;
}

std::size_t CsiParams::top_level_count() const {
    return static_cast<std::size_t>(std::count(sub.begin(), sub.begin() + static_cast<std::ptrdiff_t>(count), false));
}

std::vector<std::uint16_t> flat_params(const CsiParams& params) {
    std::vector<std::uint16_t> out;
    for (std::size_t i = 0; i < params.count; ++i)
        out.push_back(static_cast<std::uint16_t>(params.values[i] < 0 ? 0 : std::min(params.values[i], 0xFFFF)));
    return out;
}

int char_width(char32_t cp) {
    if (cp < 0x10000) return bmp_widths()[cp];
    return cp > 0x10FFFF ? 1 : compute_width(cp);
}

Screen::Screen(std::size_t rows, std::size_t cols)
    : rows_(clamp_dimension(rows)),
      cols_(clamp_dimension(cols)),
      buffers_{Buffer(rows_, cols_), Buffer(rows_, cols_)} {
    reset_tabs();
}

void Screen::reset_tabs() {
    tabs_.assign(cols_, false);
    for (std::size_t c = 8; c < cols_; c += 8) tabs_[c] = true;
}

void Screen::linefeed() {
    if (row_ + 1 == bottom()) {
        // Only the primary buffer, scrolling from its top row, keeps what leaves the screen.
        buf().scroll_region_up(top(), bottom(), 1, !alt_ && top() == 0);
    } else if (row_ + 1 < rows_) {
        ++row_;
    }
}

void Screen::reverse_index() {
    if (row_ == top()) buf().scroll_region_down(top(), bottom(), 1);
    else if (row_ > 0) --row_;
}

void Screen::clamp_cursor() {
    if (origin_) {
        row_ = std::clamp(row_, top(), bottom() - 1);
    } else {
        row_ = std::min(row_, rows_ - 1);
    }
    col_ = std::min(col_, cols_ - 1);
}

void Screen::put(char32_t cp, int width) {
    if (width == 0) {
        if (last_glyph_ && last_glyph_->first < rows_) {
            buf().line(last_glyph_->first).add_mark(last_glyph_->second, cp);
            return;
        }
        width = 1;
    }
    // A wide character that does not fit moves to the next line even without autowrap, as libvterm does.
    if (phantom_ || col_ + static_cast<std::size_t>(width) > cols_) {
        linefeed();
        col_ = 0;
        phantom_ = false;
    }
    auto& line = buf().line(row_);
    if (insert_) line.insert_blank(col_, cols_, 1);  // one column, also for a wide character, as libvterm does
    line.blank(col_, col_ + 1);
    line.cells[col_] = cp;
    if (width == 2 && col_ + 1 < cols_) {
        line.blank(col_ + 1, col_ + 2);
        line.cells[col_ + 1] = kWideTail;
    }
    std::size_t after = col_ + static_cast<std::size_t>(width);
    last_glyph_ = {row_, col_};
    if (after >= cols_) {
        if (autowrap_) phantom_ = true;
    } else {
        col_ = after;
    }
}

void Screen::print_ascii(const char* text, std::size_t n) {
    if (graphics_[gl_] || insert_) {
        for (std::size_t i = 0; i < n; ++i) print(static_cast<unsigned char>(text[i]));
        return;
    }
    std::size_t i = 0;
    while (i < n) {
        if (phantom_ || col_ >= cols_) {
            put(static_cast<unsigned char>(text[i++]), 1);
            continue;
        }
        auto& line = buf().line(row_);
        std::size_t room = cols_ - col_;
        std::size_t take = std::min(room, n - i);
        if (!line.marks.empty()) line.blank(col_, col_ + take);
        for (std::size_t k = 0; k < take; ++k) line.cells[col_ + k] = static_cast<unsigned char>(text[i + k]);
        std::size_t after = col_ + take;
        last_glyph_ = {row_, after - 1};
        i += take;
        if (after >= cols_) {
            col_ = cols_ - 1;
            if (autowrap_) phantom_ = true;
        } else {
            col_ = after;
        }
    }
}

void Screen::print(char32_t cp) {
    if (graphics_[gl_] && cp >= 0x60 && cp <= 0x7E) cp = kLineDrawing[cp - 0x60];
    put(cp, char_width(cp));
}

void Screen::tab(int count) {
    while (count > 0) {
        if (col_ + 1 >= cols_) return;
        ++col_;
        if (tabs_[col_]) --count;
    }
}

void Screen::execute(unsigned char control) {
    MoveGuard guard(*this);
    switch (control) {
    case 0x08:
        if (col_ > 0) --col_;
        break;
    case 0x09: tab(1); break;
    case 0x0A:
    case 0x0B:
    case 0x0C:
        linefeed();
        if (newline_) col_ = 0;
        break;
    case 0x0D: col_ = 0; break;
    case 0x0E: gl_ = 1; break;
    case 0x0F: gl_ = 0; break;
    default: break;
    }
}

void Screen::save_cursor() {
    saved_ = Saved{row_, col_, phantom_, origin_, graphics_, gl_};
}

void Screen::restore_cursor() {
    // Only the screen bounds: a control sequence after it brings the cursor into the origin region.
    row_ = std::min(saved_.row, rows_ - 1);
    col_ = std::min(saved_.col, cols_ - 1);
}

void Screen::full_reset() {
    // Like libvterm: the buffer in use is cleared and stays in use; the other keeps its text.
    for (auto& b : buffers_) b.clear_scrollback();
    buf().blank_all();
    row_ = col_ = 0;
    phantom_ = false;
    top_ = bottom_ = 0;
    origin_ = insert_ = newline_ = false;
    autowrap_ = true;
    graphics_ = {};
    gl_ = 0;
    // The saved cursor survives, as in libvterm.
    last_glyph_.reset();
    exit_code_pending_ = false;
    reset_tabs();
}

void Screen::esc_dispatch(std::string_view intermediates, char final_byte) {
    if (!intermediates.empty()) {
        char first = intermediates[0];
        if ((first == '(' || first == ')') && intermediates.size() == 1) {
            graphics_[first == '(' ? 0 : 1] = final_byte == '0';
        } else if (first == '#' && final_byte == '8') {
            // Screen alignment: fill with E.
            for (std::size_t r = 0; r < rows_; ++r) {
                auto& line = buf().line(r);
                line.blank(0, cols_);
                std::fill(line.cells.begin(), line.cells.end(), U'E');
            }
        }
        return;
    }
    MoveGuard guard(*this);
    switch (final_byte) {
    case '7': save_cursor(); break;
    case '8': restore_cursor(); break;
    case 'D': linefeed(); break;
    case 'E':
        linefeed();
        col_ = 0;
        break;
    case 'H':
        if (col_ < cols_) tabs_[col_] = true;
        break;
    case 'M': reverse_index(); break;
    case 'c': full_reset(); break;
    default: break;
    }
}

void Screen::erase_display(int mode) {
    auto& b = buf();
    switch (mode) {
    case 0:
        b.line(row_).blank(col_, cols_);
        for (std::size_t r = row_ + 1; r < rows_; ++r) b.line(r).blank(0, cols_);
        break;
    case 1:
        for (std::size_t r = 0; r < row_; ++r) b.line(r).blank(0, cols_);
        b.line(row_).blank(0, col_ + 1);
        break;
    case 2: b.blank_all(); break;
    case 3:
        b.clear_scrollback();
        b.blank_all();
        break;
    default: break;
    }
}

void Screen::erase_line(int mode) {
    auto& line = buf().line(row_);
    switch (mode) {
    case 0: line.blank(col_, cols_); break;
    case 1: line.blank(0, col_ + 1); break;
    case 2: line.blank(0, cols_); break;
    default: break;
    }
}

void Screen::set_alternate(bool on) {
    if (on == alt_) return;
    alt_ = on;
    clamp_cursor();
}

void Screen::set_mode(const CsiParams& params, std::string_view intermediates, bool on) {
    const bool priv = intermediates.find('?') != std::string_view::npos;
    if (!priv) {
        for (std::size_t i = 0; i < params.top_level_count(); ++i) {
            auto mode = params.at(i);
            if (mode == 4) insert_ = on;
            else if (mode == 20) newline_ = on;
        }
        return;
    }
    for (auto mode : flat_params(params)) {
        switch (mode) {
        case 6:
            origin_ = on;
            row_ = origin_ ? top() : 0;
            col_ = 0;
            break;
        case 7: autowrap_ = on; break;
        case 47: set_alternate(on); break;
        case 1047:
            if (on) {
                set_alternate(true);
                buf().blank_all();
            } else {
                set_alternate(false);
            }
            break;
        case 1048:
            if (on) save_cursor();
            else restore_cursor();
            break;
        case 1049:
            if (on) {
                save_cursor();
                set_alternate(true);
                buf().blank_all();
            } else {
                set_alternate(false);
                restore_cursor();
            }
            break;
        default: break;
        }
    }
}

void Screen::csi_dispatch(const CsiParams& p, std::string_view intermediates, char final_byte) {
    MoveGuard guard(*this);
    csi_action(p, intermediates, final_byte);
    // Every control sequence ends with the cursor inside the screen, or the region in origin mode.
    clamp_cursor();
}

void Screen::csi_action(const CsiParams& p, std::string_view intermediates, char final_byte) {
    auto count = [&](std::size_t i) -> std::size_t {
        auto v = p.at(i);
        return v <= 0 ? 1 : static_cast<std::size_t>(v);
    };
    auto pos = [&](std::size_t i) -> std::size_t {
        auto v = p.at(i);
        return v <= 0 ? 0 : static_cast<std::size_t>(v) - 1;
    };
    auto sub_by = [](std::size_t v, std::size_t n) { return v > n ? v - n : 0; };
    const bool plain = intermediates.empty();
    const bool question = intermediates == "?";

    if (final_byte == 'h' || final_byte == 'l') {
        set_mode(p, intermediates, final_byte == 'h');
        return;
    }
    if (final_byte == 'J' && (plain || question)) {
        erase_display(std::max(0, p.at(0)));
        return;
    }
    if (final_byte == 'K' && (plain || question)) {
        erase_line(std::max(0, p.at(0)));
        return;
    }
    if (!plain) {
        if (intermediates == "!" && final_byte == 'p') {  // soft reset
            origin_ = insert_ = false;
            autowrap_ = true;
            top_ = bottom_ = 0;
            graphics_ = {};
            gl_ = 0;
            saved_ = Saved{};
        }
        return;
    }

    // Cursor movements end a pending wrap even when the cursor stays where it is.
    if (std::string_view("ABCDEFGHZ`adefr").find(final_byte) != std::string_view::npos) phantom_ = false;
    const std::size_t region_top = origin_ ? top() : 0;
    switch (final_byte) {
    // Inserting and deleting characters act only inside the scroll region, as in libvterm.
    case '@':
        if (row_ >= top() && row_ < bottom()) buf().line(row_).insert_blank(col_, cols_, count(0));
        break;
    case 'A': row_ = sub_by(row_, count(0)); break;
    case 'B': row_ = std::min(row_ + count(0), rows_ - 1); break;
    case 'C':
    case 'a': col_ = std::min(col_ + count(0), cols_ - 1); break;
    case 'D': col_ = sub_by(col_, count(0)); break;
    case 'E':
        row_ = std::min(row_ + count(0), rows_ - 1);
        col_ = 0;
        break;
    case 'F':
        row_ = sub_by(row_, count(0));
        col_ = 0;
        break;
    case 'G':
    case '`': col_ = pos(0); break;
    case 'H':
    case 'f':
        row_ = region_top + pos(0);
        col_ = pos(1);
        break;
    case 'I': tab(static_cast<int>(std::min<std::size_t>(count(0), cols_))); break;
    case 'Z':
        for (std::size_t n = std::min<std::size_t>(count(0), cols_); n > 0 && col_ > 0;) {
            --col_;
            if (tabs_[col_]) --n;
        }
        break;
    case 'L':
        if (row_ >= top() && row_ < bottom()) {
            buf().scroll_region_down(row_, bottom(), count(0));
        }
        break;
    case 'M':
        if (row_ >= top() && row_ < bottom()) {
            buf().scroll_region_up(row_, bottom(), count(0), false);
        }
        break;
    case 'P':
        if (row_ >= top() && row_ < bottom()) buf().line(row_).delete_cells(col_, cols_, count(0));
        break;
    case 'S': buf().scroll_region_up(top(), bottom(), count(0), !alt_ && top() == 0); break;
    case 'T':
        if (p.top_level_count() <= 1) buf().scroll_region_down(top(), bottom(), count(0));
        break;
    case 'X': buf().line(row_).blank(col_, std::min(cols_, col_ + count(0))); break;
    case 'b':
        // Repeats the last character up to the end of the line, overwriting also in insert mode, and
        // leaves a pending wrap once the line is full, as libvterm does.
        if (last_glyph_ && last_glyph_->first < rows_) {
            char32_t cp = buf().line(last_glyph_->first).cells[last_glyph_->second];
            if (cp == kWideTail) break;
            const auto width = static_cast<std::size_t>(std::max(1, char_width(cp)));
            const std::size_t target = std::min(col_ + count(0), cols_);
            auto& line = buf().line(row_);
            while (col_ < target) {
                line.blank(col_, col_ + width);
                line.cells[col_] = cp;
                if (width == 2 && col_ + 1 < cols_) line.cells[col_ + 1] = kWideTail;
                col_ += width;
            }
            if (col_ + width >= cols_ && autowrap_) keep_wrap_ = true;
            col_ = std::min(col_, cols_ - 1);
        }
        break;
    case 'd': row_ = region_top + pos(0); break;
    case 'e': row_ = std::min(row_ + count(0), rows_ - 1); break;
    case 'g': {
        auto v = std::max(0, p.at(0));
        if (v == 0 && col_ < cols_) tabs_[col_] = false;
        else if (v == 3) std::fill(tabs_.begin(), tabs_.end(), false);
        break;
    }
    case 'r': {
        std::size_t t = pos(0);
        auto b_arg = p.at(1);
        // A missing bottom is the last row; an explicit 0 makes the region invalid.
        std::size_t b = b_arg == CsiParams::kMissing ? rows_ : std::min<std::size_t>(static_cast<std::size_t>(b_arg), rows_);
        if (t < b) {
            top_ = t;
            bottom_ = (t == 0 && b == rows_) ? 0 : b;
        } else {
            top_ = 0;
            bottom_ = 0;
        }
        row_ = origin_ ? top() : 0;
        col_ = 0;
        break;
    }
    case 's': save_cursor(); break;
    case 'u': restore_cursor(); break;
    default: break;
    }
}

void Screen::osc_dispatch(const std::vector<std::string_view>& params) {
    if (auto m = si::parse_osc(params)) marker(*m);
}

void Screen::marker(const si::ShellMarker& m) {
    auto& a = agent_;
    if (std::holds_alternative<si::PromptStart>(m)) {
        a.prompt_count = saturating_inc(a.prompt_count);
        a.at_prompt = true;
        a.command_running = false;
        pending_command_.reset();
        exit_code_pending_ = false;
    } else if (std::holds_alternative<si::PromptEnd>(m)) {
        a.at_prompt = true;
        a.command_running = false;
        exit_code_pending_ = false;
    } else if (auto* info = std::get_if<si::CommandInfo>(&m)) {
        pending_command_ = *info;
    } else if (std::holds_alternative<si::CommandStart>(m)) {
        if (pending_command_) {
            a.last_marker = pending_command_->id;
            a.last_program = pending_command_->program;
            a.last_command = pending_command_->label;
            pending_command_.reset();
        } else if (!a.command_running) {
            a.last_marker.reset();
            a.last_program.reset();
            a.last_command.reset();
        }
        if (!a.command_running) {
            a.command_start_count = saturating_inc(a.command_start_count);
            a.last_exit_code.reset();
        }
        a.at_prompt = false;
        a.command_running = true;
        exit_code_pending_ = false;
    } else if (auto* done = std::get_if<si::CommandDone>(&m)) {
        if (a.command_running) {
            a.command_done_count = saturating_inc(a.command_done_count);
            a.at_prompt = false;
            a.command_running = false;
            a.last_exit_code = done->exit_code;
            exit_code_pending_ = !done->exit_code;
        } else if (done->exit_code && exit_code_pending_) {
            a.last_exit_code = done->exit_code;
            exit_code_pending_ = false;
        }
    }
}

void Screen::resize(std::size_t rows, std::size_t cols) {
    rows_ = clamp_dimension(rows);
    cols_ = clamp_dimension(cols);
    for (auto& b : buffers_) b.resize(rows_, cols_);
    top_ = bottom_ = 0;
    row_ = std::min(row_, rows_ - 1);
    col_ = std::min(col_, cols_ - 1);
    phantom_ = false;
    last_glyph_.reset();
    std::vector<bool> tabs(cols_, false);
    for (std::size_t c = 0; c < cols_; ++c) tabs[c] = c < tabs_.size() ? tabs_[c] : (c % 8 == 0 && c > 0);
    tabs_ = std::move(tabs);
}

}  // namespace klavora::terminal_model
