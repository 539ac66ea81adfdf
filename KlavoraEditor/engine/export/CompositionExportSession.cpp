#include "KlavoraEditor/engine/export/CompositionExportSession.h"

#include "KlavoraEditor/persistence/store/CancellationToken.h"

namespace klavora::editor {

CompositionExportSession::CompositionExportSession(CompositionRender render, platform::media::VideoEncoding video,
                                                   std::optional<platform::media::AudioEncoding> audio,
                                                   std::shared_ptr<platform::media::MovieWriterFactory> writers)
    : render_(std::move(render)), video_(video), audio_(audio), writers_(std::move(writers)) {}

CompositionExportSession::~CompositionExportSession() {
    cancelled_ = true;
    if (worker_.joinable()) {
        if (worker_.get_id() == std::this_thread::get_id()) {
            worker_.detach();
        } else {
            worker_.join();
        }
    }
}

void CompositionExportSession::start(const std::filesystem::path& url, platform::media::Container fileType,
                                     std::function<void(std::exception_ptr)> completion) {
    state_ = 1;
    worker_ = std::thread([this, url, fileType, completion = std::move(completion)] {
        std::exception_ptr failure;
        try {
            write(url, fileType);
        } catch (...) {
            failure = std::current_exception();
        }
        state_ = 3;
        completion(failure);
    });
}

void CompositionExportSession::write(const std::filesystem::path& url, platform::media::Container fileType) {
    if (cancelled_) throw TaskCancelled();
    auto writer = writers_->open(url.string(), fileType, video_, render_.hasSound() ? audio_ : std::nullopt);
    const bool withSound = render_.hasSound() && audio_;
    CompositionRender render = render_;
    render.planarSources = writer->takes_planar();
    CompositionFramePump pump(std::move(render));
    state_ = 2;
    while (auto frame = pump.next()) {
        if (cancelled_) throw TaskCancelled();
        writer->write_video(*frame->picture, render_.relativeTime(frame->index));
        if (withSound) {
            const auto samples = render_.mix(frame->index);
            writer->write_audio(samples.data(), samples.size() / 2);
        }
        progress_ = static_cast<double>(frame->index + 1) / static_cast<double>(std::max<std::int64_t>(render_.frameCount, 1));
    }
    if (cancelled_) throw TaskCancelled();
    writer->finish();
}

ExportSessionSnapshot CompositionExportSession::snapshot() {
    switch (state_.load()) {
    case 1: return {ExportSessionSnapshot::Kind::waiting, 0};
    case 2: return {ExportSessionSnapshot::Kind::exporting, progress_.load()};
    case 3: return {ExportSessionSnapshot::Kind::ended, progress_.load()};
    default: return {ExportSessionSnapshot::Kind::unknown, 0};
    }
}

void CompositionExportSession::cancel() { cancelled_ = true; }

}  // namespace klavora::editor
