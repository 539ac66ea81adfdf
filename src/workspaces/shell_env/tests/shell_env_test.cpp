#include "src/workspaces/shell_env/shell_env.h"

#include "testsupport/env_guard.h"
#include "testsupport/temp_dir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <thread>
#include <sys/stat.h>

namespace se = klavora::shell_env;
namespace fs = std::filesystem;

namespace {

std::string script(const fs::path& path, const std::string& body) {
    std::ofstream(path) << "#!/bin/sh\n" << body;
    ::chmod(path.c_str(), 0755);
    return path.string();
}

std::string read(const fs::path& p) {
    std::ifstream in(p);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class ShellEnvTest : public ::testing::Test {
protected:
    testsupport::TempDir tmp;
    testsupport::EnvGuard env;
    void SetUp() override { env.set("KLAVORA_APP_DATA", (tmp / "data").string()).set("HOME", (tmp / "home").string()); }
};

}  // namespace

TEST_F(ShellEnvTest, CaptureKeepsVariableLinesOnly) {
    auto shell = script(tmp / "fake-shell",
                        "printf 'Welcome banner\\nA=1\\nB C=2\\n=empty\\nPATH=/custom/bin:/usr/bin\\n"
                        "MULTI=first\\nsecond line\\nSPACED= keep \\n'\n");
    auto result = se::capture_and_persist_shell_env(shell);
    EXPECT_FALSE(result.skipped);
    EXPECT_EQ(result.entries, 4u);
    EXPECT_EQ(result.path, (tmp / "data" / "shell-env.json").string());
    auto cached = se::cached_env();
    ASSERT_TRUE(cached);
    EXPECT_EQ(*cached, (se::EnvMap{{"A", "1"}, {"PATH", "/custom/bin:/usr/bin"}, {"MULTI", "first"}, {"SPACED", " keep "}}));
}

TEST_F(ShellEnvTest, FailedCapturesLeaveTheEarlierCache) {
    se::capture_and_persist_shell_env(script(tmp / "good", "echo KEEP=1\n"));
    auto before = read(tmp / "data" / "shell-env.json");
    EXPECT_TRUE(se::capture_and_persist_shell_env(script(tmp / "fails", "echo X=1; exit 3\n")).skipped);
    EXPECT_TRUE(se::capture_and_persist_shell_env(script(tmp / "big", "head -c 300000 /dev/zero | tr '\\0' a\n")).skipped);
    EXPECT_TRUE(se::capture_and_persist_shell_env((tmp / "missing-shell").string()).skipped);
    EXPECT_EQ(read(tmp / "data" / "shell-env.json"), before);

    std::ofstream(tmp / "data" / "shell-env.json") << "{}";
    EXPECT_FALSE(se::cached_env());
    std::ofstream(tmp / "data" / "shell-env.json") << R"({"A": 1})";
    EXPECT_FALSE(se::cached_env());
}

TEST_F(ShellEnvTest, ProgramsResolveAgainstTheCapturedPath) {
    fs::create_directories(tmp / "custom");
    script(tmp / "custom" / "git", "exit 0\n");
    se::EnvMap captured{{"PATH", (tmp / "custom").string() + ":/usr/bin"}};
    EXPECT_EQ(se::resolve_program("git", captured), (tmp / "custom" / "git").string());
    EXPECT_EQ(se::resolve_program("./tool", captured), "./tool");
    EXPECT_EQ(se::resolve_program("no-such-program-anywhere", captured), "no-such-program-anywhere");
    EXPECT_EQ(se::resolve_program("sh", std::nullopt), "/usr/bin/sh");

    std::ofstream(tmp / "data" / "shell-env.json") << R"({"PATH": ")" << (tmp / "custom").string() << R"(", "MINE": "x"})";
    auto cmd = se::command_no_warm("git");
    EXPECT_EQ(cmd.argv[0], (tmp / "custom" / "git").string());
    EXPECT_EQ(cmd.env_set.at("MINE"), "x");
}

TEST_F(ShellEnvTest, ScriptEnvironmentMergesPathsAndDropsRedirection) {
    fs::create_directories(tmp / "data");
    std::ofstream(tmp / "data" / "shell-env.json")
        << R"({"PATH": "/a:/usr/bin:/a::/b", "ZDOTDIR": "/z", "KLAVORA_ZSH_USER_ZDOTDIR": "/u", "KEEP": "1"})";
    auto env = se::setup_script_env_inner(false);
    EXPECT_EQ(env.count("ZDOTDIR"), 0u);
    EXPECT_EQ(env.count("KLAVORA_ZSH_USER_ZDOTDIR"), 0u);
    EXPECT_EQ(env.at("KEEP"), "1");
    const auto& path = env.at("PATH");
    EXPECT_EQ(path.rfind("/a:/usr/bin:/b:", 0), 0u) << path;
    EXPECT_EQ(path.find("/usr/bin", 5), std::string::npos) << path;  // not repeated from the fallback list
    EXPECT_NE(path.find((tmp / "home" / ".local" / "bin").string()), std::string::npos);
}

TEST_F(ShellEnvTest, TimeOutKillsTheWholeGroup) {
    auto pidfile = tmp / "grandchild.pid";
    platform::process::SpawnOptions options;
    options.argv = {"/bin/sh", "-c", "sleep 30 & echo $! > " + pidfile.string() + "; wait"};
    try {
        se::run_with_timeout(options, std::chrono::milliseconds(300));
        FAIL() << "no time-out";
    } catch (const std::system_error& e) {
        EXPECT_EQ(e.code().value(), ETIMEDOUT);
    }
    // The background sleep went with its group: gone, or dead and waiting to be reaped.
    auto stat = fs::path("/proc") / read(pidfile).substr(0, read(pidfile).find('\n')) / "stat";
    auto dead = [&] {
        auto text = read(stat);
        auto paren = text.rfind(')');
        return text.empty() || (paren != std::string::npos && text.substr(paren + 2, 1) == "Z");
    };
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!dead() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_TRUE(dead());
}
