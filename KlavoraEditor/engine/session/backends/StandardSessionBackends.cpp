#include "KlavoraEditor/engine/session/backends/StandardSessionBackends.h"

#include "platform/audiocapture/qt/qt_audio_capture.h"
#include "platform/interpolation/ffmpeg/ffmpeg_frame_interpolator.h"
#include "platform/loudness/ebur128/ebur128_meter.h"
#include "platform/loudness/ffmpeg/ffmpeg_audio_reader.h"
#include "platform/media/ffmpeg/ffmpeg_asset_loader.h"
#include "platform/media/ffmpeg/ffmpeg_audio_source.h"
#include "platform/media/ffmpeg/ffmpeg_frame_source.h"
#include "platform/media/ffmpeg/ffmpeg_lead_in.h"
#include "platform/tracking/opencv/opencv_object_tracker.h"
#include "platform/tracking/opencv/opencv_subject_finder.h"

namespace klavora::editor {

std::shared_ptr<const MediaReadBackend> ffmpegMediaReads() {
    static const auto backend = [] {
        auto made = std::make_shared<MediaReadBackend>();
        made->assets = std::make_shared<platform::media::ffmpeg::FfmpegAssetLoader>();
        made->frames = [] { return std::make_shared<platform::media::ffmpeg::FfmpegFrameSource>(); };
        made->sound = [] { return std::make_shared<platform::media::ffmpeg::FfmpegAudioSource>(); };
        made->leadIns = [](const platform::media::AssetTrack& track, const platform::media::MediaTime& time) {
            return platform::media::ffmpeg::decode_lead_in(track.asset_path(), track.track_id(), time);
        };
        return std::shared_ptr<const MediaReadBackend>(std::move(made));
    }();
    return backend;
}

SessionBackends standardSessionBackends() {
    SessionBackends made;
    made.mediaReads = ffmpegMediaReads();
    made.audioReaders = platform::loudness::ffmpegAudioReaderFactory();
    made.loudnessMeters = platform::loudness::makeEbur128Meter;
    made.interpolator = std::make_shared<platform::interpolation::FfmpegFrameInterpolator>();
    made.tracker = std::make_shared<platform::tracking::OpenCvObjectTracker>();
    made.subjectFinder = std::make_shared<platform::tracking::OpenCvSubjectFinder>();
    made.audioCapture = {platform::audiocapture::microphone_access_granted, platform::audiocapture::QtAudioCapture::factory(),
                         platform::audiocapture::default_input_watch()};
    return made;
}

}  // namespace klavora::editor
