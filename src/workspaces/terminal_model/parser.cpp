#include "src/workspaces/terminal_model/parser.h"

#include <algorithm>

namespace klavora::terminal_model {
namespace {

constexpr char32_t kReplacement = 0xFFFD;
constexpr std::int32_t kValueCap = 65535;

bool is_printable_ascii(unsigned char c) { return c >= 0x20 && c < 0x7F; }

}  // namespace

void Parser::to_escape() {
    state_ = State::Escape;
    intermediates_.clear();
}

void Parser::begin_csi() {
    state_ = State::CsiEntry;
    intermediates_.clear();
    params_ = CsiParams{};
    slot_open_ = false;
    next_sub_ = false;
    overflow_ = false;
}

void Parser::collect(unsigned char c) {
    if (intermediates_.size() < kIntermediates + 1) intermediates_ += static_cast<char>(c);
}

void Parser::csi_param(unsigned char c) {
    auto& p = params_;
    auto open = [&] {
        if (p.count == CsiParams::kMax) {
            overflow_ = true;
            return;
        }
        p.values[p.count] = CsiParams::kMissing;
        p.sub[p.count] = next_sub_;
        ++p.count;
        slot_open_ = true;
    };
    if (c == ';' || c == ':') {
        if (!slot_open_ && !overflow_) open();  // an empty parameter before the separator
        slot_open_ = false;
        next_sub_ = c == ':';
        return;
    }
    if (!slot_open_) {
        if (overflow_) return;
        open();
        if (!slot_open_) return;
    }
    auto& v = p.values[p.count - 1];
    if (v == CsiParams::kMissing) v = 0;
    v = std::min(kValueCap, v * 10 + (c - '0'));
}

void Parser::osc_end(Screen& screen) {
    std::vector<std::string_view> params;
    std::string_view rest(osc_);
    while (params.size() < kOscParams) {
        auto semi = rest.find(';');
        if (semi == std::string_view::npos || params.size() + 1 == kOscParams) {
            params.push_back(rest);
            break;
        }
        params.push_back(rest.substr(0, semi));
        rest.remove_prefix(semi + 1);
    }
    screen.osc_dispatch(params);
    osc_.clear();
}

void Parser::flush_utf8(Screen& screen) {
    if (need_ > 0) {
        need_ = 0;
        screen.print(kReplacement);
    }
}

void Parser::utf8_byte(unsigned char c, Screen& screen) {
    if (c >= 0x80 && c < 0xC0) {
        if (need_ == 0) {
            screen.print(kReplacement);
            return;
        }
        cp_ = (cp_ << 6) | (c & 0x3F);
        if (--need_ == 0) {
            bool bad = cp_ < min_ || cp_ > 0x10FFFF || (cp_ >= 0xD800 && cp_ <= 0xDFFF);
            screen.print(bad ? kReplacement : cp_);
        }
        return;
    }
    flush_utf8(screen);
    if (c >= 0xC0 && c < 0xE0) {
        cp_ = c & 0x1F;
        need_ = 1;
        min_ = 0x80;
    } else if (c >= 0xE0 && c < 0xF0) {
        cp_ = c & 0x0F;
        need_ = 2;
        min_ = 0x800;
    } else if (c >= 0xF0 && c < 0xF8) {
        cp_ = c & 0x07;
        need_ = 3;
        min_ = 0x10000;
    } else {
        screen.print(kReplacement);
    }
}

void Parser::feed(std::string_view bytes, Screen& screen) {
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t n = bytes.size();
    std::size_t i = 0;
    while (i < n) {
        unsigned char c = data[i];
        if (state_ == State::Ground) {
            if (is_printable_ascii(c) && need_ == 0) {
                std::size_t start = i;
                while (i < n && is_printable_ascii(data[i])) ++i;
                screen.print_ascii(reinterpret_cast<const char*>(data + start), i - start);
                continue;
            }
            ++i;
            if (c >= 0x80) {
                utf8_byte(c, screen);
                continue;
            }
            flush_utf8(screen);
            if (c == 0x1B) to_escape();
            else if (c < 0x20) screen.execute(c);
            else if (c != 0x7F) screen.print_ascii(reinterpret_cast<const char*>(data + i - 1), 1);
            continue;
        }
        ++i;
        // Anywhere: CAN and SUB abort, ESC starts over.
        if (c == 0x18 || c == 0x1A) {
            state_ = State::Ground;
            osc_.clear();
            continue;
        }
        if (c == 0x1B) {
            if (state_ == State::Osc) osc_end(screen);
            to_escape();
            continue;
        }
        switch (state_) {
        case State::Escape:
        case State::EscapeIntermediate:
            if (c < 0x20) {
                screen.execute(c);
            } else if (c < 0x30) {
                collect(c);
                state_ = State::EscapeIntermediate;
            } else if (c < 0x7F) {
                if (state_ == State::Escape && c == '[') {
                    begin_csi();
                } else if (state_ == State::Escape && c == ']') {
                    state_ = State::Osc;
                    osc_.clear();
                } else if (state_ == State::Escape && (c == 'P' || c == 'X' || c == '^' || c == '_')) {
                    state_ = State::Ignore;
                } else {
                    state_ = State::Ground;
                    if (intermediates_.size() <= kIntermediates) screen.esc_dispatch(intermediates_, static_cast<char>(c));
                }
            }
            break;
        case State::CsiEntry:
        case State::CsiParam:
            if (c < 0x20) {
                screen.execute(c);
            } else if ((c >= '0' && c <= '9') || c == ';' || c == ':') {
                csi_param(c);
                state_ = State::CsiParam;
            } else if (c >= 0x3C && c <= 0x3F) {
                if (state_ == State::CsiEntry) collect(c);
                else state_ = State::CsiIgnore;
            } else if (c < 0x30) {
                collect(c);
                state_ = State::CsiIntermediate;
            } else if (c >= 0x40 && c < 0x7F) {
                state_ = State::Ground;
                if (intermediates_.size() <= kIntermediates) screen.csi_dispatch(params_, intermediates_, static_cast<char>(c));
            }
            break;
        case State::CsiIntermediate:
            if (c < 0x20) screen.execute(c);
            else if (c < 0x30) collect(c);
            else if (c < 0x40) state_ = State::CsiIgnore;
            else if (c < 0x7F) {
                state_ = State::Ground;
                if (intermediates_.size() <= kIntermediates) screen.csi_dispatch(params_, intermediates_, static_cast<char>(c));
            }
            break;
        case State::CsiIgnore:
            if (c < 0x20) screen.execute(c);
            else if (c >= 0x40 && c < 0x7F) state_ = State::Ground;
            break;
        case State::Osc:
            if (c == 0x07) {
                osc_end(screen);
                state_ = State::Ground;
            } else if (c >= 0x20 && osc_.size() < kOscLimit) {
                osc_ += static_cast<char>(c);
            }
            break;
        case State::Ignore:
            if (c == 0x07) state_ = State::Ground;
            break;
        case State::Ground: break;
        }
    }
}

}  // namespace klavora::terminal_model
