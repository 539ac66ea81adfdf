#include "platform/media/media_time.h"

#include <cmath>
#include <limits>

namespace platform::media {

namespace {

__extension__ typedef __int128 Int128;

constexpr Int128 kMaxValue = std::numeric_limits<std::int64_t>::max();
constexpr Int128 kMinValue = std::numeric_limits<std::int64_t>::min();
constexpr Int128 kMaxTimescale = std::numeric_limits<std::int32_t>::max();

Int128 abs128(Int128 v) { return v < 0 ? -v : v; }

Int128 gcd128(Int128 a, Int128 b) {
    a = abs128(a);
    b = abs128(b);
    while (b != 0) {
        Int128 t = a % b;
        a = b;
        b = t;
    }
    return a;
}

// n / d rounded as asked; d > 0.
Int128 round_div(Int128 n, Int128 d, Rounding rounding) {
    const Int128 q = n / d;  // truncates toward zero
    const Int128 r = n % d;
    if (r == 0) return q;
    const bool negative = n < 0;
    switch (rounding) {
        case Rounding::toward_zero:
            return q;
        case Rounding::away_from_zero:
            return negative ? q - 1 : q + 1;
        case Rounding::toward_negative_infinity:
            return negative ? q - 1 : q;
        case Rounding::toward_positive_infinity:
            return negative ? q : q + 1;
        case Rounding::half_away_from_zero:
            break;
    }
    if (abs128(r) * 2 >= d) return negative ? q - 1 : q + 1;
    return q;
}

bool checked_mul(Int128 a, Int128 b, Int128& out) { return !__builtin_mul_overflow(a, b, &out); }

int rank(MediaTime::Kind kind) {
    switch (kind) {
        case MediaTime::Kind::negative_infinity:
            return 0;
        case MediaTime::Kind::numeric:
            return 1;
        case MediaTime::Kind::indefinite:
            return 2;
        case MediaTime::Kind::positive_infinity:
            return 3;
        case MediaTime::Kind::invalid:
            return 4;
    }
    return 4;
}

}  // namespace

namespace detail {

struct TimeMath {
    static MediaTime make(Int128 value, Int128 timescale, bool rounded) {
        if (value > kMaxValue) return MediaTime::positive_infinity();
        if (value < kMinValue) return MediaTime::negative_infinity();
        MediaTime t(static_cast<std::int64_t>(value), static_cast<std::int32_t>(timescale));
        t.rounded_ = rounded;
        return t;
    }

    // p / q seconds, q != 0. Exact when the reduced denominator fits a timescale (preferring a multiple of
    // `preferred`); otherwise rounded onto `preferred`.
    static MediaTime rational(Int128 p, Int128 q, std::int32_t preferred, Rounding rounding) {
        if (q < 0) {
            p = -p;
            q = -q;
        }
        if (const Int128 g = gcd128(p, q); g > 1) {
            p /= g;
            q /= g;
        }
        if (q <= kMaxTimescale) {
            Int128 timescale = q;
            if (preferred > 0) {
                const Int128 lcm = q / gcd128(q, preferred) * preferred;
                if (lcm <= kMaxTimescale) timescale = lcm;
            }
            return make(p * (timescale / q), timescale, false);
        }
        const Int128 timescale = preferred > 0 ? preferred : kMaxTimescale;
        Int128 scaled;
        if (!checked_mul(p, timescale, scaled))
            return p < 0 ? MediaTime::negative_infinity() : MediaTime::positive_infinity();
        return make(round_div(scaled, q, rounding), timescale, true);
    }
};

}  // namespace detail

using detail::TimeMath;

MediaTime MediaTime::from_seconds(double seconds, std::int32_t preferred_timescale) {
    if (std::isnan(seconds) || preferred_timescale < 1) return invalid();
    if (std::isinf(seconds)) return seconds > 0 ? positive_infinity() : negative_infinity();
    std::int64_t timescale = preferred_timescale;
    while (timescale >= 1) {
        const double scaled = seconds * static_cast<double>(timescale);
        if (std::fabs(scaled) < 9.2e18) {
            const double rounded = std::round(scaled);  // halves away from zero
            return TimeMath::make(static_cast<Int128>(rounded), timescale, rounded != scaled);
        }
        timescale /= 2;
    }
    return seconds > 0 ? positive_infinity() : negative_infinity();
}

MediaTime MediaTime::from_ratio(std::int64_t numerator, std::int64_t denominator, std::int32_t preferred_timescale,
                                Rounding rounding) {
    if (denominator == 0) return invalid();
    return TimeMath::rational(numerator, denominator, preferred_timescale, rounding);
}

double MediaTime::seconds() const {
    switch (kind_) {
        case Kind::numeric:
            return static_cast<double>(value_) / static_cast<double>(timescale_);
        case Kind::positive_infinity:
            return std::numeric_limits<double>::infinity();
        case Kind::negative_infinity:
            return -std::numeric_limits<double>::infinity();
        case Kind::invalid:
        case Kind::indefinite:
            break;
    }
    return std::numeric_limits<double>::quiet_NaN();
}

MediaTime MediaTime::convert_scale(std::int32_t timescale, Rounding rounding) const {
    if (!is_numeric()) return *this;
    if (timescale < 1) return invalid();
    if (timescale == timescale_) return *this;
    const Int128 scaled = static_cast<Int128>(value_) * timescale;
    const Int128 value = round_div(scaled, timescale_, rounding);
    return TimeMath::make(value, timescale, rounded_ || value * timescale_ != scaled);
}

MediaTime MediaTime::multiply_by_ratio(std::int64_t numerator, std::int64_t denominator) const {
    if (denominator == 0) return invalid();
    if (!is_numeric()) {
        if (!is_infinite()) return *this;
        if (numerator == 0) return invalid();
        return ((numerator < 0) != (denominator < 0)) ? -*this : *this;
    }
    return TimeMath::rational(static_cast<Int128>(value_) * numerator, static_cast<Int128>(timescale_) * denominator,
                              timescale_, Rounding::half_away_from_zero);
}

MediaTime MediaTime::operator-() const {
    switch (kind_) {
        case Kind::numeric:
            return TimeMath::make(-static_cast<Int128>(value_), timescale_, rounded_);
        case Kind::positive_infinity:
            return negative_infinity();
        case Kind::negative_infinity:
            return positive_infinity();
        case Kind::invalid:
        case Kind::indefinite:
            break;
    }
    return *this;
}

MediaTime operator+(const MediaTime& a, const MediaTime& b) {
    using Kind = MediaTime::Kind;
    if (!a.is_valid() || !b.is_valid()) return MediaTime::invalid();
    if (a.is_infinite() || b.is_infinite()) {
        if (a.is_infinite() && b.is_infinite() && a.kind() != b.kind()) return MediaTime::invalid();
        return a.is_infinite() ? a : b;
    }
    if (a.kind() == Kind::indefinite || b.kind() == Kind::indefinite) return MediaTime::indefinite();
    const bool rounded = a.has_been_rounded() || b.has_been_rounded();
    if (a.timescale() == b.timescale())
        return TimeMath::make(static_cast<Int128>(a.value()) + b.value(), a.timescale(), rounded);
    const Int128 p = static_cast<Int128>(a.value()) * b.timescale() + static_cast<Int128>(b.value()) * a.timescale();
    const Int128 q = static_cast<Int128>(a.timescale()) * b.timescale();
    MediaTime sum = TimeMath::rational(p, q, std::max(a.timescale(), b.timescale()), Rounding::half_away_from_zero);
    if (rounded && sum.is_numeric()) return TimeMath::make(sum.value(), sum.timescale(), true);
    return sum;
}

MediaTime operator-(const MediaTime& a, const MediaTime& b) { return a + (-b); }

MediaTime operator*(const MediaTime& a, std::int64_t factor) {
    if (a.is_infinite()) {
        if (factor == 0) return MediaTime::invalid();
        return factor < 0 ? -a : a;
    }
    if (!a.is_numeric()) return a;
    return TimeMath::make(static_cast<Int128>(a.value()) * factor, a.timescale(), a.has_been_rounded());
}

std::weak_ordering operator<=>(const MediaTime& a, const MediaTime& b) {
    const int ra = rank(a.kind());
    const int rb = rank(b.kind());
    if (ra != rb) return ra < rb ? std::weak_ordering::less : std::weak_ordering::greater;
    if (!a.is_numeric()) return std::weak_ordering::equivalent;
    const Int128 left = static_cast<Int128>(a.value()) * b.timescale();
    const Int128 right = static_cast<Int128>(b.value()) * a.timescale();
    if (left < right) return std::weak_ordering::less;
    if (left > right) return std::weak_ordering::greater;
    return std::weak_ordering::equivalent;
}

std::string MediaTime::to_string() const {
    switch (kind_) {
        case Kind::numeric:
            return std::to_string(value_) + "/" + std::to_string(timescale_);
        case Kind::positive_infinity:
            return "+inf";
        case Kind::negative_infinity:
            return "-inf";
        case Kind::indefinite:
            return "indefinite";
        case Kind::invalid:
            break;
    }
    return "invalid";
}

MediaTime min(const MediaTime& a, const MediaTime& b) { return b < a ? b : a; }
MediaTime max(const MediaTime& a, const MediaTime& b) { return b > a ? b : a; }

bool MediaTimeRange::is_valid() const {
    if (!start_.is_valid() || !duration_.is_valid()) return false;
    if (duration_.kind() == MediaTime::Kind::negative_infinity) return false;
    return !duration_.is_numeric() || duration_.value() >= 0;
}

bool MediaTimeRange::contains(const MediaTime& time) const {
    return is_valid() && time.is_valid() && start_ <= time && time < end();
}

bool MediaTimeRange::contains(const MediaTimeRange& other) const {
    return is_valid() && other.is_valid() && start_ <= other.start_ && other.end() <= end();
}

MediaTimeRange MediaTimeRange::intersection(const MediaTimeRange& other) const {
    if (!is_valid() || !other.is_valid()) return MediaTimeRange();
    const MediaTime start = max(start_, other.start_);
    const MediaTime end = max(start, min(this->end(), other.end()));
    return MediaTimeRange(start, end - start);
}

MediaTimeRange MediaTimeRange::union_with(const MediaTimeRange& other) const {
    if (!is_valid() || !other.is_valid()) return MediaTimeRange();
    return from_start_end(min(start_, other.start_), max(end(), other.end()));
}

std::string MediaTimeRange::to_string() const { return "[" + start_.to_string() + ", " + end().to_string() + ")"; }

MediaTime map_time(const MediaTime& time, const MediaTimeRange& from, const MediaTimeRange& to) {
    if (!time.is_numeric() || !from.is_numeric() || !to.is_numeric() || from.duration() <= MediaTime::zero())
        return MediaTime::invalid();
    const MediaTime offset = time - from.start();
    if (!offset.is_numeric()) return MediaTime::invalid();
    // offset x to.duration / from.duration
    Int128 p;
    Int128 q;
    const bool fits =
        checked_mul(static_cast<Int128>(offset.value()) * to.duration().value(), from.duration().timescale(), p) &&
        checked_mul(static_cast<Int128>(offset.timescale()) * to.duration().timescale(), from.duration().value(), q);
    const std::int32_t timescale = std::max(to.start().timescale(), to.duration().timescale());
    MediaTime mapped = fits ? TimeMath::rational(p, q, timescale, Rounding::toward_negative_infinity)
                            : MediaTime::from_seconds(
                                  offset.seconds() * to.duration().seconds() / from.duration().seconds(), timescale);
    return to.start() + mapped;
}

}  // namespace platform::media
