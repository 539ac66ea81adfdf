// The run-event handler against an application stand-in: what the first and a second exit request
// do, how long the pages' flush is waited for, and what a destroyed chat window tells the sidecar.

#include "src/host/app/run_events.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace klavora::app {
namespace {

using namespace std::chrono_literals;

// Records what the handler asks of the application; pages answer the flush request when told to.
class FakeApp final : public shell::App, public dispatch::EventSink {
public:
    explicit FakeApp(std::vector<std::string> labels, int answering_pages)
        : labels_(std::move(labels)), answering_(answering_pages), runtime_(runtime::Runtime::Options{1, 1}) {}
    ~FakeApp() override { runtime_.shutdown(); }

    dispatch::ManagedState& state() override { return state_; }
    dispatch::EventSink& events() override { return *this; }
    runtime::Runtime& runtime() override { return runtime_; }
    std::vector<std::string> window_labels() const override { return labels_; }
    void show_window(const std::string& label) override { shown.push_back(label); }
    void hide_all_windows() override { hidden = true; }
    void listen(const std::string& event, EventListener listener) override { listeners[event].push_back(listener); }
    void request_exit(int code) override {
        std::lock_guard lock(mutex);
        exit_code = code;
        exited.notify_all();
    }
    int run(shell::RunEventHandler) override { return 0; }

    void deliver(const std::string& name, const dispatch::EventTarget&, const std::string& payload) override {
        std::lock_guard lock(mutex);
        delivered.push_back(name + " " + payload);
        if (name != "app:close-flush-request") return;
        for (int i = 0; i < answering_; ++i)  // each page flushes and confirms, as the event loop would
            std::thread([this] {
                for (auto& listener : listeners["app:close-flushed"]) listener("main", "null");
            }).detach();
    }

    bool wait_for_exit(std::chrono::milliseconds limit) {
        std::unique_lock lock(mutex);
        return exited.wait_for(lock, limit, [&] { return exit_code.has_value(); });
    }

    std::vector<std::string> shown, delivered;
    bool hidden = false;
    std::optional<int> exit_code;
    std::map<std::string, std::vector<EventListener>> listeners;
    std::mutex mutex;
    std::condition_variable exited;

private:
    std::vector<std::string> labels_;
    int answering_;
    dispatch::ManagedState state_;
    runtime::Runtime runtime_;
};

RunEvents::Options steps(std::vector<std::string>& ran) {
    RunEvents::Options options;
    options.flush_limit = 1200ms;
    options.steps = {{"first", [&ran](shell::App&) { ran.push_back("first"); }},
                     {"failing", [](shell::App&) { throw std::runtime_error("no"); }},
                     {"last", [&ran](shell::App&) { ran.push_back("last"); }}};
    return options;
}

TEST(RunEvents, TheFirstExitRequestShutsDownInOrderAndTheFinalExitPasses) {
    FakeApp app({"main", "chat:c1"}, 2);
    std::vector<std::string> ran;
    RunEvents events(steps(ran));
    shell::RunEvent ready{shell::RunEventKind::Ready};
    events(app, ready);
    EXPECT_EQ(app.shown, std::vector<std::string>{"main"});

    shell::RunEvent quit{shell::RunEventKind::ExitRequested};
    const auto started = std::chrono::steady_clock::now();
    events(app, quit);
    EXPECT_TRUE(quit.prevent_exit);
    EXPECT_TRUE(app.hidden);
    ASSERT_TRUE(app.wait_for_exit(5s));
    EXPECT_LT(std::chrono::steady_clock::now() - started, 1000ms);  // both pages confirmed: no time-out
    EXPECT_EQ(app.exit_code, 0);
    EXPECT_EQ(ran, (std::vector<std::string>{"first", "last"}));  // a failing step is passed over
    EXPECT_EQ(app.delivered, std::vector<std::string>{"app:close-flush-request null"});
    EXPECT_FALSE(events.shutdown_unfinished());

    shell::RunEvent final_exit{shell::RunEventKind::ExitRequested};
    events(app, final_exit);
    EXPECT_FALSE(final_exit.prevent_exit);
}

TEST(RunEvents, APageThatNeverConfirmsDelaysTheExitByTheLimitOnly) {
    FakeApp app({"main"}, 0);
    std::vector<std::string> ran;
    RunEvents events(steps(ran));
    shell::RunEvent quit{shell::RunEventKind::ExitRequested};
    const auto started = std::chrono::steady_clock::now();
    events(app, quit);
    EXPECT_TRUE(events.shutdown_unfinished());
    shell::RunEvent second{shell::RunEventKind::ExitRequested};
    events(app, second);
    EXPECT_FALSE(second.prevent_exit);  // a second quit goes through at once
    ASSERT_TRUE(app.wait_for_exit(5s));
    EXPECT_GE(std::chrono::steady_clock::now() - started, 1200ms);
}

TEST(RunEvents, ADestroyedChatWindowShowsNoChatsToTheSidecar) {
    FakeApp app({"main"}, 1);
    std::vector<std::string> lines;
    RunEvents::Options options;
    options.send_to_sidecar = [&lines](const std::string& line) { lines.push_back(line); };
    RunEvents events(std::move(options));
    for (const char* label : {"chat:c1", "chat:", "main", "recorder"}) {
        shell::RunEvent destroyed{shell::RunEventKind::WindowDestroyed};
        destroyed.label = label;
        events(app, destroyed);
    }
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], R"({"type":"set_visible_chats","id":"visible:chat:c1","windowLabel":"chat:c1","chatSessionIds":[]})");
    EXPECT_EQ(nlohmann::json::parse(lines[1])["windowLabel"], "chat:");
}

TEST(RunEvents, ClosingTheMainWindowQuitsWhateverElseIsOpen) {
    EXPECT_TRUE(shell::closing_quits("main"));
    EXPECT_TRUE(shell::closing_quits("settings"));
    for (const char* label : {"chat:c1", "chat:", "recorder", "recording-preview", "recording-library"})
        EXPECT_FALSE(shell::closing_quits(label)) << label;
}

}  // namespace
}  // namespace klavora::app
