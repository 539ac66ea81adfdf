#include "src/desktop/chat_window/chat_window.h"

#include "src/base/error/error.h"

#include <gtest/gtest.h>

#include <map>

namespace klavora::chat_window {
namespace {

// An in-memory window list standing in for the GTK shell.
class FakeShell final : public WindowShell {
public:
    std::map<std::string, WindowSpec> windows{{"main", WindowSpec{"main", "index.html", "Klavora"}}};
    std::vector<std::string> events, closing;
    int shown = 0;

    bool exists(const std::string& label) override { return windows.contains(label); }
    void build(const WindowSpec& window_spec) override { windows[window_spec.label] = window_spec; }
    void set_title(const std::string& label, const std::string& title) override { windows[label].title = title; }
    void unminimize(const std::string&) override {}
    void show(const std::string&) override { ++shown; }
    void focus(const std::string&) override {}
    void request_close(const std::string& label) override { closing.push_back(label); }
    std::vector<std::string> labels() override {
        std::vector<std::string> out;
        for (const auto& [label, window_spec] : windows) out.push_back(label);
        return out;
    }
    void broadcast(const std::string& event, const std::string& payload) override { events.push_back(event + " " + payload); }
};

TEST(ChatWindow, OpensOneWindowPerChatAndListsIt) {
    FakeShell shell;
    open_chat_window(shell, "c1", std::string("  Trailer  "));
    open_chat_window(shell, "c1", std::string("Renamed"));
    open_chat_window(shell, "c2", std::string("   "));
    ASSERT_EQ(shell.windows.size(), 3u);
    const auto& window_spec = shell.windows["chat:c1"];
    EXPECT_EQ(window_spec.title, "Renamed");
    EXPECT_EQ(window_spec.url, "index.html");
    EXPECT_EQ(window_spec.width, 680);
    EXPECT_EQ(window_spec.min_height, 680);
    EXPECT_EQ(window_spec.background.r, 20);
    EXPECT_EQ(shell.windows["chat:c2"].title, "Klavora");
    EXPECT_EQ(detached_chat_ids(shell), (std::vector<std::string>{"c1", "c2"}));
    // Bringing an open window forward announces nothing.
    EXPECT_EQ(shell.events, (std::vector<std::string>{"detached-windows:changed [\"c1\"]",
                                                      "detached-windows:changed [\"c1\",\"c2\"]"}));
}

TEST(ChatWindow, RefusesBadIdsAndIgnoresMissingWindows) {
    FakeShell shell;
    for (auto id : {"", "a:b", "a/b", "x?", "*", "[", "]"}) {
        try {
            open_chat_window(shell, id, std::nullopt);
            ADD_FAILURE() << id;
        } catch (const AppError& e) {
            EXPECT_EQ(e.text(), std::string("invalid chat id for window: ") + id);
        }
    }
    EXPECT_EQ(shell.windows.size(), 1u);
    set_chat_window_title(shell, "none", std::string("x"));
    close_chat_window(shell, "none");
    EXPECT_TRUE(shell.closing.empty());
    open_chat_window(shell, "c", std::nullopt);
    close_chat_window(shell, "c");
    EXPECT_EQ(shell.closing, std::vector<std::string>{"chat:c"});
}

}  // namespace
}  // namespace klavora::chat_window
