#pragma once
// The notice shown when start-up stops to keep an older database that still holds data.

#include <cstdint>
#include <string>

namespace klavora::startup_error {

inline constexpr const char* kLegacyNoticeTitle = "Klavora cannot open this older database safely";

// The informative text of the notice for a database of `version`.
std::string legacy_database_notice_text(std::int64_t version);

// Shows a modal warning with one "Quit" button and returns when it is closed. Returns at once
// when called off the main thread or when no display is available.
void show_legacy_database_notice(std::int64_t version);

}  // namespace klavora::startup_error
