#include "src/agents/grok_provider/sign_in.h"

#include "src/agents/grok_provider/acp_client.h"
#include "src/agents/agent_binaries/store.h"
#include "src/base/error/error.h"
#include "src/base/logging/logging.h"

#include <fmt/format.h>
#include <pthread.h>

#include <array>
#include <csignal>

namespace klavora::grok_provider {
namespace {

constexpr std::string_view kLogTarget = "klavora::grok_provider";
constexpr const char* kNoAck = "Grok could not stop its active sessions. Retry the account change.";

std::string change_line(bool pending, const std::string& id) {
    nlohmann::ordered_json line;
    line["type"] = "grok_auth_change";
    line["pending"] = pending;
    line["id"] = id;
    return line.dump();
}

}  // namespace

GrokAuth::GrokAuth(std::chrono::milliseconds ack_wait) : ack_wait_(ack_wait) {}

GrokAuth::~GrokAuth() {
    {
        std::lock_guard lock(lock_);
        try {
            stop_locked();
        } catch (const std::exception&) {
            // Nothing more can be done at exit.
        }
    }
    reap_watchers();
}

void GrokAuth::publish_auth_change(const Links& links, bool pending) {
    pending_.store(pending);
    if (!links.events) return;
    try {
        nlohmann::ordered_json payload;
        payload["pending"] = pending;
        dispatch::emit(*links.events, "grok:auth-changed", dispatch::EventTarget::all(), payload.dump());
    } catch (const std::exception& e) {
        logging::debug(kLogTarget, "emit failed", {{"error", e.what()}});
    }
}

void GrokAuth::notify_auth_change(const Links& links, bool pending) {
    publish_auth_change(links, pending);
    if (!links.sidecar || !links.sidecar->is_running()) return;
    auto id = agent_binaries::uuid_v4();
    std::future<bool> answer;
    if (pending) {
        std::lock_guard lock(waiters_lock_);
        std::promise<bool> promise;
        answer = promise.get_future();
        waiters_.erase(id);
        waiters_.emplace(id, std::move(promise));
    }
    std::optional<AppError> outcome;
    try {
        links.sidecar->send(change_line(pending, id));
        if (pending && (answer.wait_for(ack_wait_) != std::future_status::ready || !answer.get())) outcome = AppError::other(kNoAck);
    } catch (const AppError& e) {
        outcome = e;
    }
    {
        std::lock_guard lock(waiters_lock_);
        waiters_.erase(id);
    }
    if (pending && outcome) {
        publish_auth_change(links, false);
        try {
            links.sidecar->send(change_line(false, agent_binaries::uuid_v4()));
        } catch (const std::exception&) {
            // The withdrawal is best effort.
        }
    }
    if (outcome) throw *outcome;
}

bool GrokAuth::handle_auth_ack(std::string_view line) {
    if (line.find("grok_auth_changed") == std::string_view::npos) return false;
    auto value = nlohmann::json::parse(line, nullptr, false);
    if (!value.is_object() || value.value("kind", nlohmann::json()) != "grok_auth_changed") return false;
    if (auto id = value.find("requestId"); id != value.end() && id->is_string()) {
        std::lock_guard lock(waiters_lock_);
        auto it = waiters_.find(id->get<std::string>());
        if (it != waiters_.end()) {
            auto ok = value.find("ok");
            it->second.set_value(ok != value.end() && ok->is_boolean() && ok->get<bool>());
            waiters_.erase(it);
        }
    }
    return true;
}

void GrokAuth::stop_locked() {
    if (state_.child) {
        auto& child = *state_.child;
        if (!child.try_wait()) {
            child.signal(SIGKILL);
            child.wait();
        }
    }
    state_.child.reset();
    ++state_.generation;
    if (auto completion = std::move(state_.completion)) {
        state_.completion = nullptr;
        completion(false);
    }
}

void GrokAuth::start(platform::process::SpawnOptions command, std::chrono::milliseconds timeout, const Links& links) {
    {
        std::lock_guard lock(lock_);
        stop_locked();
        notify_auth_change(links, true);
        command.stdin_mode = command.stdout_mode = command.stderr_mode = platform::process::Stdio::Null;
        try {
            state_.child = platform::process::spawn(command);
        } catch (const std::system_error& e) {
            try {
                notify_auth_change(links, false);
            } catch (const std::exception&) {
                // The failure to start is what the user sees.
            }
            throw AppError::io(e.code().message());
        }
        state_.last_error.reset();
        state_.completion = [this, links](bool pending) { notify_auth_change(links, pending); };
        auto generation = state_.generation;
        auto deadline = std::chrono::steady_clock::now() + timeout;
        std::lock_guard threads(watchers_lock_);
        watchers_.emplace_back([this, generation, deadline] {
            pthread_setname_np(pthread_self(), "grok-login");
            watch(generation, deadline);
        });
    }
    reap_watchers();
}

void GrokAuth::watch(std::uint64_t generation, std::chrono::steady_clock::time_point deadline) {
    for (;;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        std::lock_guard lock(lock_);
        if (state_.generation != generation || !state_.child) return;
        std::optional<platform::process::ExitStatus> status;
        try {
            status = state_.child->try_wait();
        } catch (const std::exception&) {
            try {
                stop_locked();
                state_.last_error = "Could not check Grok sign-in. Try again.";
            } catch (const std::exception&) {
                // The sign-in is over either way; its error text is already set.
            }
            return;
        }
        if (status) {
            state_.child.reset();
            if (!status->success()) state_.last_error = "Grok sign-in did not complete. Try again.";
            if (auto completion = std::move(state_.completion)) {
                state_.completion = nullptr;
                try {
                    completion(false);
                } catch (const std::exception&) {
                    // The waiter's failure must not stop the sign-in's own clean-up.
                }
            }
            return;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            try {
                stop_locked();
                state_.last_error = "Grok sign-in timed out. Try again.";
            } catch (const std::exception&) {
                // The sign-in is over either way; the time-out is reported.
            }
            return;
        }
    }
}

// Joins the watchers that have ended or will end at their next check.
void GrokAuth::reap_watchers() {
    std::vector<std::thread> old;
    {
        std::lock_guard lock(lock_);
        std::lock_guard threads(watchers_lock_);
        if (watchers_.empty()) return;
        bool current_live = state_.child.has_value();
        auto keep = current_live ? std::prev(watchers_.end()) : watchers_.end();
        old.insert(old.end(), std::make_move_iterator(watchers_.begin()), std::make_move_iterator(keep));
        watchers_.erase(watchers_.begin(), keep);
    }
    for (auto& t : old) t.join();
}

void GrokAuth::cancel() {
    {
        std::lock_guard lock(lock_);
        stop_locked();
        state_.last_error.reset();
    }
    reap_watchers();
}

void GrokAuth::logout(const std::optional<std::string>& executable, const Links& links) {
    std::lock_guard lock(lock_);
    stop_locked();
    notify_auth_change(links, true);
    state_.completion = [this, links](bool pending) { notify_auth_change(links, pending); };
    std::optional<AppError> outcome;
    try {
        if (!executable) throw AppError::other("Install Grok Build to finish clearing its saved login.");
        auto before = auth_file_stamp();
        auto command = oauth_command(*executable);
        command.argv.push_back("logout");
        command.stdout_mode = command.stderr_mode = platform::process::Stdio::Pipe;
        platform::process::Output out;
        try {
            out = platform::process::run(command, std::chrono::seconds(10));
        } catch (const std::system_error& e) {
            throw AppError::io(e.code().value() == ETIMEDOUT ? "command timed out" : e.code().message());
        }
        if (!out.status.success()) throw AppError::other("Grok sign-out failed.");
        auto after = auth_file_stamp();
        auto signed_in = probe(*executable);
        if (auto* message = std::get_if<std::string>(&signed_in)) throw AppError::other(*message);
        if (auto problem = verify_logout(before, after, std::get<bool>(signed_in))) throw AppError::other(*problem);
    } catch (const AppError& e) {
        outcome = e;
    }
    if (outcome) state_.last_error = outcome->text();
    else state_.last_error.reset();
    if (auto completion = std::move(state_.completion)) {
        state_.completion = nullptr;
        completion(false);
    }
    if (outcome) throw *outcome;
}

nlohmann::ordered_json GrokAuth::status(const std::optional<std::string>& executable) {
    std::lock_guard lock(lock_);
    bool login_pending = state_.child.has_value();
    nlohmann::ordered_json out;
    bool connected = false;
    std::optional<std::string> error;
    if (executable && !login_pending) {
        auto result = probe(*executable);
        if (auto* message = std::get_if<std::string>(&result)) error = *message;
        else connected = std::get<bool>(result);
    }
    out["connected"] = connected;
    out["installed"] = executable.has_value();
    out["provider"] = "Grok Build";
    out["plan"] = nullptr;
    out["auth"] = "OAuth";
    out["account"] = nullptr;
    out["error"] = error ? nlohmann::ordered_json(*error) : nlohmann::ordered_json();
    out["loginPending"] = login_pending;
    out["loginError"] = state_.last_error ? nlohmann::ordered_json(*state_.last_error) : nlohmann::ordered_json();
    return out;
}

nlohmann::ordered_json GrokAuth::usage(const std::string& executable) {
    std::lock_guard lock(lock_);
    if (state_.child) throw AppError::other("Finish signing in to Grok before checking usage.");
    auto result = query_native(executable, true);
    if (auto* message = std::get_if<std::string>(&result)) throw AppError::other(*message);
    try {
        return parse_billing(std::get<nlohmann::json>(result));
    } catch (const std::runtime_error& e) {
        throw AppError::other(e.what());
    }
}

void install_sidecar_hooks(sidecar::SidecarServices& services, std::shared_ptr<GrokAuth> auth) {
    services.grok_handle_auth_ack = [auth](std::string_view line) { return auth->handle_auth_ack(line); };
    services.grok_auth_change_pending = [auth] { return auth->auth_change_pending(); };
}

}  // namespace klavora::grok_provider
