#include "KlavoraEditor/engine/mediaservices/ExactStillSource.h"

#include "KlavoraEditor/core/model/ClipDerivationError.h"
#include "KlavoraEditor/engine/mediaservices/MediaDecode.h"
#include "KlavoraEditor/engine/mediaservices/OpenGOPStills.h"
#include "platform/media/media_error.h"

namespace klavora::editor {

namespace {

constexpr const char* kUnreadable = "The frame could not be read.";

std::shared_ptr<const platform::media::VideoFrame> readOrRefuse(
    const std::function<std::shared_ptr<const platform::media::VideoFrame>()>& read) {
    std::shared_ptr<const platform::media::VideoFrame> picture;
    try {
        picture = read();
    } catch (const platform::media::MediaError& error) {
        std::string reason = error.what();
        while (!reason.empty() && reason.back() == '.') reason.pop_back();
        throw ClipDerivationError("The frame could not be read: " + reason + ".");
    }
    if (!picture) throw ClipDerivationError(kUnreadable);
    return picture;
}

}  // namespace

ExactStillSource::ExactStillSource(std::shared_ptr<const platform::media::AssetTrack> track, MediaReadBackend backend,
                                   int maximumWidth, int maximumHeight)
    : track_(std::move(track)),
      backend_(std::move(backend)),
      maximumWidth_(maximumWidth),
      maximumHeight_(maximumHeight),
      generator_(track_, backend_.frames(), maximumWidth, maximumHeight) {}

std::optional<double> ExactStillSource::leadInStart(double seconds) const {
    return OpenGOPStills::need(backend_, *track_, seconds).readerStart;
}

std::shared_ptr<const platform::media::VideoFrame> ExactStillSource::image(double seconds) {
    if (auto start = leadInStart(seconds)) return readImage(*start, seconds);
    return readOrRefuse([&] { return generator_.pictureAt(seconds); });
}

std::shared_ptr<const platform::media::VideoFrame> ExactStillSource::readImage(double start, double seconds) const {
    // Its own decoder, stood on the lead-in first, then decoded forward to the wanted time.
    TrackPictures reader(track_, backend_.frames(), maximumWidth_, maximumHeight_);
    return runUnchecked(MediaDecode::decodeQueue(), [&] {
        return readOrRefuse([&] {
            if (start < seconds) reader.pictureAt(start);
            return reader.pictureAt(seconds);
        });
    });
}

}  // namespace klavora::editor
