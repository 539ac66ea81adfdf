#pragma once
// Thumbnails of title presets: the preset's sample clip drawn by the title rasteriser at a frame,
// kept by preset, motion, frame, size and display scale. The cache is emptied as a whole when it
// would grow past 240 pictures. Main thread only.

#include "KlavoraEditor/core/text/TitlePresetCatalog.h"

#include <QImage>
#include <QString>

#include <cstdint>
#include <optional>

namespace klavora::editor {

class EditorSession;

struct TitleSkim {
    int frameCount = 36;
    bool skims = false;
};
// How many frames a preset's thumbnail has and whether pointing at it plays them.
TitleSkim titleSkim(const TitlePreset& preset);

QString titlePreviewKey(const TitlePreset& preset, TextMotion::Preset animation, int64_t frame, int width, int height,
                        double displayScale);
// The thumbnail of w x h points at a frame (none asked: the motion's still frame); null when it
// cannot be drawn (too small, nothing rendered). Non-animated presets always show frame 0.
QImage titlePreviewFrame(const EditorSession& session, const TitlePreset& preset, std::optional<int64_t> frame,
                         int width, int height, double displayScale);
std::size_t titlePreviewCacheSize();

}  // namespace klavora::editor
