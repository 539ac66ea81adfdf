#pragma once
// Where speech is heard in a level curve: per-frame levels in dBFS become a mask (Otsu's threshold
// with hysteresis, short gaps filled, short runs dropped, every speech frame widened) and the mask
// becomes spans in seconds.

#include <vector>

namespace klavora::editor {

// One level per window of `window` samples (the last may be shorter): 20 log10 of its RMS, clamped
// to -70 ... 0 (-70 for silence and for non-finite values).
std::vector<float> linearToDecibels(const std::vector<float>& samples, int window);

namespace SpeechPresence {

struct Span {
    double start = 0;
    double end = 0;
    bool operator==(const Span&) const = default;
};

std::vector<bool> speechMask(const std::vector<float>& levels, double frameSeconds);
std::vector<Span> spans(const std::vector<bool>& mask, double frameSeconds);

}  // namespace SpeechPresence

}  // namespace klavora::editor
