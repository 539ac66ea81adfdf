#include "KlavoraEditor/engine/derived/SourceMediaReverser.h"

#include "KlavoraEditor/engine/session/ClipDerivationError.h"

#include <algorithm>
#include <cstring>
#include <fstream>

namespace klavora::editor::SourceMediaReverser {

namespace {

using platform::media::MediaTime;

constexpr std::size_t kRecordBytes = 32;
constexpr std::size_t kBufferBytes = 65536;
constexpr std::int64_t kMaxRecords = 100'000'000;

void putLittle(std::string& out, std::int64_t value) {
    const auto v = static_cast<std::uint64_t>(value);
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

std::int64_t getLittle(const unsigned char* p) {
    std::uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
    return static_cast<std::int64_t>(v);
}

}  // namespace

VideoFrameIndex buildFrameIndex(const std::filesystem::path& url,
                                const std::function<std::optional<MediaTime>()>& nextTime, const MediaTime& end,
                                const Progress& progress, const IsCancelled& isCancelled) {
    std::ofstream out(url, std::ios::binary | std::ios::trunc);
    if (!out) throw ClipDerivationError("The reverse frame index could not be created.");
    std::string buffer;
    buffer.reserve(kBufferBytes);
    std::int64_t written = 0;
    std::optional<MediaTime> previous;
    const auto flush = [&] {
        out.write(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        if (!out) throw ClipDerivationError("The reverse frame index could not be written.");
        buffer.clear();
    };
    const auto append = [&](const MediaTime& p, const MediaTime& t) {
        const MediaTime duration = t - p;
        if (!(duration > MediaTime::zero()) || written > kMaxRecords - 1)
            throw ClipDerivationError("The source has invalid or excessive frame timing.");
        putLittle(buffer, p.value());
        putLittle(buffer, p.timescale());
        putLittle(buffer, duration.value());
        putLittle(buffer, duration.timescale());
        ++written;
        if (buffer.size() >= kBufferBytes) flush();
    };
    while (auto t = nextTime()) {
        if (isCancelled && isCancelled()) throw OperationCancelled();
        if (!t->is_numeric() || *t < MediaTime::zero() || *t >= end) continue;
        if (previous) {
            if (!(*t > *previous)) throw ClipDerivationError("The source video has unordered frame times.");
            append(*previous, *t);
        }
        if (progress) progress(std::min(t->seconds() / end.seconds(), 1.0));
        previous = *t;
    }
    if (isCancelled && isCancelled()) throw OperationCancelled();
    if (!previous) throw ClipDerivationError("No video frames could be read from this source.");
    append(*previous, end);
    if (!buffer.empty()) flush();
    return VideoFrameIndex{url, written};
}

std::vector<VideoFrameTiming> readFrameIndexRange(const VideoFrameIndex& index, std::int64_t start, std::int64_t end) {
    std::ifstream in(index.url, std::ios::binary);
    if (!in) throw ClipDerivationError("The reverse frame index could not be read.");
    if (start == end) return {};
    const auto n = static_cast<std::size_t>(end - start);
    std::vector<unsigned char> bytes(n * kRecordBytes);
    in.seekg(static_cast<std::streamoff>(start) * static_cast<std::streamoff>(kRecordBytes));
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (static_cast<std::size_t>(in.gcount()) != bytes.size())
        throw ClipDerivationError("The reverse frame index ended unexpectedly.");
    std::vector<VideoFrameTiming> timings;
    timings.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        const unsigned char* r = bytes.data() + i * kRecordBytes;
        const std::int64_t timeScale = getLittle(r + 8);
        const std::int64_t durationScale = getLittle(r + 24);
        if (timeScale < 1 || timeScale > 2'147'483'647 || durationScale < 1 || durationScale > 2'147'483'647)
            throw ClipDerivationError("The reverse frame index has invalid timing.");
        timings.push_back({MediaTime(getLittle(r), static_cast<std::int32_t>(timeScale)),
                           MediaTime(getLittle(r + 16), static_cast<std::int32_t>(durationScale))});
    }
    return timings;
}

}  // namespace klavora::editor::SourceMediaReverser
