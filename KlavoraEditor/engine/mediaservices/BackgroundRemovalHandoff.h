#pragma once
// The editor's side of background removal done outside it: the record that pins a clip's source as it
// was when it was prepared, and its token; the stamp of the source file; and the probe of a returned
// cutout (size, length, transparency), refusing the file kinds that cannot carry transparency.

#include "KlavoraEditor/core/model/Clip.h"
#include "KlavoraEditor/core/model/MediaKind.h"
#include "KlavoraEditor/engine/mediaservices/MediaReadBackend.h"
#include "KlavoraEditor/persistence/store/SourceStamp.h"

#include <filesystem>
#include <optional>
#include <string>

namespace klavora::editor::BackgroundRemovalHandoff {

struct Source {
    std::string epoch;       // the editing session that prepared the clip
    std::string timelineId;  // its active timeline
    Clip clip;
    std::string path;        // the clip's source file
    SourceStamp stamp;

    // 64 lower-case hexadecimal digits: SHA-256 of the record as compact JSON with sorted keys. Any
    // change of the session, timeline, clip, path or file stamp changes it.
    std::string token() const;
};

struct Picture {
    double width = 0;   // as displayed (track transform applied)
    double height = 0;
    std::optional<double> duration;  // movies only
    bool hasAlpha = false;
};

// The stamp of a regular file; throws ClipDerivationError "Relink the original media before removing
// its background." for anything else.
SourceStamp readSourceStamp(const std::filesystem::path& file);

// Still cutouts must be PNG; movie cutouts MOV with a video track (the extension is judged before the
// file is opened); other kinds are refused. Throws ClipDerivationError.
Picture probeCutout(const std::filesystem::path& file, MediaKind kind, const MediaReadBackend& backend);
Picture probePNG(const std::filesystem::path& file);

}  // namespace klavora::editor::BackgroundRemovalHandoff
