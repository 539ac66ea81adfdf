#pragma once
// The edit-preview renderer: a frame range of a timeline composed, drawn by the frame compositor and
// encoded with its mixed sound into a short H.264 movie whose shorter side is 720 pixels. The sources
// are stamped before the render and checked after it: a source that changed or vanished meanwhile
// fails the render and nothing is left at the output. Each render runs on a thread of its own;
// progress and completion are handed to the main thread.

#include "KlavoraEditor/engine/composer/ComposerServices.h"
#include "KlavoraEditor/persistence/store/PreviewRenderer.h"

#include <functional>
#include <memory>

namespace klavora::editor {

class EditPreviewRenderer : public PreviewRenderer {
public:
    using PostToMain = std::function<void(std::function<void()>)>;
    EditPreviewRenderer(std::shared_ptr<ComposerServices> composer, PostToMain postToMain);

    std::shared_ptr<Run> start(const PreviewRenderRequest& request, Progress progress, Completion completion) override;

    // The preview's picture size for a canvas: the shorter side 720, the longer one in proportion, even.
    static std::pair<int, int> previewSize(std::int64_t width, std::int64_t height);

private:
    std::shared_ptr<ComposerServices> composer_;
    PostToMain postToMain_;
};

}  // namespace klavora::editor
