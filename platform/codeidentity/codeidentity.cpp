#include "platform/codeidentity/codeidentity.h"

#include <nlohmann/json.hpp>
#include <openssl/evp.h>

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <stdexcept>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace platform::codeidentity {

namespace stdfs = std::filesystem;

namespace {

std::string hex(const unsigned char* data, unsigned int size) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(size * 2);
    for (unsigned int i = 0; i < size; ++i) {
        out += digits[data[i] >> 4];
        out += digits[data[i] & 15];
    }
    return out;
}

std::string digestFd(int fd, const std::string& what) {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    if (!ctx || EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr) != 1) {
        EVP_MD_CTX_free(ctx);
        throw std::runtime_error("SHA-256 is unavailable");
    }
    char buffer[1 << 16];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            int err = errno;
            EVP_MD_CTX_free(ctx);
            throw std::system_error(err, std::generic_category(), "could not read " + what);
        }
        if (n == 0) break;
        EVP_DigestUpdate(ctx, buffer, static_cast<std::size_t>(n));
    }
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    EVP_DigestFinal_ex(ctx, md, &size);
    EVP_MD_CTX_free(ctx);
    return hex(md, size);
}

bool ownerAccepted(const struct stat& st, uid_t installer) { return st.st_uid == 0 || st.st_uid == installer; }
bool othersCannotWrite(const struct stat& st) { return (st.st_mode & (S_IWGRP | S_IWOTH)) == 0; }

// Every folder from the file up to the prefix must be owned right and closed to others' writes.
bool foldersSound(const stdfs::path& prefix, stdfs::path file, uid_t installer, std::string& reason) {
    for (auto dir = file.parent_path(); ; dir = dir.parent_path()) {
        struct stat st{};
        if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
            reason = "folder unreadable: " + dir.string();
            return false;
        }
        if (!ownerAccepted(st, installer) || !othersCannotWrite(st)) {
            reason = "folder writable by others or foreign owner: " + dir.string();
            return false;
        }
        if (dir == prefix || dir == dir.parent_path()) break;
    }
    return true;
}

bool within(const stdfs::path& root, const stdfs::path& candidate) {
    auto r = root.lexically_normal();
    auto c = candidate.lexically_normal();
    auto ri = r.begin(), ci = c.begin();
    for (; ri != r.end(); ++ri, ++ci) {
        if (ri->empty()) continue;
        if (ci == c.end() || *ri != *ci) return false;
    }
    return true;
}

Verdict verifyOpened(const TrustPolicy& policy, int fd, const std::string& path) {
    Verdict v;
    struct stat opened{};
    if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
        v.reason = "not a regular file: " + path;
        return v;
    }
    if (!ownerAccepted(opened, policy.installer) || !othersCannotWrite(opened)) {
        v.reason = "owner or mode refused: " + path;
        return v;
    }
    std::error_code ec;
    auto resolved = stdfs::canonical(path, ec);
    if (ec) {
        v.reason = "path unresolvable: " + path;
        return v;
    }
    struct stat named{};
    if (::stat(resolved.c_str(), &named) != 0 || named.st_dev != opened.st_dev || named.st_ino != opened.st_ino) {
        v.reason = "file replaced: " + path;
        return v;
    }
    stdfs::path prefix = policy.prefix;
    if (!within(prefix, resolved)) {
        v.reason = "outside the installation prefix: " + resolved.string();
        return v;
    }
    if (!foldersSound(prefix, resolved, policy.installer, v.reason)) return v;
    if (policy.trustBuildTree) {
        v.trusted = true;
        v.role = "development";
        return v;
    }
    auto relative = resolved.lexically_relative(prefix).generic_string();
    const auto* entry = policy.manifest.byPath(relative);
    if (!entry) {
        v.reason = "not in the manifest: " + relative;
        return v;
    }
    std::string digest;
    try {
        digest = digestFd(fd, path);
    } catch (const std::exception& e) {
        v.reason = e.what();
        return v;
    }
    if (digest != entry->sha256) {
        v.reason = "digest differs from the manifest: " + relative;
        return v;
    }
    v.trusted = true;
    v.role = entry->role;
    return v;
}

}  // namespace

std::string sha256Hex(std::string_view bytes) {
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    EVP_Digest(bytes.data(), bytes.size(), md, &size, EVP_sha256(), nullptr);
    return hex(md, size);
}

std::string sha256File(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw std::system_error(errno, std::generic_category(), "could not read " + path);
    try {
        auto d = digestFd(fd, path);
        ::close(fd);
        return d;
    } catch (...) {
        ::close(fd);
        throw;
    }
}

const ManifestEntry* Manifest::byPath(const std::string& relative) const {
    for (const auto& e : programs)
        if (e.path == relative) return &e;
    return nullptr;
}

std::string writeManifest(const Manifest& manifest) {
    nlohmann::ordered_json j;
    j["version"] = 1;
    j["programs"] = nlohmann::ordered_json::array();
    for (const auto& e : manifest.programs)
        j["programs"].push_back({{"role", e.role}, {"path", e.path}, {"sha256", e.sha256}});
    return j.dump(2) + "\n";
}

Manifest parseManifest(std::string_view text) {
    auto j = nlohmann::json::parse(text.begin(), text.end(), nullptr, false);
    if (j.is_discarded() || !j.is_object() || j.value("version", 0) != 1 || !j.contains("programs") ||
        !j["programs"].is_array())
        throw std::runtime_error("the trusted-callers manifest is not a version 1 manifest");
    Manifest m;
    for (const auto& e : j["programs"]) {
        if (!e.is_object() || !e.contains("role") || !e.contains("path") || !e.contains("sha256") ||
            !e["role"].is_string() || !e["path"].is_string() || !e["sha256"].is_string())
            throw std::runtime_error("the trusted-callers manifest has a malformed entry");
        auto path = e["path"].get<std::string>();
        if (path.empty() || path.front() == '/' || path.find("..") != std::string::npos)
            throw std::runtime_error("the trusted-callers manifest names a path outside its prefix");
        m.programs.push_back({e["role"].get<std::string>(), path, e["sha256"].get<std::string>()});
    }
    return m;
}

Verdict verifyProcess(const TrustPolicy& policy, pid_t pid) {
    auto exe = "/proc/" + std::to_string(pid) + "/exe";
    std::error_code ec;
    auto target = stdfs::read_symlink(exe, ec);
    if (ec) return Verdict{false, "", "process unreadable"};
    int fd = ::open(exe.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return Verdict{false, "", "program unreadable"};
    auto v = verifyOpened(policy, fd, target.string());
    ::close(fd);
    return v;
}

Verdict verifyFile(const TrustPolicy& policy, const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return Verdict{false, "", "unreadable: " + path};
    auto v = verifyOpened(policy, fd, path);
    ::close(fd);
    return v;
}

TrustPolicy loadPolicy(const std::string& prefix, uid_t installer, bool trustBuildTree) {
    std::error_code ec;
    auto root = stdfs::canonical(prefix, ec);
    if (ec) throw std::runtime_error("the installation prefix cannot be resolved");
    TrustPolicy policy;
    policy.prefix = root.string();
    policy.installer = installer;
    policy.trustBuildTree = trustBuildTree;
    auto manifestPath = (root / kManifestRelativePath).string();
    int fd = ::open(manifestPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        if (trustBuildTree) return policy;
        throw std::runtime_error("the trusted-callers manifest is missing");
    }
    struct stat st{};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || !ownerAccepted(st, installer) || !othersCannotWrite(st) ||
        st.st_size > (1 << 20)) {
        ::close(fd);
        throw std::runtime_error("the trusted-callers manifest is not protected");
    }
    std::string text(static_cast<std::size_t>(st.st_size), '\0');
    std::size_t got = 0;
    while (got < text.size()) {
        ssize_t n = ::read(fd, text.data() + got, text.size() - got);
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    std::string reason;
    if (!foldersSound(root, manifestPath, installer, reason)) throw std::runtime_error(reason);
    policy.manifest = parseManifest(std::string_view(text).substr(0, got));
    return policy;
}

}  // namespace platform::codeidentity
