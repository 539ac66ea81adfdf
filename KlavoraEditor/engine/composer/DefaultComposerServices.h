#pragma once
// The composer's services on this system: media opened with FFmpeg, derived files in one folder
// (the still-render store of the derived-file cache in the program), named by their sources'
// fingerprints and recorded in the use ledger. Still-image carriers are written by the still-video
// carrier writer; premultiplied-alpha copies and panned audio renders by the ffmpeg program. Later
// builds find them again.

#include "KlavoraEditor/engine/composer/ComposerServices.h"

#include <memory>
#include <string>

namespace klavora::editor {

class DefaultComposerServices : public ComposerServices {
public:
    explicit DefaultComposerServices(std::string derivedDirectory);

    platform::media::AssetLoader& assetLoader() override { return *loader_; }
    std::string derivedDirectory() override { return directory_; }
    std::string sourceFingerprint(const std::string& path) override;
    bool markUsedIfPresent(const std::string& path) override;
    std::optional<platform::media::Size> imagePixelSize(const std::string& path) override;
    bool imageHasAlpha(const std::string& path) override;
    void writeStillCarrier(const std::string& imagePath, const StillCarrierPlan& plan) override;
    std::optional<std::string> premultipliedSource(const std::string& mediaRef, const std::string& path) override;
    std::shared_ptr<const AudioPanSource> pannedSource(const std::string& path, const Clip& clip,
                                                       std::int64_t fps) override;
    std::shared_ptr<const platform::media::Asset> blackFillerMovie(double width, double height) override;

    // The black filler as a still-video description: the frame compositor draws its own black canvas,
    // so the filler only has to give the composition its length.
    static std::shared_ptr<const platform::media::Asset> syntheticBlackFiller(const std::string& directory,
                                                                              double width, double height);

private:
    std::string directory_;
    std::unique_ptr<platform::media::AssetLoader> loader_;
};

}  // namespace klavora::editor
