#include "src/ui_commands/scheduled_commands/cron.h"

#include "src/base/error/error.h"

#include <fmt/format.h>

#include <date/date.h>
#include <date/tz.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <limits>

namespace klavora::scheduled_commands {
namespace {

// The calendar range searched: years 1 to 9999.
constexpr int kFirstYear = 1;
constexpr int kLastYear = 9999;
// The Gregorian calendar repeats every 400 years: nothing found in that span never matches.
constexpr int kCalendarCycle = 401;
constexpr int kMinYearField = 1970;
constexpr std::int64_t kDay = 86400;
constexpr std::int64_t kFar = std::numeric_limits<std::int64_t>::max() / 4;

enum class Names { None, Months, Weekdays };

constexpr std::array<std::string_view, 12> kMonthNames = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                                          "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
constexpr std::array<std::string_view, 7> kWeekdayNames = {"SUN", "MON", "TUE", "WED", "THU", "FRI", "SAT"};

std::int64_t floor_div(std::int64_t a, std::int64_t b) {
    std::int64_t q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

std::vector<std::string_view> split(std::string_view text, char sep) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (;;) {
        auto pos = text.find(sep, start);
        parts.push_back(text.substr(start, pos == std::string_view::npos ? std::string_view::npos : pos - start));
        if (pos == std::string_view::npos) return parts;
        start = pos + 1;
    }
}

std::optional<int> parse_number(std::string_view s) {
    if (s.empty() || s.size() > 5) return std::nullopt;
    int v = 0;
    for (char ch : s) {
        if (ch < '0' || ch > '9') return std::nullopt;
        v = v * 10 + (ch - '0');
    }
    return v;
}

std::optional<int> parse_value(std::string_view s, Names names) {
    if (auto n = parse_number(s)) return n;
    if (names == Names::Months)
        for (std::size_t i = 0; i < kMonthNames.size(); ++i)
            if (s == kMonthNames[i]) return static_cast<int>(i) + 1;
    if (names == Names::Weekdays)
        for (std::size_t i = 0; i < kWeekdayNames.size(); ++i)
            if (s == kWeekdayNames[i]) return static_cast<int>(i);
    return std::nullopt;
}

// Expands one list item (`*`, `v`, `a-b`, `*/s`, `a-b/s`) into values within [lo, hi].
bool expand_item(std::string_view item, int lo, int hi, Names names, std::vector<int>& out) {
    auto slash = split(item, '/');
    if (slash.size() > 2) return false;
    std::string_view base = slash[0];
    int step = 1;
    if (slash.size() == 2) {
        auto s = parse_number(slash[1]);
        if (!s || *s == 0) return false;
        step = *s;
    }
    int first = lo, last = hi;
    if (base == "*") {
        if (names == Names::Weekdays) last = 6;
    } else {
        auto dash = split(base, '-');
        if (dash.size() > 2) return false;
        if (dash.size() == 1 && slash.size() == 2) return false;  // a step needs `*` or a range
        auto a = parse_value(dash[0], names);
        if (!a) return false;
        first = last = *a;
        if (dash.size() == 2) {
            auto b = parse_value(dash[1], names);
            if (!b) return false;
            // A weekday range ending on Sunday runs to the end of the week.
            last = (names == Names::Weekdays && dash[1] == "SUN") ? 7 : *b;
        }
        if (first < lo || last > hi || first > last) return false;
    }
    for (int v = first; v <= last; v += step) out.push_back(v);
    return true;
}

bool expand_field(std::string_view field, int lo, int hi, Names names, std::vector<int>& out) {
    for (auto item : split(field, ','))
        if (!expand_item(item, lo, hi, names, out)) return false;
    return true;
}

template <std::size_t N>
bool parse_bits(std::string_view field, int lo, int hi, Names names, std::bitset<N>& bits) {
    std::vector<int> values;
    if (!expand_field(field, lo, hi, names, values)) return false;
    for (int v : values) bits.set(static_cast<std::size_t>(v));
    return true;
}

bool is_star(std::string_view field) { return !field.empty() && (field[0] == '*' || field[0] == '?'); }

bool parse_day_of_month(std::string_view field, CronExpr& e) {
    e.day_of_month_star = is_star(field);
    if (field == "?") field = "*";
    for (auto item : split(field, ',')) {
        if (item == "L") {
            e.last_day = true;
        } else if (item.size() > 1 && item.back() == 'W') {
            auto n = parse_number(item.substr(0, item.size() - 1));
            if (!n || *n < 1 || *n > 31) return false;
            e.nearest.set(static_cast<std::size_t>(*n));
        } else {
            std::vector<int> values;
            if (!expand_item(item, 1, 31, Names::None, values)) return false;
            for (int v : values) e.days.set(static_cast<std::size_t>(v));
        }
    }
    return true;
}

bool parse_day_of_week(std::string_view field, CronExpr& e) {
    e.day_of_week_star = is_star(field);
    if (field == "?") field = "*";
    for (auto item : split(field, ',')) {
        if (item.size() > 1 && item.back() == 'L') {
            auto wd = parse_value(item.substr(0, item.size() - 1), Names::Weekdays);
            if (!wd || *wd > 7) return false;
            e.last_weekday.set(static_cast<std::size_t>(*wd % 7));
        } else if (auto hash = item.find('#'); hash != std::string_view::npos) {
            auto wd = parse_value(item.substr(0, hash), Names::Weekdays);
            auto k = parse_number(item.substr(hash + 1));
            if (!wd || *wd > 7 || !k || *k < 1 || *k > 5) return false;
            e.nth_weekday.emplace_back(*wd % 7, *k);
        } else {
            std::vector<int> values;
            if (!expand_item(item, 0, 7, Names::Weekdays, values)) return false;
            for (int v : values) e.weekdays.set(static_cast<std::size_t>(v % 7));
        }
    }
    return true;
}

bool parse_years(std::string_view field, CronExpr& e) {
    if (field == "*") return true;
    std::vector<int> values;
    if (!expand_field(field, kMinYearField, kLastYear, Names::None, values)) return false;
    std::sort(values.begin(), values.end());
    values.erase(std::unique(values.begin(), values.end()), values.end());
    e.years = std::move(values);
    return true;
}

std::string_view nickname(std::string_view text) {
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    if (lower == "@yearly" || lower == "@annually") return "0 0 1 1 *";
    if (lower == "@monthly") return "0 0 1 * *";
    if (lower == "@weekly") return "0 0 * * SUN";
    if (lower == "@daily") return "0 0 * * *";
    if (lower == "@hourly") return "0 * * * *";
    return {};
}

// Calendar helpers over days since 1970-01-01.
struct Civil {
    int y;
    unsigned m, d;
};

Civil civil(std::int64_t days) {
    date::year_month_day ymd{date::sys_days{date::days{static_cast<int>(days)}}};
    return {static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day())};
}

std::int64_t days_of(int y, unsigned m, unsigned d) {
    return date::sys_days{date::year{y} / date::month{m} / date::day{d}}.time_since_epoch().count();
}

unsigned last_day_of(int y, unsigned m) {
    return static_cast<unsigned>(date::year_month_day_last{date::year{y} / date::month{m} / date::last}.day());
}

unsigned weekday_of(std::int64_t days) {
    return date::weekday{date::sys_days{date::days{static_cast<int>(days)}}}.c_encoding();
}

bool day_of_month_matches(const CronExpr& e, const Civil& c, unsigned last) {
    if (e.days.test(c.d) || (e.last_day && c.d == last)) return true;
    if (e.nearest.none()) return false;
    for (unsigned n = 1; n <= last; ++n) {
        if (!e.nearest.test(n)) continue;
        unsigned target = n;
        switch (weekday_of(days_of(c.y, c.m, n))) {
            case 6: target = n == 1 ? 3 : n - 1; break;      // Saturday
            case 0: target = n == last ? n - 2 : n + 1; break;  // Sunday
            default: break;
        }
        if (target == c.d) return true;
    }
    return false;
}

bool day_of_week_matches(const CronExpr& e, const Civil& c, unsigned last, unsigned wd) {
    if (e.weekdays.test(wd) || (e.last_weekday.test(wd) && c.d + 7 > last)) return true;
    for (auto [day, k] : e.nth_weekday)
        if (static_cast<unsigned>(day) == wd && (c.d - 1) / 7 + 1 == static_cast<unsigned>(k)) return true;
    return false;
}

bool day_matches(const CronExpr& e, const Civil& c, std::int64_t days) {
    unsigned last = last_day_of(c.y, c.m);
    bool dom = day_of_month_matches(e, c, last);
    bool dow = day_of_week_matches(e, c, last, weekday_of(days));
    if (e.day_of_month_star || e.day_of_week_star) return dom && dow;
    return dom || dow;
}

// The first matching time of day at or after `tod` seconds, if any.
std::optional<std::int64_t> time_in_day(const CronExpr& e, std::int64_t tod) {
    int h0 = static_cast<int>(tod / 3600), m0 = static_cast<int>(tod % 3600 / 60), s0 = static_cast<int>(tod % 60);
    for (int h = h0; h < 24; ++h) {
        if (!e.hours.test(static_cast<std::size_t>(h))) continue;
        for (int m = h == h0 ? m0 : 0; m < 60; ++m) {
            if (!e.minutes.test(static_cast<std::size_t>(m))) continue;
            for (int s = (h == h0 && m == m0) ? s0 : 0; s < 60; ++s)
                if (e.seconds.test(static_cast<std::size_t>(s))) return h * 3600 + m * 60 + s;
        }
    }
    return std::nullopt;
}

// The first matching local time (seconds since the local epoch) in [lo, hi), up to `cap_year`.
std::optional<std::int64_t> find_local(const CronExpr& e, std::int64_t lo, std::int64_t hi, int cap_year) {
    std::int64_t days = floor_div(lo, kDay);
    std::int64_t tod = lo - days * kDay;
    for (;;) {
        if (days * kDay >= hi) return std::nullopt;
        Civil c = civil(days);
        if (c.y > cap_year) return std::nullopt;
        if (!e.years.empty()) {
            auto it = std::lower_bound(e.years.begin(), e.years.end(), c.y);
            if (it == e.years.end()) return std::nullopt;
            if (*it != c.y) {
                days = days_of(*it, 1, 1), tod = 0;
                continue;
            }
        }
        if (!e.months.test(c.m)) {
            unsigned m = c.m + 1;
            while (m <= 12 && !e.months.test(m)) ++m;
            days = m <= 12 ? days_of(c.y, m, 1) : days_of(c.y + 1, 1, 1), tod = 0;
            continue;
        }
        if (day_matches(e, c, days))
            if (auto t = time_in_day(e, tod)) {
                std::int64_t candidate = days * kDay + *t;
                return candidate < hi ? std::optional(candidate) : std::nullopt;
            }
        ++days, tod = 0;
    }
}

// One stretch of a zone's history with a constant offset: [begin, end) in UTC seconds.
struct Period {
    std::int64_t begin, end, offset;
};

Period period_at(const date::time_zone* zone, std::int64_t t) {
    if (zone == nullptr) return {-kFar, kFar, 0};
    auto info = zone->get_info(date::sys_seconds{std::chrono::seconds{t}});
    return {info.begin.time_since_epoch().count(), info.end.time_since_epoch().count(), info.offset.count()};
}

const date::time_zone* find_zone(const std::optional<std::string>& name) {
    if (!name) return nullptr;
    try {
        return date::locate_zone(*name);
    } catch (const std::exception&) {
        return nullptr;  // unknown names (and a missing zone database) read as UTC
    }
}

}  // namespace

std::optional<CronExpr> parse_cron(std::string_view text) {
    std::string upper(text);
    std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return std::toupper(c); });
    std::vector<std::string> fields;
    std::string current;
    for (char ch : upper) {
        if (std::isspace(static_cast<unsigned char>(ch))) {
            if (!current.empty()) fields.push_back(std::move(current)), current.clear();
        } else {
            current.push_back(ch);
        }
    }
    if (!current.empty()) fields.push_back(std::move(current));
    if (fields.size() == 1 && !fields[0].empty() && fields[0][0] == '@') {
        auto expanded = nickname(fields[0]);
        return expanded.empty() ? std::nullopt : parse_cron(expanded);
    }
    if (fields.size() < 5 || fields.size() > 7) return std::nullopt;
    if (fields.size() == 5) fields.insert(fields.begin(), "0");
    if (fields.size() == 6) fields.emplace_back("*");

    CronExpr e;
    if (!parse_bits(fields[0], 0, 59, Names::None, e.seconds) || !parse_bits(fields[1], 0, 59, Names::None, e.minutes) ||
        !parse_bits(fields[2], 0, 23, Names::None, e.hours) || !parse_day_of_month(fields[3], e) ||
        !parse_bits(fields[4], 1, 12, Names::Months, e.months) || !parse_day_of_week(fields[5], e) ||
        !parse_years(fields[6], e))
        return std::nullopt;
    return e;
}

std::optional<std::int64_t> next_cron_instant(const CronExpr& expr, const std::optional<std::string>& zone_name,
                                              std::int64_t after_ms) {
    std::int64_t after = floor_div(after_ms, 1000);
    std::int64_t ref_days = floor_div(after, kDay);
    if (ref_days < std::numeric_limits<std::int32_t>::min() || ref_days > std::numeric_limits<std::int32_t>::max())
        return std::nullopt;
    // Keep a day's margin for the zone offset inside the calendar's range.
    if (ref_days <= days_of(kFirstYear, 1, 1) || ref_days >= days_of(kLastYear, 12, 31)) return std::nullopt;

    const date::time_zone* zone = find_zone(zone_name);
    Period p = period_at(zone, after);
    int cap_year = expr.years.empty() ? civil(floor_div(after + p.offset, kDay)).y + kCalendarCycle : expr.years.back();
    cap_year = std::min(cap_year, kLastYear);

    for (;;) {
        std::int64_t prev_offset = p.offset;
        if (zone != nullptr && p.begin > days_of(kFirstYear, 1, 2) * kDay) prev_offset = period_at(zone, p.begin - 1).offset;
        std::int64_t hi = p.end >= kFar ? kFar : p.end + p.offset;
        std::int64_t lo = std::max(after + 1, p.begin) + p.offset;
        // After the clocks go back, the repeated local times have fired already.
        if (prev_offset > p.offset) lo = std::max(lo, p.begin + prev_offset);
        std::optional<std::int64_t> best;
        if (auto local = find_local(expr, lo, hi, cap_year)) best = *local - p.offset;
        // After the clocks go forward, the skipped local times fire as far after the change as they were after its start.
        if (prev_offset < p.offset) {
            std::int64_t gap_lo = std::max(p.begin + prev_offset, after + 1 + prev_offset);
            std::int64_t gap_hi = p.begin + p.offset;
            if (gap_lo < gap_hi)
                if (auto local = find_local(expr, gap_lo, gap_hi, cap_year)) {
                    std::int64_t instant = *local - prev_offset;
                    best = best ? std::min(*best, instant) : instant;
                }
        }
        if (best) return *best * 1000;
        if (p.end >= kFar || p.end >= days_of(kLastYear, 12, 31) * kDay) return std::nullopt;
        if (civil(floor_div(p.end + p.offset, kDay)).y > cap_year) return std::nullopt;
        after = p.end - 1;
        p = period_at(zone, p.end);
    }
}

std::optional<std::int64_t> compute_next_run_at(std::string_view cron, const std::optional<std::string>& timezone,
                                                std::int64_t after_ms) {
    auto expr = parse_cron(cron);
    if (!expr) return std::nullopt;
    return next_cron_instant(*expr, timezone, after_ms);
}

bool is_known_time_zone(std::string_view name) {
    try {
        return date::locate_zone(std::string(name)) != nullptr;
    } catch (const std::exception&) {
        return false;
    }
}

std::vector<std::int64_t> cron_preview(std::string_view cron, const std::optional<std::string>& timezone,
                                       std::int64_t count, std::int64_t now_ms) {
    std::vector<std::int64_t> out;
    auto expr = parse_cron(cron);
    if (!expr) throw AppError::other(fmt::format("Invalid cron expression: {:?}", std::string(cron)));
    if (timezone && !is_known_time_zone(*timezone))
        throw AppError::other(fmt::format("Unknown time zone: {:?}", *timezone));
    std::int64_t reference = now_ms;
    for (std::int64_t i = 0; i < std::min(count, kCronPreviewMax); ++i) {
        auto next = next_cron_instant(*expr, timezone, reference);
        if (!next) break;
        out.push_back(*next);
        reference = *next;
    }
    return out;
}

}  // namespace klavora::scheduled_commands
