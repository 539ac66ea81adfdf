#pragma once
// The screen a terminal's output draws on: two buffers (primary and alternate), the cursor, the
// scroll region, tab stops, character sets, and the shell's state as its integration marks tell it.
// Characters only: colours and other attributes are read and dropped.

#include "src/workspaces/shell_integration/shell_integration.h"
#include "src/workspaces/terminal_model/buffer.h"

#include <nlohmann/json_fwd.hpp>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace klavora::terminal_model {

inline constexpr std::size_t kMaxDimension = 10000;

struct TerminalAgentState {
    std::uint64_t prompt_count = 0;
    std::uint64_t command_start_count = 0;
    std::uint64_t command_done_count = 0;
    bool at_prompt = false;
    bool command_running = false;
    std::optional<std::string> last_marker, last_program, last_command;
    std::optional<std::int32_t> last_exit_code;
    bool operator==(const TerminalAgentState&) const = default;
};

// {"promptCount", "commandStartCount", "commandDoneCount", "atPrompt", "commandRunning",
//  "lastMarker", "lastProgram", "lastCommand", "lastExitCode"}; absent values as null.
void to_json(nlohmann::ordered_json& j, const TerminalAgentState& state);

// CSI parameters: top-level parameters and their colon-separated sub-parameters in arrival order.
struct CsiParams {
    static constexpr std::size_t kMax = 32;
    static constexpr std::int32_t kMissing = -1;
    std::array<std::int32_t, kMax> values{};
    std::array<bool, kMax> sub{};  // true: a sub-parameter of the value before it
    std::size_t count = 0;

    // The first value of the `index`th top-level parameter, or kMissing.
    std::int32_t at(std::size_t index) const;
    std::size_t top_level_count() const;
};

// Every value, parameters and sub-parameters alike, in order, as 16-bit numbers.
std::vector<std::uint16_t> flat_params(const CsiParams& params);

// Columns a character takes: 0 (combining), 1 or 2.
int char_width(char32_t cp);

class Screen {
public:
    Screen(std::size_t rows, std::size_t cols);

    std::size_t rows() const { return rows_; }
    std::size_t cols() const { return cols_; }
    std::size_t cursor_row() const { return row_; }
    std::size_t cursor_col() const { return col_; }
    bool alternate_active() const { return alt_; }
    const Buffer& active() const { return buffers_[alt_ ? 1 : 0]; }
    const Buffer& buffer(std::size_t index) const { return buffers_[index]; }
    const TerminalAgentState& agent() const { return agent_; }

    // Parser callbacks.
    void print_ascii(const char* text, std::size_t n);
    void print(char32_t cp);
    void execute(unsigned char control);
    void esc_dispatch(std::string_view intermediates, char final_byte);
    void csi_dispatch(const CsiParams& params, std::string_view intermediates, char final_byte);
    void osc_dispatch(const std::vector<std::string_view>& params);

    void resize(std::size_t rows, std::size_t cols);

private:
    struct Saved {
        std::size_t row = 0, col = 0;
        bool phantom = false;
        bool origin = false;
        std::array<bool, 2> graphics{};
        int gl = 0;
    };

    // A control or sequence that moves the cursor ends a pending wrap; one that leaves it in place
    // (a colour change, a tab at the edge) keeps it.
    struct MoveGuard {
        Screen& s;
        std::size_t row, col;
        explicit MoveGuard(Screen& screen) : s(screen), row(screen.row_), col(screen.col_) {}
        ~MoveGuard() {
            if (s.keep_wrap_) s.phantom_ = true;
            else if (s.row_ != row || s.col_ != col) s.phantom_ = false;
            s.keep_wrap_ = false;
        }
    };

    Buffer& buf() { return buffers_[alt_ ? 1 : 0]; }
    std::size_t top() const { return top_; }
    std::size_t bottom() const { return bottom_ ? bottom_ : rows_; }
    void put(char32_t cp, int width);
    void linefeed();
    void reverse_index();
    void clamp_cursor();
    void tab(int count);
    void erase_display(int mode);
    void erase_line(int mode);
    void csi_action(const CsiParams& params, std::string_view intermediates, char final_byte);
    void set_mode(const CsiParams& params, std::string_view intermediates, bool on);
    void set_alternate(bool on);
    void save_cursor();
    void restore_cursor();
    void full_reset();
    void reset_tabs();
    void marker(const shell_integration::ShellMarker& m);

    std::size_t rows_, cols_;
    std::array<Buffer, 2> buffers_;
    std::size_t row_ = 0, col_ = 0;
    bool phantom_ = false;  // the last column was printed; the next character wraps first
    bool keep_wrap_ = false;  // the sequence being handled ends with a pending wrap
    std::size_t top_ = 0, bottom_ = 0;  // scroll region [top, bottom); bottom 0 is the last row
    bool origin_ = false, autowrap_ = true, insert_ = false, newline_ = false;
    bool alt_ = false;
    std::vector<bool> tabs_;
    std::array<bool, 2> graphics_{};  // G0 and G1 hold the line-drawing set
    int gl_ = 0;
    Saved saved_;
    // Where the last character went, so that a combining character can join it.
    std::optional<std::pair<std::size_t, std::size_t>> last_glyph_;
    TerminalAgentState agent_;
    std::optional<shell_integration::CommandInfo> pending_command_;
    bool exit_code_pending_ = false;
};

}  // namespace klavora::terminal_model
