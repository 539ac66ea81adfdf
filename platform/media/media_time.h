#pragma once
// Exact rational media time: a 64-bit value counted on a 32-bit timescale (value / timescale
// seconds), with the non-numeric states the composition code relies on (invalid, indefinite,
// positive and negative infinity). Arithmetic is exact whenever the result has a representable
// timescale; otherwise it is rounded to the finer of the operands' timescales and marked rounded.

#include <compare>
#include <cstdint>
#include <string>

namespace platform::media {

enum class Rounding {
    half_away_from_zero,
    toward_zero,
    away_from_zero,
    toward_negative_infinity,
    toward_positive_infinity,
};

namespace detail {
struct TimeMath;
}

class MediaTime {
public:
    enum class Kind : std::uint8_t { invalid, numeric, indefinite, positive_infinity, negative_infinity };

    // An invalid time.
    constexpr MediaTime() = default;
    // A numeric time; a timescale below 1 gives an invalid time.
    constexpr MediaTime(std::int64_t value, std::int32_t timescale)
        : value_(timescale > 0 ? value : 0),
          timescale_(timescale > 0 ? timescale : 0),
          kind_(timescale > 0 ? Kind::numeric : Kind::invalid) {}

    static constexpr MediaTime zero() { return MediaTime(0, 1); }
    static constexpr MediaTime invalid() { return MediaTime(); }
    static constexpr MediaTime indefinite() { return special(Kind::indefinite); }
    static constexpr MediaTime positive_infinity() { return special(Kind::positive_infinity); }
    static constexpr MediaTime negative_infinity() { return special(Kind::negative_infinity); }

    // seconds x timescale rounded half away from zero. When the value would not fit, the timescale
    // is halved until it does. NaN gives invalid, +-inf the infinities. A timescale below 1 gives invalid.
    static MediaTime from_seconds(double seconds, std::int32_t preferred_timescale);
    // numerator / denominator seconds, exact when the reduced denominator fits a timescale (using
    // `preferred_timescale` or a multiple of it when possible), else rounded to `preferred_timescale`.
    static MediaTime from_ratio(std::int64_t numerator, std::int64_t denominator, std::int32_t preferred_timescale,
                                Rounding rounding = Rounding::half_away_from_zero);

    constexpr std::int64_t value() const { return value_; }
    constexpr std::int32_t timescale() const { return timescale_; }
    constexpr Kind kind() const { return kind_; }
    constexpr bool is_valid() const { return kind_ != Kind::invalid; }
    constexpr bool is_numeric() const { return kind_ == Kind::numeric; }
    constexpr bool is_indefinite() const { return kind_ == Kind::indefinite; }
    constexpr bool is_infinite() const { return kind_ == Kind::positive_infinity || kind_ == Kind::negative_infinity; }
    // True when an operation that made this time could not keep it exact.
    constexpr bool has_been_rounded() const { return rounded_; }

    // NaN for invalid and indefinite times, +-inf for the infinities.
    double seconds() const;
    // The same instant on another timescale; non-numeric times are returned unchanged.
    MediaTime convert_scale(std::int32_t timescale, Rounding rounding = Rounding::half_away_from_zero) const;
    // this x numerator / denominator (denominator not 0), kept on this time's timescale when exact.
    MediaTime multiply_by_ratio(std::int64_t numerator, std::int64_t denominator) const;

    MediaTime operator-() const;
    friend MediaTime operator+(const MediaTime& a, const MediaTime& b);
    friend MediaTime operator-(const MediaTime& a, const MediaTime& b);
    friend MediaTime operator*(const MediaTime& a, std::int64_t factor);
    MediaTime& operator+=(const MediaTime& other) { return *this = *this + other; }
    MediaTime& operator-=(const MediaTime& other) { return *this = *this - other; }

    // Total order: negative infinity < numeric < indefinite < positive infinity < invalid; numeric
    // times compare by exact value across timescales (1/30 == 2/60).
    friend std::weak_ordering operator<=>(const MediaTime& a, const MediaTime& b);
    friend bool operator==(const MediaTime& a, const MediaTime& b) { return (a <=> b) == 0; }
    // Same value, timescale and kind (what == ignores).
    bool identical(const MediaTime& other) const {
        return kind_ == other.kind_ && value_ == other.value_ && timescale_ == other.timescale_;
    }

    std::string to_string() const;  // "30/600", "invalid", "+inf", "-inf", "indefinite"

private:
    friend struct detail::TimeMath;
    static constexpr MediaTime special(Kind kind) {
        MediaTime t;
        t.kind_ = kind;
        return t;
    }
    std::int64_t value_ = 0;
    std::int32_t timescale_ = 0;
    Kind kind_ = Kind::invalid;
    bool rounded_ = false;
};

MediaTime min(const MediaTime& a, const MediaTime& b);  // the earlier; a when equal
MediaTime max(const MediaTime& a, const MediaTime& b);  // the later; a when equal

// A span of media time: a start and a duration (end = start + duration, excluded).
class MediaTimeRange {
public:
    // An invalid range.
    MediaTimeRange() = default;
    MediaTimeRange(MediaTime start, MediaTime duration) : start_(start), duration_(duration) {}
    static MediaTimeRange from_start_end(const MediaTime& start, const MediaTime& end) {
        return MediaTimeRange(start, end - start);
    }
    static MediaTimeRange zero() { return MediaTimeRange(MediaTime::zero(), MediaTime::zero()); }

    const MediaTime& start() const { return start_; }
    const MediaTime& duration() const { return duration_; }
    MediaTime end() const { return start_ + duration_; }

    // Start and duration valid and the duration not negative (an indefinite duration is valid).
    bool is_valid() const;
    // Valid and both times numeric.
    bool is_numeric() const { return is_valid() && start_.is_numeric() && duration_.is_numeric(); }
    // Valid with a zero duration.
    bool is_empty() const { return is_valid() && duration_ == MediaTime::zero(); }

    // start <= time < end.
    bool contains(const MediaTime& time) const;
    // `other` lies inside this range (an empty range counts when its start lies in [start, end]).
    bool contains(const MediaTimeRange& other) const;
    bool overlaps(const MediaTimeRange& other) const { return !intersection(other).is_empty(); }
    // The common part; an empty range at the later start when they do not meet, invalid when either is.
    MediaTimeRange intersection(const MediaTimeRange& other) const;
    // The smallest range covering both.
    MediaTimeRange union_with(const MediaTimeRange& other) const;

    friend bool operator==(const MediaTimeRange& a, const MediaTimeRange& b) {
        return a.start_ == b.start_ && a.duration_ == b.duration_;
    }
    std::string to_string() const;  // "[start, end)"

private:
    MediaTime start_;
    MediaTime duration_;
};

// Maps `time` from `from` onto `to`, linearly: a time at fraction f of `from` lands at fraction f of `to`.
// Exact when representable; rounded toward the start otherwise. Both ranges must be numeric with a
// positive `from` duration; otherwise the result is invalid.
MediaTime map_time(const MediaTime& time, const MediaTimeRange& from, const MediaTimeRange& to);

}  // namespace platform::media
