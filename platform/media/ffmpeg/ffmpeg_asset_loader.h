#pragma once
// Asset probing on FFmpeg (libavformat). Opens only local regular files, only through the "file"
// protocol, and only with the demuxers of the movie, audio and still-image formats the editor
// works with; everything else is refused with a MediaError before or instead of being parsed.

#include "platform/media/asset.h"

#include <string>
#include <vector>

namespace platform::media::ffmpeg {

class FfmpegAssetLoader : public AssetLoader {
public:
    std::shared_ptr<const Asset> load(const std::string& location) override;

    // Demuxer names accepted, e.g. "mov", "matroska", "wav".
    static const std::vector<std::string>& accepted_formats();
};

}  // namespace platform::media::ffmpeg
