#pragma once
// Where a source track's first picture is presented and how long it lasts. A source whose first
// picture comes late (an edit list, a late video start) shows that picture stretched over the gap.

#include "platform/media/asset.h"
#include "platform/media/composition.h"
#include "platform/media/media_time.h"

#include <optional>

namespace klavora::editor {

struct LeadingPictureHold {
    platform::media::MediaTime firstPicture;
    platform::media::MediaTime firstPictureDuration;

    // None for a track that is not video or whose first picture is unknown.
    static std::optional<LeadingPictureHold> detect(const platform::media::AssetTrack& track);

    // Inserts `range` of `source` at `at`, showing the first picture over the part of the range that lies
    // before it. Fills (at, range duration). Throws the insertion's MediaError when a piece is refused.
    void insertHolding(const platform::media::MediaTimeRange& range,
                       const std::shared_ptr<const platform::media::AssetTrack>& source,
                       const platform::media::MediaTime& at, platform::media::CompositionTrack& track) const;
};

}  // namespace klavora::editor
