#pragma once
// An in-memory cache of pictures derived from media files (waveform peaks, filmstrip frames, stills),
// keyed by library asset id and kept under a byte budget by dropping the least recently used
// entries. It remembers the file each key is derived from, so an entry dropped for space can be
// rebuilt when it is asked for again. Keys in `retained` (what is on screen) are never dropped.
// A plain value; main thread only.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>

namespace klavora::editor {

template <class Value>
class BoundedDerivativeStore {
public:
    using Cost = std::function<int64_t(const Value&)>;

    BoundedDerivativeStore(int64_t budget, Cost cost) : budget_(budget), cost_(std::move(cost)) {}

    // The resident value, stamped as most recently used; a miss changes nothing.
    const Value* value(const std::string& key) {
        auto it = values_.find(key);
        if (it == values_.end()) return nullptr;
        lastUse_[key] = ++tick_;
        return &it->second;
    }

    bool holds(const std::string& key) const { return values_.count(key) != 0; }

    // Replaces any resident value and books the new cost; eviction is the caller's next step.
    void store(Value value, const std::string& key) {
        const int64_t fresh = cost_(value);
        auto old = costs_.find(key);
        residentCost_ += fresh - (old == costs_.end() ? 0 : old->second);
        costs_[key] = fresh;
        values_.insert_or_assign(key, std::move(value));
        lastUse_[key] = ++tick_;
        evicted_.erase(key);
    }

    // Drops least recently used entries until the total fits, never a protected or retained key.
    void evictOverBudget(const std::set<std::string>& protecting) {
        while (residentCost_ > budget_) {
            const std::string* oldest = nullptr;
            uint64_t oldestStamp = 0;
            for (const auto& [key, value] : values_) {
                if (protecting.count(key) || retained.count(key)) continue;
                auto stamp = lastUse_.find(key);
                const uint64_t use = stamp == lastUse_.end() ? 0 : stamp->second;
                if (!oldest || use < oldestStamp) {
                    oldest = &key;
                    oldestStamp = use;
                }
            }
            if (!oldest) return;
            drop(std::string(*oldest));
        }
    }

    // The file of a key that was dropped for space and is not resident; once per eviction.
    std::optional<std::filesystem::path> takeEvictedSource(const std::string& key) {
        if (values_.count(key)) return std::nullopt;
        if (evicted_.erase(key) == 0) return std::nullopt;
        auto it = sources_.find(key);
        if (it == sources_.end()) return std::nullopt;
        return it->second;
    }

    void setSource(std::filesystem::path source, const std::string& key) { sources_[key] = std::move(source); }

    // Every trace of one key; the use counter keeps its value so stamps stay unique.
    void forget(const std::string& key) {
        if (auto cost = costs_.find(key); cost != costs_.end()) {
            residentCost_ -= cost->second;
            costs_.erase(cost);
        }
        values_.erase(key);
        lastUse_.erase(key);
        sources_.erase(key);
        evicted_.erase(key);
        retained.erase(key);
    }

    void removeAll() {
        values_.clear();
        costs_.clear();
        lastUse_.clear();
        sources_.clear();
        evicted_.clear();
        retained.clear();
        residentCost_ = 0;
    }

    int64_t budget() const { return budget_; }
    int64_t residentCost() const { return residentCost_; }
    uint64_t tick() const { return tick_; }
    bool isEvicted(const std::string& key) const { return evicted_.count(key) != 0; }

    // Assigned whole by the surface at every paint: the assets of the clips on screen.
    std::set<std::string> retained;

private:
    void drop(const std::string& key) {
        values_.erase(key);
        if (auto cost = costs_.find(key); cost != costs_.end()) {
            residentCost_ -= cost->second;
            costs_.erase(cost);
        }
        lastUse_.erase(key);
        if (sources_.count(key)) evicted_.insert(key);
    }

    int64_t budget_;
    Cost cost_;
    std::map<std::string, Value> values_;
    std::map<std::string, int64_t> costs_;
    int64_t residentCost_ = 0;
    std::map<std::string, uint64_t> lastUse_;
    uint64_t tick_ = 0;
    std::map<std::string, std::filesystem::path> sources_;
    std::set<std::string> evicted_;
};

}  // namespace klavora::editor
