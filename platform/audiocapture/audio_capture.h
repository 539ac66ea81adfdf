#pragma once
// Recording the microphone into one WAV file: what a voiceover recorder drives, and the factory
// that makes a capture for a file. Main thread only.

#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

namespace platform::audiocapture {

// Silence, or no reading at all.
constexpr float kNoPower = -120.0f;

class AudioCapture {
public:
    virtual ~AudioCapture() = default;
    // Creates the file and readies the input; false when the input cannot be used.
    virtual bool prepare_to_record() = 0;
    // Begins recording; false when it cannot.
    virtual bool record() = 0;
    // Ends recording and closes the file.
    virtual void stop() = 0;
    // Refreshes the level reading.
    virtual void update_meters() = 0;
    // Seconds recorded so far.
    virtual double current_time() const = 0;
    // Average power of a channel in dB relative to full scale; may be -infinity for silence.
    virtual float average_power(int channel) const = 0;
    // False once recording ended, also when the system ended it (the input went away).
    virtual bool is_recording() const = 0;
};

// A capture could not be made for the file (its folder is missing or unwritable).
class CaptureError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

using CaptureFactory = std::function<std::unique_ptr<AudioCapture>(const std::filesystem::path& file)>;

// Registers `changed` for changes of the default input device; returns the call that unregisters it.
using InputDeviceWatch = std::function<std::function<void()>(std::function<void()> changed)>;

// The recording format of every capture: 16-bit signed little-endian mono PCM at 48 kHz.
constexpr int kSampleRate = 48000;
constexpr int kChannels = 1;
constexpr int kBitsPerSample = 16;

// Writes a WAV file of that format holding a sine tone (0 seconds gives a valid empty file);
// through a temporary file in the same folder. Throws std::system_error when it cannot, and
// std::length_error when the length does not fit a WAV file.
void write_sine_wav(const std::filesystem::path& file, double seconds, double frequency = 440.0);

}  // namespace platform::audiocapture
