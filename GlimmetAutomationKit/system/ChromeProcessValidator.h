#pragma once
// Before the kit trusts a running browser process: is the process with this identifier, started
// at this instant, the browser package's own executable for the expected release channel? On
// Linux the proof is the package manager's record: the running image must be the file the
// installed package placed at the channel's path, with the digest the package recorded for it.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace glimmet {

enum class ChromeChannel { Stable, Beta, Dev, Canary };

struct ChromeProcessValidator {
    struct Identity {
        std::string package;     // the Debian package that owns the executable
        std::string executable;  // its path
        std::string digest;      // the package's recorded MD5 of it, hex, never empty
        bool operator==(const Identity&) const = default;
    };
    // Where validation reads the system; `live` reads /proc and the dpkg database.
    struct Source {
        std::function<std::optional<std::uint64_t>(std::int32_t pid)> startIdentity;
        std::function<std::optional<std::string>(std::int32_t pid)> executable;   // resolved path of the running image
        std::function<std::optional<std::string>(std::int32_t pid)> imageDigest;  // MD5 hex of the running image
        std::function<std::optional<std::string>(const std::string& package, const std::string& path)> packageDigest;
        static Source live(std::filesystem::path dpkgInfo = "/var/lib/dpkg/info");
    };

    std::function<std::optional<Identity>(std::int32_t pid, std::uint64_t startIdentity, ChromeChannel channel)> validate;

    static ChromeProcessValidator live();
    static std::optional<Identity> validateWith(const Source& source, std::int32_t pid, std::uint64_t startIdentity,
                                                ChromeChannel channel);
};

}  // namespace glimmet
