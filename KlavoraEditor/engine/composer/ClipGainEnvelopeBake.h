#pragma once
// A clip's whole gain curve (volume, volume keys, fades and a crossfade lead-in, each measured from
// the clip's own first and last frame) written as plain volume keys over the part of the clip that a
// nested sequence's window keeps. A clip cut to the window would otherwise start its fades and lead-in
// again at the cut.

#include "KlavoraEditor/core/model/Clip.h"

#include <cstdint>
#include <vector>

namespace klavora::editor {

// `source` is the clip as it stands in its own timeline, `target` the same clip cut to the window;
// `head` is how many of the source's frames the target no longer has at its start and `leadIn` the
// length of the source's rise from silence (0 for none). The result is the target with the keys
// (gain-domain envelope), no fades and no lead-in; without a volume track when the volume is 0.
Clip bakeClipGainEnvelope(const Clip& source, const Clip& target, std::int64_t head, std::int64_t leadIn);

// The piecewise-linear curve through (frames[i], gains[i]), held flat beyond both ends; 0 without points.
double interpolateGainAt(std::int64_t frame, const std::vector<std::int64_t>& frames, const std::vector<double>& gains);

}  // namespace klavora::editor
