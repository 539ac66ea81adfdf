#pragma once
// Editor agent tools run through the editor's own command line: one process per call
// ("--api v2 tool <name> [--project <path>] --json -"), the tool's input on standard input, a time
// limit, and the reading of the JSON-RPC reply it prints.

#include "src/desktop/recording_takes/takes.h"

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace klavora::recording_takes {

// One short line of an error text: its first non-blank line, cut to 200 characters.
std::string one_line(std::string_view text);

std::vector<std::string> editor_tool_args(const std::string& tool, const std::optional<std::string>& project);

struct ToolOutput {
    bool success = false;   // exited with status 0
    std::string out, err;
};

struct ToolOutcome {
    bool ok = false;
    Json value;            // ok: the outcome
    std::string message;   // otherwise: one line for the user
};

// Reads a tool reply; with `keep_context`, the payload's context travels inside the outcome.
ToolOutcome editor_tool_outcome(bool success, std::string_view out, std::string_view err, bool keep_context);

// Where calls go: the editor program and its runtime folder (the one the managed editor uses).
struct EditorTools {
    std::function<stdfs::path()> editor;
    std::function<stdfs::path()> runtime_dir;
    // Asked while waiting: true makes the call give up (the application is quitting).
    std::function<bool()> stopping;

    // The link's editor and <app data>/editor-runtime.
    static EditorTools standard();

    // Runs one call; throws AppError ("Could not run the editor: ...", "The editor took too long to
    // {purpose}.", the editor link's errors).
    ToolOutput run(const std::string& tool, const std::optional<std::string>& project, const Json& input,
                   std::chrono::milliseconds limit, std::string_view purpose) const;
    // Runs one call with 630 s and reads it keeping the context; a refusal throws its one line.
    Json run_with_context(const std::string& tool, const std::optional<std::string>& project, const Json& input,
                          std::string_view purpose) const;
};

}  // namespace klavora::recording_takes
