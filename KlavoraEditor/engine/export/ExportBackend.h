#pragma once
// What an export is made with, handed in by the program: how media is opened and derived files are
// made for the composition, how source pictures and sound are decoded, how frames are drawn, how
// files are written, and how a written file is read back for its checks. Every factory makes fresh
// objects, so two runs never share decoder state.

#include "KlavoraEditor/engine/composer/ComposerServices.h"
#include "platform/loudness/audio_reader.h"
#include "platform/loudness/loudness_meter.h"
#include "platform/media/asset.h"
#include "platform/media/audio_output.h"
#include "platform/media/movie_writer.h"
#include "platform/media/video_composition.h"

#include <functional>
#include <memory>

namespace klavora::editor {

struct ExportBackend {
    std::function<std::shared_ptr<ComposerServices>()> composerServices;
    std::function<std::shared_ptr<platform::media::FrameSource>()> frames;
    std::function<std::shared_ptr<platform::media::AudioSampleSource>()> sound;
    std::function<std::shared_ptr<platform::media::VideoCompositor>()> compositor;
    std::shared_ptr<platform::media::MovieWriterFactory> writers;
    // Opens written files to read their pictures back (picture size, picture survey).
    std::shared_ptr<platform::media::AssetLoader> probe;
    // Reads a written file's sound from a time on, as interleaved floats with that many channels
    // (sound survey).
    std::function<std::unique_ptr<platform::loudness::AudioReader>(const std::string& path, double startSeconds,
                                                                   unsigned channels)>
        audioReaders;
    // Meters that sound (sound survey's integrated loudness).
    platform::loudness::LoudnessMeterFactory loudnessMeters;

    // Throws a sentence naming what is missing when the program handed in an incomplete backend.
    void require() const;
};

}  // namespace klavora::editor
