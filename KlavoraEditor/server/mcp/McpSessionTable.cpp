#include "KlavoraEditor/server/mcp/McpSessionTable.h"

namespace klavora::mcp {

McpSessionTable::McpSessionTable(Limits limits, std::function<void(const std::string&)> log,
                                 std::function<Clock::time_point()> now)
    : limits_(limits), log_(std::move(log)), now_(std::move(now)) {}

void McpSessionTable::log(const std::string& line) const {
    if (log_) log_(line);
}

std::optional<int> McpSessionTable::apiOf(const std::string& id) const {
    std::lock_guard lock(mutex_);
    auto it = live_.find(id);
    if (it == live_.end()) return std::nullopt;
    return it->second.api;
}

std::shared_ptr<StreamableHttpTransport> McpSessionTable::touch(const std::string& id) {
    std::lock_guard lock(mutex_);
    auto it = live_.find(id);
    if (it == live_.end()) return nullptr;
    if (now_() - it->second.touchedAt > limits_.idleTime) return nullptr;  // expired, awaiting the sweep
    it->second.touchedAt = now_();
    return it->second.transport;
}

void McpSessionTable::add(const std::string& id, Entry entry) {
    std::vector<std::shared_ptr<StreamableHttpTransport>> dropped;
    std::size_t total;
    {
        std::lock_guard lock(mutex_);
        sweepLocked(true, dropped);
        entry.touchedAt = now_();
        live_[id] = std::move(entry);
        total = live_.size();
    }
    for (auto& transport : dropped) transport->disconnect();
    log("opened session id=" + id + " total=" + std::to_string(total));
}

bool McpSessionTable::forget(const std::string& id) {
    std::lock_guard lock(mutex_);
    return live_.erase(id) > 0;
}

void McpSessionTable::sweep(bool makingRoom) {
    std::vector<std::shared_ptr<StreamableHttpTransport>> dropped;
    {
        std::lock_guard lock(mutex_);
        sweepLocked(makingRoom, dropped);
    }
    for (auto& transport : dropped) transport->disconnect();
}

void McpSessionTable::sweepLocked(bool makingRoom, std::vector<std::shared_ptr<StreamableHttpTransport>>& dropped) {
    auto cutoff = now_() - limits_.idleTime;
    for (auto it = live_.begin(); it != live_.end();) {
        if (it->second.touchedAt < cutoff) {
            log("dropped idle session id=" + it->first);
            dropped.push_back(it->second.transport);
            it = live_.erase(it);
        } else {
            ++it;
        }
    }
    std::size_t limit = makingRoom ? limits_.maxSessions - 1 : limits_.maxSessions;
    while (live_.size() > limit) {
        auto oldest = live_.begin();
        for (auto it = live_.begin(); it != live_.end(); ++it)
            if (it->second.touchedAt < oldest->second.touchedAt) oldest = it;
        log("dropped idle session id=" + oldest->first);
        dropped.push_back(oldest->second.transport);
        live_.erase(oldest);
    }
}

std::size_t McpSessionTable::size() const {
    std::lock_guard lock(mutex_);
    return live_.size();
}

std::vector<std::shared_ptr<StreamableHttpTransport>> McpSessionTable::takeAll() {
    std::lock_guard lock(mutex_);
    std::vector<std::shared_ptr<StreamableHttpTransport>> all;
    for (auto& [id, entry] : live_) all.push_back(entry.transport);
    live_.clear();
    return all;
}

}  // namespace klavora::mcp
