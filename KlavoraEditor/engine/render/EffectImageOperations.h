#pragma once
// The picture operation of every effect kind on the CPU: colour corrections, look-up tables, detail,
// blurs, stylisations and the chroma key, each reading its knobs in the catalogue's user units. An
// operation keeps no state, may run on several threads at once and never fails: missing inputs, an
// unreadable curve or table, or values that change nothing give the picture back as it came.

#include "KlavoraEditor/engine/render/EffectRegistry.h"

#include <string>

namespace klavora::editor::render {

// The operation of a kind; one that returns its input for placed-stage and unknown kinds.
EffectOperation effectOperation(const std::string& kind);

// The lookup cube (a `cubeTableImage`) applied to every pixel's colour (tetrahedral interpolation
// between lattice points), mixed with the original by `mix` (0...1).
void applyLookupCube(RgbaImage& image, const RgbaImage& cube, float mix, TileWorkers& workers);

}  // namespace klavora::editor::render
