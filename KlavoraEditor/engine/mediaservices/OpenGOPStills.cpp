#include "KlavoraEditor/engine/mediaservices/OpenGOPStills.h"

#include "KlavoraEditor/engine/mediaservices/MediaDecode.h"

#include <algorithm>
#include <cmath>
#include <exception>

namespace klavora::editor::OpenGOPStills {

Need need(const MediaReadBackend& backend, const platform::media::AssetTrack& track, double seconds) {
    if (!backend.leadIns || !std::isfinite(seconds)) return {};
    const auto time = platform::media::MediaTime::from_seconds(std::max(seconds, 0.0), 600);
    try {
        const auto start = runUnchecked(MediaDecode::decodeQueue(), [&] { return backend.leadIns(track, time); });
        if (!start || !start->is_numeric()) return {};
        return {std::min(start->seconds(), seconds)};
    } catch (const std::exception&) {
        return {};
    }
}

}  // namespace klavora::editor::OpenGOPStills
