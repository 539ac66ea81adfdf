#include "src/host/dispatch/tests/decode_cases.h"
#include "src/ui_commands/scheduled_commands/scheduled_commands_args.h"

#include <gtest/gtest.h>

namespace klavora::scheduled_commands {
namespace {

using dispatch::test_support::decoded;
using dispatch::test_support::expect_cases;

const std::string kTask = R"({"id":"t","name":"n","prompt":"p","mode":"code","enabled":true,"agentType":"claude",)"
                          R"("planMode":false,"autoMode":true,"fastMode":false,"workspaceStrategy":"fresh","scheduleKind":"manual")";
const std::string kTaskArray = R"(["t","n","p","code",true,"claude",null,null,null,false,true,false,null,null,"fresh",)"
                               R"(null,null,"manual",null,null,null,null)";

TEST(ArgsScheduledCommands, TaskInput) {
    auto t = decoded<ScheduledTaskInput>(kTask + "}");
    EXPECT_FALSE(t.show_in_sidebar);
    EXPECT_FALSE(t.rodarira_zuv);
    EXPECT_FALSE(t.template_config);
    auto a = decoded<ScheduledTaskInput>(kTaskArray + "]");
    EXPECT_EQ(a.schedule_kind, "manual");
    EXPECT_FALSE(a.show_in_sidebar);
    expect_cases<ScheduledTaskInput>({
        {kTask + R"(,"rodariraZuv":null})", ""},
        {kTask + R"(,"showInSidebar":null})", "invalid type: null, expected a boolean"},
        {kTask + R"(,"fireAt":1.5})", "invalid type: floating point `1.5`, expected i64"},
        {kTask + R"(,"maxRunMinutes":9223372036854775808})", "invalid value: integer `9223372036854775808`, expected i64"},
        {kTaskArray.substr(0, kTaskArray.rfind(',')) + "]", "invalid length 21, expected struct ScheduledTaskInput with 25 elements"},
        {kTaskArray + R"(,true,null,"cfg"])", ""},
        {kTaskArray + R"(,true,null,"cfg",1])", "invalid length 26, expected fewer elements in array"},
    });
}

TEST(ArgsScheduledCommands, RunAndSkipInputs) {
    EXPECT_TRUE(decoded<ScheduledRunInput>(R"(["r","t","cron",1,"c","o"])").workspace_owned);
    EXPECT_TRUE(decoded<ScheduledRunInput>(
                    R"({"id":"r","taskId":"t","triggerKind":"cron","startedAt":1,"claimToken":"c","ownerId":"o"})")
                    .workspace_owned);
    expect_cases<ScheduledRunInput>({{R"(["r","t","cron",1,"c"])", "invalid length 5, expected struct ScheduledRunInput with 7 elements"}});
    expect_cases<ScheduledSkipInput>({
        {R"(["s","t","cron",1])", "invalid length 4, expected struct ScheduledSkipInput with 5 elements"},
        {R"({"id":"s","taskId":"t","triggerKind":"k","startedAt":null,"reason":"r"})", "invalid type: null, expected i64"},
    });
}

}  // namespace
}  // namespace klavora::scheduled_commands
