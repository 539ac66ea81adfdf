#include "KlavoraEditor/server/runtime/ProductMetrics.h"

#include "KlavoraEditor/server/runtime/EditorLaunch.h"

#include <chrono>
#include <cmath>
#include <map>

namespace klavora::editor::ProductMetrics {

const std::vector<std::string>* allowedKeys(const std::string& event) {
    static const std::map<std::string, std::vector<std::string>> vocabulary = {
        {"app_opened", {"trigger", "mode", "launched_by"}},
        {"project_created", {"timelines", "tracks", "clips", "media", "visible"}},
        {"project_opened", {"timelines", "tracks", "clips", "media", "visible"}},
        {"mcp_session_started", {"tool"}},
        {"agent_tool_called", {"tool", "client", "outcome", "duration_ms", "changed_timeline", "refusal"}},
        {"export_started", {"mode", "codec", "resolution", "surface"}},
        {"export_finished", {"mode", "codec", "resolution", "surface", "duration_ms"}},
        {"export_failed", {"mode", "codec", "resolution", "surface", "duration_ms"}},
        {"effect_added", {"effect", "surface"}},
        {"text_animation_chosen", {"preset", "surface"}},
        {"caption_style_applied", {"style", "via", "surface"}},
        {"transition_placed", {"kind", "surface"}},
        {"silence_trimmed", {"scope", "surface"}},
        {"words_cut", {"mode", "surface"}},
        {"layout_applied", {"layout", "via", "surface"}},
        {"keyframe_added", {"property", "surface"}},
        {"speed_changed", {"change", "preset", "surface"}},
        {"nest_created", {"via", "surface"}},
    };
    auto it = vocabulary.find(event);
    return it == vocabulary.end() ? nullptr : &it->second;
}

bool isToken(const std::string& text) {
    if (text.empty() || text.size() > 64) return false;
    auto alnum = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); };
    if (!alnum(text.front())) return false;
    for (char c : text)
        if (!alnum(c) && c != '.' && c != '_' && c != '+' && c != '-') return false;
    return true;
}

std::int64_t bucket(std::int64_t count) {
    if (count <= 0) return 0;
    std::int64_t p = 1;
    while (p <= count / 10) p *= 10;
    auto d = count / p;
    return d >= 5 ? p * 5 : d < 2 ? p : p * 2;
}

std::int64_t bucketMilliseconds(double milliseconds) {
    if (!std::isfinite(milliseconds)) return 0;
    milliseconds = std::clamp(milliseconds, 0.0, 1e12);
    return bucket(static_cast<std::int64_t>(milliseconds));
}

std::optional<std::string> Recorder::encode(const std::string& event, const nlohmann::json& properties,
                                            std::int64_t timestampMs, const std::string& editorVersion) {
    const auto* keys = allowedKeys(event);
    if (!keys) return std::nullopt;
    nlohmann::json props = nlohmann::json::object();
    if (properties.is_object()) {
        for (const auto& key : *keys) {
            if (!properties.contains(key)) continue;
            const auto& value = properties[key];
            if (value.is_boolean() || value.is_number_integer()) {
                props[key] = value;
            } else if (value.is_number_float() && std::isfinite(value.get<double>())) {
                props[key] = std::round(value.get<double>() * 1000.0) / 1000.0;
            } else if (value.is_string() && isToken(value.get<std::string>())) {
                props[key] = value;
            }
        }
    }
    nlohmann::json line{{"build", "release"},
                        {"editor", isToken(editorVersion) ? editorVersion : "unknown"},
                        {"event", event},
                        {"props", props},
                        {"ts", timestampMs},
                        {"v", 1}};
    return line.dump();  // nlohmann objects keep their keys sorted
}

Recorder::Recorder() : writer_([this] { run(); }) {}

Recorder::~Recorder() {
    {
        std::lock_guard lock(queueLock_);
        stopping_ = true;
    }
    queueChanged_.notify_all();
    writer_.join();
}

Recorder& Recorder::shared() {
    static Recorder recorder;
    return recorder;
}

void Recorder::run() {
    std::unique_lock lock(queueLock_);
    while (true) {
        queueChanged_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
        if (queue_.empty()) return;
        auto [spool, line] = std::move(queue_.front());
        queue_.pop_front();
        busy_ = true;
        lock.unlock();
        spool->append(line);
        lock.lock();
        busy_ = false;
        queueChanged_.notify_all();
    }
}

void Recorder::waitUntilWritten() {
    std::unique_lock lock(queueLock_);
    queueChanged_.wait(lock, [&] { return queue_.empty() && !busy_; });
}

void Recorder::start(std::shared_ptr<UsageSpool> spool, const std::string& mode, bool launchedByMainApplication) {
    std::string launchedBy;
    {
        std::lock_guard lock(stateLock_);
        spool_ = std::move(spool);
        launchedBy_ = launchedByMainApplication ? "zem" : "standalone";
        isVisible_ = mode == "visible";
        launchedBy = launchedBy_;
    }
    record("app_opened", {{"trigger", "launch"}, {"mode", mode}, {"launched_by", launchedBy}});
}

void Recorder::setVisible(bool visible) {
    bool fire;
    std::string launchedBy;
    {
        std::lock_guard lock(stateLock_);
        fire = visible && !isVisible_ && spool_;
        isVisible_ = visible;
        launchedBy = launchedBy_;
    }
    if (fire) record("app_opened", {{"trigger", "reveal"}, {"mode", "visible"}, {"launched_by", launchedBy}});
}

bool Recorder::record(const std::string& event, const nlohmann::json& properties) {
    std::shared_ptr<UsageSpool> spool;
    {
        std::lock_guard lock(stateLock_);
        spool = spool_;
    }
    if (!spool) return false;
    auto now = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch());
    auto line = encode(event, properties, now.count(), editorVersionString());
    if (!line) return false;
    {
        std::lock_guard lock(queueLock_);
        queue_.emplace_back(std::move(spool), std::move(*line));
    }
    queueChanged_.notify_all();
    return true;
}

}  // namespace klavora::editor::ProductMetrics
