#include "KlavoraEditor/engine/export/ffmpeg/FfmpegExportBackend.h"

#include "KlavoraEditor/engine/composer/DefaultComposerServices.h"
#include "KlavoraEditor/engine/render/FrameCompositor.h"
#include "KlavoraEditor/engine/titles/TitleLayerRasterizer.h"
#include "platform/loudness/ebur128/ebur128_meter.h"
#include "platform/loudness/ffmpeg/ffmpeg_audio_reader.h"
#include "platform/media/ffmpeg/ffmpeg_asset_loader.h"
#include "platform/media/ffmpeg/ffmpeg_audio_source.h"
#include "platform/media/ffmpeg/ffmpeg_frame_source.h"
#include "platform/media/ffmpeg/ffmpeg_movie_writer.h"

namespace klavora::editor {

ExportBackend ffmpegExportBackend(const std::filesystem::path& derivedFolder) {
    ExportBackend backend;
    backend.composerServices = [derivedFolder] {
        std::error_code ignored;
        std::filesystem::create_directories(derivedFolder, ignored);
        return std::make_shared<DefaultComposerServices>(derivedFolder.string());
    };
    backend.frames = [] { return std::make_shared<platform::media::ffmpeg::FfmpegFrameSource>(); };
    backend.sound = [] { return std::make_shared<platform::media::ffmpeg::FfmpegAudioSource>(); };
    auto workers = std::make_shared<render::TileWorkers>();
    backend.compositor = [workers] { return std::make_shared<render::FrameCompositor>(workers, titles::makeTitleRasterizer()); };
    backend.writers = std::make_shared<platform::media::ffmpeg::FfmpegMovieWriterFactory>();
    backend.probe = std::make_shared<platform::media::ffmpeg::FfmpegAssetLoader>();
    backend.audioReaders = [](const std::string& path, double start, unsigned channels) {
        return platform::loudness::openFfmpegAudioReader(path, start, channels);
    };
    backend.loudnessMeters = platform::loudness::makeEbur128Meter;
    return backend;
}

}  // namespace klavora::editor
