#include "platform/media/audio_mix.h"

#include <algorithm>

namespace platform::media {

void AudioMixInputParameters::put(VolumeRamp ramp) {
    auto it = std::lower_bound(ramps_.begin(), ramps_.end(), ramp.range.start(),
                               [](const VolumeRamp& r, const MediaTime& t) { return r.range.start() < t; });
    if (it != ramps_.end() && it->range.start() == ramp.range.start())
        *it = std::move(ramp);
    else
        ramps_.insert(it, std::move(ramp));
}

void AudioMixInputParameters::set_volume(float volume, const MediaTime& time) {
    if (!time.is_numeric()) return;
    put({MediaTimeRange(time, MediaTime::zero()), volume, volume});
}

void AudioMixInputParameters::set_volume_ramp(float start_volume, float end_volume, const MediaTimeRange& range) {
    if (!range.is_numeric()) return;
    put({range, start_volume, end_volume});
}

const VolumeRamp* AudioMixInputParameters::entry_at(const MediaTime& time) const {
    auto it = std::upper_bound(ramps_.begin(), ramps_.end(), time,
                               [](const MediaTime& t, const VolumeRamp& r) { return t < r.range.start(); });
    return it == ramps_.begin() ? nullptr : &*std::prev(it);
}

std::optional<VolumeRamp> AudioMixInputParameters::volume_ramp_at(const MediaTime& time) const {
    const VolumeRamp* entry = entry_at(time);
    if (!entry) return std::nullopt;
    if (entry->range.contains(time) || entry->range.start() == time) return *entry;
    return std::nullopt;
}

float AudioMixInputParameters::volume_at(const MediaTime& time) const {
    const VolumeRamp* entry = entry_at(time);
    if (!entry) return 1.0f;
    if (!entry->range.contains(time)) return entry->end_volume;
    const double fraction = (time - entry->range.start()).seconds() / entry->range.duration().seconds();
    return static_cast<float>(entry->start_volume + (entry->end_volume - entry->start_volume) * fraction);
}

const AudioMixInputParameters* AudioMix::parameters_for(std::int32_t track_id) const {
    for (const AudioMixInputParameters& p : input_parameters)
        if (p.track_id() == track_id) return &p;
    return nullptr;
}

}  // namespace platform::media
