#include "GlimmetAutomationKit/clipboard/ClipboardPayloads.h"

#include "GlimmetAutomationKit/files/FileDescriptor.h"

#include <nlohmann/json.hpp>

#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

namespace glimmet {
namespace {

constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::size_t kChunk = 65536;

bool validUtf8(const std::string& text) {
    std::size_t i = 0;
    while (i < text.size()) {
        auto c = static_cast<unsigned char>(text[i]);
        std::size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
        if (n == 0 || i + n > text.size()) return false;
        for (std::size_t k = 1; k < n; ++k)
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
        i += n;
    }
    return true;
}

std::int64_t saturatingAdd(std::int64_t a, std::int64_t b) { return a > kMax - b ? kMax : a + b; }

}  // namespace

std::vector<ClipboardRepresentation> ClipboardWriteRequest::textRepresentations(const std::string& bytes) {
    return {{"public.plain-text", bytes}, {"public.utf8-plain-text", bytes}};
}

ClipboardServiceError ClipboardServiceError::sizeExceeded(std::int64_t current, std::int64_t limit) {
    ClipboardServiceError e(Kind::SizeExceeded, "Clipboard write blocked: size " + std::to_string(current) + " bytes exceeds " +
                                                    std::to_string(limit) + " bytes. Use allowLarge to override.");
    e.current = current;
    e.limit = limit;
    return e;
}
ClipboardServiceError ClipboardServiceError::slotNotFound(const std::string& name) {
    return {Kind::SlotNotFound, "Clipboard slot '" + name + "' not found."};
}
ClipboardServiceError ClipboardServiceError::writeFailed(const std::string& text) {
    return {Kind::WriteFailed, "Failed to write to clipboard: " + text};
}
ClipboardServiceError ClipboardServiceError::empty() { return {Kind::Empty, "Clipboard is empty."}; }

namespace {
using Policy = ClipboardReadAccessStatus::Policy;
constexpr std::array<std::pair<Policy, const char*>, 7> kPolicies = {{
    {Policy::SystemDefault, "default"}, {Policy::Ask, "ask"}, {Policy::AlwaysAllow, "always_allow"},
    {Policy::AlwaysDeny, "always_deny"}, {Policy::NotRequired, "not_required"},
    {Policy::UnavailableOnOS, "unavailable_on_this_os"}, {Policy::Unknown, "unknown"},
}};
}  // namespace

std::string ClipboardReadAccessStatus::rawValue(Policy policy) {
    for (auto [p, raw] : kPolicies)
        if (p == policy) return raw;
    return "unknown";
}

std::optional<ClipboardReadAccessStatus::Policy> ClipboardReadAccessStatus::policyFrom(const std::string& raw) {
    for (auto [p, text] : kPolicies)
        if (raw == text) return p;
    return std::nullopt;
}

void to_json(nlohmann::ordered_json& j, const ClipboardReadAccessStatus& status) {
    j = nlohmann::ordered_json::object();
    j["policy"] = ClipboardReadAccessStatus::rawValue(status.policy);
    j["policy_available"] = status.policyAvailable();
    j["read_admitted"] = status.readAdmitted();
    j["reader_context"] = "caller_local";
    j["contents_read"] = false;
}

namespace ClipboardPayloadBuilder {

ClipboardWriteRequest textRequest(const std::string& text, std::optional<std::string> alsoText, bool allowLarge) {
    if (!validUtf8(text)) throw ClipboardServiceError::writeFailed("Unable to encode text as UTF-8.");
    return {ClipboardWriteRequest::textRepresentations(text), std::move(alsoText), allowLarge};
}

ClipboardWriteRequest dataRequest(std::string data, const std::string& utiIdentifier, std::optional<std::string> alsoText,
                                  bool allowLarge) {
    return {{{utiIdentifier, std::move(data)}}, std::move(alsoText), allowLarge};
}

ClipboardWriteRequest base64Request(const std::string& base64, const std::string& utiIdentifier, std::optional<std::string> alsoText,
                                    bool allowLarge) {
    const bool alphabet = std::all_of(base64.begin(), base64.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '/' || c == '=';
    });
    const auto padding = base64.find('=');
    const bool padded = padding == std::string::npos || base64.find_first_not_of('=', padding) == std::string::npos;
    if (!alphabet || !padded || base64.size() % 4 != 0 || base64.size() - std::min(padding, base64.size()) > 2)
        throw ClipboardServiceError::writeFailed("Invalid base64 payload.");
    std::string out(base64.size() / 4 * 3, '\0');
    int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()), reinterpret_cast<const unsigned char*>(base64.data()),
                            static_cast<int>(base64.size()));
    if (n < 0) throw ClipboardServiceError::writeFailed("Invalid base64 payload.");
    out.resize(static_cast<std::size_t>(n) - (padding == std::string::npos ? 0 : base64.size() - padding));
    return dataRequest(std::move(out), utiIdentifier, std::move(alsoText), allowLarge);
}

std::string readFile(const std::filesystem::path& file, std::optional<std::int64_t> maximumBytes, const ClipboardFileReadHooks& hooks) {
    auto fail = [](const std::string& text) { return ClipboardServiceError::writeFailed(text); };
    int raw = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (raw < 0) throw fail(std::string("Unable to open file: ") + std::strerror(errno) + ".");
    FileDescriptor fd(raw);
    hooks.afterOpen();
    struct stat before {};
    if (::fstat(fd.get(), &before) != 0) throw fail(std::string("Unable to inspect opened file: ") + std::strerror(errno) + ".");
    if (!S_ISREG(before.st_mode)) throw fail("Path is not a regular file.");
    if (before.st_size < 0) throw fail("Opened file has an invalid size.");
    if (maximumBytes && before.st_size > *maximumBytes) throw ClipboardServiceError::sizeExceeded(before.st_size, *maximumBytes);
    hooks.beforeRead();
    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(before.st_size));
    std::vector<char> chunk(kChunk);
    for (;;) {
        if (maximumBytes && static_cast<std::int64_t>(bytes.size()) > *maximumBytes) break;
        std::size_t wanted = kChunk;
        if (maximumBytes) wanted = std::min<std::size_t>(wanted, static_cast<std::size_t>(*maximumBytes) - bytes.size() + 1);
        ssize_t n = ::read(fd.get(), chunk.data(), wanted);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw fail(std::string("Unable to read opened file: ") + std::strerror(errno) + ".");
        if (n == 0) break;
        bytes.append(chunk.data(), static_cast<std::size_t>(n));
    }
    struct stat after {};
    if (::fstat(fd.get(), &after) != 0)
        throw fail(std::string("Unable to inspect opened file after reading: ") + std::strerror(errno) + ".");
    if (!S_ISREG(after.st_mode) || after.st_dev != before.st_dev || after.st_ino != before.st_ino || after.st_size < 0)
        throw fail("Opened file changed identity while being read.");
    if (maximumBytes && (static_cast<std::int64_t>(bytes.size()) > *maximumBytes || after.st_size > *maximumBytes)) {
        std::int64_t over = *maximumBytes == kMax ? kMax : *maximumBytes + 1;
        throw ClipboardServiceError::sizeExceeded(std::max<std::int64_t>(after.st_size, over), *maximumBytes);
    }
    if (static_cast<std::int64_t>(bytes.size()) != after.st_size) throw fail("Opened file changed size while being read.");
    return bytes;
}

std::string typeForFileName(const std::filesystem::path& file) {
    static const std::array<std::pair<const char*, const char*>, 14> kTypes = {{
        {".png", "public.png"}, {".jpg", "public.jpeg"}, {".jpeg", "public.jpeg"}, {".gif", "com.compuserve.gif"},
        {".tif", "public.tiff"}, {".tiff", "public.tiff"}, {".pdf", "com.adobe.pdf"}, {".txt", "public.plain-text"},
        {".html", "public.html"}, {".htm", "public.html"}, {".json", "public.json"}, {".rtf", "public.rtf"},
        {".mp4", "public.mpeg-4"}, {".mov", "com.apple.quicktime-movie"},
    }};
    std::string extension = file.extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(), [](unsigned char c) { return std::tolower(c); });
    for (auto [ext, type] : kTypes)
        if (extension == ext) return type;
    return "public.data";
}

ClipboardWriteRequest dataRequest(const std::filesystem::path& file, const std::optional<std::string>& uti,
                                  std::optional<std::string> alsoText, bool allowLarge, std::int64_t sizeLimit) {
    const auto textBytes = static_cast<std::int64_t>(alsoText ? alsoText->size() : 0);
    std::optional<std::int64_t> maximum;
    if (!allowLarge) {
        if (sizeLimit < 0 || sizeLimit < textBytes) throw ClipboardServiceError::sizeExceeded(textBytes, sizeLimit);
        maximum = sizeLimit - textBytes;
    }
    std::string bytes;
    try {
        bytes = readFile(file, maximum);
    } catch (const ClipboardServiceError& e) {
        if (e.kind != ClipboardServiceError::Kind::SizeExceeded) throw;
        throw ClipboardServiceError::sizeExceeded(saturatingAdd(textBytes, e.current), sizeLimit);
    }
    const auto size = static_cast<std::int64_t>(bytes.size());
    if (size > kMax - textBytes) throw ClipboardServiceError::sizeExceeded(kMax, sizeLimit);
    if (!allowLarge && textBytes + size > sizeLimit) throw ClipboardServiceError::sizeExceeded(textBytes + size, sizeLimit);
    return {{{uti.value_or(typeForFileName(file)), std::move(bytes)}}, std::move(alsoText), allowLarge};
}

}  // namespace ClipboardPayloadBuilder

namespace ClipboardPathResolver {
std::filesystem::path filePath(const std::string& path) {
    if (path == "~" || path.starts_with("~/")) {
        const char* home = std::getenv("HOME");
        if (home) return std::string(home) + path.substr(1);
    }
    return path;
}
}  // namespace ClipboardPathResolver

}  // namespace glimmet
