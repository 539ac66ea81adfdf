#pragma once
// The HDR writer: a composed timeline rendered frame by frame, each frame converted from the
// standard-dynamic-range BT.709 picture of the compositor into BT.2100 HLG (BT.2020 primaries),
// and written as 10-bit HEVC tagged BT.2020/HLG/BT.2020 with stereo AAC sound, in a QuickTime movie.
// Pictures and sound move in two lanes of their own; the first failure a lane records ends the
// export, and a cancellation stops both lanes within a quarter second.

#include "KlavoraEditor/engine/export/CompositionFramePump.h"
#include "KlavoraEditor/persistence/store/CancellationToken.h"
#include "platform/media/movie_writer.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace klavora::editor {

class WideGamutExportError : public std::runtime_error {
public:
    explicit WideGamutExportError(const std::string& reason)
        : std::runtime_error("HDR delivery did not finish: " + reason), reason_(reason) {}
    const std::string& reason() const { return reason_; }

private:
    std::string reason_;
};

namespace WideGamutWriter {

// One BT.709 BGRA picture as 10-bit limited-range BT.2020 HLG 4:2:0.
platform::media::PlanarPicture10 convertToHLG(const platform::media::VideoFrame& frame);

// Renders `render` (its frame count and start set to the range to write) into `outputURL`; returns
// the warnings. `onProgress` gets the fraction of media time written, from the video lane.
std::vector<std::string> exportMovie(const CompositionRender& render, const std::filesystem::path& outputURL,
                                     platform::media::MovieWriterFactory& writers, const std::function<void(double)>& onProgress,
                                     const CancellationToken& cancellation);

}  // namespace WideGamutWriter

}  // namespace klavora::editor
