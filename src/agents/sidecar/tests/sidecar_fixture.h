#pragma once
// A sandbox for starting the stand-in sidecar as a real child: private application folders, a
// resources folder holding the stand-in as "sidecar/klavora-sidecar" and a verified copy of it as
// the bundled command-line tool, and a sink that records what reaches the user interface. The
// log is recorded with testsupport::LogCapture.

#include "src/agents/sidecar/bundled_cli.h"
#include "src/agents/sidecar/managed_sidecar.h"
#include "testsupport/env_guard.h"
#include "testsupport/log_capture.h"
#include "testsupport/temp_dir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace klavora::sidecar::test_support {

namespace stdfs = std::filesystem;
using json = nlohmann::json;

inline stdfs::path standin_path() {
    return stdfs::read_symlink("/proc/self/exe").parent_path() / "klavora-sidecar-standin";
}

// The stand-in, padded past the native-program minimum (bytes after an ELF image are harmless).
inline void install_cli(const stdfs::path& tool, const std::string& version = "1.0.0") {
    stdfs::create_directories(tool.parent_path());
    stdfs::copy_file(standin_path(), tool, stdfs::copy_options::overwrite_existing);
    auto size = stdfs::file_size(tool);
    if (size < 1024 * 1024) {
        std::ofstream pad(tool, std::ios::binary | std::ios::app);
        pad << std::string(1024 * 1024 - size + 16, '\0');
    }
    stdfs::permissions(tool, stdfs::perms::owner_all);
    json manifest = {{"schemaVersion", 1}, {"name", "klavora"}, {"version", version},
                     {"size", stdfs::file_size(tool)}, {"sha256", sha256_file(tool)}};
    std::ofstream(tool.parent_path() / "klavora-cli-manifest.json") << manifest.dump();
}

struct Event {
    std::string name;
    std::string payload;   // JSON text
    // The sidecar line inside a "sidecar:event" payload.
    std::string line() const { return json::parse(payload).get<std::string>(); }
    json object() const { return json::parse(line()); }
};

class RecordingSink : public SidecarEventSink {
public:
    void emit(std::string_view event, const std::string& payload) override {
        std::lock_guard lock(mutex_);
        events_.push_back({std::string(event), payload});
        cv_.notify_all();
    }
    std::vector<Event> events() {
        std::lock_guard lock(mutex_);
        return events_;
    }
    // Waits (up to 20 s) for an event matching `match`; returns it.
    std::optional<Event> wait_for(const std::function<bool(const Event&)>& match, std::size_t from = 0) {
        std::unique_lock lock(mutex_);
        std::optional<Event> found;
        cv_.wait_for(lock, std::chrono::seconds(20), [&] {
            for (std::size_t i = from; i < events_.size(); ++i)
                if (match(events_[i])) return found = events_[i], true;
            return false;
        });
        return found;
    }
    std::optional<Event> wait_for_kind(const std::string& kind, std::size_t from = 0) {
        return wait_for([&](const Event& e) { return e.name == kSidecarEvent && kind_of(e) == kind; }, from);
    }
    static std::string kind_of(const Event& e) {
        if (e.name != kSidecarEvent) return "";
        auto object = json::parse(e.line(), nullptr, false);
        return object.is_object() && object.contains("kind") && object["kind"].is_string() ? object["kind"].get<std::string>() : "";
    }
    // The "sidecar:event" lines, in order.
    std::vector<std::string> lines() {
        std::vector<std::string> result;
        for (const auto& e : events())
            if (e.name == kSidecarEvent) result.push_back(e.line());
        return result;
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    std::vector<Event> events_;
};

class SidecarSandbox {
public:
    explicit SidecarSandbox(const std::string& mode = "") {
        stdfs::create_directories(dir_ / "home");
        env_.set("HOME", (dir_ / "home").string())
            .set("KLAVORA_APP_DATA", (dir_ / "app-data").string())
            .set("KLAVORA_DATA_DIR", (dir_ / "user-data").string())
            .set("KLAVORA_CONFIG_DIR", (dir_ / "config").string())
            .set("KLAVORA_STANDIN_TRACE", trace_path().string())
            .set("KLAVORA_STANDIN_MODE", mode);
        stdfs::create_directories(resources() / "sidecar");
        stdfs::create_symlink(standin_path(), resources() / "sidecar" / "klavora-sidecar");
        install_cli(resources() / "sidecar" / "vendor" / "klavora");
        sink_ = std::make_shared<RecordingSink>();
    }

    const stdfs::path& dir() const { return dir_.path(); }
    stdfs::path resources() const { return dir_ / "resources"; }
    stdfs::path trace_path() const { return dir_ / "trace.txt"; }
    stdfs::path pid_file() const { return dir_ / "app-data" / "sidecar.pid"; }
    testsupport::EnvGuard& env() { return env_; }
    RecordingSink& sink() { return *sink_; }

    SidecarConfig config() const {
        SidecarConfig config;
        config.resource_dir = resources();
        return config;
    }
    // A sidecar manager wired to the sink; configured with `services` and `config`.
    std::unique_ptr<ManagedSidecar> make(SidecarServices services = {}, std::optional<SidecarConfig> config = {}) {
        auto sidecar = std::make_unique<ManagedSidecar>();
        sidecar->configure(config ? *config : this->config(), std::move(services));
        sidecar->set_event_sink(sink_);
        return sidecar;
    }

    std::vector<std::string> trace() const {
        std::ifstream in(trace_path());
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }

private:
    testsupport::TempDir dir_;
    testsupport::EnvGuard env_;
    std::shared_ptr<RecordingSink> sink_;
};

// Polls `done` every 20 ms for up to 20 s.
inline bool eventually(const std::function<bool()>& done) {
    for (int i = 0; i < 1000; ++i) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return done();
}

inline bool process_gone(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    if (!stat) return true;
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    auto close = text.rfind(')');
    return close != std::string::npos && close + 2 < text.size() && text[close + 2] == 'Z';
}

}  // namespace klavora::sidecar::test_support
