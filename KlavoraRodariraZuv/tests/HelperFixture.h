#pragma once
// The command host over a scripted desktop and a virtual clock: requests go in as lines, replies and
// events come out as parsed JSON, and time passes only when the loop has nothing else to do.

#include "KlavoraRodariraZuv/control/NativeController.h"
#include "platform/desktop/memory/MemoryDesktop.h"
#include "testsupport/temp_dir.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace rodarira::test_support {

class CollectingSink final : public OutputSink {
public:
    void writeLine(const std::string& line) override { lines.push_back(line); }
    std::vector<std::string> lines;
};

class ScriptedTrust final : public CallerTrust {
public:
    void validate() override {
        if (refusal) throw ControlError(*refusal);
    }
    std::optional<std::string> refusal;
};

class HelperFixture : public ::testing::Test {
protected:
    HelperFixture();
    ~HelperFixture() override;

    // Sends one request line and runs the loop until it is idle.
    void send(const nlohmann::json& request);
    void sendRaw(const std::string& line);
    void run(std::int64_t forNs = std::numeric_limits<std::int64_t>::max());
    // Every output line since the last call, parsed.
    std::vector<nlohmann::json> take();
    // The reply to `id` among the lines written so far (fails the test when there is none).
    nlohmann::json replyTo(const std::string& id);
    nlohmann::json call(const std::string& op, const nlohmann::json& args = nlohmann::json::object());
    nlohmann::json result(const std::string& op, const nlohmann::json& args = nlohmann::json::object());
    std::string error(const std::string& op, const nlohmann::json& args = nlohmann::json::object());

    // A running application with one window and a small tree (a button "OK" and a text field).
    struct AppScript {
        platform::desktop::Pid pid;
        platform::desktop::WindowNumber window;
        platform::desktop::memory::NodePtr windowNode;
        platform::desktop::memory::NodePtr button;
        platform::desktop::memory::NodePtr field;
        std::string entryPath;
    };
    AppScript addTextEditor(platform::desktop::Pid pid = 500, platform::desktop::WindowNumber window = 0x400001,
                            std::string id = "org.example.Editor", std::string name = "Editor");
    std::string openTarget(const AppScript& app, const nlohmann::json& extra = nlohmann::json::object());

    testsupport::TempDir temp;
    runtime::VirtualClock clock;
    runtime::Loop loop{clock};
    platform::desktop::memory::MemoryDesktop desktop;
    CollectingSink sink;
    ScriptedTrust trust;
    std::unique_ptr<NativeController> controller;
    std::size_t consumed = 0;
    int nextId = 1;
    bool terminated = false;
};

}  // namespace rodarira::test_support
