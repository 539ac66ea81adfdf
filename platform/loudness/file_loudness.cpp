#include "platform/loudness/file_loudness.h"

#include <stdexcept>
#include <vector>

namespace platform::loudness {

LoudnessFigures measureReader(AudioReader& reader, const LoudnessMeterFactory& meters, const std::function<bool()>& cancelled,
                              const std::function<void(std::uint64_t)>& progress) {
    auto meter = meters(reader.channels(), reader.sampleRate());
    constexpr std::size_t kBlock = 4800;
    std::vector<float> buffer(kBlock * reader.channels());
    std::uint64_t total = 0;
    for (;;) {
        if (cancelled && cancelled()) throw std::runtime_error("The loudness measurement was cancelled.");
        const std::size_t got = reader.read(buffer.data(), kBlock);
        if (got == 0) break;
        meter->addFrames(buffer.data(), got);
        total += got;
        if (progress) progress(total);
    }
    return meter->figures();
}

} // namespace platform::loudness
