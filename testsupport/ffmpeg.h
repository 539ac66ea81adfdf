#pragma once
// Test media made with the ffmpeg program (its lavfi test sources), so tests read real files.

#include "platform/process/process.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace testsupport {

// Runs ffmpeg quietly with `args` (overwriting outputs); a failure fails the calling test.
inline void run_ffmpeg(const std::vector<std::string>& args) {
    platform::process::SpawnOptions options;
    options.argv = {"ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-y"};
    options.argv.insert(options.argv.end(), args.begin(), args.end());
    const auto result = platform::process::run(options, std::chrono::seconds(120));
    ASSERT_TRUE(result.status.success()) << result.err;
}

}  // namespace testsupport
