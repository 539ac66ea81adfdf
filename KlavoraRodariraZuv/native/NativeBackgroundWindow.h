#pragma once
// Preparation of one window for input while its application stays in the background. On X11 a
// window accepts events addressed to it without any activation, so no record is sent; what stays is
// the sharing: one state per window, counted leases, and the checks around taking one.

#include "KlavoraRodariraZuv/native/NativeHostedWindow.h"
#include "KlavoraRodariraZuv/runtime/Task.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace rodarira {

class NativeBackgroundWindow {
public:
    struct State {
        std::int32_t pid = 0;
        std::uint64_t generation = 0;
        std::int64_t windowID = 0;
        std::int32_t clientPID = 0;
        std::optional<std::uint64_t> clientGeneration;
        std::shared_ptr<NativeHostedWindow> hostedWindow;
        std::int64_t references = 0;
    };
    class Lease {
    public:
        Lease(NativeBackgroundWindow& owner, std::string key, std::shared_ptr<State> state, bool primer)
            : needsPrimer(primer), owner_(owner), key_(std::move(key)), state_(std::move(state)) {}
        void release();
        bool released() const { return released_; }
        const std::shared_ptr<State>& state() const { return state_; }
        const bool needsPrimer;

    private:
        NativeBackgroundWindow& owner_;
        std::string key_;
        std::shared_ptr<State> state_;
        bool released_ = false;
    };

    NativeBackgroundWindow(platform::desktop::Desktop desktop, const glimmet::SystemIdentityResolver& identity)
        : desktop_(desktop), identity_(identity) {}

    // A lease on the window, or none when the application is frontmost already.
    runtime::Task<std::shared_ptr<Lease>> prepare(std::int32_t pid, std::int64_t windowID,
                                                  std::optional<std::int32_t> clientPID,
                                                  std::shared_ptr<NativeHostedWindow> hosted,
                                                  std::function<void()> validate);
    std::size_t activeCount() const { return active_.size(); }

private:
    friend class Lease;
    platform::desktop::Desktop desktop_;
    const glimmet::SystemIdentityResolver& identity_;
    std::map<std::string, std::shared_ptr<State>> active_;
};

}  // namespace rodarira
