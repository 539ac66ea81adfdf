// Feeding 10 MiB of mixed terminal output through the screen model, beside libvterm (the
// reference terminal library) on the same bytes, both in 64 KiB chunks as a terminal reads them.
#include "src/workspaces/terminal_model/terminal_model.h"

extern "C" {
#include <vterm.h>
}

#include <benchmark/benchmark.h>

#include <random>
#include <string>

namespace {

constexpr std::size_t kBytes = 10u << 20;
constexpr std::size_t kChunk = 64u << 10;

// Coloured build logs, a progress line rewritten in place, UTF-8 and wide text, and a
// full-screen program drawing with cursor addressing on the alternate screen.
const std::string& mixed_output() {
    static const std::string bytes = [] {
        std::mt19937 rng(42);
        std::string out;
        out.reserve(kBytes + 4096);
        int line = 0;
        while (out.size() < kBytes) {
            switch (rng() % 8) {
            case 0:
            case 1:
            case 2:
                out += "\x1b[32m[" + std::to_string(line) + "/9000]\x1b[0m Compiling src/module_" +
                       std::to_string(rng() % 500) + "/file_" + std::to_string(rng() % 90) + ".cpp -o build/out.o\r\n";
                break;
            case 3:
                for (int p = 0; p < 20; ++p) out += "\r\x1b[K\x1b[1mprogress\x1b[0m " + std::to_string(p * 5) + "%";
                out += "\r\n";
                break;
            case 4:
                out += "warning: caf\xC3\xA9 na\xC3\xAFve \xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E text with \xE2\x94\x80\xE2\x94\x80 "
                       "box drawing and e\xCC\x81 marks\r\n";
                break;
            case 5: {
                out += "\x1b[?1049h\x1b[H\x1b[2J";
                for (int r = 1; r <= 24; ++r)
                    out += "\x1b[" + std::to_string(r) + ";1H\x1b[7m " + std::to_string(r) + " \x1b[0m" +
                           std::string(60, static_cast<char>('a' + r % 26)) + "\x1b[K";
                out += "\x1b[?1049l";
                break;
            }
            default:
                out += std::string(100 + rng() % 60, static_cast<char>('A' + rng() % 26)) + "\r\n";
                break;
            }
            ++line;
        }
        return out;
    }();
    return bytes;
}

void BM_terminal_model(benchmark::State& state) {
    const auto& bytes = mixed_output();
    for (auto _ : state) {
        klavora::terminal_model::TerminalModel model(24, 80);
        for (std::size_t at = 0; at < bytes.size(); at += kChunk) model.push(std::string_view(bytes).substr(at, kChunk));
        benchmark::DoNotOptimize(model.screen().cursor_row());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}

void BM_terminal_model_baseline(benchmark::State& state) {
    const auto& bytes = mixed_output();
    for (auto _ : state) {
        VTerm* vt = vterm_new(24, 80);
        vterm_set_utf8(vt, 1);
        VTermScreen* screen = vterm_obtain_screen(vt);
        vterm_screen_enable_altscreen(screen, 1);
        vterm_screen_reset(screen, 1);
        for (std::size_t at = 0; at < bytes.size(); at += kChunk)
            vterm_input_write(vt, bytes.data() + at, std::min(kChunk, bytes.size() - at));
        VTermPos pos{};
        vterm_state_get_cursorpos(vterm_obtain_state(vt), &pos);
        benchmark::DoNotOptimize(pos.row);
        vterm_free(vt);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}

}  // namespace

BENCHMARK(BM_terminal_model)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_terminal_model_baseline)->Unit(benchmark::kMillisecond);
