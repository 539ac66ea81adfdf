// Our screen model against libvterm on the same bytes: recorded sessions of real programs, and
// generated escape sequences that stay inside what libvterm handles.
#include "src/workspaces/terminal_model/tests/sequence_generator.h"
#include "src/workspaces/terminal_model/tests/vterm_reference.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace term = klavora::terminal_model;
namespace ref = terminal_reference;

namespace {

std::string recording(const std::string& name) {
    std::ifstream in(std::filesystem::path(KLAVORA_SOURCE_DIR) / "src/workspaces/terminal_model/tests/recordings" / name,
                     std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Feeds the pieces one by one and compares after each, so a failure names the piece that caused it.
void expect_agreement(const std::vector<std::string>& pieces, int rows, int cols, const std::string& what) {
    term::TerminalModel model(static_cast<std::uint16_t>(rows), static_cast<std::uint16_t>(cols));
    ref::VtermScreen vterm(rows, cols);
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        model.push(pieces[i]);
        vterm.push(pieces[i]);
        if (auto diff = ref::difference(model.screen(), vterm)) {
            std::string context;
            for (std::size_t k = i >= 6 ? i - 6 : 0; k <= i; ++k) context += fmt::format("{} | ", sequence_generator::visible(pieces[k]));
            FAIL() << what << ": after piece " << i << ": " << *diff << "\n  last pieces: " << context;
        }
    }
}

// Splits a recording into chunks of varying size, as a pseudo-terminal hands them over.
std::vector<std::string> chunks(const std::string& bytes, std::size_t seed) {
    std::vector<std::string> out;
    std::size_t step = 1 + seed % 97;
    for (std::size_t at = 0; at < bytes.size(); at += step, step = 1 + (step * 31 + 7) % 211)
        out.push_back(bytes.substr(at, step));
    return out;
}

}  // namespace

class RecordedSession : public ::testing::TestWithParam<const char*> {};

TEST_P(RecordedSession, AgreesWithLibvtermCellByCell) {
    auto bytes = recording(GetParam());
    ASSERT_GT(bytes.size(), 1000u);
    expect_agreement(chunks(bytes, 13), 24, 80, GetParam());
}

INSTANTIATE_TEST_SUITE_P(Programs, RecordedSession,
                         ::testing::Values("shell_session.bin", "vim.bin", "htop.bin", "git_log.bin"));

TEST(GeneratedSequences, AgreeWithLibvtermCellByCell) {
    for (std::uint32_t seed = 1; seed <= 60; ++seed) {
        sequence_generator::Generator gen(seed);
        int rows = 4 + static_cast<int>(seed % 7) * 3, cols = 10 + static_cast<int>(seed % 5) * 17;
        expect_agreement(gen.pieces(1500, rows, cols), rows, cols, fmt::format("seed {}", seed));
        if (HasFatalFailure()) return;
    }
}
