#include "src/storage/settings/settings.h"
#include "src/base/error/error.h"

#include "src/storage/db/tests/db_test_support.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

using klavora::db::test_support::raw_conn;
using klavora::db::test_support::TestDb;
namespace settings = klavora::settings;

TEST(SettingsTable, NewDatabaseHoldsEveryDefaultAndTheChimeMarker) {
    TestDb t;
    auto c = t.db.read();
    EXPECT_EQ(settings::defaults().size(), 85u);
    for (const auto& [key, value] : settings::defaults()) {
        if (key == "codex_remote_fallback_project_id") continue;
        EXPECT_EQ(settings::get(*c, key), std::string(value)) << key;
    }
    EXPECT_EQ(settings::get(*c, "notification_chime"), "\"train\"");
    EXPECT_EQ(settings::get(*c, "notification_inbound_train_v2_migrated"), "true");
    EXPECT_EQ(settings::get(*c, "missing_key"), std::nullopt);
}

TEST(SettingsTable, ChimeMigratesOnceAndUserValuesSurviveReopening) {
    TestDb t;
    t.exec("DELETE FROM settings WHERE key = 'notification_inbound_train_v2_migrated';"
           "UPDATE settings SET value = '\"bell\"' WHERE key = 'notification_chime';"
           "UPDATE settings SET value = '\"light\"' WHERE key = 'theme';"
           "INSERT INTO settings (key, value) VALUES ('big_terminal_mode', 'true')");
    t.reopen();
    {
        auto c = t.db.write();
        EXPECT_EQ(settings::get(*c, "notification_chime"), "\"train\"");
        EXPECT_EQ(settings::get(*c, "theme"), "\"light\"");
        EXPECT_EQ(settings::get(*c, "big_terminal_mode"), std::nullopt);
        settings::set(*c, "notification_chime", "\"none\"");
    }
    t.reopen();
    auto again = t.db.read();
    EXPECT_EQ(settings::get(*again, "notification_chime"), "\"none\"");
}

TEST(SettingsTable, SetKeepsCreatedAtAndRefreshesUpdatedAt) {
    TestDb t;
    auto c = t.db.write();
    settings::set(*c, "theme", "\"dark\"");
    c->exec("UPDATE settings SET created_at = '2000-01-01 00:00:00' WHERE key = 'theme'");
    c->exec("UPDATE settings SET updated_at = '2000-01-01 00:00:00' WHERE key = 'theme'");
    settings::set(*c, "theme", "\"light\"");
    auto rows = settings::list_all(*c);
    ASSERT_TRUE(rows.count("theme"));
    EXPECT_EQ(rows["theme"].value, "\"light\"");
    EXPECT_EQ(rows["theme"].created_at, "2000-01-01 00:00:00");
    EXPECT_NE(rows["theme"].updated_at, "2000-01-01 00:00:00");
    settings::delete_(*c, "theme");
    settings::delete_(*c, "theme");
    EXPECT_EQ(settings::get(*c, "theme"), std::nullopt);
}

TEST(SettingsTable, ListAllGivesRowsWithFourKeysInOrder) {
    klavora::db::test_support::TestDb t;
    auto c = t.db.write();
    c->exec("DELETE FROM settings");
    settings::set(*c, "a", "1");
    settings::set(*c, "b", "\"x\"");
    settings::set(*c, "c", "null");
    nlohmann::ordered_json j = nlohmann::ordered_json::object();
    for (const auto& [key, row] : settings::list_all(*c)) j[key] = row;
    ASSERT_EQ(j.size(), 3u);
    std::vector<std::string> keys;
    for (auto& [k, v] : j["b"].items()) keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::string>{"key", "value", "createdAt", "updatedAt"}));
    EXPECT_EQ(j["b"]["value"], "\"x\"");
}

TEST(SettingsTable, FailuresCarryTheKeyLabel) {
    testsupport::TempDir tmp;
    auto c = raw_conn(tmp / "empty.db");
    try {
        settings::get(*c, "theme");
        FAIL();
    } catch (const klavora::AppError& e) {
        EXPECT_EQ(std::string(e.what()), "get setting theme: no such table: settings");
    }
}

}  // namespace
