#pragma once
// The start-up steps Klavora and klavora-invoke share: folders, logging, stored data in the current
// layout, permissions and the database. A failing step prints its label and ends the process with
// status 101. The stores over the database are opened by the composition root.

#include <cstdint>
#include <functional>
#include <string_view>

namespace klavora::startup {

inline constexpr int kFatalStatus = 101;

[[noreturn]] void fatal(std::string_view label, std::string_view description);

struct Options {
    std::string_view program;   // named in the first log line
    bool console_log = true;    // false where standard output is a protocol channel
    std::function<void(std::int64_t version)> on_legacy_database;
};

enum class Outcome { Ready, LegacyDatabase };

Outcome prepare(const Options& options);

}  // namespace klavora::startup
