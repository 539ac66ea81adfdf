#include "platform/media/media_location.h"

#include "platform/media/media_error.h"

#include <cctype>

namespace platform::media {

namespace {

[[noreturn]] void refuse(const std::string& location, const std::string& why) {
    throw MediaError(MediaError::Code::not_local, "The media location \"" + location + "\" " + why);
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Length of a leading "scheme:" (RFC 3986 letters, digits, + - .), 0 when there is none.
std::size_t scheme_length(const std::string& s) {
    if (s.empty() || !std::isalpha(static_cast<unsigned char>(s[0]))) return 0;
    for (std::size_t i = 1; i < s.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        if (c == ':') return i;
        if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return 0;
    }
    return 0;
}

std::string lowercase(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

}  // namespace

std::filesystem::path local_media_path(const std::string& location) {
    if (location.empty()) refuse(location, "is empty.");
    if (location.find('\0') != std::string::npos) refuse(location, "contains a NUL byte.");
    std::string path = location;
    if (const std::size_t n = scheme_length(location); n > 0) {
        if (lowercase(location.substr(0, n)) != "file")
            refuse(location, "is not a local file; only files on this computer can be opened as media.");
        std::string rest = location.substr(n + 1);
        if (rest.rfind("//", 0) == 0) {
            const std::size_t slash = rest.find('/', 2);
            const std::string host = rest.substr(2, slash == std::string::npos ? std::string::npos : slash - 2);
            if (!host.empty() && lowercase(host) != "localhost")
                refuse(location, "names another computer; only files on this computer can be opened as media.");
            rest = slash == std::string::npos ? std::string() : rest.substr(slash);
        }
        if (const std::size_t q = rest.find_first_of("?#"); q != std::string::npos) rest.resize(q);
        std::string decoded;
        for (std::size_t i = 0; i < rest.size(); ++i) {
            if (rest[i] != '%') {
                decoded += rest[i];
                continue;
            }
            const int hi = i + 2 < rest.size() ? hex_digit(rest[i + 1]) : -1;
            const int lo = i + 2 < rest.size() ? hex_digit(rest[i + 2]) : -1;
            if (hi < 0 || lo < 0) refuse(location, "has a malformed %-escape.");
            decoded += static_cast<char>(hi * 16 + lo);
            i += 2;
        }
        if (decoded.find('\0') != std::string::npos) refuse(location, "contains a NUL byte.");
        if (decoded.empty() || decoded[0] != '/') refuse(location, "is not an absolute file URL.");
        path = decoded;
    }
    std::filesystem::path result(path);
    if (result.is_relative()) result = std::filesystem::current_path() / result;
    return result.lexically_normal();
}

}  // namespace platform::media
