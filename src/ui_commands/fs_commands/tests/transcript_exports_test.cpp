#include "src/ui_commands/fs_commands/transcript_exports.h"

#include "src/base/error/error.h"
#include "src/ui_commands/fs_commands/tests/helpers.h"
#include "testsupport/temp_dir.h"

#include <gtest/gtest.h>

#include <fstream>

namespace klavora::fs_commands {
namespace {

namespace fs = std::filesystem;
using test_support::error_of;
std::string get(const fs::path& p) { return test_support::slurp(p); }

std::size_t hidden_files(const fs::path& dir) {
    std::size_t n = 0;
    for (const auto& e : fs::directory_iterator(dir)) n += e.path().filename().string().starts_with(".") ? 1 : 0;
    return n;
}

}  // namespace

TEST(TranscriptExports, ChunksBecomeTheDestinationOnlyWhenFinished) {
    testsupport::TempDir tmp;
    std::ofstream(tmp / "chat.md") << "previous";
    auto opened = transcript_export_open(tmp / "chat.md");
    EXPECT_EQ(opened.export_id.size(), 36u);
    transcript_export_write(opened.export_id, "a");
    transcript_export_write(opened.export_id, "b");
    EXPECT_EQ(get(tmp / "chat.md"), "previous");
    EXPECT_EQ(hidden_files(tmp.path()), 1u);
    EXPECT_EQ(transcript_export_finish(opened.export_id), (tmp / "chat.md").string());
    EXPECT_EQ(get(tmp / "chat.md"), "ab");
    EXPECT_EQ(hidden_files(tmp.path()), 0u);
    for (auto f : std::vector<std::function<void()>>{[&] { transcript_export_finish(opened.export_id); },
                                                     [&] { transcript_export_write(opened.export_id, "x"); },
                                                     [&] { transcript_export_write("never-issued", "x"); }})
        EXPECT_EQ(error_of(f), "transcript export is no longer open");
}

TEST(TranscriptExports, AbortedIdleAndLeftoverExportsLeaveNothing) {
    testsupport::TempDir tmp;
    auto aborted = transcript_export_open(tmp / "a.md");
    transcript_export_abort(aborted.export_id);
    transcript_export_abort(aborted.export_id);  // never fails
    auto idle = transcript_export_open(tmp / "b.md");
    auto busy = transcript_export_open(tmp / "c.md");
    reap_idle_transcript_exports(std::chrono::seconds(0));
    EXPECT_EQ(error_of([&] { transcript_export_write(idle.export_id, "x"); }), "transcript export is no longer open");
    EXPECT_EQ(error_of([&] { transcript_export_write(busy.export_id, "x"); }), "transcript export is no longer open");
    auto open_at_exit = transcript_export_open(tmp / "d.md");
    transcript_export_write(open_at_exit.export_id, "partial");
    reap_idle_transcript_exports();  // written to just now: it stays
    EXPECT_EQ(open_transcript_exports(), 1u);
    cleanup_all_transcript_exports();
    EXPECT_EQ(open_transcript_exports(), 0u);
    EXPECT_TRUE(fs::directory_iterator(tmp.path()) == fs::directory_iterator());
    EXPECT_EQ(error_of([&] { transcript_export_open(tmp / "missing" / "x.md"); }).rfind("create transcript next to ", 0), 0u);
}

}  // namespace klavora::fs_commands
