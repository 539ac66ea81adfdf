#pragma once
// The look of a title or caption without its words: its style, its motion and the frame rate at
// which the motion was made. A look never carries power words or caption placement. A saved look is
// a named look of the saved-look library.

#include "KlavoraEditor/core/model/Clip.h"
#include "KlavoraEditor/core/model/TextMotion.h"
#include "KlavoraEditor/core/model/TextStyle.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

namespace klavora::editor {

// A look that cannot be saved, read or applied; the message is shown to the user as it is.
class TextLookError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct TextLook {
    TextStyle style;
    std::optional<TextMotion> motion;
    int64_t sourceFPS = 30;

    bool operator==(const TextLook&) const = default;

    // The clip's style (the default style without one) less words and placement, and its motion.
    static TextLook fromClip(const Clip& clip, int64_t fps);
    // Checks the rate, writes the look as JSON and reads it back (every decoding rule applies);
    // throws TextLookError, or the decoding error as it comes.
    static TextLook validatedForSaving(const TextLook& look);
    // The motion with its step length carried over to another frame rate; throws TextLookError.
    static std::optional<TextMotion> motionForFrameRate(const TextLook& look, int64_t fps);
    // Whether the style holds power words or caption placement (an empty list of words counts).
    static bool carriesWordsOrPlacement(const TextStyle& style);
};

struct SavedTextLook {
    std::string id;
    std::string name;
    TextLook look;

    bool operator==(const SavedTextLook&) const = default;
};

void to_json(nlohmann::json& out, const TextLook& look);
void from_json(const nlohmann::json& in, TextLook& look);
void to_json(nlohmann::json& out, const SavedTextLook& saved);
void from_json(const nlohmann::json& in, SavedTextLook& saved);

} // namespace klavora::editor
