#pragma once
// Argument records of the terminal commands.

#include "src/host/dispatch/decode.h"

#include <cstdint>
#include <optional>
#include <string>

namespace klavora::pty {

using OptText = std::optional<std::string>;

struct OpenArgs {
    std::string id;
    std::uint16_t rows = 0;
    std::uint16_t cols = 0;
    bool initial_visible = true;
    OptText cwd;
    OptText snapshot_key;
    OptText command;  // a command line run by a login shell instead of an interactive shell
    OptText workspace_id;
    OptText source_kind;  // "terminal" or "run_script"
    OptText project_root;
};

struct WriteArgs {
    std::string id;
    std::string data;
};

struct ResizeArgs {
    std::string id;
    std::uint16_t rows = 0;
    std::uint16_t cols = 0;
};

struct SetFlowArgs {
    std::string id;
    bool paused = false;
};

struct SetVisibleArgs {
    std::string id;
    bool visible = false;
    std::uint64_t seq = 0;
};

struct MarkActiveArgs {
    std::string id;
};

struct RevealSnapshotArgs {
    std::string id;
    bool force = false;
    std::uint64_t seq = 0;
};

}  // namespace klavora::pty

KLAVORA_DECODE_RECORD(klavora::pty::OpenArgs);
KLAVORA_DECODE_RECORD(klavora::pty::WriteArgs);
KLAVORA_DECODE_RECORD(klavora::pty::ResizeArgs);
KLAVORA_DECODE_RECORD(klavora::pty::SetFlowArgs);
KLAVORA_DECODE_RECORD(klavora::pty::SetVisibleArgs);
KLAVORA_DECODE_RECORD(klavora::pty::MarkActiveArgs);
KLAVORA_DECODE_RECORD(klavora::pty::RevealSnapshotArgs);
