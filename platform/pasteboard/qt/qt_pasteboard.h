#pragma once
// The system clipboard through Qt (the X11 clipboard selection). Types are MIME types; each write
// republishes the contents gathered since the last `clearContents`. Without a running
// QGuiApplication every write answers false and every read finds nothing.

#include "platform/pasteboard/pasteboard.h"

#include <map>

namespace platform::pasteboard {

class QtPasteboard : public Pasteboard {
public:
    void clearContents() override;
    bool setString(const std::string& value, const std::string& type) override;
    bool setData(const std::string& bytes, const std::string& type) override;
    bool writeFileURLs(const std::vector<std::filesystem::path>& files) override;
    std::optional<std::string> string(const std::string& type) const override;
    std::optional<std::string> data(const std::string& type) const override;
    std::vector<std::filesystem::path> fileURLs() const override;
    std::vector<std::string> types() const override;

private:
    bool publish();
    std::map<std::string, std::string> pending_;
};

}  // namespace platform::pasteboard
