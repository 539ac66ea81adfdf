#pragma once
// A preview renderer for tests: records every request and finishes runs when the test says so,
// writing a small file at the output on success.

#include "KlavoraEditor/persistence/store/PreviewRenderer.h"

#include <vector>

namespace klavora::editor {

class MemoryPreviewRenderer : public PreviewRenderer {
public:
    struct Pending {
        PreviewRenderRequest request;
        Progress progress;
        Completion completion;
        std::shared_ptr<bool> cancelled;
    };

    std::shared_ptr<Run> start(const PreviewRenderRequest& request, Progress progress, Completion completion) override;

    // Finishes the oldest pending run: with `report` it writes the output, cancelled runs fail.
    void finish(const PreviewRenderReport& report = {});
    void fail(const std::string& message);
    std::vector<Pending> pending;
    std::vector<PreviewRenderRequest> requests;
};

}  // namespace klavora::editor
