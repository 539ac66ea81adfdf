#pragma once
// The animation of a title or caption: a preset, the length of one animation step in frames and
// optional refinements. Unset refinements take the preset's own defaults when drawn.

#include "KlavoraEditor/core/model/TextStyle.h"

#include <nlohmann/json_fwd.hpp>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace klavora::editor {

struct TextMotion {
    enum class Preset {
        none, fadeIn, rise, scaleIn, typeOn, scrollUp,
        liveWord, wordFade, wordRise, wordPop, wordCycle, wordColor, wordBox
    };
    enum class MotionCurve { smooth, glide };
    enum class WordPacing { speech, even };
    enum class Caret { steady, blink, none };
    enum class PlateFit { snug, roomy };
    enum class PlateShape { box, underline };

    static constexpr std::int64_t kMaximumStepFrames = 10000;

    Preset preset = Preset::none;
    std::int64_t perWordFrames = 6;
    std::optional<TextStyle::RGBA> highlight;
    std::optional<MotionCurve> curve;
    std::optional<double> travel;
    std::optional<double> startScale;
    std::optional<double> accentScale;
    std::optional<WordPacing> pacing;
    std::optional<Caret> caret;
    std::optional<PlateFit> plateFit;
    std::optional<TextStyle::RGBA> activeFill;
    std::optional<TextStyle::Insets> activePadding;
    std::optional<double> activeCornerRadius;
    std::optional<double> activeScale;
    std::optional<double> popAmount;
    std::optional<bool> phraseFade;
    std::optional<bool> keepsSpoken;
    std::optional<TextStyle::RGBA> upcomingColor;
    std::optional<bool> oneWord;
    std::optional<PlateShape> plateShape;
    std::optional<double> plateTilt;

    bool operator==(const TextMotion&) const = default;

    // Changes the preset; a new family of presets gets its own step length at frame rate `fps`, and
    // the preset-bound refinements are unset (the highlight and the live-word fields stay).
    void selectPreset(Preset next, double fps);
    // The step length for one word with cues from `start` to `end` (frames).
    std::int64_t wordIntroFrames(std::int64_t start, std::int64_t end, bool hasWordCues) const;
    // Speech when set so, or when unset for typeOn, wordFade and wordRise.
    WordPacing effectivePacing() const;
    // Whether the two differ in a way that moves words (a caption then needs a new layout).
    bool changesWordLayout(const TextMotion& other) const;
};

inline constexpr std::array kAllTextMotionPresets{
    TextMotion::Preset::none,     TextMotion::Preset::fadeIn,   TextMotion::Preset::rise,
    TextMotion::Preset::scaleIn,  TextMotion::Preset::typeOn,   TextMotion::Preset::scrollUp,
    TextMotion::Preset::liveWord, TextMotion::Preset::wordFade, TextMotion::Preset::wordRise,
    TextMotion::Preset::wordPop,  TextMotion::Preset::wordCycle, TextMotion::Preset::wordColor,
    TextMotion::Preset::wordBox};

std::string_view presetRawValue(TextMotion::Preset preset);
std::string_view presetDisplayName(TextMotion::Preset preset);
// Exact raw value only.
std::optional<TextMotion::Preset> presetFromRawValue(std::string_view text);
// A raw value, else the preset an older name stands for (without the adjustments decoding applies).
std::optional<TextMotion::Preset> presetNamed(std::string_view text);
const std::vector<TextMotion::Preset>& wholeTextPresets();
const std::vector<std::string>& presetRawValues();
bool isWholeTextPreset(TextMotion::Preset preset);

TextMotion makeTextMotion(TextMotion::Preset preset, std::int64_t perWordFrames,
                          std::optional<TextStyle::RGBA> highlight = std::nullopt);
// round(0.18 × max(fps, 1)), limited to 1...10000.
std::int64_t motionDefaultHoldFrames(double fps);
// round(seconds × max(fps, 1)), limited to 1...10000.
std::int64_t scaledFrameCount(double fps, double seconds);
// Each element at least one more than the one before (the first as given).
std::vector<std::int64_t> strictlyIncreasingFrames(const std::vector<std::int64_t>& frames);

void to_json(nlohmann::json& out, const TextMotion& motion);
void from_json(const nlohmann::json& in, TextMotion& motion);

} // namespace klavora::editor
