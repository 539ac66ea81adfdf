#pragma once
// Renders a frame range of a timeline into a short 720p H.264 movie for edit previews. The
// editor's derived-media module provides the real one (EditPreviewRenderer); memory/ has one for tests.

#include "KlavoraEditor/core/model/Timeline.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace klavora::editor {

struct PreviewRenderRequest {
    Timeline timeline;
    nlohmann::json library;  // the media library that resolves every media reference (absolute paths)
    std::function<const Timeline*(const std::string&)> resolveTimeline;
    std::set<std::string> missingMediaRefs;
    std::filesystem::path outputURL;
    std::int64_t startFrame = 0;  // the frames [start, end) of `timeline`
    std::int64_t endFrame = 0;
};

struct PreviewRenderReport {
    std::set<std::string> offlineMediaRefs;
    std::set<std::string> unprocessableMediaRefs;
    std::vector<std::string> notes;
};

class PreviewRenderer {
public:
    // One render in progress. Cancel stops it unless its output is already committed; the
    // completion then reports an error.
    class Run {
    public:
        virtual ~Run() = default;
        virtual void cancel() = 0;
        virtual bool outputCommitted() const = 0;
    };
    // Progress in 0...1 and the completion (a report or the error) arrive on the main thread.
    using Progress = std::function<void(double)>;
    using Completion = std::function<void(std::optional<PreviewRenderReport>, std::exception_ptr)>;

    virtual ~PreviewRenderer() = default;
    virtual std::shared_ptr<Run> start(const PreviewRenderRequest& request, Progress progress, Completion completion) = 0;
};

}  // namespace klavora::editor
