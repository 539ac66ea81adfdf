#include "GlimmetAutomationKit/system/ChromeProcessValidator.h"

#include "platform/desktop/ProcProcessTable.h"

#include <openssl/evp.h>

#include <array>
#include <fstream>
#include <memory>
#include <vector>

namespace glimmet {
namespace {

struct Install {
    const char* package;
    const char* executable;
};

// The packages that install each channel on this system; Canary has no Linux build.
std::vector<Install> installs(ChromeChannel channel) {
    switch (channel) {
    case ChromeChannel::Stable: return {{"google-chrome-stable", "/opt/google/chrome/chrome"}, {"chromium", "/usr/lib/chromium/chromium"}};
    case ChromeChannel::Beta: return {{"google-chrome-beta", "/opt/google/chrome-beta/chrome"}};
    case ChromeChannel::Dev: return {{"google-chrome-unstable", "/opt/google/chrome-unstable/chrome"}};
    case ChromeChannel::Canary: return {};
    }
    return {};
}

// Package names are lower-case letters, digits and "+-."; anything else never reaches a path.
bool safePackageName(const std::string& name) {
    if (name.empty()) return false;
    for (char c : name)
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.')) return false;
    return name.front() != '.' && name.front() != '-';
}

std::optional<std::string> md5File(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_md5(), nullptr) != 1) return std::nullopt;
    std::vector<char> buffer(1 << 16);
    while (in.read(buffer.data(), static_cast<std::streamsize>(buffer.size())) || in.gcount() > 0)
        EVP_DigestUpdate(ctx.get(), buffer.data(), static_cast<std::size_t>(in.gcount()));
    if (in.bad()) return std::nullopt;
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned length = 0;
    EVP_DigestFinal_ex(ctx.get(), digest.data(), &length);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string hex;
    for (unsigned i = 0; i < length; ++i) hex += {kHex[digest[i] >> 4], kHex[digest[i] & 15]};
    return hex;
}

}  // namespace

ChromeProcessValidator::Source ChromeProcessValidator::Source::live(std::filesystem::path dpkgInfo) {
    Source source;
    source.startIdentity = [](std::int32_t pid) -> std::optional<std::uint64_t> {
        if (pid < 1) return std::nullopt;
        platform::desktop::ProcProcessTable processes;
        return processes.start_identity(pid);
    };
    source.executable = [](std::int32_t pid) -> std::optional<std::string> {
        std::error_code ec;
        auto target = std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec);
        if (ec) return std::nullopt;
        return target.string();  // a replaced image reads "<path> (deleted)" and matches no package path
    };
    // /proc/<pid>/exe opens the image the process runs, even when its path now names another file.
    source.imageDigest = [](std::int32_t pid) { return md5File("/proc/" + std::to_string(pid) + "/exe"); };
    source.packageDigest = [dpkgInfo](const std::string& package, const std::string& path) -> std::optional<std::string> {
        if (!safePackageName(package) || !path.starts_with("/")) return std::nullopt;
        std::ifstream sums(dpkgInfo / (package + ".md5sums"));
        const std::string relative = path.substr(1);
        for (std::string line; std::getline(sums, line);) {
            // "<32 hex digits>  <path without its leading slash>"
            if (line.size() == 34 + relative.size() && line.compare(32, 2, "  ") == 0 && line.compare(34, std::string::npos, relative) == 0)
                return line.substr(0, 32);
        }
        return std::nullopt;
    };
    return source;
}

std::optional<ChromeProcessValidator::Identity> ChromeProcessValidator::validateWith(const Source& source, std::int32_t pid,
                                                                                    std::uint64_t startIdentity,
                                                                                    ChromeChannel channel) {
    if (pid < 1 || startIdentity == 0) return std::nullopt;
    auto sameProcess = [&] {
        auto now = source.startIdentity(pid);
        return now && *now == startIdentity;
    };
    if (!sameProcess()) return std::nullopt;
    auto executable = source.executable(pid);
    if (!executable) return std::nullopt;
    for (const auto& install : installs(channel)) {
        if (*executable != install.executable) continue;
        auto recorded = source.packageDigest(install.package, install.executable);
        if (!recorded || recorded->empty()) return std::nullopt;
        auto running = source.imageDigest(pid);
        if (!running || *running != *recorded) return std::nullopt;
        // The package record did not change during the check, and the process is still the one seen.
        auto again = source.packageDigest(install.package, install.executable);
        if (!again || *again != *recorded || !sameProcess()) return std::nullopt;
        return Identity{install.package, install.executable, *recorded};
    }
    return std::nullopt;
}

ChromeProcessValidator ChromeProcessValidator::live() {
    return {[source = Source::live()](std::int32_t pid, std::uint64_t start, ChromeChannel channel) {
        return validateWith(source, pid, start, channel);
    }};
}

}  // namespace glimmet
