#pragma once
// What a loudness measurement of the mix (or of chosen clips in it) found, and what a
// normalisation decided and changed.

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace klavora::editor {

struct LoudnessReport {
    std::optional<double> integratedLUFS;
    std::optional<double> truePeakDBTP;
    std::optional<double> samplePeakDBFS;
    double seconds = 0;
    std::vector<std::string> clipIds;           // sorted; empty for the whole mix
    std::vector<std::string> missingMediaRefs;  // sorted
    bool operator==(const LoudnessReport&) const = default;
};

struct LoudnessDecision {
    double gainDB = 0;
    bool limitedByPeakCeiling = false;
    bool operator==(const LoudnessDecision&) const = default;
};

struct LoudnessNormalizationResult {
    LoudnessReport before;
    double targetLUFS = 0;
    double peakCeiling = 0;
    LoudnessDecision decision;
    std::vector<std::string> changedClipIds;           // measured order (ascending id)
    std::map<std::string, double> clampedClipIds;      // clip id -> gain really applied
    bool unchanged = true;
    bool operator==(const LoudnessNormalizationResult&) const = default;
};

} // namespace klavora::editor
