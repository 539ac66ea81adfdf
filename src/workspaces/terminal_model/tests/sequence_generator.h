#pragma once
// Random terminal output for agreement tests: text (ASCII, accented, wide, combining), controls
// and the escape sequences a full-screen program sends, each piece a whole unit. CSI s and u
// (save and restore the cursor) are left out: libvterm 0.1.4 ignores them, the model does not.
// Combining marks follow non-ASCII bases: libvterm can drop an ASCII base decoded apart from its
// marks once the character set was switched.

#include <cstdint>
#include <fmt/format.h>

#include <random>
#include <string>
#include <vector>

namespace sequence_generator {

inline std::string visible(const std::string& s) {
    std::string out;
    for (unsigned char c : s) {
        if (c == 0x1B) out += "ESC";
        else if (c < 0x20) out += fmt::format("^{}", static_cast<char>(c + 64));
        else out += static_cast<char>(c);
    }
    return out;
}

class Generator {
public:
    explicit Generator(std::uint32_t seed) : rng_(seed) {}

    std::vector<std::string> pieces(std::size_t n, int rows, int cols) {
        std::vector<std::string> out;
        for (std::size_t i = 0; i < n; ++i) out.push_back(piece(rows, cols));
        return out;
    }

private:
    int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
    std::string num(int hi) { return std::to_string(pick(0, hi)); }
    std::string csi(const std::string& body) { return fmt::format("\x1b[{}", body); }

    std::string text() {
        static const char* const kWords[] = {"hello", "wörld", "é", "naïve", "日本語", "한국", "x", "  ",
                                             "\xC3\xB6\xCC\x81", "\xC3\xA4\xCC\x88\xCC\x81", "ｗｉｄｅ", "line", "—", "─┼─"};
        std::string out;
        for (int k = pick(1, 4); k > 0; --k) out += graphics_ ? std::string("lqqkxmj") : kWords[pick(0, 13)];
        return out;
    }

    std::string piece(int rows, int cols) {
        int r = pick(0, 99);
        if (r < 35) return text();
        if (r < 40 && !graphics_) return std::string(static_cast<std::size_t>(pick(1, cols + 5)), static_cast<char>('a' + pick(0, 25)));
        if (r < 46) return "\r\n";
        if (r < 49) return "\r";
        if (r < 52) return "\n";
        if (r < 54) return "\b";
        if (r < 56) return "\t";
        static const char kMoves[] = {'A', 'B', 'C', 'D', 'E', 'F', 'G', 'd', '`', 'a', 'e', 'I', 'Z'};
        if (r < 65) return csi(num(cols + 3) + kMoves[pick(0, 12)]);
        // Repetition after an ASCII character (libvterm repeats other characters unreliably).
        if (r < 66 && !graphics_) return fmt::format("{}\x1b[{}b", static_cast<char>('a' + pick(0, 25)), num(cols));
        if (r < 71) return csi(fmt::format("{};{}{}", num(rows + 2), num(cols + 2), pick(0, 1) ? 'H' : 'f'));
        if (r < 73) return csi("H");
        static const char kEdits[] = {'J', 'K', 'X', '@', 'P', 'L', 'M', 'S', 'T'};
        if (r < 81) {
            char f = kEdits[pick(0, 8)];
            int hi = (f == 'J') ? 2 : (f == 'K') ? 2 : 6;
            return csi(fmt::format("{}{}", pick(0, 3) ? num(hi) : std::string(), f));
        }
        if (r < 84) return csi(fmt::format("{};{}r", num(rows), num(rows + 1)));
        if (r < 85) return csi("r");
        static const char* const kModes[] = {"?1049h", "?1049l", "?1047h", "?1047l", "?1048h", "?1048l",
                                             "?7l", "?7h", "?6h", "?6l", "4h", "4l", "?25l", "?2004h"};
        if (r < 89) return csi(kModes[pick(0, 13)]);
        if (r < 92) return csi(fmt::format("{};{};{}m", num(107), num(5), num(255)));
        static const char* const kEscapes[] = {"\x1b" "7", "\x1b" "8", "\x1b" "D", "\x1b" "E", "\x1b" "M",
                                               "\x1b(0", "\x1b(B", "\x1b" "H", "\x1b[3g", "\x1b[g", "\x1b#8", "\x1b" "c"};
        if (r < 96) {
            std::string e = kEscapes[pick(0, 11)];
            if (e == "\x1b" "c") graphics_ = false;
            if (e == "\x1b(0") graphics_ = true;
            if (e == "\x1b(B") graphics_ = false;
            return e;
        }
        if (r < 98) return fmt::format("\x1b]0;title {}\x07", num(99));
        return fmt::format("\x1b]133;{}\x1b\\", "ABCD"[pick(0, 3)]);
    }

    std::mt19937 rng_;
    // While the line-drawing set is active only ASCII is sent: libvterm stops mapping a run at its
    // first non-ASCII byte and resumes at the next chunk, which the model does not copy.
    bool graphics_ = false;
};

}  // namespace sequence_generator
