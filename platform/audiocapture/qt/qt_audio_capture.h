#pragma once
// Microphone capture through Qt Multimedia: the default audio input recorded into a WAV file
// (16-bit signed little-endian mono PCM at 48 kHz). Needs a running QCoreApplication.

#include "platform/audiocapture/audio_capture.h"

#include <memory>

namespace platform::audiocapture {

class QtAudioCapture : public AudioCapture {
public:
    // Throws CaptureError when the file's folder does not exist or is not writable.
    explicit QtAudioCapture(std::filesystem::path file);
    ~QtAudioCapture() override;

    // False when there is no input device.
    bool prepare_to_record() override;
    bool record() override;
    void stop() override;
    void update_meters() override;
    double current_time() const override;
    // Qt's recorder reports no level: always -infinity (no reading).
    float average_power(int channel) const override;
    bool is_recording() const override;

    static CaptureFactory factory();

private:
    struct Parts;  // the Qt objects, kept out of this header
    std::unique_ptr<Parts> parts_;
};

// There is no permission prompt for microphones here: access is always granted, and a missing
// input device shows up when the capture prepares.
bool microphone_access_granted();

// Calls `changed` when the default audio input changes (Qt's device list announcements).
InputDeviceWatch default_input_watch();

}  // namespace platform::audiocapture
