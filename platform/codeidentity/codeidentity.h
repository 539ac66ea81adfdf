#pragma once
// What code signing checks elsewhere, done on Linux by installation integrity: a program is trusted
// when its file lies inside its installation prefix, is owned by root or the installing user, is
// writable by nobody else (nor are the folders above it, up to the prefix), and its SHA-256 equals the
// manifest written when the prefix was installed. A running process is checked through the file it
// actually executes (/proc/<pid>/exe), so a replaced path cannot stand in for it.

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::codeidentity {

std::string sha256Hex(std::string_view bytes);
// Throws std::system_error when the file cannot be read.
std::string sha256File(const std::string& path);

struct ManifestEntry {
    std::string role;     // "host", "sidecar", "helper"
    std::string path;     // relative to the prefix, "/"-separated
    std::string sha256;   // lower-case hex
};

struct Manifest {
    std::vector<ManifestEntry> programs;
    const ManifestEntry* byPath(const std::string& relative) const;
};

// The manifest's JSON text ({"version":1,"programs":[{"role","path","sha256"}...]}).
std::string writeManifest(const Manifest& manifest);
// Throws std::runtime_error for anything but a version-1 manifest of well-formed entries.
Manifest parseManifest(std::string_view text);

struct TrustPolicy {
    std::string prefix;                 // the installation prefix (resolved, absolute)
    uid_t installer = 0;                // the installing user (root is always accepted)
    Manifest manifest;
    bool trustBuildTree = false;        // development builds configured so: any program in the prefix
};

struct Verdict {
    bool trusted = false;
    std::string role;                   // the manifest role ("development" in a trusted build tree)
    std::string reason;                 // why not, for logs
};

// Checks the program a running process executes.
Verdict verifyProcess(const TrustPolicy& policy, pid_t pid);
// Checks a program file (the manifest itself and the helper use this).
Verdict verifyFile(const TrustPolicy& policy, const std::string& path);
// The policy of an installation: `<prefix>/share/klavora/computer-use/trusted-callers.json` read and
// checked like a program file (owner, modes). Throws std::runtime_error when it cannot be trusted.
TrustPolicy loadPolicy(const std::string& prefix, uid_t installer, bool trustBuildTree);
inline constexpr const char* kManifestRelativePath = "share/klavora/computer-use/trusted-callers.json";

}  // namespace platform::codeidentity
