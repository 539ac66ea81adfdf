#pragma once
// The run-script list of a resolved configuration: the legacy single command, named scripts
// merged by id across layers, and the command line each script runs.

#include "src/workspaces/config/resolve.h"
#include "src/workspaces/config/text.h"

#include <string>
#include <string_view>
#include <vector>

namespace klavora::config {

// Applies one layer's `scripts.run` value.
void apply_run_scripts(ResolvedConfig& cfg, const std::optional<ScriptsRunLayer>& run);
// One legacy command (the project column or a layer's string): a blank one clears the list.
void set_legacy_run_script(ResolvedConfig& cfg, std::string_view command);
// Trimmed, lowercased, only "local" and "cloud", each once, in order of first mention.
std::vector<std::string> normalize_available_in(const std::vector<std::string>& values);
void refresh_run_script_command(ResolvedRunScript& script);
// End of resolution: scripts with a command that are offered locally.
void finalize_run_scripts(ResolvedConfig& cfg);
// The shared-layer view: every script with a command, wherever it is offered.
std::vector<ResolvedRunScript> run_scripts_from_layer(const std::optional<ScriptsRunLayer>& run);

// POSIX shell quoting of one word: 'it'\''s'.
std::string shell_quote(std::string_view word);
// Each word quoted, joined by single blanks.
std::string shell_join(const std::vector<std::string>& words);

}  // namespace klavora::config
