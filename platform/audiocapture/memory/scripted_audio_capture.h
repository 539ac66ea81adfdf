#pragma once
// A capture without a microphone, for tests: the test scripts what the input does through a shared
// control; the file is a real WAV file (a sine tone as long as the recorded time).

#include "platform/audiocapture/audio_capture.h"

#include <memory>
#include <vector>

namespace platform::audiocapture {

struct CaptureScript {
    bool prepare_succeeds = true;
    bool record_succeeds = true;
    double seconds = 0;            // what current_time reports
    float power = -30.0f;          // what average_power reports
    bool input_lost = false;       // the system ended the recording
    // What happened, in order: "prepare", "record", "stop", "meters".
    std::vector<std::string> calls;
    std::vector<std::filesystem::path> files;  // the file of every capture made
};

class ScriptedAudioCapture : public AudioCapture {
public:
    ScriptedAudioCapture(std::filesystem::path file, std::shared_ptr<CaptureScript> script);

    bool prepare_to_record() override;
    bool record() override;
    void stop() override;
    void update_meters() override;
    double current_time() const override;
    float average_power(int channel) const override;
    bool is_recording() const override;

    // A factory making scripted captures that share `script`; throws CaptureError when the file's
    // folder does not exist.
    static CaptureFactory factory(std::shared_ptr<CaptureScript> script);

private:
    std::filesystem::path file_;
    std::shared_ptr<CaptureScript> script_;
    bool recording_ = false;
};

}  // namespace platform::audiocapture
