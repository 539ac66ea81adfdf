#include "KlavoraEditor/engine/derived/CafFile.h"
#include "KlavoraEditor/engine/derived/SourceMediaReverser.h"

#include "KlavoraEditor/engine/session/ClipDerivationError.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace klavora::editor::SourceMediaReverser {

namespace {

constexpr std::int64_t kBlock = 32768;

}  // namespace

void reverseSound(const platform::media::AssetTrack& track, const platform::media::MediaTime& end,
                  const std::filesystem::path& folder, const std::filesystem::path& output, const Progress& progress,
                  const IsCancelled& isCancelled, const Decoders& decoders) {
    const auto format = track.audio_format();
    const double rate = format ? static_cast<double>(format->sample_rate) : 0;
    const int channels = format ? format->channels : 0;
    if (!std::isfinite(rate) || rate < 8000 || rate > 384000 || channels < 1 || channels > 32)
        throw ClipDerivationError("This source has an unsupported audio format.");
    const auto total = static_cast<std::int64_t>(std::round(rate * end.seconds()));
    const auto cancelled = [&] { return isCancelled && isCancelled(); };
    const std::filesystem::path forward = folder / "forward.caf";
    struct Cleanup {
        std::filesystem::path path;
        ~Cleanup() {
            std::error_code ignored;
            std::filesystem::remove(path, ignored);
        }
    } cleanup{forward};

    // First pass: the track from zero to the end on the exact sample grid (the decoder fills gaps
    // with silence and drops overlaps), into the forward copy.
    std::vector<float> block(static_cast<std::size_t>(kBlock) * static_cast<std::size_t>(channels));
    {
        CafWriter writer(forward, rate, channels);
        for (std::int64_t position = 0; position < total; position += kBlock) {
            if (cancelled()) throw OperationCancelled();
            const std::int64_t n = std::min(kBlock, total - position);
            decoders.sound->read(track, platform::media::MediaTime(position, static_cast<std::int32_t>(rate)),
                                 static_cast<int>(rate), channels, block.data(), static_cast<std::size_t>(n));
            writer.append(block.data(), static_cast<std::size_t>(n));
            if (progress) progress(0.5 * static_cast<double>(position + n) / static_cast<double>(total));
        }
        writer.close();
    }
    if (cancelled()) throw OperationCancelled();

    // Second pass: blocks read from the end, each reversed in place.
    CafReader reader(forward);
    CafWriter writer(output, rate, channels);
    const std::int64_t length = reader.frames();
    for (std::int64_t remaining = length; remaining > 0;) {
        if (cancelled()) throw OperationCancelled();
        const std::int64_t k = std::min(remaining, kBlock);
        const std::int64_t start = remaining - k;
        if (reader.read(start, block.data(), static_cast<std::size_t>(k)) != static_cast<std::size_t>(k))
            throw ClipDerivationError("The reverse audio file ended unexpectedly.");
        for (std::int64_t j = 0; j < k / 2; ++j)
            std::swap_ranges(block.begin() + j * channels, block.begin() + (j + 1) * channels,
                             block.begin() + (k - 1 - j) * channels);
        writer.append(block.data(), static_cast<std::size_t>(k));
        if (progress) progress(0.5 + 0.5 * static_cast<double>(length - start) / static_cast<double>(length));
        remaining = start;
    }
    writer.close();
}

}  // namespace klavora::editor::SourceMediaReverser
