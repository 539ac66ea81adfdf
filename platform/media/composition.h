#pragma once
// An editable composition: tracks of time-mapped segments. Each segment shows a range of a source
// track (or nothing, for an empty segment) over a target range of the composition track; a target
// longer or shorter than its source plays the source slower or faster. Segments of a track always
// run back to back from time zero. Not thread-safe: one owner edits a composition at a time.

#include "platform/media/asset.h"
#include "platform/media/geometry.h"
#include "platform/media/media_time.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform::media {

struct CompositionSegment {
    MediaTimeRange target;                     // on the composition track
    std::shared_ptr<const AssetTrack> source;  // null for an empty segment
    MediaTimeRange source_range;               // invalid for an empty segment

    bool is_empty() const { return source == nullptr; }
    // The source time shown at `time`; invalid for an empty segment or a time outside `target`.
    MediaTime source_time(const MediaTime& time) const;
};

class CompositionTrack {
public:
    CompositionTrack(std::int32_t track_id, MediaType media_type) : track_id_(track_id), media_type_(media_type) {}

    std::int32_t track_id() const { return track_id_; }
    MediaType media_type() const { return media_type_; }
    const std::vector<CompositionSegment>& segments() const { return segments_; }
    // Where the last segment ends; zero for an empty track.
    MediaTime end() const;
    MediaTimeRange time_range() const { return MediaTimeRange(MediaTime::zero(), end()); }
    // The natural size of the first source inserted with one; zero when there is none.
    Size natural_size() const;
    const AffineTransform& preferred_transform() const { return preferred_transform_; }
    void set_preferred_transform(const AffineTransform& t) { preferred_transform_ = t; }

    // Inserts `source_range` of `source` at `at`, moving what lay at or after `at` later by the range's
    // duration. An `at` past the end first fills the distance with an empty segment. Throws MediaError
    // (invalid_operation) for a missing source or one of another media type, a source that refuses
    // insertion, a range that is not numeric or not positive or that starts outside the source's
    // media, and an `at` that is not a numeric time at or after zero. Nothing changes when it throws.
    void insert_time_range(const MediaTimeRange& source_range, std::shared_ptr<const AssetTrack> source,
                           const MediaTime& at);
    // Inserts an empty segment over `range`, moving later media later. Throws MediaError for a range
    // that is not numeric, not positive or starts before zero.
    void insert_empty_time_range(const MediaTimeRange& range);
    // Removes `range` (clipped to the track) and moves later media earlier.
    void remove_time_range(const MediaTimeRange& range);
    // Stretches or compresses what lies in `range` to last `duration`, moving later media accordingly.
    // Returns false and changes nothing for a range that is not numeric, not positive or not within the
    // track, or a duration that is not numeric and positive.
    bool scale_time_range(const MediaTimeRange& range, const MediaTime& duration);
    // The segment whose target contains `time`, or null.
    const CompositionSegment* segment_at(const MediaTime& time) const;

private:
    void split_at(const MediaTime& time);
    std::size_t first_index_at_or_after(const MediaTime& time) const;
    void restack_from(std::size_t index);
    void insert_segment(CompositionSegment segment);

    std::int32_t track_id_;
    MediaType media_type_;
    std::vector<CompositionSegment> segments_;
    AffineTransform preferred_transform_;
};

class Composition {
public:
    explicit Composition(std::size_t max_tracks = 4096) : max_tracks_(max_tracks) {}

    // A new empty track. `preferred_track_id` 0 lets the composition choose an id (ids are never reused).
    // Returns null when the preferred id is taken or the composition already holds its maximum of tracks.
    std::shared_ptr<CompositionTrack> add_track(MediaType media_type, std::int32_t preferred_track_id = 0);
    // Detaches the track from the composition; holders of it keep a track that is no longer composed.
    void remove_track(const CompositionTrack& track);
    const std::vector<std::shared_ptr<CompositionTrack>>& tracks() const { return tracks_; }
    std::vector<std::shared_ptr<CompositionTrack>> tracks(MediaType media_type) const;
    std::shared_ptr<CompositionTrack> track(std::int32_t track_id) const;
    // The latest end of its tracks; zero without tracks.
    MediaTime duration() const;

private:
    std::size_t max_tracks_;
    std::int32_t next_track_id_ = 1;
    std::vector<std::shared_ptr<CompositionTrack>> tracks_;
};

// Problems of a composition, one sentence each; empty when it is sound: every track's segments start at
// zero and follow each other without gap or overlap, have positive numeric ranges, and media segments
// name a source of the track's media type.
std::vector<std::string> validate(const Composition& composition);

}  // namespace platform::media
