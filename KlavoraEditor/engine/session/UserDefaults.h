#pragma once
// The standard user defaults: one value per key for settings that outlive a project. The process
// holds one store; tests install their own.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>

namespace klavora::editor {

class UserDefaults {
public:
    using Value = std::variant<bool, int64_t, double, std::string>;

    virtual ~UserDefaults() = default;
    virtual std::optional<Value> value(const std::string& key) const = 0;
    virtual void setValue(const std::string& key, Value value) = 0;
    virtual void removeValue(const std::string& key) = 0;

    // The stored value when it converts to a Boolean (Booleans, numbers, "true"/"false",
    // "yes"/"no", "1"/"0" in any case), else none.
    std::optional<bool> boolValue(const std::string& key) const;
    std::optional<std::string> stringValue(const std::string& key) const;

    static std::shared_ptr<UserDefaults> standard();
    static void setStandard(std::shared_ptr<UserDefaults> defaults);
};

class MemoryUserDefaults : public UserDefaults {
public:
    std::optional<Value> value(const std::string& key) const override;
    void setValue(const std::string& key, Value value) override;
    void removeValue(const std::string& key) override;
    std::size_t writeCount(const std::string& key) const;

private:
    std::map<std::string, Value> values_;
    std::map<std::string, std::size_t> writes_;
};

} // namespace klavora::editor
