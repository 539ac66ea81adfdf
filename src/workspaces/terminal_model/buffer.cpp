#include "src/workspaces/terminal_model/buffer.h"

#include "src/base/text/utf8.h"

#include <algorithm>

namespace klavora::terminal_model {
namespace {

void append_utf8(std::string& out, char32_t cp) { utf8::append(out, cp); }

}  // namespace

void Line::blank(std::size_t from, std::size_t to) {
    to = std::min(to, cells.size());
    if (from >= to) return;
    std::fill(cells.begin() + static_cast<std::ptrdiff_t>(from), cells.begin() + static_cast<std::ptrdiff_t>(to), U' ');
    if (!marks.empty())
        std::erase_if(marks, [&](const auto& m) { return m.first >= from && m.first < to; });
}

void Line::insert_blank(std::size_t from, std::size_t end, std::size_t n) {
    end = std::min(end, cells.size());
    if (from >= end) return;
    n = std::min(n, end - from);
    auto first = cells.begin() + static_cast<std::ptrdiff_t>(from);
    auto last = cells.begin() + static_cast<std::ptrdiff_t>(end);
    std::move_backward(first, last - static_cast<std::ptrdiff_t>(n), last);
    std::fill(first, first + static_cast<std::ptrdiff_t>(n), U' ');
    if (!marks.empty()) {
        std::erase_if(marks, [&](const auto& m) { return m.first >= end - n && m.first < end; });
        for (auto& m : marks)
            if (m.first >= from && m.first < end) m.first += static_cast<std::uint32_t>(n);
    }
}

void Line::delete_cells(std::size_t from, std::size_t end, std::size_t n) {
    end = std::min(end, cells.size());
    if (from >= end) return;
    n = std::min(n, end - from);
    auto first = cells.begin() + static_cast<std::ptrdiff_t>(from);
    auto last = cells.begin() + static_cast<std::ptrdiff_t>(end);
    std::move(first + static_cast<std::ptrdiff_t>(n), last, first);
    std::fill(last - static_cast<std::ptrdiff_t>(n), last, U' ');
    if (!marks.empty()) {
        std::erase_if(marks, [&](const auto& m) { return m.first >= from && m.first < from + n; });
        for (auto& m : marks)
            if (m.first >= from + n && m.first < end) m.first -= static_cast<std::uint32_t>(n);
    }
}

void Line::add_mark(std::size_t col, char32_t mark) {
    if (col >= cells.size()) return;
    auto at = std::upper_bound(marks.begin(), marks.end(), col, [](std::size_t c, const auto& m) { return c < m.first; });
    marks.insert(at, {static_cast<std::uint32_t>(col), mark});
}

std::string Line::text() const {
    std::size_t end = cells.size();
    while (end > 0 && (cells[end - 1] == U' ' || cells[end - 1] == kWideTail)) {
        bool marked = std::any_of(marks.begin(), marks.end(), [&](const auto& m) { return m.first == end - 1; });
        if (marked) break;
        --end;
    }
    std::string out;
    out.reserve(end);
    std::size_t next_mark = 0;
    for (std::size_t col = 0; col < end; ++col) {
        char32_t cp = cells[col];
        if (cp != kWideTail) append_utf8(out, cp);
        while (next_mark < marks.size() && marks[next_mark].first < col) ++next_mark;
        while (next_mark < marks.size() && marks[next_mark].first == col) append_utf8(out, marks[next_mark++].second);
    }
    return out;
}

Buffer::Buffer(std::size_t rows, std::size_t cols) : lines_(rows, Line(cols)), cols_(cols) {}

void Buffer::scroll_region_up(std::size_t top, std::size_t bottom, std::size_t n, bool keep_scrollback) {
    bottom = std::min(bottom, rows());
    if (top >= bottom) return;
    n = std::min(n, bottom - top);
    for (std::size_t i = 0; i < n; ++i) {
        if (keep_scrollback) {
            scrollback_.push_back(lines_[top + i].text());
            if (scrollback_.size() > kMaxScrollback) scrollback_.pop_front();
        }
    }
    auto first = lines_.begin() + static_cast<std::ptrdiff_t>(top);
    auto last = lines_.begin() + static_cast<std::ptrdiff_t>(bottom);
    std::rotate(first, first + static_cast<std::ptrdiff_t>(n), last);
    for (auto it = last - static_cast<std::ptrdiff_t>(n); it != last; ++it) {
        it->blank(0, cols_);
        it->marks.clear();
    }
}

void Buffer::scroll_region_down(std::size_t top, std::size_t bottom, std::size_t n) {
    bottom = std::min(bottom, rows());
    if (top >= bottom) return;
    n = std::min(n, bottom - top);
    auto first = lines_.begin() + static_cast<std::ptrdiff_t>(top);
    auto last = lines_.begin() + static_cast<std::ptrdiff_t>(bottom);
    std::rotate(first, last - static_cast<std::ptrdiff_t>(n), last);
    for (auto it = first; it != first + static_cast<std::ptrdiff_t>(n); ++it) {
        it->blank(0, cols_);
        it->marks.clear();
    }
}

void Buffer::resize(std::size_t rows, std::size_t cols) {
    std::vector<Line> grid(rows, Line(cols));
    for (std::size_t r = 0; r < std::min(rows, lines_.size()); ++r) {
        const auto& old = lines_[r];
        std::copy_n(old.cells.begin(), std::min(cols, cols_), grid[r].cells.begin());
        for (const auto& m : old.marks)
            if (m.first < cols) grid[r].marks.push_back(m);
    }
    lines_ = std::move(grid);
    cols_ = cols;
}

void Buffer::blank_all() {
    for (auto& line : lines_) {
        line.blank(0, cols_);
        line.marks.clear();
    }
}

}  // namespace klavora::terminal_model
