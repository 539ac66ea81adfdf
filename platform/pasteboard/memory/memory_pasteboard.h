#pragma once
// A pasteboard in memory for tests; another program's copy is a `clearContents` plus its writes.
// `refusesWrites` makes every write answer false.

#include "platform/pasteboard/pasteboard.h"

#include <map>

namespace platform::pasteboard {

class MemoryPasteboard : public Pasteboard {
public:
    void clearContents() override;
    bool setString(const std::string& value, const std::string& type) override;
    bool setData(const std::string& bytes, const std::string& type) override;
    bool writeFileURLs(const std::vector<std::filesystem::path>& files) override;
    std::optional<std::string> string(const std::string& type) const override;
    std::optional<std::string> data(const std::string& type) const override;
    std::vector<std::filesystem::path> fileURLs() const override;
    std::vector<std::string> types() const override;

    bool refusesWrites = false;
    int changeCount = 0;

private:
    std::map<std::string, std::string> contents_;
};

}  // namespace platform::pasteboard
