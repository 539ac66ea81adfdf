// The helper as a process: its caller check against an installation, end of input and signals.

#include "KlavoraRodariraZuv/tests/Installation.h"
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
using namespace rodarira::test_support;
using platform::process::Child;

TEST(HelperProcess, ATrustedChainIsServedAndAnUntrustedCallerRefused) {
    Installation install;
    auto chain = install.start(helperOptions({}));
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
    auto chain = install.start(helperOptions({}));
    send(chain, R"({"id":"s","op":"status"})");
    auto reply = nlohmann::json::parse(readLine(chain.stdout_fd(), std::chrono::seconds(20)));
    EXPECT_EQ(reply["error"], "Computer Use must be started by the signed Klavora app.");
    chain.close_stdin();
    chain.wait_for(std::chrono::seconds(15));
}

TEST(HelperProcess, AGoneCallerDisconnectsTheHelper) {
    Installation install;
    auto chain = install.start(helperOptions({}));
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
