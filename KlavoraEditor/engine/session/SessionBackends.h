#pragma once
// What an editing session reads, analyses and records media through, chosen once by the program
// (FFmpeg, OpenCV, Qt Multimedia) or by a test and handed to the session when it is made. The
// session never picks one itself: work whose backend is missing refuses with a sentence.

#include "KlavoraEditor/engine/mediaservices/MediaReadBackend.h"
#include "platform/audiocapture/audio_capture.h"
#include "platform/loudness/audio_reader.h"
#include "platform/loudness/loudness_meter.h"

#include <functional>
#include <memory>

namespace platform::interpolation {
class FrameInterpolator;
}
namespace platform::tracking {
class ObjectTracker;
class SubjectFinder;
}

namespace klavora::editor {

// The microphone for voiceover takes.
struct AudioCaptureBackend {
    std::function<bool()> accessGranted;
    platform::audiocapture::CaptureFactory makeCapture;
    platform::audiocapture::InputDeviceWatch watchInputDevice;  // may be empty
};

struct SessionBackends {
    // Opening files (library facts, recorded takes, verified copies) and decoding their pictures and sound.
    std::shared_ptr<const MediaReadBackend> mediaReads;
    // Sound read for loudness measurements.
    platform::loudness::AudioReaderFactory audioReaders;
    platform::loudness::LoudnessMeterFactory loudnessMeters;
    std::shared_ptr<platform::interpolation::FrameInterpolator> interpolator;
    std::shared_ptr<platform::tracking::ObjectTracker> tracker;
    std::shared_ptr<platform::tracking::SubjectFinder> subjectFinder;
    AudioCaptureBackend audioCapture;
    // The system's alert sound for refusals; none keeps the session silent (headless runs, tests).
    std::function<void()> systemBeep;
};

}  // namespace klavora::editor
