#pragma once
// The helper installed into a temporary prefix with stand-ins for its callers (the main application
// and the sidecar) and the manifest written for them; and line helpers for talking to it.

#include "platform/codeidentity/codeidentity.h"
#include "platform/process/process.h"
#include "testsupport/temp_dir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace rodarira::test_support {

namespace stdfs = std::filesystem;
using platform::process::Child;
using platform::process::SpawnOptions;
using platform::process::Stdio;

inline const stdfs::path kHelper = stdfs::path(KLAVORA_BUILD_BIN_DIR) / "KlavoraRodariraZuv";

inline stdfs::path standIn() {
    return stdfs::path(KLAVORA_BUILD_BIN_DIR).parent_path() / "tests" / "helper_caller_standin";
}

// Reads one line from `fd` within `timeout`; empty when none came.
inline std::string readLine(int fd, std::chrono::milliseconds timeout) {
    std::string line;
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return "";
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
        char c;
        if (::read(fd, &c, 1) != 1) return "";
        if (c == '\n') return line;
        line += c;
    }
}

inline void send(Child& child, const std::string& line) {
    std::string data = line + "\n";
    ASSERT_EQ(::write(child.stdin_fd(), data.data(), data.size()), static_cast<ssize_t>(data.size()));
}

inline SpawnOptions helperOptions(std::vector<std::string> argv) {
    SpawnOptions o;
    o.argv = std::move(argv);
    o.stdin_mode = o.stdout_mode = Stdio::Pipe;
    o.stderr_mode = Stdio::Null;
    o.env_unset = {"DISPLAY"};
    return o;
}

struct Installation {
    testsupport::TempDir dir;
    stdfs::path helper, host, sidecar;
    Installation() {
        helper = dir / "bin" / "KlavoraRodariraZuv";
        host = dir / "bin" / "Klavora";
        sidecar = dir / "share" / "klavora" / "sidecar" / "klavora-sidecar";
        stdfs::create_directories(helper.parent_path());
        stdfs::create_directories(sidecar.parent_path());
        stdfs::copy_file(kHelper, helper);
        stdfs::copy_file(standIn(), host);
        stdfs::copy_file(standIn(), sidecar);
        stdfs::permissions(dir.path(), stdfs::perms::owner_all | stdfs::perms::group_read | stdfs::perms::group_exec |
                                           stdfs::perms::others_read | stdfs::perms::others_exec);
        platform::codeidentity::Manifest m;
        m.programs = {{"helper", "bin/KlavoraRodariraZuv", platform::codeidentity::sha256File(helper)},
                      {"host", "bin/Klavora", platform::codeidentity::sha256File(host)},
                      {"sidecar", "share/klavora/sidecar/klavora-sidecar", platform::codeidentity::sha256File(sidecar)}};
        auto manifest = dir / platform::codeidentity::kManifestRelativePath;
        stdfs::create_directories(manifest.parent_path());
        std::ofstream(manifest) << platform::codeidentity::writeManifest(m);
    }
    // The main application starting the sidecar starting the helper, with `options`' environment.
    Child start(SpawnOptions options) {
        options.argv = {host.string(), sidecar.string(), helper.string()};
        options.stdin_mode = options.stdout_mode = Stdio::Pipe;
        if (options.env_set.empty() && options.env_unset.empty()) options.env_unset = {"DISPLAY"};
        options.env_set["KLAVORA_COORDINATION_FOLDER"] = coordinationFolder().string();
        return platform::process::spawn(options);
    }
    // The operation lanes and mutation journal of the helpers this installation starts.
    stdfs::path coordinationFolder() const { return dir.path() / "glimmet"; }
};

}  // namespace rodarira::test_support
