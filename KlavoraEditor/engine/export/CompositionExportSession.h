#pragma once
// The export session of a standard video delivery: the frames of a composition drawn through the
// compositor and its sound mixed, encoded with the movie writer into one file on a thread of its own.
// Polled for its state, cancelled at the next frame.

#include "KlavoraEditor/engine/export/CompositionFramePump.h"
#include "KlavoraEditor/engine/export/ExportSessionRun.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace klavora::editor {

class CompositionExportSession : public ExportSessionControl {
public:
    CompositionExportSession(CompositionRender render, platform::media::VideoEncoding video,
                             std::optional<platform::media::AudioEncoding> audio,
                             std::shared_ptr<platform::media::MovieWriterFactory> writers);
    ~CompositionExportSession() override;

    void start(const std::filesystem::path& url, platform::media::Container fileType,
               std::function<void(std::exception_ptr)> completion) override;
    ExportSessionSnapshot snapshot() override;
    void cancel() override;

private:
    void write(const std::filesystem::path& url, platform::media::Container fileType);

    CompositionRender render_;
    platform::media::VideoEncoding video_;
    std::optional<platform::media::AudioEncoding> audio_;
    std::shared_ptr<platform::media::MovieWriterFactory> writers_;
    std::atomic<int> state_{0};  // 0 not begun, 1 waiting, 2 exporting, 3 ended
    std::atomic<double> progress_{0};
    std::atomic<bool> cancelled_{false};
    std::thread worker_;
};

}  // namespace klavora::editor
