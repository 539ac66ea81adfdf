#pragma once
// Where decoding has to begin for an exact picture, read from a video track's packets without
// decoding them. A seek finds key pictures by decode time; when the key picture it lands on is shown
// after the wanted time (the leading pictures of an open group of pictures, or B-frame delay), the
// wanted picture needs the group before it decoded first.

#include "platform/media/media_time.h"

#include <cstdint>
#include <optional>
#include <string>

namespace platform::media::ffmpeg {

// None when decoding from the key picture a seek to `time` lands on gives the picture shown at
// `time`, and whenever the packets cannot be read. Otherwise the time to start decoding from: the
// latest picture shown before `time` among those decoded just before the key picture (at most 64, back
// to the previous key picture), never later than `time`; `time` itself when there is none.
std::optional<MediaTime> decode_lead_in(const std::string& path, std::int32_t track_id, const MediaTime& time);

}  // namespace platform::media::ffmpeg
