#pragma once
// The system clipboard through Qt (the X11 clipboard selection). Types are MIME types; each write
// republishes the contents gathered since the last `clear_contents`. Without a running
// QGuiApplication every write answers false and every read finds nothing.

#include "platform/pasteboard/pasteboard.h"

#include <map>

namespace platform::pasteboard {

class QtPasteboard : public Pasteboard {
public:
    void clear_contents() override;
    bool set_string(const std::string& value, const std::string& type) override;
    bool set_data(const std::string& bytes, const std::string& type) override;
    bool write_file_urls(const std::vector<std::filesystem::path>& files) override;
    std::optional<std::string> string(const std::string& type) const override;
    std::optional<std::string> data(const std::string& type) const override;
    std::vector<std::filesystem::path> file_urls() const override;
    std::vector<std::string> types() const override;

private:
    bool publish();
    std::map<std::string, std::string> pending_;
};

}  // namespace platform::pasteboard
