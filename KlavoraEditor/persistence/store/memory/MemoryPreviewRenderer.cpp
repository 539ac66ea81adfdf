#include "KlavoraEditor/persistence/store/memory/MemoryPreviewRenderer.h"

#include <fstream>
#include <stdexcept>

namespace klavora::editor {

namespace {

class MemoryRun : public PreviewRenderer::Run {
public:
    explicit MemoryRun(std::shared_ptr<bool> cancelled) : cancelled_(std::move(cancelled)) {}
    void cancel() override { *cancelled_ = true; }
    bool outputCommitted() const override { return false; }

private:
    std::shared_ptr<bool> cancelled_;
};

}  // namespace

std::shared_ptr<PreviewRenderer::Run> MemoryPreviewRenderer::start(const PreviewRenderRequest& request,
                                                                   Progress progress, Completion completion) {
    auto cancelled = std::make_shared<bool>(false);
    requests.push_back(request);
    pending.push_back({request, std::move(progress), std::move(completion), cancelled});
    return std::make_shared<MemoryRun>(cancelled);
}

void MemoryPreviewRenderer::finish(const PreviewRenderReport& report) {
    if (pending.empty()) throw std::logic_error("no render is pending");
    auto run = std::move(pending.front());
    pending.erase(pending.begin());
    if (*run.cancelled) {
        run.completion(std::nullopt, std::make_exception_ptr(std::runtime_error("The render was cancelled.")));
        return;
    }
    run.progress(0.5);
    run.progress(1.0);
    std::ofstream(run.request.outputURL, std::ios::binary) << "movie " << run.request.startFrame << "-" << run.request.endFrame;
    run.completion(report, nullptr);
}

void MemoryPreviewRenderer::fail(const std::string& message) {
    if (pending.empty()) throw std::logic_error("no render is pending");
    auto run = std::move(pending.front());
    pending.erase(pending.begin());
    run.completion(std::nullopt, std::make_exception_ptr(std::runtime_error(message)));
}

}  // namespace klavora::editor
