#include "platform/pasteboard/pasteboard.h"

#include <cctype>

namespace platform::pasteboard {

namespace {

bool unreserved(unsigned char c) { return std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~' || c == '/'; }

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::string encode_file_urls(const std::vector<std::filesystem::path>& files) {
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    for (const auto& file : files) {
        if (!file.is_absolute()) continue;
        out += "file://";
        for (unsigned char c : file.string()) {
            if (unreserved(c)) {
                out += static_cast<char>(c);
            } else {
                out += '%';
                out += digits[c >> 4];
                out += digits[c & 15];
            }
        }
        out += "\r\n";
    }
    return out;
}

std::vector<std::filesystem::path> decode_file_urls(const std::string& uriList) {
    std::vector<std::filesystem::path> files;
    std::size_t start = 0;
    while (start < uriList.size()) {
        std::size_t end = uriList.find('\n', start);
        if (end == std::string::npos) end = uriList.size();
        std::string line = uriList.substr(start, end - start);
        start = end + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line.front() == '#') continue;
        const std::string scheme = "file://";
        if (line.rfind(scheme, 0) != 0) continue;
        std::string rest = line.substr(scheme.size());
        if (rest.rfind("localhost/", 0) == 0) rest = rest.substr(9);
        if (rest.empty() || rest.front() != '/') continue;  // another host, or no path
        std::string path;
        bool valid = true;
        for (std::size_t i = 0; i < rest.size(); ++i) {
            if (rest[i] != '%') {
                path += rest[i];
                continue;
            }
            if (i + 2 >= rest.size() || hex_value(rest[i + 1]) < 0 || hex_value(rest[i + 2]) < 0) {
                valid = false;
                break;
            }
            path += static_cast<char>(hex_value(rest[i + 1]) * 16 + hex_value(rest[i + 2]));
            i += 2;
        }
        if (valid && path.find('\0') == std::string::npos) files.emplace_back(path);
    }
    return files;
}

}  // namespace platform::pasteboard
