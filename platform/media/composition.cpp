#include "platform/media/composition.h"

#include "platform/media/media_error.h"

#include <algorithm>

namespace platform::media {

namespace {

[[noreturn]] void refuse(const std::string& message) { throw MediaError(MediaError::Code::invalid_operation, message); }

bool positive(const MediaTime& t) { return t.is_numeric() && t > MediaTime::zero(); }

}  // namespace

MediaTime CompositionSegment::source_time(const MediaTime& time) const {
    if (is_empty() || !target.contains(time)) return MediaTime::invalid();
    return map_time(time, target, source_range);
}

MediaTime CompositionTrack::end() const {
    return segments_.empty() ? MediaTime::zero() : segments_.back().target.end();
}

Size CompositionTrack::natural_size() const {
    for (const CompositionSegment& segment : segments_)
        if (!segment.is_empty() && segment.source->natural_size()) return *segment.source->natural_size();
    return Size{};
}

const CompositionSegment* CompositionTrack::segment_at(const MediaTime& time) const {
    auto it = std::upper_bound(segments_.begin(), segments_.end(), time,
                               [](const MediaTime& t, const CompositionSegment& s) { return t < s.target.start(); });
    if (it == segments_.begin()) return nullptr;
    --it;
    return it->target.contains(time) ? &*it : nullptr;
}

std::size_t CompositionTrack::first_index_at_or_after(const MediaTime& time) const {
    // Tracks grow at their end: a time past the last segment's start needs no search through them.
    if (segments_.empty() || segments_.back().target.start() < time) return segments_.size();
    return static_cast<std::size_t>(
        std::lower_bound(segments_.begin(), segments_.end(), time,
                         [](const CompositionSegment& s, const MediaTime& t) { return s.target.start() < t; }) -
        segments_.begin());
}

void CompositionTrack::split_at(const MediaTime& time) {
    std::size_t i = first_index_at_or_after(time);
    if (i == 0) return;
    --i;
    CompositionSegment& s = segments_[i];
    if (!(s.target.start() < time && time < s.target.end())) return;
    if (!positive(time - s.target.start()) || !positive(s.target.end() - time)) return;  // below rounding
    CompositionSegment tail = s;
    const MediaTimeRange whole = s.target;
    s.target = MediaTimeRange::from_start_end(whole.start(), time);
    tail.target = MediaTimeRange::from_start_end(s.target.end(), whole.end());
    if (!s.is_empty()) {
        const MediaTime cut = map_time(time, whole, s.source_range);
        tail.source_range = MediaTimeRange::from_start_end(cut, s.source_range.end());
        s.source_range = MediaTimeRange::from_start_end(s.source_range.start(), cut);
    }
    segments_.insert(segments_.begin() + static_cast<std::ptrdiff_t>(i) + 1, std::move(tail));
}

// Durations are authoritative: each start is the end of the segment before it, so the segments stay
// back to back even where a time had to be rounded. A segment that rounding left without length goes.
void CompositionTrack::restack_from(std::size_t index) {
    index = std::min(index, segments_.size());
    segments_.erase(std::remove_if(segments_.begin() + static_cast<std::ptrdiff_t>(index), segments_.end(),
                                   [](const CompositionSegment& s) { return !positive(s.target.duration()); }),
                    segments_.end());
    for (std::size_t i = index; i < segments_.size(); ++i) {
        const MediaTime start = i == 0 ? MediaTime::zero() : segments_[i - 1].target.end();
        segments_[i].target = MediaTimeRange(start, segments_[i].target.duration());
    }
}

void CompositionTrack::insert_segment(CompositionSegment segment) {
    const MediaTime at = segment.target.start();
    if (at > end()) segments_.push_back({MediaTimeRange::from_start_end(end(), at), nullptr, MediaTimeRange()});
    split_at(at);
    const std::size_t index = first_index_at_or_after(at);
    segments_.insert(segments_.begin() + static_cast<std::ptrdiff_t>(index), std::move(segment));
    restack_from(index);
}

void CompositionTrack::insert_time_range(const MediaTimeRange& source_range, std::shared_ptr<const AssetTrack> source,
                                         const MediaTime& at) {
    if (!source) refuse("There is no source track to insert.");
    if (source->media_type() != media_type_)
        refuse("A " + std::string(to_string(source->media_type())) + " track cannot be inserted into a " +
               std::string(to_string(media_type_)) + " composition track.");
    if (!source->description().insertable)
        refuse("Track " + std::to_string(source->track_id()) + " of " + source->asset_path() +
               " cannot be inserted into a composition.");
    if (!source_range.is_numeric() || !positive(source_range.duration()) || source_range.start() < MediaTime::zero())
        refuse("The source range " + source_range.to_string() + " is not a positive span of media time.");
    const MediaTimeRange& media = source->time_range();
    if (media.is_numeric() && (source_range.start() < media.start() || source_range.start() >= media.end()))
        refuse("The source range " + source_range.to_string() + " starts outside the media of track " +
               std::to_string(source->track_id()) + " of " + source->asset_path() + ", which spans " +
               media.to_string() + ".");
    if (!at.is_numeric() || at < MediaTime::zero())
        refuse("The insertion time " + at.to_string() + " is not a time at or after zero.");
    insert_segment({MediaTimeRange(at, source_range.duration()), std::move(source), source_range});
}

void CompositionTrack::insert_empty_time_range(const MediaTimeRange& range) {
    if (!range.is_numeric() || !positive(range.duration()) || range.start() < MediaTime::zero())
        refuse("The empty range " + range.to_string() + " is not a positive span at or after zero.");
    insert_segment({range, nullptr, MediaTimeRange()});
}

void CompositionTrack::remove_time_range(const MediaTimeRange& range) {
    if (!range.is_numeric()) return;
    const MediaTimeRange cut = range.intersection(time_range());
    if (!cut.is_valid() || cut.is_empty()) return;
    split_at(cut.start());
    split_at(cut.end());
    const std::size_t first = first_index_at_or_after(cut.start());
    const std::size_t last = first_index_at_or_after(cut.end());
    segments_.erase(segments_.begin() + static_cast<std::ptrdiff_t>(first),
                    segments_.begin() + static_cast<std::ptrdiff_t>(last));
    restack_from(first);
}

bool CompositionTrack::scale_time_range(const MediaTimeRange& range, const MediaTime& duration) {
    if (!range.is_numeric() || !positive(range.duration()) || !positive(duration)) return false;
    if (range.start() < MediaTime::zero() || range.end() > end()) return false;
    split_at(range.start());
    split_at(range.end());
    const std::size_t first = first_index_at_or_after(range.start());
    const std::size_t last = first_index_at_or_after(range.end());
    const MediaTimeRange scaled(range.start(), duration);
    std::vector<MediaTime> ends;
    for (std::size_t i = first; i < last; ++i)
        ends.push_back(i + 1 == last ? scaled.end() : map_time(segments_[i].target.end(), range, scaled));
    MediaTime start = range.start();
    for (std::size_t i = first; i < last; ++i) {
        const MediaTime end = max(start, ends[i - first]);  // rounding must not run a boundary backwards
        segments_[i].target = MediaTimeRange(segments_[i].target.start(), end - start);
        start = end;
    }
    restack_from(first);
    return true;
}

std::shared_ptr<CompositionTrack> Composition::add_track(MediaType media_type, std::int32_t preferred_track_id) {
    if (tracks_.size() >= max_tracks_ || preferred_track_id < 0) return nullptr;
    std::int32_t id = preferred_track_id;
    if (id > 0) {
        if (track(id)) return nullptr;
        next_track_id_ = std::max(next_track_id_, id == INT32_MAX ? id : id + 1);
    } else {
        while (track(next_track_id_)) ++next_track_id_;
        id = next_track_id_++;
    }
    tracks_.push_back(std::make_shared<CompositionTrack>(id, media_type));
    return tracks_.back();
}

void Composition::remove_track(const CompositionTrack& track) {
    std::erase_if(tracks_, [&](const auto& t) { return t.get() == &track; });
}

std::vector<std::shared_ptr<CompositionTrack>> Composition::tracks(MediaType media_type) const {
    std::vector<std::shared_ptr<CompositionTrack>> out;
    for (const auto& t : tracks_)
        if (t->media_type() == media_type) out.push_back(t);
    return out;
}

std::shared_ptr<CompositionTrack> Composition::track(std::int32_t track_id) const {
    for (const auto& t : tracks_)
        if (t->track_id() == track_id) return t;
    return nullptr;
}

MediaTime Composition::duration() const {
    MediaTime out = MediaTime::zero();
    for (const auto& t : tracks_) out = max(out, t->end());
    return out;
}

std::vector<std::string> validate(const Composition& composition) {
    std::vector<std::string> problems;
    for (const auto& track : composition.tracks()) {
        const std::string name = "Track " + std::to_string(track->track_id());
        MediaTime expected = MediaTime::zero();
        for (std::size_t i = 0; i < track->segments().size(); ++i) {
            const CompositionSegment& s = track->segments()[i];
            const std::string where = name + " segment " + std::to_string(i) + " " + s.target.to_string();
            if (!s.target.is_numeric() || !positive(s.target.duration())) {
                problems.push_back(where + " does not have a positive numeric range.");
                continue;
            }
            if (s.target.start() < expected) problems.push_back(where + " overlaps the segment before it.");
            if (s.target.start() > expected) problems.push_back(where + " leaves a gap after the segment before it.");
            expected = s.target.end();
            if (s.is_empty()) continue;
            if (s.source->media_type() != track->media_type())
                problems.push_back(where + " shows a source of another media type.");
            if (!s.source_range.is_numeric() || !positive(s.source_range.duration()))
                problems.push_back(where + " does not have a positive numeric source range.");
        }
    }
    return problems;
}

}  // namespace platform::media
