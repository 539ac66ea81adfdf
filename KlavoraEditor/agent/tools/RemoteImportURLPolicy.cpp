#include "KlavoraEditor/agent/tools/RemoteImportURLPolicy.h"

#include <curl/curl.h>

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <memory>
#include <regex>

namespace klavora::editor {
namespace RemoteImportURLPolicy {
namespace {

std::string lower(std::string text) {
    for (auto& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::optional<std::string> part(CURLU* handle, CURLUPart which, unsigned flags = 0) {
    char* value = nullptr;
    if (curl_url_get(handle, which, &value, flags) != CURLUE_OK || !value) return std::nullopt;
    std::string out(value);
    curl_free(value);
    return out;
}

// Control characters (C0, DEL, C1) and the Unicode format characters an address could hide.
bool holdsControlCharacters(const std::string& text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c == 0x7f) return true;
        if (c == 0xc2 && i + 1 < text.size()) {
            const auto next = static_cast<unsigned char>(text[i + 1]);
            if (next >= 0x80 && next <= 0x9f) return true;
            if (next == 0xad) return true;  // soft hyphen
        }
        if (c == 0xe2 && i + 2 < text.size()) {
            const auto b1 = static_cast<unsigned char>(text[i + 1]);
            const auto b2 = static_cast<unsigned char>(text[i + 2]);
            if (b1 == 0x80 && (b2 >= 0x8b && b2 <= 0x8f)) return true;  // zero-width and direction marks
            if (b1 == 0x80 && (b2 >= 0xaa && b2 <= 0xae)) return true;
            if (b1 == 0x81 && (b2 >= 0xa0 && b2 <= 0xaf)) return true;
        }
        if (c == 0xef && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0xbb &&
            static_cast<unsigned char>(text[i + 2]) == 0xbf)
            return true;
    }
    return false;
}

bool publicV4(const std::array<unsigned, 4>& b) {
    if (b[0] == 0 || b[0] == 10 || b[0] == 127 || b[0] >= 224) return false;
    if (b[0] == 100 && b[1] >= 64 && b[1] <= 127) return false;
    if (b[0] == 169 && b[1] == 254) return false;
    if (b[0] == 172 && b[1] >= 16 && b[1] <= 31) return false;
    if (b[0] == 192 && b[1] == 0 && (b[2] == 0 || b[2] == 2)) return false;
    if (b[0] == 192 && b[1] == 88 && b[2] == 99) return false;
    if (b[0] == 192 && b[1] == 168) return false;
    if (b[0] == 198 && (b[1] == 18 || b[1] == 19)) return false;
    if (b[0] == 198 && b[1] == 51 && b[2] == 100) return false;
    if (b[0] == 203 && b[1] == 0 && b[2] == 113) return false;
    return true;
}

}  // namespace

std::optional<URLParts> parse(const std::string& url) {
    std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> handle(curl_url(), curl_url_cleanup);
    if (!handle) return std::nullopt;
    if (curl_url_set(handle.get(), CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) return std::nullopt;
    URLParts parts;
    parts.scheme = lower(part(handle.get(), CURLUPART_SCHEME).value_or(""));
    parts.user = part(handle.get(), CURLUPART_USER, CURLU_URLDECODE);
    parts.password = part(handle.get(), CURLUPART_PASSWORD, CURLU_URLDECODE);
    parts.host = part(handle.get(), CURLUPART_HOST, CURLU_URLDECODE).value_or("");
    if (auto port = part(handle.get(), CURLUPART_PORT)) {
        try {
            parts.port = std::stol(*port);
        } catch (...) {
            parts.port = -1;
        }
    }
    parts.path = part(handle.get(), CURLUPART_PATH, CURLU_URLDECODE).value_or("");
    return parts;
}

bool isPublicAddress(const std::string& numeric) {
    std::string text = numeric.substr(0, numeric.find('%'));
    while (!text.empty() && (text.front() == '[')) text.erase(text.begin());
    while (!text.empty() && (text.back() == ']')) text.pop_back();
    in_addr v4{};
    if (inet_pton(AF_INET, text.c_str(), &v4) == 1) {
        const auto* b = reinterpret_cast<const unsigned char*>(&v4.s_addr);
        return publicV4({b[0], b[1], b[2], b[3]});
    }
    in6_addr v6{};
    if (inet_pton(AF_INET6, text.c_str(), &v6) != 1) return false;
    const unsigned char* b = v6.s6_addr;
    const bool allZero = std::all_of(b, b + 16, [](unsigned char c) { return c == 0; });
    const bool loopback = std::all_of(b, b + 15, [](unsigned char c) { return c == 0; }) && b[15] == 1;
    if (allZero || loopback) return false;
    if (b[0] == 0) {
        const bool mapped = std::all_of(b + 1, b + 10, [](unsigned char c) { return c == 0; }) && b[10] == 0xff && b[11] == 0xff;
        return mapped && publicV4({b[12], b[13], b[14], b[15]});
    }
    if (b[0] < 0x20 || b[0] > 0x3f) return false;
    if (b[0] == 0x20 && b[1] == 0x02) return false;
    if (b[0] == 0x20 && b[1] == 0x01 && (b[2] == 0x00 || b[2] == 0x01)) return false;
    if (b[0] == 0x20 && b[1] == 0x01 && b[2] == 0x0d && b[3] == 0xb8) return false;
    return true;
}

std::vector<std::string> systemResolve(const std::string& host, int port) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    addrinfo* found = nullptr;
    if (getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0 || !found)
        throw PolicyError("the host name did not resolve");
    std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> list(found, freeaddrinfo);
    std::vector<std::string> out;
    for (auto* entry = found; entry; entry = entry->ai_next) {
        if ((entry->ai_family != AF_INET && entry->ai_family != AF_INET6) || !entry->ai_addr) continue;
        char text[1025];
        if (getnameinfo(entry->ai_addr, entry->ai_addrlen, text, sizeof text, nullptr, 0, NI_NUMERICHOST) != 0) continue;
        out.emplace_back(text);
    }
    return out;
}

RemoteImportResolvedEndpoint resolve(const std::string& url, const Resolver& resolver,
                                     const std::function<bool(const std::string&)>& admits) {
    auto parts = parse(url);
    if (!parts || parts->scheme != "https") throw PolicyError("only https URLs are allowed");
    if (holdsControlCharacters(url)) throw PolicyError("the URL contains control characters");
    if (parts->user || parts->password) throw PolicyError("the URL carries a username or password");
    if (parts->host.empty()) throw PolicyError("the URL has no host");
    if (parts->host.back() == '.') throw PolicyError("the host name ends in a dot");
    std::string host = parts->host;
    while (!host.empty() && host.front() == '[') host.erase(host.begin());
    while (!host.empty() && host.back() == ']') host.pop_back();
    host = lower(host);
    auto endsWith = [&](const std::string& tail) {
        return host.size() >= tail.size() && host.compare(host.size() - tail.size(), tail.size(), tail) == 0;
    };
    if (host == "localhost" || endsWith(".localhost") || endsWith(".local")) throw PolicyError("the host is on the local network");
    if (host.find('%') != std::string::npos) throw PolicyError("the host is a scoped network address");
    const long port = parts->port.value_or(443);
    if (port < 1 || port > 65535) throw PolicyError("the URL's port is invalid");
    std::vector<std::string> answers;
    try {
        answers = resolver(host, static_cast<int>(port));
    } catch (const PolicyError&) {
        throw;
    } catch (...) {
        throw PolicyError("the host name did not resolve");
    }
    if (answers.empty()) throw PolicyError("the host name did not resolve");
    RemoteImportResolvedEndpoint endpoint{url, host, static_cast<int>(port), {}, false};
    for (const auto& address : answers) {
        if (!admits(address)) throw PolicyError("the host resolves to a private, loopback, link-local or reserved address");
        if (std::find(endpoint.addresses.begin(), endpoint.addresses.end(), address) == endpoint.addresses.end())
            endpoint.addresses.push_back(address);
    }
    if (endpoint.addresses.empty()) throw PolicyError("the host resolved to no usable address");
    in_addr v4{};
    in6_addr v6{};
    endpoint.hostIsAddressLiteral = inet_pton(AF_INET, host.c_str(), &v4) == 1 || inet_pton(AF_INET6, host.c_str(), &v6) == 1;
    return endpoint;
}

std::string origin(const std::string& url) {
    static const std::string kPlaceholder = "https://invalid.invalid";
    std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> handle(curl_url(), curl_url_cleanup);
    if (!handle || curl_url_set(handle.get(), CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) return kPlaceholder;
    auto scheme = part(handle.get(), CURLUPART_SCHEME);
    auto host = part(handle.get(), CURLUPART_HOST);
    if (!scheme || !host || host->empty()) return kPlaceholder;
    std::string out = lower(*scheme) + "://" + *host;
    if (auto port = part(handle.get(), CURLUPART_PORT)) out += ":" + *port;
    return out;
}

std::string withOriginsOnly(const std::string& text) {
    static const std::regex address(R"(https://[^\s"'<>]+)", std::regex::icase);
    std::string out;
    auto begin = std::sregex_iterator(text.begin(), text.end(), address);
    std::size_t last = 0;
    for (auto it = begin; it != std::sregex_iterator(); ++it) {
        out += text.substr(last, static_cast<std::size_t>(it->position()) - last);
        out += origin(it->str());
        last = static_cast<std::size_t>(it->position() + it->length());
    }
    return out + text.substr(last);
}

}  // namespace RemoteImportURLPolicy

std::optional<std::string> RemoteImportResolvedEndpoint::curlResolveEntry() const {
    if (hostIsAddressLiteral) return std::nullopt;
    std::string entry = host + ":" + std::to_string(port) + ":";
    for (std::size_t i = 0; i < addresses.size(); ++i) {
        if (i) entry += ",";
        entry += addresses[i].find(':') != std::string::npos ? "[" + addresses[i] + "]" : addresses[i];
    }
    return entry;
}

}  // namespace klavora::editor
