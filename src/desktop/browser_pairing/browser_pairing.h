#pragma once
// Pairing the browser companion with the agent sidecar without a pasted token: short-lived
// attempts per request, the lines that ask the sidecar's browser runtime to pair or stop, the
// user interface's polling, and the sidecar's success or failure report turned into a saved
// browser connection. Also the browser setup commands that share its checks.

#include "src/host/dispatch/command.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace klavora::sidecar {
struct SidecarServices;
}

namespace klavora::computer_browser_pairing {

using Json = nlohmann::ordered_json;
using Clock = std::chrono::steady_clock;

inline constexpr const char* kAgain = "Start browser pairing again.";

// What a pairing reaches outside its attempts.
struct PairingServices {
    std::function<bool()> sidecar_running;
    std::function<void(std::string line)> send;   // throws with the sidecar's text
    std::function<void(const std::string& browser)> install;   // the host manifest; throws AppError
    // Stores the reported connection (skipping a token already saved) and answers the preferences.
    std::function<void(const Json& connection)> save_connection;
    std::function<Json()> preferences;
};

class Pairings {
public:
    explicit Pairings(std::function<Clock::time_point()> now = Clock::now) : now_(std::move(now)) {}

    // The `computer_browser_pairing` operations; throw AppError.
    Json start(const PairingServices& services, const std::string& browser);
    Json status(const std::string& browser, const std::optional<std::string>& id);
    Json cancel(const PairingServices& services, const std::string& browser, const std::optional<std::string>& id);
    // The check `computer_browser_open_setup` makes before it opens a pairing page.
    void validate_open(std::string_view browser, std::string_view id);
    // The sidecar's reports.
    Json save(const PairingServices& services, const Json& args);
    Json fail(const Json& args);

private:
    enum class State { Open, Saving, Connected, Cancelled, Failed };
    struct Attempt {
        std::string browser;
        std::optional<std::string> error;
        Clock::time_point deadline;
        State state = State::Open;
    };
    void expire(Attempt& attempt, Clock::time_point now) const;
    Json answer(const std::string& id, const Attempt& attempt) const;
    Attempt& found(const std::string& browser, const std::optional<std::string>& id);
    void make_room(Clock::time_point now);

    std::function<Clock::time_point()> now_;
    std::mutex mutex_;
    std::map<std::string, Attempt> attempts_;
};

// The services of the application's sidecar, browser connections and preferences.
PairingServices application_services(dispatch::Host& app);

// `computer_browser_pairing`, `computer_browser_setup`, `computer_browser_open_setup`.
void add_commands(dispatch::CommandTable& table);

// The sidecar's `__computer_browser_pairing_save` and `__computer_browser_pairing_fail` requests.
void install_sidecar_hooks(sidecar::SidecarServices& services, dispatch::Host& app);

}  // namespace klavora::computer_browser_pairing
