// The helper as a process: its caller check against an installation, end of input and signals.

#include "platform/codeidentity/codeidentity.h"
#include "platform/process/process.h"
#include "testsupport/temp_dir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <unistd.h>

namespace {

namespace stdfs = std::filesystem;
using platform::process::Child;
using platform::process::SpawnOptions;
using platform::process::Stdio;

const stdfs::path kHelper = stdfs::path(KLAVORA_BUILD_BIN_DIR) / "KlavoraRodariraZuv";

stdfs::path standIn() { return stdfs::path(KLAVORA_BUILD_BIN_DIR).parent_path() / "tests" / "helper_caller_standin"; }

// Reads one line from `fd` within `timeout`; empty when none came.
std::string readLine(int fd, std::chrono::milliseconds timeout) {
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

void send(Child& child, const std::string& line) {
    std::string data = line + "\n";
    ASSERT_EQ(::write(child.stdin_fd(), data.data(), data.size()), static_cast<ssize_t>(data.size()));
}

SpawnOptions helperOptions(std::vector<std::string> argv) {
    SpawnOptions o;
    o.argv = std::move(argv);
    o.stdin_mode = o.stdout_mode = Stdio::Pipe;
    o.stderr_mode = Stdio::Null;
    o.env_unset = {"DISPLAY"};
    return o;
}

// An installation: the helper, the main application and the sidecar (both stand-ins), and the
// manifest written for them.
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
    Child start() { return platform::process::spawn(helperOptions({host.string(), sidecar.string(), helper.string()})); }
};

TEST(HelperProcess, ATrustedChainIsServedAndAnUntrustedCallerRefused) {
    Installation install;
    auto chain = install.start();
    send(chain, R"({"id":"s","op":"status"})");
    auto reply = nlohmann::json::parse(readLine(chain.stdout_fd(), std::chrono::seconds(20)));
    EXPECT_EQ(reply["ok"], true) << reply.dump();
    EXPECT_EQ(reply["result"]["protocolVersion"], 1);
    chain.close_stdin();
    ASSERT_TRUE(chain.wait_for(std::chrono::seconds(15)));

    // The same helper started by a test process (not the installed sidecar).
    auto direct = platform::process::spawn(helperOptions({install.helper.string()}));
    send(direct, R"({"id":"s","op":"status"})");
    reply = nlohmann::json::parse(readLine(direct.stdout_fd(), std::chrono::seconds(20)));
    EXPECT_EQ(reply["error"], "Computer Use must be started by the signed Klavora app.");
    direct.close_stdin();
    direct.wait();
}

TEST(HelperProcess, AChangedCallerProgramIsNotTrusted) {
    Installation install;
    { std::ofstream(install.sidecar, std::ios::app) << "tampered"; }
    auto chain = install.start();
    send(chain, R"({"id":"s","op":"status"})");
    auto reply = nlohmann::json::parse(readLine(chain.stdout_fd(), std::chrono::seconds(20)));
    EXPECT_EQ(reply["error"], "Computer Use must be started by the signed Klavora app.");
    chain.close_stdin();
    chain.wait_for(std::chrono::seconds(15));
}

TEST(HelperProcess, AGoneCallerDisconnectsTheHelper) {
    Installation install;
    auto chain = install.start();
    send(chain, R"({"id":"a","op":"status"})");
    ASSERT_NE(readLine(chain.stdout_fd(), std::chrono::seconds(20)), "");
    // The sidecar is the host's only child; ending it leaves the helper to be adopted.
    auto sidecarPid = [&]() -> pid_t {
        for (const auto& e : stdfs::directory_iterator("/proc")) {
            auto name = e.path().filename().string();
            if (name.find_first_not_of("0123456789") != std::string::npos) continue;
            auto parent = platform::process::parent_pid(std::stoi(name));
            if (parent && *parent == chain.pid()) return std::stoi(name);
        }
        return 0;
    }();
    ASSERT_GT(sidecarPid, 0);
    ::kill(sidecarPid, SIGKILL);
    std::string reply;
    for (int i = 0; i < 100; ++i) {
        send(chain, R"({"id":"b)" + std::to_string(i) + R"(","op":"status"})");
        reply = readLine(chain.stdout_fd(), std::chrono::seconds(5));
        if (reply.find("disconnected") != std::string::npos) break;
    }
    EXPECT_NE(reply.find("The Klavora controller has disconnected."), std::string::npos) << reply;
    chain.close_stdin();
    chain.wait_for(std::chrono::seconds(15));
}

TEST(HelperProcess, EndOfInputAndTerminationSignalsEndTheHelper) {
    auto quiet = platform::process::spawn(helperOptions({kHelper.string()}));
    quiet.close_stdin();
    auto status = quiet.wait_for(std::chrono::seconds(9));
    ASSERT_TRUE(status);
    EXPECT_TRUE(status->exited);
    EXPECT_EQ(status->code, 0);

    for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
        auto helper = platform::process::spawn(helperOptions({kHelper.string()}));
        send(helper, R"({"id":"1","op":"status"})");
        ASSERT_NE(readLine(helper.stdout_fd(), std::chrono::seconds(20)), "");
        helper.signal(sig);
        helper.signal(sig);
        auto ended = helper.wait_for(std::chrono::seconds(9));
        ASSERT_TRUE(ended) << "signal " << sig;
        EXPECT_TRUE(ended->exited) << "signal " << sig;
    }
}

}  // namespace
