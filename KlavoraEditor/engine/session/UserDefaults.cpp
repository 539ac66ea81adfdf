#include "KlavoraEditor/engine/session/UserDefaults.h"

#include <algorithm>
#include <cctype>

namespace klavora::editor {

namespace {
std::shared_ptr<UserDefaults>& standardStore() {
    static std::shared_ptr<UserDefaults> store = std::make_shared<MemoryUserDefaults>();
    return store;
}

std::string lowered(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}
} // namespace

std::optional<bool> UserDefaults::boolValue(const std::string& key) const {
    auto stored = value(key);
    if (!stored) return std::nullopt;
    if (auto* b = std::get_if<bool>(&*stored)) return *b;
    if (auto* i = std::get_if<int64_t>(&*stored)) return *i != 0;
    if (auto* d = std::get_if<double>(&*stored)) return *d != 0;
    const std::string text = lowered(std::get<std::string>(*stored));
    if (text == "true" || text == "yes" || text == "1") return true;
    if (text == "false" || text == "no" || text == "0") return false;
    return std::nullopt;
}

std::optional<std::string> UserDefaults::stringValue(const std::string& key) const {
    auto stored = value(key);
    if (!stored) return std::nullopt;
    if (auto* s = std::get_if<std::string>(&*stored)) return *s;
    return std::nullopt;
}

std::shared_ptr<UserDefaults> UserDefaults::standard() { return standardStore(); }
void UserDefaults::setStandard(std::shared_ptr<UserDefaults> defaults) { standardStore() = std::move(defaults); }

std::optional<UserDefaults::Value> MemoryUserDefaults::value(const std::string& key) const {
    auto it = values_.find(key);
    if (it == values_.end()) return std::nullopt;
    return it->second;
}

void MemoryUserDefaults::setValue(const std::string& key, Value value) {
    values_[key] = std::move(value);
    ++writes_[key];
}

void MemoryUserDefaults::removeValue(const std::string& key) { values_.erase(key); }

std::size_t MemoryUserDefaults::writeCount(const std::string& key) const {
    auto it = writes_.find(key);
    return it == writes_.end() ? 0 : it->second;
}

} // namespace klavora::editor
