#include "src/desktop/browser_pairing/browser_pairing.h"

#include "src/base/uuid/uuid.h"
#include "src/agents/sidecar/managed_sidecar.h"
#include "src/base/error/error.h"
#include "src/desktop/browser_connections/browser_connections.h"
#include "src/desktop/computer_use/computer_use.h"

#include <algorithm>
#include <cctype>

namespace klavora::computer_browser_pairing {
namespace {

constexpr auto kLifetime = std::chrono::seconds(120);
constexpr std::size_t kMaxAttempts = 32;
constexpr const char* kTimedOut = "Browser connection timed out. Choose Connect automatically to try again.";
constexpr const char* kCouldNotStart = "Could not start browser pairing. Set up the companion, then try again.";

bool reads_as_uuid(std::string_view id) {
    if (id.size() != 36) return false;
    for (std::size_t i = 0; i < id.size(); ++i) {
        bool hyphen = i == 8 || i == 13 || i == 18 || i == 23;
        if (hyphen ? id[i] != '-' : !std::isxdigit(static_cast<unsigned char>(id[i]))) return false;
    }
    return true;
}

std::string text_member(const Json& args, std::string_view key) {
    if (!args.is_object()) return {};
    auto it = args.find(key);
    return it != args.end() && it->is_string() ? it->get<std::string>() : std::string();
}

Json pairing_line(const std::string& id, Json arguments) {
    Json line = Json::object();
    line["type"] = "computer_browser_pairing";
    line["id"] = id;
    line["rodariraZuvArgs"] = std::move(arguments);
    return line;
}

}  // namespace

void Pairings::expire(Attempt& attempt, Clock::time_point now) const {
    if (attempt.state == State::Open && now >= attempt.deadline) {
        attempt.state = State::Failed;
        attempt.error = kTimedOut;
    }
}

Json Pairings::answer(const std::string& id, const Attempt& attempt) const {
    Json out = Json::object();
    out["id"] = id;
    switch (attempt.state) {
    case State::Open:
    case State::Saving: out["state"] = "waiting"; break;
    case State::Connected: out["state"] = "connected"; break;
    case State::Cancelled: out["state"] = "cancelled"; break;
    case State::Failed: out["state"] = "failed"; break;
    }
    out["error"] = attempt.error ? Json(*attempt.error) : Json();
    return out;
}

Pairings::Attempt& Pairings::found(const std::string& browser, const std::optional<std::string>& id) {
    auto it = id ? attempts_.find(*id) : attempts_.end();
    if (it == attempts_.end() || it->second.browser != browser) throw AppError::other(kAgain);
    return it->second;
}

void Pairings::make_room(Clock::time_point now) {
    for (auto& [_, attempt] : attempts_) expire(attempt, now);
    while (attempts_.size() >= kMaxAttempts) {
        auto earliest = attempts_.end();
        for (auto it = attempts_.begin(); it != attempts_.end(); ++it) {
            if (it->second.state == State::Open || it->second.state == State::Saving) continue;
            if (earliest == attempts_.end() || it->second.deadline < earliest->second.deadline) earliest = it;
        }
        if (earliest == attempts_.end()) return;
        attempts_.erase(earliest);
    }
}

Json Pairings::start(const PairingServices& services, const std::string& browser) {
    if (!computer_browser::chromium_browser(browser)) throw AppError::other(computer_browser::kUnsupportedBrowser);
    if (!services.sidecar_running || !services.sidecar_running())
        throw AppError::other("Klavora is starting. Try connecting again in a moment.");
    services.install(browser);
    const std::string id = uuid::v4();
    {
        std::lock_guard lock(mutex_);
        auto now = now_();
        std::erase_if(attempts_, [&](const auto& entry) { return entry.second.deadline + kLifetime <= now; });
        make_room(now);
        if (attempts_.size() >= kMaxAttempts) throw AppError::other("Wait a moment before starting another browser connection.");
        for (auto& [_, attempt] : attempts_)
            if (attempt.browser == browser && attempt.state == State::Open) attempt.state = State::Cancelled;
        attempts_[id] = Attempt{browser, std::nullopt, now + kLifetime, State::Open};
    }
    try {
        services.send(pairing_line(id, {{"operation", "start"}, {"browser", browser}}).dump());
    } catch (const std::exception& e) {
        fail({{"id", id}});
        throw AppError::other(e.what());
    }
    return {{"id", id}, {"state", "waiting"}};
}

Json Pairings::status(const std::string& browser, const std::optional<std::string>& id) {
    if (!computer_browser::chromium_browser(browser)) throw AppError::other(computer_browser::kUnsupportedBrowser);
    if (!id || !reads_as_uuid(*id)) throw AppError::other(kAgain);
    std::lock_guard lock(mutex_);
    auto& attempt = found(browser, id);
    expire(attempt, now_());
    return answer(*id, attempt);
}

Json Pairings::cancel(const PairingServices& services, const std::string& browser, const std::optional<std::string>& id) {
    if (!computer_browser::chromium_browser(browser)) throw AppError::other(computer_browser::kUnsupportedBrowser);
    if (!id || !reads_as_uuid(*id)) throw AppError::other(kAgain);
    Json out;
    {
        std::lock_guard lock(mutex_);
        auto& attempt = found(browser, id);
        expire(attempt, now_());
        if (attempt.state == State::Open) attempt.state = State::Cancelled;
        out = answer(*id, attempt);
    }
    try {
        if (services.send) services.send(pairing_line(*id, {{"operation", "cancel"}}).dump());
    } catch (const std::exception&) {
        // The sidecar forgets the pairing when it goes away; the attempt is cancelled here anyway.
    }
    return out;
}

void Pairings::validate_open(std::string_view browser, std::string_view id) {
    std::lock_guard lock(mutex_);
    auto it = attempts_.find(std::string(id));
    if (it == attempts_.end() || it->second.browser != browser) throw AppError::other(kAgain);
    expire(it->second, now_());
    if (it->second.state != State::Open) throw AppError::other(kAgain);
}

Json Pairings::fail(const Json& args) {
    auto id = text_member(args, "id");
    std::lock_guard lock(mutex_);
    if (auto it = attempts_.find(id); it != attempts_.end() && it->second.state == State::Open) {
        it->second.state = State::Failed;
        it->second.error = kCouldNotStart;
    }
    return {{"ok", true}};
}

Json Pairings::save(const PairingServices& services, const Json& args) {
    auto id = text_member(args, "id");
    auto browser = text_member(args, "browser");
    constexpr const char* kGone = "Browser pairing is no longer available.";
    {
        std::lock_guard lock(mutex_);
        auto it = attempts_.find(id);
        if (it == attempts_.end() || it->second.state != State::Open) throw AppError::other(kGone);
        expire(it->second, now_());
        if (it->second.state != State::Open || it->second.browser != browser) throw AppError::other(kGone);
        it->second.state = State::Saving;
        Json connection = Json::object();
        connection["browser"] = browser;
        connection["token"] = args.contains("token") ? args["token"] : Json();
        connection["profile"] = nullptr;
        try {
            services.save_connection(connection);
            it->second.state = State::Connected;
        } catch (const std::exception& e) {
            it->second.state = State::Failed;
            it->second.error = e.what();
            throw AppError::other(e.what());
        }
    }
    return {{"preferences", services.preferences()}};
}

PairingServices application_services(dispatch::Host& app) {
    PairingServices services;
    auto sidecar = app.state().try_get<sidecar::ManagedSidecar>();
    auto computer_use = app.state().try_get<computer_use::ComputerUse>();
    services.sidecar_running = [sidecar] { return sidecar && sidecar->is_running(); };
    services.send = [sidecar](std::string line) {
        if (!sidecar) throw AppError::other("sidecar not running");
        sidecar->send(std::move(line));
    };
    services.install = [computer_use](const std::string& browser) {
        if (!computer_use || !computer_use->stores().browsers) throw AppError::other(computer_browser::kUnsupportedBrowser);
        computer_use->stores().browsers->install(browser, computer_use::helper_path());
    };
    services.save_connection = [computer_use](const Json& connection) {
        if (!computer_use) throw AppError::other(computer_browser::kConnectionsUnavailable);
        computer_use::save_browser_connection(computer_use->stores(), connection, true);
    };
    services.preferences = [computer_use] {
        if (!computer_use) throw AppError::other(computer_browser::kConnectionsUnavailable);
        return computer_use::preferences(computer_use->stores());
    };
    return services;
}

void add_commands(dispatch::CommandTable& table) {
    table.add_task_pool("computer_browser_pairing", "", [](dispatch::Call& call) -> dispatch::PoolJob {
        auto operation = call.arg<std::string>("operation");
        auto browser = call.arg<std::string>("browser");
        auto id = call.arg<std::optional<std::string>>("id");
        auto pairings = call.state<Pairings>("browser pairing");
        return [&app = call.app(), pairings, operation, browser, id]() -> Json {
            if (!computer_browser::chromium_browser(browser)) throw AppError::other(computer_browser::kUnsupportedBrowser);
            if (operation == "start") return pairings->start(application_services(app), browser);
            if (operation == "status") return pairings->status(browser, id);
            if (operation == "cancel") return pairings->cancel(application_services(app), browser, id);
            throw AppError::other("Unknown browser pairing operation.");
        };
    });
    table.add_task_pool("computer_browser_setup", "", [](dispatch::Call& call) -> dispatch::PoolJob {
        auto browser = call.arg<std::string>("browser");
        auto computer_use = call.state<computer_use::ComputerUse>("Computer Use");
        return [computer_use, browser]() -> Json {
            if (!computer_use->stores().browsers) throw AppError::other(computer_browser::kUnsupportedBrowser);
            auto result = computer_use->stores().browsers->install(browser, computer_use::helper_path());
            return {{"extensionPath", result.extension_path.string()}, {"manifestPath", result.manifest_path.string()}};
        };
    });
    table.add_task("computer_browser_open_setup", [](dispatch::Call& call) -> Json {
        auto browser = call.arg<std::string>("browser");
        auto page = call.arg<std::string>("page");
        auto pairing = call.arg<std::optional<std::string>>("pairingId");
        auto pairings = call.state<Pairings>("browser pairing");
        auto computer_use = call.state<computer_use::ComputerUse>("Computer Use");
        computer_browser::CompanionIdentity identity;
        if (computer_use->stores().browsers) identity = computer_use->stores().browsers->identity();
        computer_browser::open_setup(identity, browser, page, pairing,
                                     [&](std::string_view b, std::string_view id) { pairings->validate_open(b, id); });
        return nullptr;
    });
}

void install_sidecar_hooks(sidecar::SidecarServices& services, dispatch::Host& app) {
    services.browser_pairing_save = [&app](const nlohmann::json& args) {
        auto pairings = app.state().try_get<Pairings>();
        if (!pairings) throw AppError::other("Browser pairing is no longer available.");
        return nlohmann::json::parse(pairings->save(application_services(app), Json::parse(args.dump())).dump());
    };
    services.browser_pairing_fail = [&app](const nlohmann::json& args) {
        auto pairings = app.state().try_get<Pairings>();
        if (!pairings) return nlohmann::json{{"ok", true}};
        return nlohmann::json::parse(pairings->fail(Json::parse(args.dump())).dump());
    };
}

}  // namespace klavora::computer_browser_pairing
