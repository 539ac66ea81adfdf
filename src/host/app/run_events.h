#pragma once
// The main application's run-event handler: brings the main window forward when the loop is ready,
// tells the sidecar when a detached chat window is gone, and turns the first exit request into an
// orderly shutdown on a thread of its own. The windows hide at once; the pages are asked to flush
// their unsaved state (each answers "app:close-flushed"); then the shutdown steps run, each failure
// logged and passed over; the thread ends by exiting the application, and that exit goes through.

#include "src/host/shell/shell.h"

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace klavora::app {

class RunEvents {
public:
    using Step = std::pair<std::string, std::function<void(shell::App&)>>;
    struct Options {
        // The longest wait for the pages' flush acknowledgements.
        std::chrono::milliseconds flush_limit{1200};
        // What runs after the flush, in order.
        std::vector<Step> steps;
        // One line to the agent sidecar; a failure is passed over.
        std::function<void(const std::string&)> send_to_sidecar;
    };

    explicit RunEvents(Options options);
    void operator()(shell::App& app, shell::RunEvent& event);
    // True from the first exit request until the shutdown thread has asked for the final exit: an
    // exit that comes sooner (a second quit) must end the process without tearing the app down
    // under the thread.
    bool shutdown_unfinished() const;

private:
    struct State;
    std::shared_ptr<State> state_;
};

// The line that tells the sidecar a detached chat window shows no chats any more.
std::string no_visible_chats_line(const std::string& window_label);
// Detached chat windows are labelled "chat:" (followed by the chat's id).
bool is_detached_chat_label(const std::string& label);

}  // namespace klavora::app
