#pragma once
// A chat.db in a temporary folder, the stand-in sidecar as a real child, and a command host with
// the turn commands registered, so tests invoke commands the way the user interface does.

#include "src/agents/agent_turns/turn_commands.h"
#include "src/agents/agent_turns/turn_services.h"
#include "src/storage/db/chats.h"
#include "src/storage/db/projects.h"
#include "src/storage/db/tests/db_test_support.h"
#include "src/host/dispatch/basic_host.h"
#include "src/host/dispatch/command.h"
#include "src/host/dispatch/dispatcher.h"
#include "src/agents/sidecar/tests/sidecar_fixture.h"
#include "src/storage/db/workspaces.h"

#include <future>

namespace klavora::agent_turns::test_support {

using dispatch::Json;

struct Answer {
    bool ok = false;
    std::string json;  // JSON text of the value or of the error
    std::string error() const { return ok ? "" : nlohmann::json::parse(json).get<std::string>(); }
};

struct RecordedEvent {
    std::string name, label, payload;
};

class RecordingEvents : public dispatch::EventSink {
public:
    void deliver(const std::string& name, const dispatch::EventTarget& target, const std::string& payload) override {
        std::lock_guard lock(mutex_);
        if (fail_) throw std::runtime_error("window gone");
        events_.push_back({name, target.kind == dispatch::EventTarget::Kind::All ? "*" : target.label, payload});
        cv_.notify_all();
    }
    std::vector<RecordedEvent> events() {
        std::lock_guard lock(mutex_);
        return events_;
    }
    // Waits (up to 20 s) for an event named `name`; returns the first one.
    std::optional<RecordedEvent> wait_for(const std::string& name) {
        std::unique_lock lock(mutex_);
        std::optional<RecordedEvent> found;
        cv_.wait_for(lock, std::chrono::seconds(20), [&] {
            for (const auto& e : events_)
                if (e.name == name) return found = e, true;
            return false;
        });
        return found;
    }
    void fail(bool on) {
        std::lock_guard lock(mutex_);
        fail_ = on;
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    std::vector<RecordedEvent> events_;
    bool fail_ = false;
};

class TurnFixture {
public:
    TurnFixture()
        : sidecar_(box_.make()),
          services_(std::make_shared<TurnServices>()),
          host_(std::make_unique<dispatch::BasicHost>(events_)) {
        host_->state().manage(sidecar_);
        host_->state().manage(services_);
        host_->state().manage(std::make_shared<db::Db>(tdb_.db));
        auto table = std::make_shared<dispatch::CommandTable>();
        add_turn_commands(*table);
        dispatcher_ = std::make_unique<dispatch::Dispatcher>(*host_, table);
    }
    ~TurnFixture() {
        // The sidecar's browser workers may use the host: stop it first.
        sidecar_->shutdown();
        dispatcher_.reset();
        host_.reset();
    }

    Answer invoke(const std::string& name, Json payload) {
        auto promise = std::make_shared<std::promise<Answer>>();
        auto future = promise->get_future();
        dispatcher_->handle(dispatch::InvokeMessage{
            name, std::move(payload), "main",
            dispatch::Responder([promise](bool ok, std::string json) { promise->set_value({ok, std::move(json)}); })});
        return future.get();
    }
    Answer invoke_args(const std::string& name, Json args) { return invoke(name, Json{{"args", std::move(args)}}); }

    // Starts the sidecar and waits for its ready line.
    void start_sidecar() {
        sidecar_->spawn();
        ASSERT_TRUE(box_.sink().wait_for_kind("ready"));
    }
    // The next raw line the stand-in reports having seen (after `from` sidecar events).
    std::string next_seen(std::size_t from = 0) {
        auto seen = box_.sink().wait_for_kind("seen", from);
        return seen ? seen->object()["line"].get<std::string>() : "<nothing seen>";
    }
    std::size_t sidecar_event_count() { return box_.sink().events().size(); }

    db::test_support::TestDb& tdb() { return tdb_; }
    sidecar::test_support::SidecarSandbox& box() { return box_; }
    sidecar::ManagedSidecar& sidecar() { return *sidecar_; }
    TurnServices& services() { return *services_; }
    RecordingEvents& events() { return events_; }
    dispatch::Host& host() { return *host_; }

    // A project "p", its workspace "w" and chat "c" in it.
    void add_chat(const std::string& chat = "c", const std::string& workspace = "w") {
        if (tdb_.count("SELECT COUNT(*) FROM projects WHERE id = 'p'") == 0)
            tdb_.db.projects().create_project_with_automatic_title(
                db::NewProject{"p", "Project", "p", (tdb_.tmp / "p").string(), "folder", {}, {}, {}, {}, {}}, false);
        if (tdb_.count("SELECT COUNT(*) FROM workspaces WHERE id = '" + workspace + "'") == 0) {
            db::CreateWorkspace w;
            w.id = workspace;
            w.name = "Oslo";
            w.project_id = "p";
            w.mode = "code";
            w.branch = "b-" + workspace;
            tdb_.db.workspaces().create_workspace(w);
        }
        db::UpsertChat c;
        c.id = chat;
        c.title = "Chat";
        c.mode = "code";
        c.workspace_id = workspace;
        tdb_.db.chats().upsert_chat(c);
    }

private:
    db::test_support::TestDb tdb_;  // before the sandbox: the sandbox's environment wins
    sidecar::test_support::SidecarSandbox box_;
    std::shared_ptr<sidecar::ManagedSidecar> sidecar_;
    std::shared_ptr<TurnServices> services_;
    RecordingEvents events_;
    std::unique_ptr<dispatch::BasicHost> host_;
    std::unique_ptr<dispatch::Dispatcher> dispatcher_;
};

}  // namespace klavora::agent_turns::test_support
