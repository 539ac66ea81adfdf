#pragma once
// Streaming input of the default microphone: its configuration, and a stream that hands blocks of
// interleaved samples to a callback on the input's own thread. Destroying the stream stops it and
// releases the device.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace platform::audioinput {

enum class SampleFormat { I8, I16, I24, I32, I64, U8, U16, U24, U32, U64, F32, F64 };
// "i8" ... "u64", "f32", "f64". 24-bit samples sit in 32-bit words.
std::string_view format_name(SampleFormat format);

struct InputConfig {
    std::uint32_t sample_rate = 0;
    std::uint16_t channels = 1;
    SampleFormat format = SampleFormat::F32;
    bool operator==(const InputConfig&) const = default;
};

// What went wrong with a running stream.
enum class FaultKind {
    Xrun,           // a buffer under- or overrun: a glitch
    Rerouted,       // the stream moved to another device or its configuration no longer holds
    DeviceLost,     // anything else
};

struct StreamFault {
    FaultKind kind;
    std::string message;
};

// `samples` interleaved values of the stream's format.
using DataCallback = std::function<void(const void* samples, std::size_t count)>;
using FaultCallback = std::function<void(const StreamFault& fault)>;

class InputStream {
public:
    virtual ~InputStream() = default;
};

// A stream could not be built or started; `building` tells which stage failed.
class OpenError : public std::runtime_error {
public:
    OpenError(bool building, const std::string& message) : std::runtime_error(message), building(building) {}
    bool building;
};

class AudioInput {
public:
    virtual ~AudioInput() = default;
    // The default input device's configuration; nothing when there is no default input device.
    // Throws std::runtime_error when it cannot be read.
    virtual std::optional<InputConfig> default_input_config() = 0;
    // Builds and starts a stream in `config`. Throws OpenError.
    virtual std::unique_ptr<InputStream> open(const InputConfig& config, DataCallback data, FaultCallback fault) = 0;
};

}  // namespace platform::audioinput
