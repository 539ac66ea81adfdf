#include "platform/audiocapture/memory/scripted_audio_capture.h"

namespace platform::audiocapture {

ScriptedAudioCapture::ScriptedAudioCapture(std::filesystem::path file, std::shared_ptr<CaptureScript> script)
    : file_(std::move(file)), script_(std::move(script)) {}

bool ScriptedAudioCapture::prepare_to_record() {
    script_->calls.push_back("prepare");
    if (!script_->prepare_succeeds) return false;
    write_sine_wav(file_, 0);
    return true;
}

bool ScriptedAudioCapture::record() {
    script_->calls.push_back("record");
    recording_ = script_->record_succeeds;
    return recording_;
}

void ScriptedAudioCapture::stop() {
    script_->calls.push_back("stop");
    if (!recording_) return;
    recording_ = false;
    write_sine_wav(file_, script_->seconds);
}

void ScriptedAudioCapture::update_meters() { script_->calls.push_back("meters"); }

double ScriptedAudioCapture::current_time() const { return script_->seconds; }

float ScriptedAudioCapture::average_power(int /*channel*/) const { return script_->power; }

bool ScriptedAudioCapture::is_recording() const { return recording_ && !script_->input_lost; }

CaptureFactory ScriptedAudioCapture::factory(std::shared_ptr<CaptureScript> script) {
    return [script](const std::filesystem::path& file) -> std::unique_ptr<AudioCapture> {
        if (!std::filesystem::is_directory(file.parent_path())) {
            throw CaptureError("The folder for the recording does not exist: " + file.parent_path().string());
        }
        script->files.push_back(file);
        return std::make_unique<ScriptedAudioCapture>(file, script);
    };
}

}  // namespace platform::audiocapture
