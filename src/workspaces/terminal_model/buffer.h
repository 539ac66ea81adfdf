#pragma once
// One screen buffer of a terminal: a grid of characters and the lines that scrolled off its top.

#include <cstdint>
#include <deque>
#include <string>
#include <utility>
#include <vector>

namespace klavora::terminal_model {

// The right half of a double-width character.
inline constexpr char32_t kWideTail = 0xFFFFFFFFu;
inline constexpr std::size_t kMaxScrollback = 10000;

struct Line {
    std::vector<char32_t> cells;
    // Combining characters drawn over a cell, by column, in the order they arrived.
    std::vector<std::pair<std::uint32_t, char32_t>> marks;

    explicit Line(std::size_t cols = 0) : cells(cols, U' ') {}
    // Blanks columns [from, to).
    void blank(std::size_t from, std::size_t to);
    // Moves columns [from, end) right by n, dropping what passes `end`, and blanks the gap.
    void insert_blank(std::size_t from, std::size_t end, std::size_t n);
    // Moves columns [from + n, end) left to `from` and blanks the freed tail before `end`.
    void delete_cells(std::size_t from, std::size_t end, std::size_t n);
    void add_mark(std::size_t col, char32_t mark);
    // The line as UTF-8, wide tails skipped, trailing spaces removed.
    std::string text() const;
};

class Buffer {
public:
    Buffer(std::size_t rows, std::size_t cols);

    std::size_t rows() const { return lines_.size(); }
    std::size_t cols() const { return cols_; }
    Line& line(std::size_t row) { return lines_[row]; }
    const Line& line(std::size_t row) const { return lines_[row]; }
    const std::deque<std::string>& scrollback() const { return scrollback_; }

    // The whole screen scrolls; the top lines go to the scrollback when `keep_scrollback`.
    void scroll_up(std::size_t n, bool keep_scrollback) { scroll_region_up(0, rows(), n, keep_scrollback); }
    void scroll_down(std::size_t n) { scroll_region_down(0, rows(), n); }
    // Rows [top, bottom) scroll; lines leaving row `top` go to the scrollback when `keep_scrollback`.
    void scroll_region_up(std::size_t top, std::size_t bottom, std::size_t n, bool keep_scrollback);
    void scroll_region_down(std::size_t top, std::size_t bottom, std::size_t n);
    // Keeps the overlapping top-left region; lines are not re-wrapped and the scrollback stays.
    void resize(std::size_t rows, std::size_t cols);
    void blank_all();
    void clear_scrollback() { scrollback_.clear(); }

private:
    std::vector<Line> lines_;
    std::size_t cols_;
    std::deque<std::string> scrollback_;
};

}  // namespace klavora::terminal_model
