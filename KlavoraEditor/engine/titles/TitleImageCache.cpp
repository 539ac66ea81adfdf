#include "KlavoraEditor/engine/titles/TitleImageCache.h"

#include <cmath>
#include <limits>
#include <list>
#include <mutex>
#include <unordered_map>

namespace klavora::editor::titles::TitleImageCache {

namespace {

struct Entry {
    std::string key;
    Surface image;
    std::uint64_t cost;
};

struct Cache {
    std::mutex lock;
    std::list<Entry> entries;  // most recently used first
    std::unordered_map<std::string, std::list<Entry>::iterator> index;
    std::uint64_t cost = 0;
};

Cache& cache() {
    static Cache c;
    return c;
}

} // namespace

std::optional<Surface> find(const std::string& key) {
    Cache& c = cache();
    std::lock_guard guard(c.lock);
    auto it = c.index.find(key);
    if (it == c.index.end()) return std::nullopt;
    c.entries.splice(c.entries.begin(), c.entries, it->second);
    return it->second->image;
}

void store(const std::string& key, Surface image, std::uint64_t cost) {
    Cache& c = cache();
    std::lock_guard guard(c.lock);
    if (auto it = c.index.find(key); it != c.index.end()) {
        c.cost -= it->second->cost;
        c.entries.erase(it->second);
        c.index.erase(it);
    }
    c.entries.push_front({key, std::move(image), cost});
    c.index[key] = c.entries.begin();
    c.cost += cost;
    while (!c.entries.empty() && (c.entries.size() > kCountLimit || c.cost > kCostLimit) &&
           c.entries.begin() != std::prev(c.entries.end())) {
        c.cost -= c.entries.back().cost;
        c.index.erase(c.entries.back().key);
        c.entries.pop_back();
    }
}

std::uint64_t cacheCost(double width, double height) {
    const double w = std::max(std::ceil(width), 1.0);
    const double h = std::ceil(height) <= 0 ? 1.0 : std::ceil(height);
    const double cost = 4 * w * h;
    if (!(cost < static_cast<double>(std::numeric_limits<std::uint64_t>::max())))
        return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(cost);
}

std::size_t count() {
    std::lock_guard guard(cache().lock);
    return cache().entries.size();
}

void clear() {
    Cache& c = cache();
    std::lock_guard guard(c.lock);
    c.entries.clear();
    c.index.clear();
    c.cost = 0;
}

} // namespace klavora::editor::titles::TitleImageCache
