#pragma once
// The escape-sequence parser in front of the screen: a state machine over output bytes that hands
// printable text, controls and complete escape, CSI and OSC sequences to the screen. A chunk may
// end anywhere; what is incomplete waits for the next chunk. Limits keep memory bounded whatever
// the bytes: 32 CSI values, 2 intermediates, 16 OSC parameters in 16 KiB.

#include "src/workspaces/terminal_model/screen.h"

#include <string>
#include <string_view>

namespace klavora::terminal_model {

class Parser {
public:
    static constexpr std::size_t kOscLimit = 16384;
    static constexpr std::size_t kOscParams = 16;
    static constexpr std::size_t kIntermediates = 2;

    void feed(std::string_view bytes, Screen& screen);

private:
    enum class State : unsigned char {
        Ground, Escape, EscapeIntermediate, CsiEntry, CsiParam, CsiIntermediate, CsiIgnore, Osc, Ignore
    };

    void to_escape();
    void begin_csi();
    void csi_param(unsigned char c);
    void collect(unsigned char c);
    void osc_end(Screen& screen);
    void flush_utf8(Screen& screen);
    void utf8_byte(unsigned char c, Screen& screen);

    State state_ = State::Ground;
    std::string intermediates_;
    CsiParams params_;
    bool slot_open_ = false;  // the last parameter value is still being read
    bool next_sub_ = false;   // the next value is a sub-parameter
    bool overflow_ = false;
    std::string osc_;
    // A partly received UTF-8 character.
    char32_t cp_ = 0;
    int need_ = 0;
    char32_t min_ = 0;
};

}  // namespace klavora::terminal_model
