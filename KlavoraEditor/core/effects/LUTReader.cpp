#include "KlavoraEditor/core/effects/LUTReader.h"

#include "KlavoraEditor/core/foundation/EditorLog.h"
#include "KlavoraEditor/core/foundation/Sha256.h"
#include "KlavoraEditor/core/foundation/Utf8.h"
#include "platform/folders/folders.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>

namespace klavora::editor {

LUTReadError LUTReadError::noFile(const std::string& path) {
    return LUTReadError(Kind::noFile, "There is no file at path: " + path);
}

LUTReadError LUTReadError::invalid(const std::string& fileName) {
    return LUTReadError(Kind::invalid, fileName + " is not a valid .cube 3D LUT");
}

namespace LUTReader {

namespace {

// Lines split at every line break (LF, CR, CR LF, VT, FF, NEL, LS, PS); empty lines dropped.
std::vector<std::string_view> lines(std::string_view text) {
    std::vector<std::string_view> out;
    std::size_t start = 0, i = 0;
    auto cut = [&](std::size_t end, std::size_t next) {
        if (end > start) out.push_back(text.substr(start, end - start));
        start = i = next;
    };
    while (i < text.size()) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '\n' || c == '\v' || c == '\f') {
            cut(i, i + 1);
        } else if (c == '\r') {
            cut(i, i + 1 < text.size() && text[i + 1] == '\n' ? i + 2 : i + 1);
        } else if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x85) {
            cut(i, i + 2);
        } else if (c == 0xE2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80 &&
                   (static_cast<unsigned char>(text[i + 2]) == 0xA8 || static_cast<unsigned char>(text[i + 2]) == 0xA9)) {
            cut(i, i + 3);
        } else {
            ++i;
        }
    }
    if (text.size() > start) out.push_back(text.substr(start));
    return out;
}

// Spaces, tabs and the other space separators (U+00A0, U+1680, U+2000...U+200A, U+202F, U+205F, U+3000).
std::size_t spaceLength(std::string_view s, std::size_t at, bool fromEnd) {
    auto matches = [&](std::string_view seq) {
        return fromEnd ? (at >= seq.size() && s.substr(at - seq.size(), seq.size()) == seq)
                       : s.substr(at, seq.size()) == seq;
    };
    if (matches(" ") || matches("\t")) return 1;
    static const std::array<std::string_view, 16> wide{"\u00a0", "\u1680", "\u2000", "\u2001", "\u2002", "\u2003",
                                                       "\u2004", "\u2005", "\u2006", "\u2007", "\u2008", "\u2009",
                                                       "\u200a", "\u202f", "\u205f", "\u3000"};
    for (std::string_view seq : wide)
        if (matches(seq)) return seq.size();
    return 0;
}

std::string_view trimmed(std::string_view s) {
    std::size_t n = 0;
    while (!s.empty() && (n = spaceLength(s, 0, false)) > 0) s.remove_prefix(n);
    while (!s.empty() && (n = spaceLength(s, s.size(), true)) > 0) s.remove_suffix(n);
    return s;
}

std::vector<std::string_view> tokens(std::string_view line) {
    std::vector<std::string_view> out;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && line[i] == ' ') ++i;
        const std::size_t start = i;
        while (i < line.size() && line[i] != ' ') ++i;
        if (i > start) out.push_back(line.substr(start, i - start));
    }
    return out;
}

std::optional<float> readFloat(std::string_view token) {
    const std::string text(token);
    char* end = nullptr;
    errno = 0;
    const float v = std::strtof(text.c_str(), &end);
    if (end == text.c_str() || *end != '\0' || std::isspace(static_cast<unsigned char>(text.front()))) return std::nullopt;
    return v;
}

std::optional<long> readInteger(std::string_view token) {
    std::size_t i = token.empty() || (token[0] != '+' && token[0] != '-') ? 0 : 1;
    if (i >= token.size()) return std::nullopt;
    for (std::size_t j = i; j < token.size(); ++j)
        if (token[j] < '0' || token[j] > '9') return std::nullopt;
    const std::string text(token);
    errno = 0;
    const long v = std::strtol(text.c_str(), nullptr, 10);
    if (errno == ERANGE) return std::nullopt;
    return v;
}

std::string upper(std::string_view s) {
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::toupper(c); });
    return out;
}

struct CacheEntry {
    timespec modified;
    std::shared_ptr<const CubeTable> table;
};

std::mutex& cacheLock() {
    static std::mutex lock;
    return lock;
}
std::map<std::string, CacheEntry>& cache() {
    static std::map<std::string, CacheEntry> entries;
    return entries;
}

bool sameTime(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

std::string scopeName(const std::optional<std::string>& projectId) {
    if (!projectId) return "default";
    // A project id names one folder inside the library; anything that could leave it is refused.
    if (projectId->empty() || projectId->find('/') != std::string::npos || projectId->front() == '.' ||
        projectId->find('\0') != std::string::npos)
        throw std::invalid_argument("The project id cannot name a LUT library folder.");
    return *projectId;
}

} // namespace

std::optional<CubeTable> parseCube(std::string_view text) {
    long size = 0;
    std::vector<float> minimum{0, 0, 0}, maximum{1, 1, 1}, samples;
    for (std::string_view raw : lines(text)) {
        const std::string_view line = trimmed(raw);
        if (line.empty() || line.front() == '#') continue;
        const auto parts = tokens(line);
        if (parts.empty()) continue;
        const std::string keyword = upper(parts.front());
        if (keyword == "TITLE") continue;
        if (keyword == "LUT_1D_SIZE") return std::nullopt;
        if (keyword == "LUT_3D_SIZE") {
            size = readInteger(parts.back()).value_or(0);
            continue;
        }
        if (keyword == "DOMAIN_MIN" || keyword == "DOMAIN_MAX") {
            std::vector<float> values;
            for (std::size_t i = 1; i < parts.size(); ++i)
                if (auto v = readFloat(parts[i])) values.push_back(*v);
            (keyword == "DOMAIN_MIN" ? minimum : maximum) = std::move(values);
            continue;
        }
        if (parts.size() < 3) continue;
        std::vector<float> values;
        for (std::size_t i = 0; i < 3; ++i)
            if (auto v = readFloat(parts[i])) values.push_back(*v);
        if (values.size() != 3) return std::nullopt;
        samples.insert(samples.end(), values.begin(), values.end());
    }
    if (size < 2 || size > 128 || minimum.size() != 3 || maximum.size() != 3) return std::nullopt;
    const auto n = static_cast<std::size_t>(size);
    if (samples.size() != n * n * n * 3) return std::nullopt;
    CubeTable table;
    table.dimension = static_cast<int>(size);
    table.data.reserve(n * n * n * 4);
    for (std::size_t i = 0; i < samples.size(); i += 3) {
        for (std::size_t c = 0; c < 3; ++c) {
            float v = (samples[i + c] - minimum[c]) / std::max(maximum[c] - minimum[c], 0.0001F);
            if (!(v >= 0)) v = 0;
            table.data.push_back(std::min(v, 1.0F));
        }
        table.data.push_back(1);
    }
    return table;
}

std::shared_ptr<const CubeTable> read(const std::string& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) == 0 && static_cast<std::uint64_t>(status.st_size) > kMaximumFileBytes) {
        EditorLog::write(EditorLog::Level::error, "session",
                         "LUT rejected: " + std::to_string(status.st_size) + " bytes is over the " +
                             std::to_string(kMaximumFileBytes) + "-byte limit");
        return nullptr;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) return nullptr;
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad() || !Utf8::isValid(text)) return nullptr;
    auto parsed = parseCube(text);
    if (!parsed) return nullptr;
    return std::make_shared<const CubeTable>(std::move(*parsed));
}

std::shared_ptr<const CubeTable> table(const std::string& path) {
    struct stat status {};
    const bool known = ::stat(path.c_str(), &status) == 0;
    const timespec modified = known ? status.st_mtim : timespec{0, 0};
    {
        std::lock_guard guard(cacheLock());
        if (auto it = cache().find(path); it != cache().end() && sameTime(it->second.modified, modified))
            return it->second.table;
    }
    auto shared = read(path);
    if (!shared) return nullptr;
    std::lock_guard guard(cacheLock());
    cache()[path] = {modified, shared};
    return shared;
}

std::filesystem::path libraryFolder(const std::filesystem::path& applicationSupport,
                                    const std::optional<std::string>& projectId) {
    return applicationSupport / "KlavoraEditor" / "luts" / scopeName(projectId);
}

std::filesystem::path importToLibrary(const std::string& path, const std::optional<std::string>& projectId,
                                      const std::filesystem::path& libraryRoot) {
    std::string expanded = path;
    if (!expanded.empty() && expanded.front() == '~' && (expanded.size() == 1 || expanded[1] == '/'))
        if (auto home = platform::folders::home()) expanded = *home + expanded.substr(1);
    const std::filesystem::path source(expanded);
    std::error_code ec;
    if (!std::filesystem::exists(source, ec)) throw LUTReadError::noFile(source.string());
    if (!table(source.string())) throw LUTReadError::invalid(source.filename().string());
    const std::filesystem::path folder = libraryFolder(libraryRoot, projectId);
    std::filesystem::create_directories(folder);
    std::ifstream in(source, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::filesystem::path target = folder / (Sha256::hex(bytes) + ".cube");
    const bool same = std::filesystem::weakly_canonical(source, ec) == std::filesystem::weakly_canonical(target, ec);
    if (!same && !std::filesystem::exists(target, ec)) std::filesystem::copy_file(source, target);
    return target;
}

} // namespace LUTReader
} // namespace klavora::editor
