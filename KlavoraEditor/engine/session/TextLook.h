#pragma once
// The look of a title or caption without its words: its style, its motion and the frame rate at
// which the motion was made. A look never carries highlighted words or caption placement.

#include "KlavoraEditor/core/model/Clip.h"
#include "KlavoraEditor/core/model/TextMotion.h"
#include "KlavoraEditor/core/model/TextStyle.h"

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

namespace klavora::editor {

// A look that cannot be saved or applied; the message is shown to the user.
class TextLookError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct TextLook {
    static constexpr int64_t kMaximumPerWordFrames = 10000;

    TextStyle style;
    std::optional<TextMotion> motion;
    int64_t sourceFPS = 30;

    bool operator==(const TextLook&) const = default;

    // The clip's style (the default title style without one) less words and placement, its motion.
    static TextLook fromClip(const Clip& clip, int64_t fps);
    // Checks the rate, writes the look as JSON and reads it back; throws TextLookError.
    static TextLook validated(const TextLook& look);
    // The motion with its per-word timing carried over to another frame rate; throws TextLookError.
    static std::optional<TextMotion> motionAtFrameRate(const TextLook& look, int64_t fps);
    // The style fields that belong to a clip's words and placement, not to its look.
    static bool carriesWordsOrPlacement(const TextStyle& style);
    static TextStyle withoutWordsOrPlacement(const TextStyle& style);
};

} // namespace klavora::editor
