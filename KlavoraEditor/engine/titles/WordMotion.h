#pragma once
// Titles whose motion acts on single words: the live word (the spoken word lit, enlarged, on a plate,
// the rest of the phrase in spoken, upcoming or resting colours) and the word presets (each word
// fades, rises, pops, cycles, changes colour or gets a plate during its own cue).

#include "KlavoraEditor/engine/titles/TitleFrameRasterizer.h"

namespace klavora::editor::titles {

struct WordMotionState {
    double opacity = 1;
    double scale = 1;
    double rise = 0;  // downward, in font sizes
    TextStyle::RGBA color;
    TextStyle::RGBA plateColor;
    double plateOpacity = 0;
    bool hasPlate = false;
};

WordMotionState wordMotionState(const TextMotion& motion, std::int64_t start, std::int64_t end, std::int64_t f,
                                bool hasWordCues, const TextStyle::RGBA& textColor);
std::optional<Surface> liveWordImage(const TitleFrameRasterizer::Request& request, const TextMotion& motion);
std::optional<Surface> wordMotionImage(const TitleFrameRasterizer::Request& request, const TextMotion& motion);
std::optional<Surface> inlineWordMotionImage(const TitleFrameRasterizer::Request& request, const TextMotion& motion);

} // namespace klavora::editor::titles
