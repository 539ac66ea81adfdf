#pragma once
// The derived-media module serving the session's derivations: frames and freeze frames through the
// timeline composer and the frame compositor, reversed copies through the source reverser, mattes
// through the solid-fill renderer.

#include "KlavoraEditor/engine/composer/ComposerServices.h"
#include "KlavoraEditor/engine/session/DerivedMediaServices.h"

#include <memory>

namespace klavora::editor {

class EditorSession;

class DerivedMediaBinding : public DerivedMediaServices {
public:
    explicit DerivedMediaBinding(std::shared_ptr<ComposerServices> composer);

    RenderedFrame renderFrame(const FrameCaptureRequest& request, const IsCancelled& isCancelled) override;
    RenderedFrame freezeFrame(const Clip& clip, int64_t frame, int64_t fps, const std::filesystem::path& source,
                              const IsCancelled& isCancelled) override;
    int64_t reversalFrameCount(const std::filesystem::path& source, int64_t fps) override;
    ReversedSource reverseSource(const std::filesystem::path& source, int64_t fps, const std::filesystem::path& folder,
                                 const std::function<void(double)>& progress, const IsCancelled& isCancelled) override;
    std::pair<int64_t, int64_t> mattePixelSize(MatteAspect aspect, int64_t canvasWidth, int64_t canvasHeight) override;
    std::string solidFillPNG(const std::string& color, int64_t width, int64_t height) override;

    // Installs a binding on the session with the composer services it renders through.
    static void install(EditorSession& session, std::shared_ptr<ComposerServices> composer);

private:
    std::shared_ptr<ComposerServices> composer_;
};

} // namespace klavora::editor
