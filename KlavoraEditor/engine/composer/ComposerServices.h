#pragma once
// What a composition build needs from the rest of the editor: opening media, the derived-file store
// with its still-image carriers, premultiplied-alpha copies, rendered panned audio and the black filler.
// Implementations are called from the build's thread only, one call at a time per build.

#include "KlavoraEditor/engine/composer/AudioPanSource.h"
#include "KlavoraEditor/engine/composer/StillCarrierPlan.h"
#include "platform/media/asset.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace klavora::editor {

struct Clip;

class ComposerServices {
public:
    virtual ~ComposerServices() = default;

    virtual platform::media::AssetLoader& assetLoader() = 0;

    // Derived-file store: its folder, the fingerprint of a source file (changes when the file changes; may
    // throw for a file that cannot be read), and whether a derived file exists (recording its use).
    virtual std::string derivedDirectory() = 0;
    virtual std::string sourceFingerprint(const std::string& path) = 0;
    virtual bool markUsedIfPresent(const std::string& path) = 0;

    // Still images: the pixel size when known, whether the file declares alpha, and writing the carrier
    // movie of `plan` from the image at `imagePath` (throws when it is not written).
    virtual std::optional<platform::media::Size> imagePixelSize(const std::string& path) = 0;
    virtual bool imageHasAlpha(const std::string& path) = 0;
    virtual void writeStillCarrier(const std::string& imagePath, const StillCarrierPlan& plan) = 0;

    // A premultiplied-alpha copy of a movie that needs one; none when it needs none.
    virtual std::optional<std::string> premultipliedSource(const std::string& mediaRef, const std::string& path) = 0;

    // The clip's audio span of the file at `path` rendered with its pan (throws AudioPanSourceFailure).
    virtual std::shared_ptr<const AudioPanSource> pannedSource(const std::string& path, const Clip& clip,
                                                               std::int64_t fps) = 0;

    // The black, opaque 1800-second filler of a pixel size (throws when it cannot be made).
    virtual std::shared_ptr<const platform::media::Asset> blackFillerMovie(double width, double height) = 0;
};

}  // namespace klavora::editor
