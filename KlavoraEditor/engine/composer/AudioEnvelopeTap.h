#pragma once
// The exact volume envelope of an audio lane, applied sample by sample instead of by the mixer's ramps.

#include "platform/media/audio_mix.h"

#include <memory>
#include <vector>

namespace klavora::editor {

class AudioEnvelopeTap : public platform::media::AudioProcessingTap {
public:
    struct Segment {
        double start = 0;  // seconds
        double end = 0;
        double from = 1;  // linear gains
        double to = 1;
    };

    // A tap over the segments (sorted by start); none when a segment is not finite or runs backwards.
    static std::shared_ptr<AudioEnvelopeTap> make(std::vector<Segment> segments);

    // The gain at `seconds`: linear inside a segment, 1 where no segment covers the time.
    double gainAt(double seconds) const;
    const std::vector<Segment>& segments() const { return segments_; }

    void process(const platform::media::MediaTime& time, int sampleRate, int channels, float* samples,
                 std::size_t frames) override;

private:
    explicit AudioEnvelopeTap(std::vector<Segment> segments) : segments_(std::move(segments)) {}
    std::vector<Segment> segments_;
};

}  // namespace klavora::editor
