#include "src/agents/grok_provider/acp_client.h"

#include "src/agents/agent_binaries/history.h"
#include "src/agents/agent_binaries/store.h"
#include "platform/process/process.h"
#include "src/base/error/error.h"

#include <date/date.h>
#include <fmt/format.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <csignal>
#include <pthread.h>
#include <cstring>
#include <deque>
#include <mutex>
#include <sstream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace klavora::grok_provider {
namespace {

using nlohmann::json;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kQueueLimit = 8;
constexpr std::size_t kLineLimit = 4 * 1024 * 1024;
constexpr const char* kBillingMethod = "_x.ai/billing";

// The reader's hand-over of parsed lines: at most eight waiting.
class LineQueue {
public:
    bool push(json value) {
        std::unique_lock lock(mutex_);
        cv_.wait(lock, [&] { return queue_.size() < kQueueLimit || closed_ || receiver_gone_; });
        if (receiver_gone_ || closed_) return false;
        queue_.push_back(std::move(value));
        cv_.notify_all();
        return true;
    }
    void close() {
        std::lock_guard lock(mutex_);
        closed_ = true;
        cv_.notify_all();
    }
    void drop_receiver() {
        std::lock_guard lock(mutex_);
        receiver_gone_ = true;
        cv_.notify_all();
    }
    std::optional<json> pop_until(Clock::time_point deadline) {
        std::unique_lock lock(mutex_);
        cv_.wait_until(lock, deadline, [&] { return !queue_.empty() || closed_; });
        if (queue_.empty()) return std::nullopt;
        auto value = std::move(queue_.front());
        queue_.pop_front();
        cv_.notify_all();
        return value;
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<json> queue_;
    bool closed_ = false;
    bool receiver_gone_ = false;
};

void read_lines(int fd, LineQueue& queue) {
    std::string pending;
    char buffer[8192];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        pending.append(buffer, static_cast<std::size_t>(n));
        std::size_t at;
        bool stop = false;
        while ((at = pending.find('\n')) != std::string::npos) {
            auto value = json::parse(pending.substr(0, at), nullptr, false);
            pending.erase(0, at + 1);
            if (!value.is_discarded() && !queue.push(std::move(value))) {
                stop = true;
                break;
            }
        }
        if (stop || pending.size() > kLineLimit) break;
    }
    ::close(fd);
    queue.close();
}

// False when the program has stopped reading; it is then treated as one that never answered.
bool write_line(int fd, const json& request) {
    return platform::process::write_all_to_pipe(fd, request.dump() + "\n") == 0;
}

nlohmann::ordered_json request(int id, const char* method, nlohmann::ordered_json params) {
    nlohmann::ordered_json r;
    r["jsonrpc"] = "2.0";
    r["id"] = id;
    r["method"] = method;
    r["params"] = std::move(params);
    return r;
}

bool id_is(const json& v, int id) {
    if (!v.is_object()) return false;
    auto it = v.find("id");
    return it != v.end() && it->is_number_integer() && it->get<std::int64_t>() == id;
}

std::optional<double> number_at(const json& object, const char* key) {
    if (!object.is_object()) return std::nullopt;
    auto it = object.find(key);
    if (it == object.end() || !it->is_number()) return std::nullopt;
    return it->get<double>();
}

const json& member(const json& object, const char* key) {
    static const json none;
    if (!object.is_object()) return none;
    auto it = object.find(key);
    return it == object.end() ? none : *it;
}

bool empty_object(const json& v) { return v.is_object() && v.empty(); }

std::optional<std::string> rfc3339(const std::string& text) {
    std::istringstream in(text);
    date::sys_time<std::chrono::nanoseconds> tp;
    std::chrono::minutes offset{0};
    in >> date::parse("%FT%T%Ez", tp, offset);
    if (in.fail()) {
        in.clear();
        in.str(text);
        in >> date::parse("%FT%TZ", tp);
        if (in.fail()) return std::nullopt;
        offset = std::chrono::minutes(0);
    }
    if (in.peek() != std::char_traits<char>::eof()) return std::nullopt;
    auto local = tp + offset;  // date::parse gives UTC; show the wall time of the given offset
    auto day = date::floor<date::days>(local);
    date::hh_mm_ss<std::chrono::nanoseconds> hms(local - day);
    auto frac = hms.subseconds().count();
    std::string fraction;
    if (frac != 0) {
        if (frac % 1000000 == 0) fraction = fmt::format(".{:03}", frac / 1000000);
        else if (frac % 1000 == 0) fraction = fmt::format(".{:06}", frac / 1000);
        else fraction = fmt::format(".{:09}", frac);
    }
    auto minutes = offset.count();
    char sign = minutes < 0 ? '-' : '+';
    minutes = std::abs(minutes);
    return fmt::format("{}T{:02}:{:02}:{:02}{}{}{:02}:{:02}", date::format("%F", day), hms.hours().count(), hms.minutes().count(),
                       hms.seconds().count(), fraction, sign, minutes / 60, minutes % 60);
}

}  // namespace

platform::process::SpawnOptions oauth_command(const std::string& executable) {
    platform::process::SpawnOptions options;
    options.argv = {executable};
    options.env_unset = {"XAI_API_KEY", "GROK_AUTH", "GROK_CONFIG_PATH"};
    options.env_set["GROK_DISABLE_API_KEY_AUTH"] = "1";
    options.env_set["GROK_CONFIG"] =
        R"({"auth":{"preferred_method":"oidc","disable_api_key_auth":true},"cli":{"auto_update":false,"use_leader":false}})";
    return options;
}

QueryResult query_native(const std::string& executable, bool with_billing) {
    auto options = oauth_command(executable);
    options.argv.insert(options.argv.end(), {"--no-auto-update", "agent", "--no-leader", "stdio"});
    std::error_code ec;
    options.cwd = std::filesystem::temp_directory_path(ec).string();
    options.stdin_mode = options.stdout_mode = platform::process::Stdio::Pipe;
    options.stderr_mode = platform::process::Stdio::Null;
    options.new_process_group = true;
    platform::process::Child child;
    try {
        child = platform::process::spawn(options);
    } catch (const std::system_error& e) {
        return fmt::format("Could not start Grok Build: {}", e.code().message());
    }
    int in = child.release_stdin();
    int out = child.release_stdout();
    auto queue = std::make_shared<LineQueue>();
    std::thread reader([out, queue] { read_lines(out, *queue); });

    auto finish = [&](QueryResult result) {
        if (in >= 0) ::close(in);
        queue->drop_receiver();
        child.signal_group(SIGKILL);
        try {
            child.wait();
        } catch (const std::exception&) {
            // Already reaped.
        }
        reader.join();
        return result;
    };

    nlohmann::ordered_json client;
    client["name"] = "klavora";
    client["version"] = agent_binaries::package_version();
    nlohmann::ordered_json init_params;
    init_params["protocolVersion"] = 1;
    init_params["clientCapabilities"] = nlohmann::ordered_json::object();
    init_params["clientInfo"] = client;
    auto deadline = Clock::now() + std::chrono::seconds(with_billing ? 30 : 15);
    std::string timeout = with_billing ? "Grok usage check timed out. Try Refresh." : "Grok sign-in check timed out. Try Refresh.";
    if (!write_line(in, request(1, "initialize", init_params))) return finish(timeout);

    bool sent_auth = false, sent_billing = false;
    for (;;) {
        if (Clock::now() >= deadline) return finish(timeout);
        auto value = queue->pop_until(deadline);
        if (!value) return finish(timeout);
        if (id_is(*value, 1)) {
            if (value->contains("error"))
                return finish(std::string("Grok sign-in could not be verified. Reconnect in Settings > Providers > Grok Build."));
            const auto& methods = member(member(*value, "result"), "authMethods");
            if (!methods.is_array()) return finish(std::string("Grok returned an invalid authentication response."));
            bool cached = false;
            for (const auto& m : methods) cached = cached || member(m, "id") == "cached_token";
            if (!cached) return finish(json(false));
            nlohmann::ordered_json params;
            params["methodId"] = "cached_token";
            params["_meta"] = {{"headless", true}};
            if (!write_line(in, request(2, "authenticate", params))) return finish(timeout);
            sent_auth = true;
        } else if (sent_auth && id_is(*value, 2)) {
            if (value->contains("error"))
                return finish(std::string("Grok authentication could not be verified. Check your connection and try Refresh."));
            if (!member(*value, "result").is_object()) return finish(std::string("Grok returned an invalid sign-in result."));
            if (!with_billing) return finish(json(true));
            if (!write_line(in, request(3, kBillingMethod, nlohmann::ordered_json::object()))) return finish(timeout);
            sent_billing = true;
        } else if (sent_billing && id_is(*value, 3)) {
            if (value->contains("error")) return finish(std::string("Grok could not report your subscription usage. Try Refresh."));
            if (!value->contains("result")) return finish(std::string("Grok returned invalid usage data."));
            return finish((*value)["result"]);
        }
    }
}

std::variant<bool, std::string> probe(const std::string& executable) {
    auto result = query_native(executable, false);
    if (auto* message = std::get_if<std::string>(&result)) return *message;
    const auto& value = std::get<json>(result);
    if (!value.is_boolean()) return std::string("Grok returned an invalid sign-in result.");
    return value.get<bool>();
}

nlohmann::ordered_json parse_billing(const json& answer) {
    const auto& cfg = member(answer, "config");
    std::optional<std::string> period;
    const auto& type = member(member(cfg, "currentPeriod"), "type");
    if (type == "USAGE_PERIOD_TYPE_MONTHLY") period = "monthly";
    else if (type == "USAGE_PERIOD_TYPE_WEEKLY") period = "weekly";
    std::optional<double> used = number_at(cfg, "creditUsagePercent");
    if (!used) {
        auto limit = number_at(member(cfg, "monthlyLimit"), "val");
        std::optional<double> amount = number_at(member(cfg, "used"), "val");
        if (!amount && empty_object(member(cfg, "used"))) amount = 0.0;
        if (limit && amount && *limit > 0 && *amount >= 0) used = *amount / *limit * 100.0;
    }
    if ((!period && !used) || (used && (*used < 0 || !std::isfinite(*used))))
        throw std::runtime_error("Grok did not report an active subscription allowance.");
    if (!period) {
        period = cfg.is_object() && cfg.contains("creditUsagePercent") ? "current"
                 : cfg.is_object() && cfg.contains("monthlyLimit")    ? "monthly"
                                                                       : "current";
    }
    std::optional<std::string> resets;
    const auto& end = member(member(cfg, "currentPeriod"), "end");
    const auto& billing_end = member(cfg, "billingPeriodEnd");
    if (end.is_string()) resets = rfc3339(end.get<std::string>());
    else if (billing_end.is_string()) resets = rfc3339(billing_end.get<std::string>());
    std::optional<std::string> tier;
    for (const char* key : {"subscription_tier", "subscriptionTier"}) {
        const auto& v = member(answer, key);
        if (v.is_string()) {
            auto text = v.get<std::string>();
            std::string cut;
            std::size_t chars = 0;
            for (std::size_t i = 0; i < text.size() && chars < 120; ++chars) {
                auto c = static_cast<unsigned char>(text[i]);
                std::size_t len = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
                cut += text.substr(i, len);
                i += len;
            }
            tier = cut;
            break;
        }
    }
    const auto& shared = member(cfg, "isUnifiedBillingUser");
    // A plain pair: GCC's uninitialised-use analysis trips over optional<double> here.
    double prepaid = -1;
    if (auto v = number_at(member(cfg, "prepaidBalance"), "val")) prepaid = *v;
    else if (empty_object(member(cfg, "prepaidBalance"))) prepaid = 0.0;
    bool has_prepaid = std::isfinite(prepaid) && prepaid >= 0;

    nlohmann::ordered_json out;
    out["usedPercent"] = std::min(used.value_or(0.0), 100.0);
    out["period"] = *period;
    out["resetsAt"] = resets ? nlohmann::ordered_json(*resets) : nlohmann::ordered_json();
    out["subscriptionTier"] = tier ? nlohmann::ordered_json(*tier) : nlohmann::ordered_json();
    out["sharedPool"] = shared.is_boolean() && shared.get<bool>();
    out["prepaidBalanceUsd"] = nullptr;
    if (has_prepaid) out["prepaidBalanceUsd"] = prepaid / 100.0;
    out["fetchedAt"] = agent_binaries::now_unix_ms();
    return out;
}

std::optional<AuthStamp> auth_file_stamp() {
    std::filesystem::path file;
    if (const char* path = std::getenv("GROK_AUTH_PATH")) file = path;
    else if (const char* home = std::getenv("GROK_HOME")) file = std::filesystem::path(home) / "auth.json";
    else if (const char* user = std::getenv("HOME")) file = std::filesystem::path(user) / ".grok" / "auth.json";
    else throw AppError::other("Could not locate Grok credentials.");
    struct stat st{};
    if (::stat(file.c_str(), &st) != 0) {
        if (errno == ENOENT) return std::nullopt;
        throw AppError::io(fmt::format("{}: {}", file.string(), std::strerror(errno)));
    }
    return AuthStamp{static_cast<std::uint64_t>(st.st_size), st.st_mtim.tv_sec, st.st_mtim.tv_nsec};
}

std::optional<std::string> verify_logout(const std::optional<AuthStamp>& before, const std::optional<AuthStamp>& after,
                                         bool still_signed_in) {
    if (!still_signed_in && (!before || !after || !(*before == *after))) return std::nullopt;
    return "Grok could not clear the saved login. Stop other Grok CLI activity and retry sign-out.";
}

}  // namespace klavora::grok_provider
