#pragma once
// Start-up's logging set-up: the filter from KLAVORA_LOG, the console sink and the JSON-lines
// file in the application data folder's `logs`.

#include <memory>

namespace klavora::logging {
class SizeRingAppender;
}

namespace klavora::startup {

// The file sink, or null when it cannot be prepared (after one line on standard error).
std::unique_ptr<logging::SizeRingAppender> jsonl_log_layer();
// Installs the process-wide destination; throws when one is already installed.
void install_logging();

}  // namespace klavora::startup
