#pragma once
// Interactive seeks in flight: at most one seek handed to the player and one waiting (the newest
// request replaces the waiting one); a generation number makes completions of superseded seeks harmless.

#include <cstdint>
#include <optional>

namespace klavora::editor {

struct InteractiveSeekQueue {
    bool seeking = false;
    double inFlight = 0;                // the target while seeking
    std::optional<double> lastTarget;   // while idle: the last queued seek that completed
    std::optional<double> pending;
    std::int64_t generation = 0;

    void reset() {
        seeking = false;
        lastTarget.reset();
        pending.reset();
        ++generation;
    }
    // Whether a request for `time` needs a seek (the player is not at or on its way to it).
    bool wants(double time) const {
        if (pending) return true;
        if (seeking) return inFlight != time;
        return !lastTarget || *lastTarget != time;
    }
};

}  // namespace klavora::editor
