#include "src/host/app/run_events.h"

#include "src/base/logging/logging.h"
#include "src/desktop/dictation/dictation_lease.h"

#include <nlohmann/json.hpp>
#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>

namespace klavora::app {
namespace {

constexpr std::string_view kLogTarget = "klavora::app";

}  // namespace

struct RunEvents::State {
    Options options;
    std::atomic<bool> shutting_down{false};
    std::atomic<bool> finished{false};
    std::mutex mutex;
    std::condition_variable acknowledged;
    std::size_t acks = 0;
    bool listening = false;

    // Asks every page to flush and waits for one acknowledgement per window (at least one), or
    // until the limit has passed.
    void flush_pages(shell::App& app) {
        std::size_t wanted = std::max<std::size_t>(app.window_labels().size(), 1);
        std::unique_lock lock(mutex);
        const std::size_t baseline = acks;
        lock.unlock();
        app.events().deliver("app:close-flush-request", dispatch::EventTarget{}, "null");
        lock.lock();
        const auto deadline = std::chrono::steady_clock::now() + options.flush_limit;
        if (!acknowledged.wait_until(lock, deadline, [&] { return acks - baseline >= wanted; }))
            logging::info(kLogTarget, "pages did not all confirm their flush before exit",
                          {{"confirmed", static_cast<std::int64_t>(acks - baseline)},
                           {"windows", static_cast<std::int64_t>(wanted)}});
    }

    void shut_down(shell::App& app) {
        flush_pages(app);
        for (const auto& [name, step] : options.steps) {
            try {
                step(app);
            } catch (const std::exception& e) {
                logging::warn(kLogTarget, "shutdown step failed", {{"step", name}, {"error", e.what()}});
            }
        }
        finished = true;
        app.request_exit(0);
    }
};

RunEvents::RunEvents(Options options) : state_(std::make_shared<State>()) { state_->options = std::move(options); }

bool RunEvents::shutdown_unfinished() const { return state_->shutting_down && !state_->finished; }

void RunEvents::operator()(shell::App& app, shell::RunEvent& event) {
    switch (event.kind) {
    case shell::RunEventKind::Ready:
        app.show_window("main");
        logging::info(kLogTarget, "event loop ready");
        break;
    case shell::RunEventKind::WindowDestroyed:
        dictation::release_destroyed_window(app, event.label);
        if (is_detached_chat_label(event.label) && state_->options.send_to_sidecar) {
            try {
                state_->options.send_to_sidecar(no_visible_chats_line(event.label));
            } catch (const std::exception& e) {
                logging::debug(kLogTarget, "visible chats not sent", {{"error", e.what()}});
            }
        }
        break;
    case shell::RunEventKind::ExitRequested: {
        if (state_->shutting_down.exchange(true)) {
            logging::info(kLogTarget, "exit requested during shutdown", {{"code", event.exit_code}});
            break;  // the exit goes through
        }
        event.prevent_exit = true;
        logging::info(kLogTarget, "exit requested: shutting down", {{"code", event.exit_code}});
        if (!state_->listening) {
            state_->listening = true;
            app.listen("app:close-flushed", [state = state_](const std::string&, const std::string&) {
                std::lock_guard lock(state->mutex);
                ++state->acks;
                state->acknowledged.notify_all();
            });
        }
        app.hide_all_windows();
        try {
            std::thread([state = state_, &app] {
                pthread_setname_np(pthread_self(), "kl-shutdown");
                state->shut_down(app);
            }).detach();
        } catch (const std::exception& e) {
            // The windows stay hidden; the next exit request goes through.
            logging::error(kLogTarget, "shutdown thread not started", {{"error", e.what()}});
        }
        break;
    }
    case shell::RunEventKind::Exit:
        break;
    }
}

std::string no_visible_chats_line(const std::string& window_label) {
    nlohmann::ordered_json line = {{"type", "set_visible_chats"},
                                   {"id", "visible:" + window_label},
                                   {"windowLabel", window_label},
                                   {"chatSessionIds", nlohmann::ordered_json::array()}};
    return line.dump();
}

bool is_detached_chat_label(const std::string& label) { return label.starts_with("chat:"); }

}  // namespace klavora::app
