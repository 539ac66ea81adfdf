#include "src/desktop/file_drag/file_drag.h"

#include "testsupport/commands/command_host.h"
#include "testsupport/temp_dir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <limits>

namespace klavora::file_drag {
namespace {

// A drag source that answers as told and keeps the last request.
class FakeShell : public DragShell {
public:
    bool on_main = true;
    bool refuse_queue = false;
    Outcome answer = Outcome::started();
    bool throws = false;
    std::vector<std::function<void()>> queued;
    std::optional<DragRequest> last;
    std::vector<std::pair<std::uint64_t, bool>> targets;

    bool run_on_main_thread(std::function<void()> step) override {
        if (refuse_queue) throw std::runtime_error("the event loop has ended");
        if (!on_main) {
            queued.push_back(std::move(step));
            return false;
        }
        step();
        return true;
    }
    Outcome begin(const DragRequest& request) override {
        last = request;
        if (throws) throw std::runtime_error("bad drag image");
        return answer;
    }
    void set_target(std::uint64_t drag_id, bool accepts) override { targets.emplace_back(drag_id, accepts); }
};

struct Delivered {
    std::string name, label, payload;
};

class LabelledEvents : public dispatch::EventSink {
public:
    std::vector<Delivered> seen;
    void deliver(const std::string& name, const dispatch::EventTarget& target, const std::string& payload) override {
        seen.push_back({name, target.label, payload});
    }
};

class FileDragTest : public ::testing::Test {
protected:
    void SetUp() override {
        file = (tmp / "a.txt").string();
        std::ofstream(file) << "a";
    }
    StartFileDragArgs args(std::vector<std::string> paths, std::uint64_t id = 7) { return {std::move(paths), std::nullopt, id}; }
    // The error of a start, empty when it succeeds.
    std::string error_of(std::vector<std::string> paths) {
        try {
            start_file_drag(shell, events, "main", args(std::move(paths)));
        } catch (const std::exception& e) {
            return e.what();
        }
        return {};
    }
    testsupport::TempDir tmp;
    std::string file;
    FakeShell shell;
    LabelledEvents events;
};

TEST_F(FileDragTest, PathsAreCheckedBeforeAnything) {
    auto message = [&](std::vector<std::string> paths) { return error_of(std::move(paths)); };
    EXPECT_EQ(message({}), "a file drag takes 1 to 16 files");
    EXPECT_EQ(message(std::vector<std::string>(17, file)), "a file drag takes 1 to 16 files");
    EXPECT_EQ(message({"a.txt"}), "not a file: a.txt");
    EXPECT_EQ(message({tmp.path().string()}), "not a file: " + tmp.path().string());
    EXPECT_EQ(message({(tmp / "missing").string()}), "not a file: " + (tmp / "missing").string());
    EXPECT_FALSE(shell.last);
    EXPECT_EQ(message(std::vector<std::string>(16, file)), "");
}

TEST_F(FileDragTest, StartedDragReportsMovesAndItsEndToTheCallingViewOnly) {
    EXPECT_TRUE(start_file_drag(shell, events, "chat:1", args({file}, 42)));
    ASSERT_TRUE(shell.last);
    EXPECT_EQ(shell.last->label, "chat:1");
    EXPECT_EQ(shell.last->paths, std::vector<std::string>{file});
    EXPECT_TRUE(events.seen.empty());
    shell.last->moved(PagePoint{10.5, 20});
    shell.last->moved(std::nullopt);
    shell.last->ended(true, PagePoint{1, std::numeric_limits<double>::infinity()});
    ASSERT_EQ(events.seen.size(), 3u);
    EXPECT_EQ(events.seen[0].name, "file-drag:moved");
    EXPECT_EQ(events.seen[0].payload, R"({"dragId":42,"position":{"x":10.5,"y":20.0}})");
    EXPECT_EQ(events.seen[1].payload, R"({"dragId":42,"position":null})");
    EXPECT_EQ(events.seen[2].name, "file-drag:ended");
    EXPECT_EQ(events.seen[2].payload, R"({"dragId":42,"dropped":true,"position":{"x":1.0,"y":null}})");
    for (const auto& e : events.seen) EXPECT_EQ(e.label, "chat:1");
}

TEST_F(FileDragTest, NoButtonHeldGivesFalseAndAnEnd) {
    shell.answer = Outcome::not_started();
    EXPECT_FALSE(start_file_drag(shell, events, "main", args({file}, 3)));
    ASSERT_EQ(events.seen.size(), 1u);
    EXPECT_EQ(events.seen[0].name, "file-drag:ended");
    EXPECT_EQ(events.seen[0].payload, R"({"dragId":3,"dropped":false,"position":null})");
}

TEST_F(FileDragTest, FailuresAreTheCommandsErrorAndStillEndTheDrag) {
    shell.answer = Outcome::failed("the web view has no window");
    EXPECT_EQ(error_of({file}), "the web view has no window");
    shell.throws = true;
    EXPECT_EQ(error_of({file}), "the drag source raised bad drag image");
    EXPECT_EQ(events.seen.size(), 2u);
    shell.refuse_queue = true;
    EXPECT_EQ(error_of({file}), "the event loop has ended");
}

TEST_F(FileDragTest, OffTheMainThreadTheAnswerIsTrueAndTheStepRunsLater) {
    shell.on_main = false;
    shell.answer = Outcome::not_started();
    EXPECT_TRUE(start_file_drag(shell, events, "main", args({file}, 9)));
    EXPECT_FALSE(shell.last);
    ASSERT_EQ(shell.queued.size(), 1u);
    shell.queued[0]();
    ASSERT_EQ(events.seen.size(), 1u);
    EXPECT_EQ(events.seen[0].payload, R"({"dragId":9,"dropped":false,"position":null})");
}

TEST_F(FileDragTest, PreviewOnlyWhenItIsValidBase64) {
    EXPECT_EQ(decode_preview(std::string("aGVsbG8=")), "hello");
    EXPECT_FALSE(decode_preview(std::string("not base64!")));
    EXPECT_FALSE(decode_preview(std::string("aGVsbG8")));
    EXPECT_FALSE(decode_preview(std::nullopt));
    EXPECT_FALSE(decode_preview(std::string(kMaxPreviewText, 'A')));
    auto with_bad_preview = args({file});
    with_bad_preview.preview = "%%%";
    EXPECT_TRUE(start_file_drag(shell, events, "main", with_bad_preview));
    ASSERT_TRUE(shell.last);
    EXPECT_FALSE(shell.last->preview);
}

TEST(FileDragCommands, DecodeTheirArgumentsAndReachTheShell) {
    testsupport::TempDir tmp;
    const auto file = (tmp / "b.png").string();
    std::ofstream(file) << "b";
    auto shell = std::make_shared<FakeShell>();
    testsupport::CommandHost host([](dispatch::CommandTable& t) { add_commands(t); });
    EXPECT_NE(host.invoke("start_file_drag", {{"args", {{"paths", {file}}, {"dragId", 1}}}}).error().find("file drag"),
              std::string::npos);
    host.manage(std::shared_ptr<DragShell>(shell));
    auto started = host.invoke("start_file_drag", {{"args", {{"paths", {file}}, {"dragId", 5}, {"preview", "aGk="}}}});
    ASSERT_TRUE(started.ok) << started.json;
    EXPECT_EQ(started.value(), true);
    ASSERT_TRUE(shell->last);
    EXPECT_EQ(shell->last->preview, "hi");
    EXPECT_EQ(shell->last->label, "main");
    auto target = host.invoke("set_file_drag_target", {{"args", {{"dragId", 5}, {"accepts", true}}}});
    ASSERT_TRUE(target.ok) << target.json;
    ASSERT_EQ(shell->targets.size(), 1u);
    EXPECT_EQ(shell->targets[0], std::make_pair(std::uint64_t{5}, true));
    EXPECT_FALSE(host.invoke("set_file_drag_target", {{"args", {{"dragId", -1}, {"accepts", true}}}}).ok);
}

}  // namespace
}  // namespace klavora::file_drag
