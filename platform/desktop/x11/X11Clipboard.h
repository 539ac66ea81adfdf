#pragma once
// The X11 clipboard (the CLIPBOARD selection): read through conversions, written by owning the
// selection and answering requests on an owned thread, and counted by owner changes (XFixes).
// Content the helper still owns when it ends is handed to the session's clipboard manager, or to a
// small keeper process, so that the user's clipboard survives the helper.

#include "platform/desktop/Desktop.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace platform::desktop::x11 {

class X11Clipboard final : public Clipboard {
public:
    X11Clipboard();
    ~X11Clipboard() override;
    std::int64_t change_count() override;
    std::vector<ClipboardItem> items() override;
    void clear() override;
    bool write(const std::vector<ClipboardItem>& items) override;

    // When this process owns the clipboard: the session's clipboard manager takes a copy, or, when
    // there is none, `keeper` (a program that reads the items as JSON on its standard input and
    // serves them) is started to keep them.
    void hand_over(const std::vector<std::string>& keeper = {});
    // Serves `items` as the clipboard until another program takes it over (the keeper process).
    static void serve_until_replaced(const std::vector<ClipboardItem>& items);

    static std::string encode_items(const std::vector<ClipboardItem>& items);
    static std::vector<ClipboardItem> decode_items(const std::string& json);

private:
    struct State;
    void run();
    void submit(std::function<void()> job);
    std::unique_ptr<State> state_;
    std::thread thread_;
};

}  // namespace platform::desktop::x11
