#pragma once
// Sound out through Qt Multimedia: a QAudioSink on the default output device in push mode, owned by
// a thread of its own that runs its Qt event loop. Frames written are queued and fed to the device as
// it takes them.

#include "platform/media/audio_output.h"

#include <memory>

namespace klavora::editor {

class QtAudioSink : public platform::media::AudioSink {
public:
    QtAudioSink();
    ~QtAudioSink() override;
    void start(int sampleRate, int channels) override;
    void write(const float* interleaved, std::size_t frames) override;
    std::size_t buffered_frames() const override;
    void flush() override;
    void stop() override;

private:
    struct Device;
    std::unique_ptr<Device> device_;
};

}  // namespace klavora::editor
