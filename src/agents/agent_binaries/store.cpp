#include "src/agents/agent_binaries/store.h"

#include "platform/fs/fs.h"
#include "src/agents/agent_binaries/history.h"
#include "src/base/error/error.h"
#include "src/base/uuid/uuid.h"

#include "src/base/logging/logging.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <chrono>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace klavora::agent_binaries {
namespace {

using OJson = nlohmann::ordered_json;

bool iequals_ascii(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

std::string lower_ascii(std::string s) {
    for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

AppError io_error(const std::exception& e) { return AppError::io(e.what()); }

std::uint64_t size_of(const stdfs::path& path) {
    try {
        return stdfs::file_size(path);
    } catch (const std::exception& e) {
        throw io_error(e);
    }
}

template <class T>
T required(const OJson& object, const char* key, const char* record) {
    auto it = object.find(key);
    if (it == object.end()) throw AppError::json(fmt::format("missing field `{}` in struct {}", key, record));
    try {
        return it->template get<T>();
    } catch (const nlohmann::json::exception& e) {
        throw AppError::json(fmt::format("invalid type for `{}` in struct {}: {}", key, record, e.what()));
    }
}

// Files hashed in this process that matched, by canonical path, size and modification time.
struct VerifiedFile {
    std::uint64_t size;
    std::uint64_t modified_ms;
    std::string sha256;
};
std::mutex g_verified_mutex;
std::map<std::string, VerifiedFile> g_verified;

// None when the file holds the expected content; else the actual digest.
std::optional<std::string> recorded_hash_mismatch(const stdfs::path& path, std::uint64_t size,
                                                  std::uint64_t recorded_ms, const std::string& expected) {
    auto modified = file_mtime_unix_ms(path);
    if (modified && *modified == recorded_ms) return std::nullopt;
    std::error_code ec;
    auto canonical = stdfs::canonical(path, ec);
    std::string key = ec ? path.string() : canonical.string();
    auto expected_lower = lower_ascii(expected);
    if (modified) {
        std::lock_guard lock(g_verified_mutex);
        auto it = g_verified.find(key);
        if (it != g_verified.end() && it->second.size == size && it->second.modified_ms == *modified &&
            it->second.sha256 == expected_lower)
            return std::nullopt;
    }
    auto actual = sha256_file(path);
    if (!iequals_ascii(actual, expected)) return actual;
    if (modified) {
        std::error_code size_ec;
        auto now_size = stdfs::file_size(path, size_ec);
        if (!size_ec && now_size == size && file_mtime_unix_ms(path) == modified) {
            std::lock_guard lock(g_verified_mutex);
            g_verified[key] = {size, *modified, expected_lower};
        }
    }
    return std::nullopt;
}

}  // namespace

std::string metadata_json(const BinaryMetadata& m) {
    OJson j;
    j["sha256"] = m.sha256;
    j["size"] = m.size;
    j["downloadedAtUnixMs"] = m.downloaded_at_unix_ms;
    j["verifiedMtimeUnixMs"] = m.verified_mtime_unix_ms;
    j["sourceMtimeUnixMs"] = m.source_mtime_unix_ms ? OJson(*m.source_mtime_unix_ms) : OJson();
    j["companions"] = OJson::array();
    for (const auto& c : m.companions) {
        OJson cj;
        cj["name"] = c.name;
        cj["sha256"] = c.sha256;
        cj["size"] = c.size;
        cj["verifiedMtimeUnixMs"] = c.verified_mtime_unix_ms;
        j["companions"].push_back(cj);
    }
    return j.dump(2);
}

BinaryMetadata parse_metadata(std::string_view text) {
    OJson j = parse_strict_json(text);
    if (!j.is_object()) throw AppError::json("invalid type: expected struct BinaryMetadata");
    BinaryMetadata m;
    m.sha256 = required<std::string>(j, "sha256", "BinaryMetadata");
    m.size = required<std::uint64_t>(j, "size", "BinaryMetadata");
    m.downloaded_at_unix_ms = required<std::uint64_t>(j, "downloadedAtUnixMs", "BinaryMetadata");
    m.verified_mtime_unix_ms = required<std::uint64_t>(j, "verifiedMtimeUnixMs", "BinaryMetadata");
    if (auto it = j.find("sourceMtimeUnixMs"); it != j.end() && !it->is_null())
        m.source_mtime_unix_ms = required<std::uint64_t>(j, "sourceMtimeUnixMs", "BinaryMetadata");
    if (auto it = j.find("companions"); it != j.end()) {
        if (!it->is_array()) throw AppError::json("invalid type for `companions` in struct BinaryMetadata");
        for (const auto& c : *it) {
            if (!c.is_object()) throw AppError::json("invalid type: expected struct CompanionMetadata");
            m.companions.push_back({required<std::string>(c, "name", "CompanionMetadata"),
                                    required<std::string>(c, "sha256", "CompanionMetadata"),
                                    required<std::uint64_t>(c, "size", "CompanionMetadata"),
                                    required<std::uint64_t>(c, "verifiedMtimeUnixMs", "CompanionMetadata")});
        }
    }
    return m;
}

stdfs::path bin_dir(const stdfs::path& app_data) { return app_data / "bin"; }
stdfs::path runtime_root(const stdfs::path& app_data) { return app_data / "agent-binaries"; }
stdfs::path link_path(const stdfs::path& app_data, AgentProvider p) {
    return bin_dir(app_data) / std::string(info(p).executable);
}

std::string sanitize_version(std::string_view version) {
    std::string out;
    for (std::size_t i = 0; i < version.size(); ++i) {
        auto c = static_cast<unsigned char>(version[i]);
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_') {
            out += static_cast<char>(c);
        } else {
            out += '-';
            // A multi-byte character is one character.
            if (c >= 0xC0)
                while (i + 1 < version.size() && (static_cast<unsigned char>(version[i + 1]) & 0xC0) == 0x80) ++i;
        }
    }
    auto start = out.find_first_not_of('-');
    if (start == std::string::npos) return "remote";
    return out.substr(start, out.find_last_not_of('-') - start + 1);
}

stdfs::path metadata_path(const stdfs::path& app_data, AgentProvider p, std::string_view version) {
    return runtime_root(app_data) / ".meta" / fmt::format("{}-{}.json", identifier(p), sanitize_version(version));
}

bool valid_companion_name(std::string_view name) {
    if (name.empty() || name.size() > 128 || name.front() == '.') return false;
    for (unsigned char c : name)
        if (!std::isalnum(c) && c != '-' && c != '.' && c != '_') return false;
    return true;
}

std::string sha256_file(const stdfs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw AppError::io(fmt::format("open {}: {}", path.string(), std::strerror(errno)));
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr);
    std::vector<char> buffer(65536);
    while (in) {
        in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        if (in.bad()) throw AppError::io(fmt::format("read {}: {}", path.string(), std::strerror(errno)));
        EVP_DigestUpdate(ctx.get(), buffer.data(), static_cast<std::size_t>(in.gcount()));
    }
    unsigned char digest[32];
    unsigned int length = 0;
    EVP_DigestFinal_ex(ctx.get(), digest, &length);
    std::string out;
    for (unsigned int i = 0; i < length; ++i) out += fmt::format("{:02x}", digest[i]);
    return out;
}

std::optional<std::uint64_t> file_mtime_unix_ms(const stdfs::path& path) {
    struct stat st{};
    if (::stat(path.c_str(), &st) != 0 || st.st_mtim.tv_sec < 0) return std::nullopt;
    return static_cast<std::uint64_t>(st.st_mtim.tv_sec) * 1000 + static_cast<std::uint64_t>(st.st_mtim.tv_nsec) / 1000000;
}

std::optional<std::string> managed_version_for_path(const stdfs::path& path) {
    std::error_code ec;
    stdfs::path target = stdfs::is_symlink(stdfs::symlink_status(path, ec)) ? stdfs::read_symlink(path, ec) : path;
    if (ec) return std::nullopt;
    auto parent = target.parent_path();
    if (parent.empty() || !parent.has_filename()) return std::nullopt;
    return parent.filename().string();
}

void write_metadata(const stdfs::path& app_data, AgentProvider p, std::string_view version, const stdfs::path& program,
                    std::optional<std::uint64_t> source_mtime_unix_ms, const Companions& companions) {
    BinaryMetadata m;
    m.size = size_of(program);
    m.downloaded_at_unix_ms = now_unix_ms();
    m.verified_mtime_unix_ms = file_mtime_unix_ms(program).value_or(m.downloaded_at_unix_ms);
    for (const auto& [name, path] : companions) {
        if (!valid_companion_name(name)) throw AppError::other(fmt::format("Unsafe runtime companion name: {}", name));
        m.companions.push_back({name, sha256_file(path), size_of(path),
                                file_mtime_unix_ms(path).value_or(m.downloaded_at_unix_ms)});
    }
    m.sha256 = sha256_file(program);
    m.source_mtime_unix_ms = source_mtime_unix_ms;
    auto target = metadata_path(app_data, p, version);
    try {
        stdfs::create_directories(target.parent_path());
        auto temp = target;
        temp.replace_extension("json.tmp-" + uuid::v4_simple());
        write_and_rename(temp, target, metadata_json(m));
    } catch (const AppError&) {
        throw;
    } catch (const std::exception& e) {
        throw io_error(e);
    }
}

void verify_metadata(const stdfs::path& app_data, AgentProvider p, const stdfs::path& path) {
    auto version = managed_version_for_path(path).value_or("bundled");
    auto meta_file = metadata_path(app_data, p, version);
    std::string text;
    try {
        text = platform::fs::read_file(meta_file);
    } catch (const std::exception&) {
        if (p == AgentProvider::Claude) return;  // older Claude Code copies carry no metadata
        throw AppError::other(fmt::format("managed {} runtime metadata is missing", identifier(p)));
    }
    auto m = parse_metadata(text);
    auto actual_size = size_of(path);
    if (actual_size != m.size)
        throw AppError::other(fmt::format("size mismatch: expected {}, got {}", m.size, actual_size));
    if (auto actual = recorded_hash_mismatch(path, actual_size, m.verified_mtime_unix_ms, m.sha256))
        throw AppError::other(fmt::format("sha256 mismatch: expected {}, got {}", m.sha256, *actual));
    if (p == AgentProvider::Codex && m.companions.empty())
        throw AppError::other("managed Codex runtime has no recorded companion executables");
    stdfs::path canonical;
    try {
        canonical = stdfs::canonical(path);
    } catch (const std::exception& e) {
        throw io_error(e);
    }
    auto version_dir = canonical.parent_path();
    auto link_dir = path.parent_path();
    if (link_dir.empty()) throw AppError::other(fmt::format("Managed agent link has no parent directory: {}", path.string()));
    std::set<std::string> seen;
    for (const auto& c : m.companions) {
        if (!valid_companion_name(c.name) || !seen.insert(c.name).second)
            throw AppError::other(fmt::format("Invalid runtime companion metadata name: {}", c.name));
        auto file = version_dir / c.name;
        if (auto problem = executable_error(file) ? executable_error(file) : native_executable_error(file))
            throw AppError::other(fmt::format("Runtime companion {} is invalid: {}", c.name, *problem));
        auto size = size_of(file);
        if (size != c.size)
            throw AppError::other(
                fmt::format("Runtime companion {} size mismatch: expected {}, got {}", c.name, c.size, size));
        if (auto actual = recorded_hash_mismatch(file, size, c.verified_mtime_unix_ms, c.sha256))
            throw AppError::other(
                fmt::format("Runtime companion {} sha256 mismatch: expected {}, got {}", c.name, c.sha256, *actual));
        auto link = link_dir / c.name;
        if (auto problem = executable_error(link) ? executable_error(link) : native_executable_error(link))
            throw AppError::other(fmt::format("Runtime companion link {} is invalid: {}", link.string(), *problem));
        try {
            if (stdfs::canonical(link) != stdfs::canonical(file))
                throw AppError::other(fmt::format("Runtime companion link {} points at the wrong version", link.string()));
        } catch (const stdfs::filesystem_error& e) {
            throw io_error(e);
        }
    }
}

std::optional<std::string> executable_error(const stdfs::path& path) {
    struct stat st{};
    if (::stat(path.c_str(), &st) != 0) return "Executable path does not exist";
    if (!S_ISREG(st.st_mode)) return "Executable path is not a file";
    if ((st.st_mode & 0111) == 0) return "Executable path is not executable";
    return std::nullopt;
}

std::optional<std::string> native_executable_error(const stdfs::path& path) {
    struct stat st{};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    if (st.st_size < 1048576) return fmt::format("file is only {} bytes; expected a native agent binary", st.st_size);
    std::ifstream in(path, std::ios::binary);
    std::array<unsigned char, 4> h{};
    if (!in || !in.read(reinterpret_cast<char*>(h.data()), 4)) return "could not read executable header";
    static constexpr std::array<std::array<unsigned char, 4>, 9> kHeaders{{
        {0x7F, 0x45, 0x4C, 0x46},                            // ELF
        {0xCA, 0xFE, 0xBA, 0xBE}, {0xCA, 0xFE, 0xBA, 0xBF},  // Mach-O universal
        {0xBE, 0xBA, 0xFE, 0xCA}, {0xBF, 0xBA, 0xFE, 0xCA},
        {0xCE, 0xFA, 0xED, 0xFE}, {0xCF, 0xFA, 0xED, 0xFE},  // Mach-O
        {0xFE, 0xED, 0xFA, 0xCE}, {0xFE, 0xED, 0xFA, 0xCF},
    }};
    for (const auto& header : kHeaders)
        if (h == header) return std::nullopt;
    if (h[0] == 'M' && h[1] == 'Z') return std::nullopt;  // PE
    return "file is not a Mach-O, ELF, or PE executable";
}

void copy_executable(const stdfs::path& source, const stdfs::path& destination) {
    try {
        stdfs::create_directories(destination.parent_path());
        auto temp = destination;
        temp.replace_extension("tmp-" + uuid::v4_simple());
        stdfs::copy_file(source, temp, stdfs::copy_options::overwrite_existing);
        stdfs::permissions(temp, static_cast<stdfs::perms>(0755));
        stdfs::rename(temp, destination);
    } catch (const AppError&) {
        throw;
    } catch (const std::exception& e) {
        throw io_error(e);
    }
}

void link_binary(const stdfs::path& target, const stdfs::path& link) {
    try {
        stdfs::create_directories(link.parent_path());
        auto name = link.filename().string();
        auto temp = link.parent_path() / fmt::format(".{}.link-{}", name.empty() ? "agent" : name, uuid::v4_simple());
        stdfs::create_symlink(target, temp);
        std::error_code ec;
        stdfs::rename(temp, link, ec);
        if (ec) {
            std::error_code ignored;
            stdfs::remove(temp, ignored);
            throw stdfs::filesystem_error("rename", temp, link, ec);
        }
    } catch (const AppError&) {
        throw;
    } catch (const std::exception& e) {
        throw io_error(e);
    }
}

namespace {

// Both the version leaving and the version arriving count as used now, so pruning spares them.
void stamp_link_history(const stdfs::path& app_data, AgentProvider p, const stdfs::path& link, const stdfs::path& program) {
    auto root = runtime_root(app_data);
    std::vector<std::string> versions;
    if (auto current = runtime_version_for_link(root, p, link)) versions.push_back(*current);
    auto parent = program.parent_path();
    if (parent.has_filename()) versions.push_back(parent.filename().string());
    if (versions.empty()) return;
    auto now = now_unix_ms();
    std::lock_guard lock(runtime_history_lock());
    auto file_lock = acquire_runtime_history_file_lock(root);
    auto loaded = load_runtime_history(runtime_history_path(root));
    auto history = loaded.state == HistoryLoad::Loaded ? std::move(loaded.history) : RuntimeHistory::fresh(now);
    for (const auto& version : versions) history.stamp(p, version, now);
    try {
        save_runtime_history(runtime_history_path(root), history);
    } catch (const std::exception& e) {
        logging::debug("klavora::agent_binaries", fmt::format("runtime history not saved: {}", e.what()),
                       {{"provider", std::string(identifier(p))}});
    }
}

}  // namespace

stdfs::path link_agent_runtime(const stdfs::path& app_data, AgentProvider p, const stdfs::path& program,
                               const Companions& companions) {
    auto bin = bin_dir(app_data);
    auto link = link_path(app_data, p);
    std::vector<std::string> old_names;
    if (auto version = managed_version_for_path(link)) {
        try {
            for (const auto& c : parse_metadata(platform::fs::read_file(metadata_path(app_data, p, *version))).companions)
                if (valid_companion_name(c.name)) old_names.push_back(c.name);
        } catch (const std::exception&) {
            // No readable record of the previous version: no stale companion links to remove.
        }
    }
    stamp_link_history(app_data, p, link, program);
    for (const auto& [name, path] : companions) link_binary(path, bin / name);
    link_binary(program, link);
    for (const auto& name : old_names) {
        bool still = std::any_of(companions.begin(), companions.end(), [&](const auto& c) { return c.first == name; });
        std::error_code ec;
        if (!still && stdfs::exists(stdfs::symlink_status(bin / name, ec))) stdfs::remove(bin / name, ec);
    }
    return link;
}

bool managed_agent_link_is_valid(const stdfs::path& app_data, AgentProvider p, const stdfs::path& link) {
    std::error_code ec;
    if (!stdfs::exists(link, ec) || executable_error(link) || native_executable_error(link)) return false;
    try {
        verify_metadata(app_data, p, link);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace klavora::agent_binaries

namespace klavora::agent_binaries {

std::optional<std::string> runtime_version_for_link(const stdfs::path& root, AgentProvider p, const stdfs::path& link) {
    std::error_code ec;
    if (!stdfs::is_symlink(stdfs::symlink_status(link, ec)) || ec) return std::nullopt;
    auto target = stdfs::read_symlink(link, ec);
    if (ec) return std::nullopt;
    if (target.is_relative()) {
        if (!link.has_parent_path()) return std::nullopt;
        target = link.parent_path() / target;
    }
    if (!stdfs::is_regular_file(target, ec)) return std::nullopt;
    auto version_dir = stdfs::canonical(target.parent_path(), ec);
    if (ec) return std::nullopt;
    auto provider_dir = stdfs::canonical(root / std::string(identifier(p)), ec);
    if (ec || version_dir.parent_path() != provider_dir) return std::nullopt;
    return version_dir.filename().string();
}

std::vector<std::string> managed_companion_names(const std::vector<CompanionMetadata>& companions) {
    std::vector<std::string> names;
    for (const auto& c : companions)
        if (valid_companion_name(c.name)) names.push_back(c.name);
    return names;
}

void sync_runtime_dir(const stdfs::path& folder) {
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) throw AppError::io(fmt::format("open {}: {}", folder.string(), std::strerror(errno)));
    int rc = ::fdatasync(fd);
    int error = errno;
    ::close(fd);
    if (rc != 0) throw AppError::io(fmt::format("sync {}: {}", folder.string(), std::strerror(error)));
}

std::vector<stdfs::path> dedupe_paths(std::vector<stdfs::path> paths) {
    std::vector<stdfs::path> out;
    std::set<std::string> seen;
    for (auto& p : paths)
        if (seen.insert(p.string()).second) out.push_back(std::move(p));
    return out;
}

std::optional<stdfs::path> first_native_agent_source(const std::vector<stdfs::path>& candidates) {
    for (const auto& candidate : candidates)
        if (!executable_error(candidate) && !native_executable_error(candidate)) return candidate;
    return std::nullopt;
}

std::string disk_full_message(AgentProvider p) {
    return fmt::format("Not enough disk space to install {}. Free up some space and try again.", info(p).display_name);
}

std::string uuid_v4() {
    auto hex = uuid::v4_simple();
    return fmt::format("{}-{}-{}-{}-{}", hex.substr(0, 8), hex.substr(8, 4), hex.substr(12, 4), hex.substr(16, 4), hex.substr(20));
}

std::optional<std::uint64_t> parse_decimal_u64(std::string_view s) {
    if (s.starts_with('+')) s.remove_prefix(1);
    if (s.empty() || s.size() > 19) return std::nullopt;
    std::uint64_t n = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
        n = n * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return n;
}

std::string package_version() { return KLAVORA_VERSION; }

nlohmann::ordered_json parse_strict_json(std::string_view text) {
    // Repeated keys are refused, which the parser would otherwise fold into one.
    std::vector<std::set<std::string>> keys;
    auto strict = [&keys](int, OJson::parse_event_t event, OJson& parsed) {
        if (event == OJson::parse_event_t::object_start) keys.emplace_back();
        if (event == OJson::parse_event_t::object_end) keys.pop_back();
        if (event == OJson::parse_event_t::key && !keys.back().insert(parsed.get<std::string>()).second)
            throw AppError::json(fmt::format("duplicate field `{}`", parsed.get<std::string>()));
        return true;
    };
    try {
        return OJson::parse(text, strict);
    } catch (const nlohmann::json::exception& e) {
        throw AppError::json(e.what());
    }
}

void write_and_rename(const stdfs::path& temp, const stdfs::path& target, std::string_view bytes, mode_t mode) {
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    if (fd < 0) throw AppError::io(fmt::format("create {}: {}", temp.string(), std::strerror(errno)));
    const char* data = bytes.data();
    std::size_t left = bytes.size();
    int error = 0;
    while (left > 0) {
        ssize_t n = ::write(fd, data, left);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            error = errno;
            break;
        }
        data += n;
        left -= static_cast<std::size_t>(n);
    }
    if (error == 0 && ::fsync(fd) != 0) error = errno;
    ::close(fd);
    if (error == 0 && ::rename(temp.c_str(), target.c_str()) != 0) error = errno;
    if (error != 0) {
        ::unlink(temp.c_str());
        throw AppError::io(fmt::format("write {}: {}", target.string(), std::strerror(error)));
    }
}

}  // namespace klavora::agent_binaries
