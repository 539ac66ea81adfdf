// Cron expressions against the system's zone database, across clock changes in real zones.

#include "src/ui_commands/scheduled_commands/cron.h"
#include "src/base/error/error.h"

#include <gtest/gtest.h>

#include <ctime>
#include <limits>

namespace klavora::scheduled_commands {
namespace {

// "YYYY-MM-DD HH:MM:SS[.mmm]" in UTC as epoch milliseconds.
std::int64_t utc(const char* text) {
    std::tm tm{};
    int ms = 0;
    EXPECT_GE(std::sscanf(text, "%d-%d-%d %d:%d:%d.%d", &tm.tm_year, &tm.tm_mon, &tm.tm_mday, &tm.tm_hour, &tm.tm_min,
                          &tm.tm_sec, &ms),
              6);
    tm.tm_year -= 1900;
    tm.tm_mon -= 1;
    return static_cast<std::int64_t>(timegm(&tm)) * 1000 + ms;
}

struct NextCase {
    const char* expr;
    const char* zone;  // nullptr: none given
    const char* after;
    const char* expected;  // nullptr: no occurrence
};

std::optional<std::string> zone_of(const char* z) { return z ? std::optional<std::string>(z) : std::nullopt; }

TEST(Cron, NextOccurrenceTable) {
    const NextCase cases[] = {
        // Weekdays at 09:00 New York, asked on a Saturday before the spring change: Monday 09:00 EDT.
        {"0 9 * * MON-FRI", "America/New_York", "2026-03-07 12:00:00", "2026-03-09 13:00:00"},
        // Unknown names, also in the wrong case, read as UTC.
        {"0 9 * * MON-FRI", "Mars/Olympus_Mons", "2026-03-07 12:00:00", "2026-03-09 09:00:00"},
        {"0 9 * * MON-FRI", "america/new_york", "2026-03-07 12:00:00", "2026-03-09 09:00:00"},
        {"0 9 * * MON-FRI", nullptr, "2026-03-07 12:00:00", "2026-03-09 09:00:00"},
        // Berlin, clocks forward on 2026-03-29 at 02:00 CET: 02:30 does not exist and fires at 03:30 CEST.
        {"30 2 * * *", "Europe/Berlin", "2026-03-28 12:00:00", "2026-03-29 01:30:00"},
        {"30 2 * * *", "Europe/Berlin", "2026-03-29 01:10:00", "2026-03-29 01:30:00"},
        {"30 2 * * *", "Europe/Berlin", "2026-03-29 01:30:00", "2026-03-30 00:30:00"},
        {"0 * * * *", "Europe/Berlin", "2026-03-29 00:30:00", "2026-03-29 01:00:00"},
        // Berlin, clocks back on 2026-10-25 at 03:00 CEST: 02:30 happens twice and fires on its first pass only.
        {"30 2 * * *", "Europe/Berlin", "2026-10-24 12:00:00", "2026-10-25 00:30:00"},
        {"30 2 * * *", "Europe/Berlin", "2026-10-25 00:30:00", "2026-10-26 01:30:00"},
        {"0 * * * *", "Europe/Berlin", "2026-10-25 00:30:00", "2026-10-25 02:00:00"},
        {"0 3 * * *", "Europe/Berlin", "2026-10-25 00:30:00", "2026-10-25 02:00:00"},
        // New York: 02:00 is skipped on 2026-03-08, 01:30 repeats on 2026-11-01.
        {"0 2 * * *", "America/New_York", "2026-03-07 12:00:00", "2026-03-08 07:00:00"},
        {"30 1 * * *", "America/New_York", "2026-10-31 12:00:00", "2026-11-01 05:30:00"},
        {"30 1 * * *", "America/New_York", "2026-11-01 05:30:00", "2026-11-02 06:30:00"},
        // Fields and forms.
        {"*/15 * * * *", "UTC", "2026-05-01 12:07:30", "2026-05-01 12:15:00"},
        {"10-40/5 * * * *", "UTC", "2026-05-01 12:41:00", "2026-05-01 13:10:00"},
        {"0 0 * * * *", "UTC", "2026-05-01 12:07:30", "2026-05-01 13:00:00"},
        {"0 0 0 1 1 * 2020", "UTC", "2026-05-01 12:00:00", nullptr},
        {"0 0 0 1 1 * 2030", "UTC", "2026-05-01 12:00:00", "2030-01-01 00:00:00"},
        {"0 12 * * *", "UTC", "2026-05-01 12:00:00", "2026-05-02 12:00:00"},
        {"* * * * * *", "UTC", "2026-05-01 12:00:00.500", "2026-05-01 12:00:01"},
        {"@DAILY", "UTC", "2026-05-01 12:00:00", "2026-05-02 00:00:00"},
        {"@weekly", "UTC", "2026-05-01 12:00:00", "2026-05-03 00:00:00"},
        {"@Annually", "UTC", "2026-05-01 12:00:00", "2027-01-01 00:00:00"},
        {"  0   0 * * 7 ", "UTC", "2026-01-01 00:00:00", "2026-01-04 00:00:00"},
        {"0 0 * jan-mar sun", "UTC", "2026-03-30 00:00:00", "2027-01-03 00:00:00"},
        {"0 0 * * FRI-SUN", "UTC", "2026-01-05 00:00:00", "2026-01-09 00:00:00"},
        {"0 0 L * *", "UTC", "2028-02-10 00:00:00", "2028-02-29 00:00:00"},
        {"0 0 15W * *", "UTC", "2026-08-01 00:00:00", "2026-08-14 00:00:00"},  // the 15th is a Saturday
        {"0 0 1W * *", "UTC", "2026-07-31 12:00:00", "2026-08-03 00:00:00"},   // the 1st is a Saturday
        {"0 0 * * FRI#3", "UTC", "2026-01-01 00:00:00", "2026-01-16 00:00:00"},
        {"0 0 * * 5L", "UTC", "2026-01-01 00:00:00", "2026-01-30 00:00:00"},
        // Both day fields restricted: either matches (the 2nd is a Friday).
        {"0 0 13 * FRI", "UTC", "2026-01-01 00:00:00", "2026-01-02 00:00:00"},
        {"0 0 30 2 *", "UTC", "2026-01-01 00:00:00", nullptr},
        {"0 0 1 1 *", "UTC", "1969-12-31 23:59:59", "1970-01-01 00:00:00"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.expr) + " in " + (c.zone ? c.zone : "(none)") + " after " + c.after);
        auto got = compute_next_run_at(c.expr, zone_of(c.zone), utc(c.after));
        if (c.expected == nullptr) {
            EXPECT_FALSE(got.has_value());
        } else {
            ASSERT_TRUE(got.has_value());
            EXPECT_EQ(*got, utc(c.expected));
        }
    }
}

TEST(Cron, RejectsWhatTheDialectDoesNotHave) {
    for (const char* expr :
         {"", "   ", "* * * *", "* * * * * * * *", "60 * * * *", "* 24 * * *", "0 0 0 * *", "0 0 * 13 *", "0 0 * * 8",
          "5/15 * * * *", "/5 * * * *", "*/0 * * * *", "10-5 * * * *", "abc * * * *", "0 0 * * MON#6", "0 0 32W * *",
          "1,,2 * * * *", "0 0 0 1 1 * 1969", "@reboot", "@every 5m", "@daily extra"}) {
        SCOPED_TRACE(expr);
        EXPECT_FALSE(parse_cron(expr).has_value());
        EXPECT_FALSE(compute_next_run_at(expr, std::nullopt, 0).has_value());
    }
}

TEST(Cron, ReferencesOutsideTheCalendarGiveNothing) {
    EXPECT_FALSE(compute_next_run_at("* * * * *", std::nullopt, std::numeric_limits<std::int64_t>::max()));
    EXPECT_FALSE(compute_next_run_at("* * * * *", std::nullopt, std::numeric_limits<std::int64_t>::min()));
    EXPECT_FALSE(compute_next_run_at("* * * * *", "Europe/Berlin", utc("9999-12-31 23:59:00")));
}

TEST(Cron, PreviewFollowsTheSeries) {
    std::int64_t now = utc("2026-05-01 12:07:30");
    EXPECT_EQ(cron_preview("*/15 * * * *", std::nullopt, 3, now),
              (std::vector<std::int64_t>{utc("2026-05-01 12:15:00"), utc("2026-05-01 12:30:00"),
                                         utc("2026-05-01 12:45:00")}));
    EXPECT_EQ(cron_preview("@yearly", "Europe/Berlin", 5, now).size(), 5u);
    EXPECT_EQ(cron_preview("@yearly", "Europe/Berlin", 5, now).back(), utc("2030-12-31 23:00:00"));
    EXPECT_TRUE(cron_preview("*/15 * * * *", std::nullopt, 0, now).empty());
    EXPECT_TRUE(cron_preview("*/15 * * * *", std::nullopt, -4, now).empty());
    EXPECT_THROW(cron_preview("not cron", std::nullopt, 3, now), AppError);
    // The series ends when the occurrences do.
    EXPECT_EQ(cron_preview("0 0 0 1 1 * 2027,2028", "UTC", 5, now).size(), 2u);
    EXPECT_EQ(cron_preview("* * * * * *", "UTC", 1'000'000'000'000, now).size(),
              static_cast<std::size_t>(kCronPreviewMax));
}

}  // namespace
}  // namespace klavora::scheduled_commands
