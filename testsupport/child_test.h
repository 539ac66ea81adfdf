#pragma once
// Runs one test of the running test program in a new process: the program is started again with a
// filter naming that test. A threaded test process is never forked; this is the way to watch code
// die, or run with fewer privileges, and look at what it left.

#include "platform/process/process.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace testsupport {

struct ChildTest {
    platform::process::Output output;
    // The test ran to its end and passed (a filter matching nothing runs no test and also exits 0).
    bool passed() const {
        return output.status.success() && output.out.find("[  PASSED  ] 1 test") != std::string::npos;
    }
    bool exited_with(int code) const { return output.status.exited && output.status.code == code; }
};

// `test` is "Suite.Name"; `env` is set in the child; `wrapper` (for example `setpriv ... --`) runs
// the program.
inline ChildTest run_test_in_child(const std::string& test, const std::map<std::string, std::string>& env = {},
                                   const std::vector<std::string>& wrapper = {},
                                   std::chrono::seconds limit = std::chrono::seconds(120)) {
    platform::process::SpawnOptions options;
    options.argv = wrapper;
    options.argv.push_back(std::filesystem::read_symlink("/proc/self/exe").string());
    options.argv.push_back("--gtest_filter=" + test);
    options.env_set = env;
    return {platform::process::run(options, limit)};
}

// The value of `name` when this process is such a child; empty otherwise.
inline std::string child_setting(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

}  // namespace testsupport
