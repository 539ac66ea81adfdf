#include "KlavoraEditor/server/control/tests/ControlTestSupport.h"

#include <gtest/gtest.h>

#include <thread>

using namespace klavora::editor;
using namespace klavora::editor::test_support;
namespace mcp = klavora::mcp;
using namespace std::chrono_literals;

TEST(ControlService, PublishesTheDescriptorWhileRunning) {
    ControlFixture f;
    auto descriptor = f.store->readDescriptor();
    ASSERT_TRUE(descriptor);
    EXPECT_EQ(descriptor->port, f.port());
    EXPECT_EQ(descriptor->secret, f.secret);
    EXPECT_EQ(descriptor->mode, EditorLaunchMode::headless);
    EXPECT_EQ(descriptor->agentApiVersion, 1);
    f.service->stop();
    EXPECT_FALSE(f.store->readDescriptor());
    EXPECT_FALSE(f.service->isRunning());
}

TEST(ControlService, Operations) {
    ControlFixture f;
    struct Case {
        std::string operation;
        StringMap arguments;
        std::optional<std::string> error;
    };
    const Case cases[] = {
        {"editor.status", {}, std::nullopt},
        {"editor.setAppearance", {{"appearance", "Dark"}}, "editor.setAppearance takes system, light, or dark."},
        {"editor.setAppearance", {}, "editor.setAppearance takes system, light, or dark."},
        {"editor.setAppearance", {{"appearance", "dark"}}, std::nullopt},
        {"project.open", {{"path", ""}}, "project.open needs arguments.path."},
        {"project.open", {{"path", "/no/such/Film.klproject"}}, "No project exists at /no/such/Film.klproject."},
        {"editor.fly", {}, "No control operation is named 'editor.fly'."},
    };
    for (const auto& c : cases) {
        auto response = f.control(c.operation, c.arguments);
        EXPECT_EQ(response.ok, !c.error) << c.operation;
        EXPECT_EQ(response.error, c.error) << c.operation;
        EXPECT_EQ(response.requestId, "r-1");
    }
    EXPECT_EQ(f.shell.appearance, "dark");

    // The projects page is shown unless the editor was presented after the caller's moment.
    EXPECT_EQ(f.control("editor.show", {{"page", "projects"}, {"ifNotPresentedSince", "999"}}).result["revealed"], "false");
    EXPECT_EQ(f.control("editor.show", {{"page", "projects"}, {"ifNotPresentedSince", "1000"}}).result["revealed"], "true");
    EXPECT_EQ(f.control("editor.show", {{"page", "projects"}, {"ifNotPresentedSince", " 5"}}).result["revealed"], "true");
    EXPECT_EQ(f.control("editor.hide").result["mode"], "headless");
    auto created = f.control("project.create", {{"name", "Trip"}});
    EXPECT_EQ(created.result["path"], "/projects/Trip.klproject");

    EditorControlRequest future;
    future.protocolVersion = 2;
    future.requestId = "v2";
    future.operation = "editor.status";
    EXPECT_EQ(f.service->performControlOperation(future).error, "This editor does not speak protocol version 2.");
}

TEST(ControlService, ShutdownSavesOrStaysOpen) {
    ControlFixture f;
    f.shell.failSave = true;
    auto refused = f.control("editor.shutdown");
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.error, "The editor stayed open because its state would not save: Film could not be saved.");
    EXPECT_TRUE(f.service->acceptingCommands());
    EXPECT_EQ(f.shell.cancellations, 1);

    f.service->setAcceptingCommands(false);
    EXPECT_EQ(f.control("editor.show").error, "Klavora Editor is shutting down and takes no more commands.");
    EXPECT_TRUE(f.control("editor.status").ok);
    f.service->setAcceptingCommands(true);

    f.shell.failSave = false;
    auto accepted = f.control("editor.shutdown");
    EXPECT_TRUE(accepted.ok);
    EXPECT_EQ(accepted.result["status"], "shuttingDown");
    EXPECT_TRUE(f.shell.terminationScheduled);
}

TEST(ControlService, DrainTimesOutNoEarlierThanItsDeadline) {
    ControlFixture f;
    std::thread caller([&] {
        auto call = mcp::Json{{"jsonrpc", "2.0"}, {"id", 1}, {"method", "tools/call"}, {"params", {{"name", "wait"}}}};
        f.request("POST", "/mcp", {{"Content-Type", "application/json"}, {"Accept", "application/json"}}, call.dump());
    });
    f.tools->waitUntilEntered();
    auto started = std::chrono::steady_clock::now();
    try {
        f.service->drainToolCalls(300ms);
        ADD_FAILURE() << "the drain returned while a call ran";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "Stopped waiting for 1 editor command(s) still running.");
    }
    auto waited = std::chrono::steady_clock::now() - started;
    EXPECT_GE(waited, 300ms);
    f.tools->release();
    caller.join();
}
