#pragma once
// The effect kinds the renderer draws: every rule of the effect catalogue with its picture operation.
// Built once on first use from the catalogue; read-only afterwards.

#include "KlavoraEditor/core/effects/EffectCatalogue.h"
#include "KlavoraEditor/core/model/Effect.h"
#include "KlavoraEditor/engine/render/RgbaImage.h"
#include "KlavoraEditor/engine/render/TileWorkers.h"

#include <functional>
#include <map>
#include <string>

namespace klavora::editor::render {

// What an operation reads for one frame: knobs clamped to their ranges, texts, the frame.
using EffectValues = EffectInputs;
// The picture after the effect; placed-stage kinds return their input (the renderer draws them).
using EffectOperation = std::function<RgbaImage(RgbaImage, const EffectValues&, TileWorkers&)>;

struct EffectRule {
    const editor::EffectRule* kind = nullptr;  // the catalogue's rule
    EffectOperation apply;

    const std::string& id() const { return kind->id; }
    EffectStage stage() const { return kind->stage; }
    bool linearizes() const { return kind->linearizes; }
};

const std::map<std::string, EffectRule>& effectRegistry();

// Every knob of the rule at `relativeFrame` (keys sampled, else the default), within its range;
// text settings as given.
EffectValues effectParameterValues(const Effect& effect, std::int64_t relativeFrame, const EffectRule& rule);

}  // namespace klavora::editor::render
