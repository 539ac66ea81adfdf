#pragma once
// The agent-facing row of one clip of a timeline read: the clip's document encoding made short,
// written straight from the clip. Values equal to a default clip's are left out, keyframes become small per-channel arrays
// (constant channels fold into the static value), effects become compact rows, the clip's span
// becomes one "frames" pair, and the sound of a linked picture/sound pair hangs off the picture.

#include "KlavoraEditor/core/model/Clip.h"

#include <nlohmann/json.hpp>

#include <map>
#include <string>
#include <vector>

namespace klavora::editor {

// The audio clip folded into a picture clip, as encoded, with its track index.
struct LinkedAudioPartner {
    nlohmann::json clip;
    std::int64_t trackIndex = 0;
};
using LinkedAudioPartners = std::map<std::string, LinkedAudioPartner>;  // by the picture clip's id

// The clip as a row; `grade` is the clip's grade summary, when it has one. Throws, as the document
// encoder does, on a number that is not finite.
nlohmann::json clipRow(const Clip& clip, const LinkedAudioPartners& partners, const nlohmann::json* grade = nullptr);

// The same row appended as JSON text: the bytes of dumping clipRow's value, written without building
// it for clips that only carry plain members.
void appendClipRowText(std::string& out, const Clip& clip, const LinkedAudioPartners& partners,
                       const nlohmann::json* grade = nullptr);

// The object without the entries equal to the defaults (nested objects compared key by key).
nlohmann::json strippingDefaults(nlohmann::json object, const nlohmann::json& defaults);
// A new clip's encoding without durationFrames, id, mediaRef, sourceKind and startFrame; built once.
const nlohmann::json& defaultClipDictionary();
// The clip with "keyframes" compacted to channel rows; constant channels folded or dropped.
nlohmann::json keyframeRows(nlohmann::json clip);
// Rows of the effects that are neither grades nor audio effects.
nlohmann::json effectRows(const nlohmann::json& effects);
// The "audio" object of a picture clip from its linked audio clip.
nlohmann::json linkedAudioSummary(const nlohmann::json& audio, std::int64_t audioTrack, const nlohmann::json& picture);

// Decibels as linear gain: 0 at or below -60 dB, the gain of +15 dB at most.
double rowGainForDecibels(const nlohmann::json& decibels);

}  // namespace klavora::editor
