#pragma once
// The audio mix of a composition: per composition track, the time-pitch algorithm used when the
// track plays retimed, a volume envelope of steps and linear ramps, and an optional processing tap
// that sees the track's samples after the mix's own volume.

#include "platform/media/media_time.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace platform::media {

enum class PitchAlgorithm {
    spectral,     // keeps pitch at any rate, best quality
    time_domain,  // keeps pitch, cheaper
    varispeed,    // pitch follows the rate, like tape
};

// One entry of a volume envelope: from `range.start()` the volume runs linearly from `start_volume`
// to `end_volume` over `range`, then holds `end_volume`. A step has a zero duration.
struct VolumeRamp {
    MediaTimeRange range;
    float start_volume = 1;
    float end_volume = 1;
    bool operator==(const VolumeRamp&) const = default;
};

// Sees a track's samples, interleaved 32-bit floats, as they play. `time` is the composition time of
// the first frame of the block.
class AudioProcessingTap {
public:
    virtual ~AudioProcessingTap() = default;
    virtual void process(const MediaTime& time, int sample_rate, int channels, float* samples, std::size_t frames) = 0;
};

class AudioMixInputParameters {
public:
    explicit AudioMixInputParameters(std::int32_t track_id) : track_id_(track_id) {}

    std::int32_t track_id() const { return track_id_; }
    PitchAlgorithm pitch_algorithm() const { return pitch_algorithm_; }
    void set_pitch_algorithm(PitchAlgorithm algorithm) { pitch_algorithm_ = algorithm; }

    // A step to `volume` at `time`. An entry already starting at `time` is replaced. Ignored for a
    // time that is not numeric.
    void set_volume(float volume, const MediaTime& time);
    // A linear ramp over `range`. An entry already starting at the same time is replaced. Ignored
    // for a range that is not numeric.
    void set_volume_ramp(float start_volume, float end_volume, const MediaTimeRange& range);
    // The entry in force at `time` when it is a ramp that contains `time` or a step set exactly at it.
    std::optional<VolumeRamp> volume_ramp_at(const MediaTime& time) const;
    // The volume at `time`: 1 before the first entry; inside a ramp linear; after it the ramp's end volume.
    float volume_at(const MediaTime& time) const;
    // In ascending start order.
    const std::vector<VolumeRamp>& volume_ramps() const { return ramps_; }

    const std::shared_ptr<AudioProcessingTap>& tap() const { return tap_; }
    void set_tap(std::shared_ptr<AudioProcessingTap> tap) { tap_ = std::move(tap); }

private:
    void put(VolumeRamp ramp);
    const VolumeRamp* entry_at(const MediaTime& time) const;

    std::int32_t track_id_;
    PitchAlgorithm pitch_algorithm_ = PitchAlgorithm::spectral;
    std::vector<VolumeRamp> ramps_;
    std::shared_ptr<AudioProcessingTap> tap_;
};

struct AudioMix {
    std::vector<AudioMixInputParameters> input_parameters;
    // The parameters of a track, or null when the mix has none for it (the track plays at volume 1).
    const AudioMixInputParameters* parameters_for(std::int32_t track_id) const;
};

}  // namespace platform::media
