#pragma once
// Grok Build's sign-in and sign-out, run by Grok Build itself, and the handshake that tells the
// sidecar about every account change before it starts ("grok_auth_change" pending true, waiting
// for its "grok_auth_changed" acknowledgement) and after it ends (pending false). One controller
// per application, managed state; its lock serialises sign-in, sign-out, status and usage.

#include "platform/process/process.h"
#include "src/agents/sidecar/managed_sidecar.h"
#include "src/host/dispatch/events.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace klavora::grok_provider {

// Where an account change is announced: the windows and, when one runs, the sidecar.
struct Links {
    dispatch::EventSink* events = nullptr;
    std::shared_ptr<sidecar::ManagedSidecar> sidecar;
};

class GrokAuth {
public:
    explicit GrokAuth(std::chrono::milliseconds ack_wait = std::chrono::seconds(15));
    ~GrokAuth();
    GrokAuth(const GrokAuth&) = delete;
    GrokAuth& operator=(const GrokAuth&) = delete;

    // Starts `command` (the sign-in) and watches it for at most `timeout`. Throws AppError.
    void start(platform::process::SpawnOptions command, std::chrono::milliseconds timeout, const Links& links);
    void cancel();
    // Signs out with `executable` and checks that the saved login is gone. Throws AppError.
    void logout(const std::optional<std::string>& executable, const Links& links);
    // The status record; runs a probe when an executable is known and no sign-in is pending.
    nlohmann::ordered_json status(const std::optional<std::string>& executable);
    nlohmann::ordered_json usage(const std::string& executable);

    // Sidecar output lines: true when the line was an acknowledgement (consumed).
    bool handle_auth_ack(std::string_view line);
    bool auth_change_pending() const { return pending_.load(); }
    // Throws AppError.
    void notify_auth_change(const Links& links, bool pending);
    void publish_auth_change(const Links& links, bool pending);

private:
    struct State {
        std::optional<std::string> last_error;
        std::optional<platform::process::Child> child;
        std::uint64_t generation = 0;
        std::function<void(bool)> completion;  // announces the end of the change; may throw
    };
    void stop_locked();
    void watch(std::uint64_t generation, std::chrono::steady_clock::time_point deadline);
    void reap_watchers();

    std::mutex lock_;
    State state_;
    std::atomic<bool> pending_{false};
    std::chrono::milliseconds ack_wait_;

    std::mutex waiters_lock_;
    std::map<std::string, std::promise<bool>> waiters_;

    std::mutex watchers_lock_;  // taken after lock_
    std::vector<std::thread> watchers_;
};

// Sidecar hooks: acknowledgements are consumed, and a new sidecar learns of a pending change.
void install_sidecar_hooks(sidecar::SidecarServices& services, std::shared_ptr<GrokAuth> auth);

}  // namespace klavora::grok_provider
