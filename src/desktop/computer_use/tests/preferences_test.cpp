#include "src/desktop/computer_use/preferences.h"

#include "src/agents/agent_turns/turn_services.h"
#include "src/storage/db/tests/db_test_support.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace klavora::computer_use {
namespace {

using db::test_support::error_of;
using db::test_support::TestDb;

struct Fixture : TestDb {
    void set(const std::string& key, const std::string& value) const {
        db.write()->prepare("INSERT INTO settings(key,value) VALUES (?1,?2) ON CONFLICT(key) DO UPDATE SET value=excluded.value")
            .bind_all(key, value)
            .run();
    }
    void remove(const std::string& key) const { db.write()->prepare("DELETE FROM settings WHERE key=?1").bind(1, key).run(); }
    bool write_conn_in_transaction() const { return db.write()->in_transaction(); }
};

TEST(ComputerUseSwitch, OnOnlyForExactlyTrue) {
    Fixture t;
    const std::vector<std::pair<std::optional<std::string>, bool>> cases = {
        {"true", true}, {"True", false}, {"TRUE", false}, {"1", false}, {"false", false}, {" true", false},
        {std::nullopt, false},
    };
    for (const auto& [stored, expected] : cases) {
        SCOPED_TRACE(stored.value_or("<missing>"));
        if (stored) t.set("computer_use_enabled", *stored);
        else t.remove("computer_use_enabled");
        EXPECT_EQ(switch_on(t.db), expected);
        EXPECT_EQ(preferences(t.db)["globalEnabled"], expected);
    }
}

TEST(ComputerUseSwitch, DatabaseErrorIsLabelled) {
    Fixture t;
    t.exec("DROP TABLE settings");
    EXPECT_EQ(error_of([&] { switch_on(t.db); }), "Computer Use settings: no such table: settings");
    EXPECT_EQ(error_of([&] { preferences(t.db); }), "Computer Use settings: no such table: settings");
    EXPECT_FALSE(t.write_conn_in_transaction());
}

TEST(ComputerUsePreferences, EmptySettingsReadAsDefaultsInKeyOrder) {
    Fixture t;
    t.exec("DELETE FROM settings");
    EXPECT_EQ(preferences(t.db).dump(),
              R"({"enabled":false,"globalEnabled":false,"revision":0,"approvalMode":"auto",)"
              R"("interactionMode":"foregroundAllowed","alwaysAllowedApps":[],"browserConnections":[]})");
}

TEST(ComputerUsePreferences, StoredValuesReadByTheirRules) {
    Fixture t;
    struct Case {
        std::string key, stored, field;
        Json expected;
    };
    const std::vector<Case> cases = {
        {"computer_use_revision", "+7", "revision", 7},
        {"computer_use_revision", "42", "revision", 42},
        {"computer_use_revision", "-1", "revision", 0},
        {"computer_use_revision", "12a", "revision", 0},
        {"computer_use_revision", "+", "revision", 0},
        {"computer_use_revision", "++3", "revision", 0},
        {"computer_use_revision", "", "revision", 0},
        {"computer_use_revision", "18446744073709551615", "revision", UINT64_C(18446744073709551615)},
        {"computer_use_revision", "18446744073709551616", "revision", 0},
        {"computer_use_approval_mode", "ask", "approvalMode", "ask"},
        {"computer_use_approval_mode", "auto", "approvalMode", "auto"},
        {"computer_use_approval_mode", "Auto", "approvalMode", "ask"},
        {"computer_use_approval_mode", "", "approvalMode", "ask"},
        {"computer_use_interaction_mode", "foregroundAllowed", "interactionMode", "foregroundAllowed"},
        {"computer_use_interaction_mode", "background", "interactionMode", "background"},
        {"computer_use_interaction_mode", "Background", "interactionMode", "background"},
        {"computer_use_interaction_mode", "foreground", "interactionMode", "background"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key + "=" + c.stored);
        t.set(c.key, c.stored);
        EXPECT_EQ(preferences(t.db)[c.field], c.expected);
    }
}

TEST(ComputerUsePreferences, AllowedAppsComeBackExactlyAsStored) {
    Fixture t;
    const std::string apps =
        R"([{"bundleId":"org.example.Mail","app":{"name":"Mail"},"identity":"sig-1","path":null},{"other":1},"x"])";
    t.set("computer_use_allowed_apps", apps);
    t.set("computer_use_enabled", "true");
    Json p = preferences(t.db);
    EXPECT_EQ(p["alwaysAllowedApps"].dump(), apps);
    EXPECT_EQ(p["enabled"], true);
    EXPECT_EQ(p["globalEnabled"], true);
}

TEST(ComputerUsePreferences, UnreadableAllowedAppsFailAndLeaveNothingOpen) {
    Fixture t;
    for (const std::string stored : {"[{", "{}", "\"[]\"", "null"}) {
        SCOPED_TRACE(stored);
        t.set("computer_use_allowed_apps", stored);
        try {
            preferences(t.db);
            ADD_FAILURE() << "no error";
        } catch (const AppError& e) {
            EXPECT_EQ(e.kind(), AppError::Kind::Json);
            EXPECT_TRUE(std::string(e.what()).starts_with("json: ")) << e.what();
        }
        EXPECT_THROW(preferences_for_turn("c", std::nullopt, "t", false, t.db), AppError);
        // The transaction was rolled back and the lock released: the next write and read work.
        EXPECT_FALSE(t.write_conn_in_transaction());
    }
    t.set("computer_use_allowed_apps", "[]");
    EXPECT_EQ(preferences(t.db)["alwaysAllowedApps"], Json::array());
}

TEST(ComputerUsePreferences, ReadIsRolledBackAndWritesNothing) {
    Fixture t;
    t.remove("computer_use_revision");
    t.set("computer_use_enabled", "true");
    Json p = preferences_for_turn("c", std::string("task"), "t", true, t.db);
    EXPECT_EQ(p["revision"], 0);
    EXPECT_FALSE(t.write_conn_in_transaction());
    EXPECT_EQ(t.count("SELECT COUNT(*) FROM settings WHERE key='computer_use_revision'"), 0);
    // Another connection can take the write lock at once.
    auto other = db::test_support::raw_conn(t.file);
    other->set_busy_timeout(0);
    EXPECT_NO_THROW(other->exec("BEGIN IMMEDIATE; INSERT INTO settings(key,value) VALUES ('probe','1'); COMMIT;"));
}

struct Binding : Fixture {
    Binding() {
        set("computer_use_enabled", "true");
        exec("INSERT INTO scheduled_tasks(id,prompt,agent_type,plan_mode,auto_mode,computer_use) "
             "VALUES ('task','p','codex',0,1,1);"
             "INSERT INTO scheduled_task_runs(id,task_id,chat_id,turn_id,status,started_at) "
             "VALUES ('run','task','chat','turn','running',1);");
    }
    Json turn(const std::optional<std::string>& task = "task", const std::string& chat = "chat",
              const std::string& turn_id = "turn") const {
        return preferences_for_turn(chat, task, turn_id, true, db);
    }
};

TEST(ComputerUseTurn, UnattendedRunPermittedOnlyForAMatchingRunningTask) {
    struct Case {
        std::string name, sql;
        std::optional<std::string> task = "task";
        std::string chat = "chat", turn = "turn";
        bool expected = false;
    };
    const std::vector<Case> cases = {
        {"codex task", "", "task", "chat", "turn", true},
        {"claude task", "UPDATE scheduled_tasks SET agent_type='claude'", "task", "chat", "turn", true},
        {"acp task", "UPDATE scheduled_tasks SET agent_type='acp'"},
        {"plan mode", "UPDATE scheduled_tasks SET plan_mode=1"},
        {"not auto mode", "UPDATE scheduled_tasks SET auto_mode=0"},
        {"computer use off for the task", "UPDATE scheduled_tasks SET computer_use=0"},
        {"run finished", "UPDATE scheduled_task_runs SET status='succeeded'"},
        {"other turn", "", "task", "chat", "turn-2"},
        {"other chat", "", "task", "chat-2", "turn"},
        {"other task", "", "task-2"},
        {"no task id", "", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Binding t;
        if (!c.sql.empty()) t.exec(c.sql);
        Json p = t.turn(c.task, c.chat, c.turn);
        EXPECT_EQ(p["enabled"], c.expected);
        EXPECT_EQ(p["unattended"], c.expected);
        EXPECT_EQ(p["globalEnabled"], true);
        auto conn = t.db.read();
        EXPECT_EQ(scheduled_run_permitted(*conn, c.task.value_or(""), c.chat, c.turn), c.expected);
    }
}

TEST(ComputerUseTurn, SwitchOffOrAttendedTurns) {
    Binding t;
    Json attended = preferences_for_turn("chat", std::string("task"), "turn", false, t.db);
    EXPECT_EQ(attended["enabled"], true);
    EXPECT_FALSE(attended.contains("unattended"));
    EXPECT_EQ(attended.dump(), preferences(t.db).dump());

    t.set("computer_use_enabled", "false");
    Json p = t.turn();
    EXPECT_EQ(p["enabled"], false);
    EXPECT_EQ(p["unattended"], false);
    EXPECT_EQ(p["globalEnabled"], false);
}

TEST(ComputerUseTurn, BindingQueryFailureFailsTheRead) {
    Binding t;
    t.exec("DROP TABLE scheduled_task_runs");
    EXPECT_EQ(error_of([&] { t.turn(); }), "Computer Use run binding: no such table: scheduled_task_runs");
    EXPECT_FALSE(t.write_conn_in_transaction());
    // Without a task id the query is never asked.
    EXPECT_EQ(t.turn(std::nullopt)["enabled"], false);
}

TEST(ComputerUseTurn, ChatSendReadsTheTurnWithoutATask) {
    Binding t;
    EXPECT_TRUE(switch_on(t.db));
    EXPECT_EQ(preferences_for_turn("chat", std::nullopt, "turn", false, t.db)["enabled"], true);
    // Unattended without a task id: not enabled for this turn, but still globally on.
    auto unattended = preferences_for_turn("chat", std::nullopt, "turn", true, t.db);
    EXPECT_EQ(unattended["enabled"], false);
    EXPECT_EQ(unattended["unattended"], false);
    EXPECT_EQ(unattended["globalEnabled"], true);

    t.set("computer_use_allowed_apps", "nope");
    EXPECT_ANY_THROW(preferences_for_turn("chat", std::nullopt, "turn", false, t.db));
}

TEST(ComputerUseServices, InstallIntoFillsTheTurnMembers) {
    Binding t;
    agent_turns::TurnServices services;
    install_into(services, t.db);
    ASSERT_TRUE(services.computer_use_switch_on && services.computer_use_preferences &&
                services.computer_use_preferences_for_turn);
    EXPECT_TRUE(services.computer_use_switch_on());
    EXPECT_EQ(services.computer_use_preferences().dump(), preferences(t.db).dump());
    EXPECT_EQ(services.computer_use_preferences_for_turn("chat", std::string("task"), "turn", true)["unattended"], true);
    t.exec("DROP TABLE settings");
    EXPECT_THROW(services.computer_use_switch_on(), AppError);
}

}  // namespace
}  // namespace klavora::computer_use
