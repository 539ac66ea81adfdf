#pragma once
// A pasteboard in memory for tests; another program's copy is a `clear_contents` plus its writes.
// `refuses_writes` makes every write answer false.

#include "platform/pasteboard/pasteboard.h"

#include <map>

namespace platform::pasteboard {

class MemoryPasteboard : public Pasteboard {
public:
    void clear_contents() override;
    bool set_string(const std::string& value, const std::string& type) override;
    bool set_data(const std::string& bytes, const std::string& type) override;
    bool write_file_urls(const std::vector<std::filesystem::path>& files) override;
    std::optional<std::string> string(const std::string& type) const override;
    std::optional<std::string> data(const std::string& type) const override;
    std::vector<std::filesystem::path> file_urls() const override;
    std::vector<std::string> types() const override;

    bool refuses_writes = false;
    int change_count = 0;

private:
    std::map<std::string, std::string> contents_;
};

}  // namespace platform::pasteboard
