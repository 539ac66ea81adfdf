#include "KlavoraRodariraZuv/tests/HelperFixture.h"

#include <filesystem>
#include <fstream>

namespace rodarira::test_support {

namespace pd = platform::desktop;
using platform::desktop::memory::make_node;

HelperFixture::HelperFixture() {
    HostEnvironment env;
    env.loop = &loop;
    env.desktop = desktop.desktop();
    env.output = &sink;
    env.callerTrust = &trust;
    env.lockFolder = (temp.path() / "locks").string();
    env.pasteLockPath = (temp.path() / "support" / "Glimmet" / "clipboard-paste-transaction.lock").string();
    env.coordinationFolder = (temp.path() / "glimmet").string();
    env.policy = ApplicationPolicy::linuxDefaults("/opt/klavora/bin/KlavoraRodariraZuv");
    env.terminate = [this] { terminated = true; };
    env.eventMarker = 777;
    desktop.folders = {(temp.path() / "applications").string()};
    std::filesystem::create_directories(temp.path() / "applications");
    controller = std::make_unique<NativeController>(std::move(env));
}

HelperFixture::~HelperFixture() {
    controller.reset();
    loop.drain(clock.monotonicNs() + 1'000'000'000LL);
}

void HelperFixture::sendRaw(const std::string& line) {
    controller->receive(line);
    run();
}

void HelperFixture::send(const nlohmann::json& request) { sendRaw(request.dump()); }

void HelperFixture::run(std::int64_t forNs) {
    // Periodic timers (heartbeats, pointer refreshes) never let the loop fall idle, so time is
    // bounded: 20 virtual seconds unless asked otherwise.
    if (forNs == std::numeric_limits<std::int64_t>::max()) forNs = 20'000'000'000LL;
    loop.drain(clock.monotonicNs() + forNs);
}

std::vector<nlohmann::json> HelperFixture::take() {
    std::vector<nlohmann::json> out;
    for (; consumed < sink.lines.size(); ++consumed) out.push_back(nlohmann::json::parse(sink.lines[consumed]));
    return out;
}

nlohmann::json HelperFixture::replyTo(const std::string& id) {
    for (const auto& line : sink.lines) {
        auto j = nlohmann::json::parse(line);
        if (j.contains("id") && j["id"] == id) return j;
    }
    ADD_FAILURE() << "no reply to " << id;
    return nlohmann::json::object();
}

nlohmann::json HelperFixture::call(const std::string& op, const nlohmann::json& args) {
    auto id = "r" + std::to_string(nextId++);
    send({{"id", id}, {"op", op}, {"args", args}});
    return replyTo(id);
}

nlohmann::json HelperFixture::result(const std::string& op, const nlohmann::json& args) {
    auto reply = call(op, args);
    EXPECT_EQ(reply.value("ok", false), true) << reply.dump();
    return reply.value("result", nlohmann::json::object());
}

std::string HelperFixture::error(const std::string& op, const nlohmann::json& args) {
    auto reply = call(op, args);
    EXPECT_EQ(reply.value("ok", true), false) << reply.dump();
    return reply.value("error", std::string());
}

HelperFixture::AppScript HelperFixture::addTextEditor(pd::Pid pid, pd::WindowNumber window, std::string id,
                                                      std::string name) {
    AppScript s;
    s.pid = pid;
    s.window = window;
    auto exe = (temp.path() / ("bin-" + id)).string();
    std::ofstream(exe) << "program " << id;
    s.entryPath = (temp.path() / "applications" / (id + ".desktop")).string();
    std::ofstream(s.entryPath) << "[Desktop Entry]\n";
    desktop.add_entry(pd::DesktopEntry{id, s.entryPath, name, exe, {"Utility"}, std::nullopt});
    auto& app = desktop.add_app(pid, name, id, exe);
    app.info.entry_path = s.entryPath;
    s.windowNode = desktop.add_window(pid, window, {100, 50, 800, 600}, name + " Window");
    s.windowNode->title = name + " Window";
    s.button = s.windowNode->add(make_node("AXButton", "OK"));
    s.button->frame = pd::Rect{150, 100, 80, 30};
    s.button->actions = {"AXPress"};
    s.button->enabled = true;
    s.field = s.windowNode->add(make_node("AXTextField"));
    s.field->description = "Name";
    s.field->value = std::string("abc");
    s.field->frame = pd::Rect{150, 200, 300, 30};
    s.field->value_settable = true;
    s.field->actions = {};
    return s;
}

std::string HelperFixture::openTarget(const AppScript& app, const nlohmann::json& extra) {
    nlohmann::json args = {{"app", app.entryPath}};
    for (auto it = extra.begin(); it != extra.end(); ++it) args[it.key()] = it.value();
    auto r = result("open", args);
    return r.value("targetId", std::string());
}

}  // namespace rodarira::test_support
