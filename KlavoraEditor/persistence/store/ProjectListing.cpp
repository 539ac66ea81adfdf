#include "KlavoraEditor/persistence/store/ProjectListing.h"

#include <nlohmann/json.hpp>

#include <cctype>
#include <chrono>

namespace klavora::editor {

namespace {

constexpr double kReferenceDateOffset = 978'307'200.0;  // 2001-01-01 in Unix seconds

bool isUnreserved(unsigned char c) {
    return std::isalnum(c) != 0 || c == '-' || c == '.' || c == '_' || c == '~' || c == '/';
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

const nlohmann::json* member(const nlohmann::json& object, const char* key) {
    auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

}  // namespace

nlohmann::json ProjectListing::toJson() const {
    return nlohmann::json{{"createdDate", createdDate},
                          {"id", id},
                          {"lastOpenedDate", lastOpenedDate},
                          {"url", fileURLString(url).value_or(url.string())}};
}

std::optional<ProjectListing> ProjectListing::fromJson(const nlohmann::json& value) {
    if (!value.is_object()) return std::nullopt;
    const auto* id = member(value, "id");
    const auto* url = member(value, "url");
    const auto* created = member(value, "createdDate");
    const auto* opened = member(value, "lastOpenedDate");
    if (!id || !url || !created || !opened) return std::nullopt;
    if (!id->is_string() || !url->is_string() || !created->is_number() || !opened->is_number()) return std::nullopt;
    auto uuid = canonicalUuid(id->get<std::string>());
    auto path = pathFromFileURL(url->get<std::string>());
    if (!uuid || !path) return std::nullopt;
    ProjectListing listing;
    listing.id = *uuid;
    listing.url = *path;
    listing.createdDate = created->get<double>();
    listing.lastOpenedDate = opened->get<double>();
    return listing;
}

std::optional<std::string> ProjectListing::fileURLString(const std::filesystem::path& path) {
    const std::string text = path.string();
    if (text.empty() || text.front() != '/') return std::nullopt;
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out = "file://";
    for (unsigned char c : text) {
        if (isUnreserved(c)) {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 0xF]);
        }
    }
    return out;
}

std::optional<std::filesystem::path> ProjectListing::pathFromFileURL(const std::string& text) {
    static constexpr std::string_view kScheme = "file://";
    if (text.size() <= kScheme.size() || text.compare(0, kScheme.size(), kScheme) != 0) return std::nullopt;
    std::string_view rest(text);
    rest.remove_prefix(kScheme.size());
    // An authority other than empty or localhost names another machine.
    if (rest.rfind("localhost/", 0) == 0) rest.remove_prefix(std::string_view("localhost").size());
    if (rest.empty() || rest.front() != '/') return std::nullopt;
    std::string decoded;
    for (std::size_t i = 0; i < rest.size(); ++i) {
        char c = rest[i];
        if (c == '%') {
            if (i + 2 >= rest.size()) return std::nullopt;
            int high = hexValue(rest[i + 1]);
            int low = hexValue(rest[i + 2]);
            if (high < 0 || low < 0) return std::nullopt;
            char byte = static_cast<char>(high * 16 + low);
            if (byte == '\0') return std::nullopt;
            decoded.push_back(byte);
            i += 2;
        } else if (c == '?' || c == '#' || static_cast<unsigned char>(c) < 0x20) {
            return std::nullopt;
        } else {
            decoded.push_back(c);
        }
    }
    return std::filesystem::path(decoded);
}

std::optional<std::string> ProjectListing::canonicalUuid(const std::string& text) {
    if (text.size() != 36) return std::nullopt;
    std::string out = text;
    for (std::size_t i = 0; i < out.size(); ++i) {
        bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash) {
            if (out[i] != '-') return std::nullopt;
        } else {
            if (hexValue(out[i]) < 0) return std::nullopt;
            out[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(out[i])));
        }
    }
    return out;
}

double ProjectListing::now() {
    auto since = std::chrono::system_clock::now().time_since_epoch();
    return std::chrono::duration<double>(since).count() - kReferenceDateOffset;
}

}  // namespace klavora::editor
