#pragma once
// Picking a chroma key colour off the viewer for one clip: starting and stopping the sampling
// (the clip shows unkeyed meanwhile, without an undo step), applying a picked hue as one undo step
// "Pick Key Color", and the viewer's eyedropper sampling the key hue of the frame under the
// playhead at a point of the picture.

#include <optional>
#include <string>

namespace klavora::editor {
class EditorSession;
struct Clip;
}  // namespace klavora::editor

namespace klavora::editor::gradeui {

// Starts sampling for the clip, or stops when that clip is already sampling.
void toggleScreenKeySampling(EditorSession& session, const std::string& clipId);
// Ends the clip's sampling and keys it at `hue` (a fraction of a turn); nothing unless that clip
// samples and the hue is finite.
void pickScreenKeyColor(EditorSession& session, const std::string& clipId, double hue);
// The eyedropper's click at (x, y), fractions across the viewer's picture from the top left: the
// hue there is picked for the sampling clip. False (nothing changes) when nobody samples, the
// frame cannot be drawn or the colour there is too grey to key.
bool pickScreenKeyColorAt(EditorSession& session, double x, double y);

// The clip keyed at the hue (a fraction of a turn): "screenHue" in degrees with two decimals,
// range 15 and softness 10, the key enabled.
void applyChromaKey(Clip& clip, double hue);
void suspendChromaKey(Clip& clip);

}  // namespace klavora::editor::gradeui
