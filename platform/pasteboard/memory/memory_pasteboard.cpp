#include "platform/pasteboard/memory/memory_pasteboard.h"

namespace platform::pasteboard {

void MemoryPasteboard::clearContents() {
    contents_.clear();
    ++changeCount;
}

bool MemoryPasteboard::setString(const std::string& value, const std::string& type) { return setData(value, type); }

bool MemoryPasteboard::setData(const std::string& bytes, const std::string& type) {
    if (refusesWrites) return false;
    contents_[type] = bytes;
    return true;
}

bool MemoryPasteboard::writeFileURLs(const std::vector<std::filesystem::path>& files) {
    if (refusesWrites || files.empty()) return false;
    contents_[kFileURLType] += encodeFileURLs(files);
    return true;
}

std::optional<std::string> MemoryPasteboard::string(const std::string& type) const { return data(type); }

std::optional<std::string> MemoryPasteboard::data(const std::string& type) const {
    auto it = contents_.find(type);
    if (it == contents_.end()) return std::nullopt;
    return it->second;
}

std::vector<std::filesystem::path> MemoryPasteboard::fileURLs() const {
    auto it = contents_.find(kFileURLType);
    return it == contents_.end() ? std::vector<std::filesystem::path>{} : decodeFileURLs(it->second);
}

std::vector<std::string> MemoryPasteboard::types() const {
    std::vector<std::string> out;
    for (const auto& [type, value] : contents_) out.push_back(type);
    return out;
}

}  // namespace platform::pasteboard
