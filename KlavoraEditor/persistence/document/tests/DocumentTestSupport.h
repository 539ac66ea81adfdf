#pragma once
// A Qt application on the offscreen platform, an event-loop spin, and a private home for tests
// of the document (runtime folder for locks, data folder for the Trash).

#include "testsupport/env_guard.h"
#include "testsupport/temp_dir.h"

#include <chrono>
#include <filesystem>
#include <functional>

namespace documenttest {

void ensureApplication();
// Runs the event loop until `done` answers true; false after the time-out.
bool spinUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(20));

class PrivateHome {
public:
    PrivateHome();
    const std::filesystem::path& root() const { return dir_.path(); }
    std::filesystem::path operator/(const std::filesystem::path& rel) const { return dir_ / rel; }

private:
    testsupport::TempDir dir_;
    testsupport::EnvGuard env_;
};

}  // namespace documenttest
