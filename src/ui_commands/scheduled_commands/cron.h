#pragma once
// Cron expressions of scheduled tasks and the instants at which they fire in an IANA time zone.
//
// Dialect: 5 fields (minute hour day-of-month month day-of-week), 6 (seconds first) or 7 (a year
// last); `*`, values, lists, ranges, steps over `*` or a range, JAN-DEC, SUN-SAT (7 is Sunday too),
// `L`, `nW`, `nL` and `n#k`, and the nicknames @yearly, @annually, @monthly, @weekly, @daily,
// @hourly. When both day fields are restricted a day matches either of them.

#include <bitset>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace klavora::scheduled_commands {

struct CronExpr {
    std::bitset<60> seconds, minutes;
    std::bitset<24> hours;
    std::bitset<32> days;      // 1..31
    std::bitset<32> nearest;   // `nW`: the weekday nearest to day n
    bool last_day = false;     // `L` in the day-of-month field
    std::bitset<13> months;    // 1..12
    std::bitset<7> weekdays;   // 0 = Sunday
    std::bitset<7> last_weekday;                  // `nL`
    std::vector<std::pair<int, int>> nth_weekday;  // `n#k`: (weekday, k)
    bool day_of_month_star = true, day_of_week_star = true;
    std::vector<int> years;    // ascending; empty means every year
};

// None when the text is not an expression of the dialect.
std::optional<CronExpr> parse_cron(std::string_view text);

// The earliest instant (epoch milliseconds) strictly after `after_ms` whose wall-clock time in
// `zone` matches. An absent or unknown zone name means UTC. Local times skipped by a clock change
// fire at the same distance after the change; local times repeated by one fire once, on their
// first pass. None when nothing matches, or the reference is out of the calendar's range.
std::optional<std::int64_t> next_cron_instant(const CronExpr& expr, const std::optional<std::string>& zone,
                                              std::int64_t after_ms);

// Whether `name` is an IANA zone name the zone database knows, exactly as given.
bool is_known_time_zone(std::string_view name);

// `next_cron_instant` of the expression's text; none when it does not parse.
std::optional<std::int64_t> compute_next_run_at(std::string_view cron, const std::optional<std::string>& timezone,
                                                std::int64_t after_ms);

// The longest preview answered: each entry costs a search, and the page shows a handful.
inline constexpr std::int64_t kCronPreviewMax = 1000;

// Up to `count` (at most kCronPreviewMax) successive instants after `now_ms`; empty for a schedule
// that never fires or a count below 1. An expression that does not parse, or a zone name the zone
// database does not know, throws AppError, so the page can tell a mistake from a schedule that never fires.
std::vector<std::int64_t> cron_preview(std::string_view cron, const std::optional<std::string>& timezone,
                                       std::int64_t count, std::int64_t now_ms);

}  // namespace klavora::scheduled_commands
