#include "platform/pasteboard/memory/memory_pasteboard.h"

namespace platform::pasteboard {

void MemoryPasteboard::clear_contents() {
    contents_.clear();
    ++change_count;
}

bool MemoryPasteboard::set_string(const std::string& value, const std::string& type) { return set_data(value, type); }

bool MemoryPasteboard::set_data(const std::string& bytes, const std::string& type) {
    if (refuses_writes) return false;
    contents_[type] = bytes;
    return true;
}

bool MemoryPasteboard::write_file_urls(const std::vector<std::filesystem::path>& files) {
    if (refuses_writes || files.empty()) return false;
    contents_[kFileURLType] += encode_file_urls(files);
    return true;
}

std::optional<std::string> MemoryPasteboard::string(const std::string& type) const { return data(type); }

std::optional<std::string> MemoryPasteboard::data(const std::string& type) const {
    auto it = contents_.find(type);
    if (it == contents_.end()) return std::nullopt;
    return it->second;
}

std::vector<std::filesystem::path> MemoryPasteboard::file_urls() const {
    auto it = contents_.find(kFileURLType);
    return it == contents_.end() ? std::vector<std::filesystem::path>{} : decode_file_urls(it->second);
}

std::vector<std::string> MemoryPasteboard::types() const {
    std::vector<std::string> out;
    for (const auto& [type, value] : contents_) out.push_back(type);
    return out;
}

}  // namespace platform::pasteboard
