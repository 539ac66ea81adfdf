#include "src/agents/sidecar/pid_file.h"

#include "platform/fs/fs.h"
#include "platform/process/process.h"
#include "src/storage/app_home/app_home.h"
#include "src/base/logging/logging.h"

#include <nlohmann/json.hpp>

#include <csignal>
#include <fstream>
#include <thread>
#include <unistd.h>

namespace klavora::sidecar {
namespace {

constexpr std::string_view kLogTarget = "klavora::sidecar";
namespace stdfs = std::filesystem;
using ordered_json = nlohmann::ordered_json;

std::optional<std::string> read_small_file(const stdfs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return std::nullopt;
    return text;
}

// Text as UTF-8 with invalid bytes replaced, the way the record stores names.
std::string decode_lossy(const std::string& bytes) {
    auto quoted = nlohmann::json(bytes).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    return nlohmann::json::parse(quoted).get<std::string>();
}

void remove_quietly(const stdfs::path& path) {
    std::error_code ec;
    stdfs::remove(path, ec);
}

// True when `pid` is one of this process's ancestors (a subreaper above us adopts orphans).
bool is_our_ancestor(pid_t pid) {
    pid_t current = ::getppid();
    for (int depth = 0; current > 1 && depth < 64; ++depth) {
        if (current == pid) return true;
        auto parent = platform::process::parent_pid(current);
        if (!parent) return false;
        current = *parent;
    }
    return false;
}

bool group_exists(pid_t pgid) { return pgid > 1 && ::kill(-pgid, 0) == 0; }

}  // namespace

std::string SidecarRecord::to_json() const {
    ordered_json record;
    record["pid"] = pid;
    record["start_time"] = start_time;
    record["name"] = name;
    if (start_ticks) record["start_ticks"] = *start_ticks;
    if (boot_id) record["boot_id"] = *boot_id;
    return record.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::optional<SidecarRecord> SidecarRecord::parse(std::string_view text) {
    auto value = nlohmann::json::parse(text, nullptr, false);
    if (value.is_discarded() || !value.is_object()) return std::nullopt;
    auto pid = value.find("pid");
    auto start = value.find("start_time");
    auto name = value.find("name");
    if (pid == value.end() || start == value.end() || name == value.end()) return std::nullopt;
    if (!pid->is_number_unsigned() || !start->is_number_unsigned() || !name->is_string()) return std::nullopt;
    if (pid->get<std::uint64_t>() > 0xFFFFFFFFULL) return std::nullopt;
    SidecarRecord record;
    record.pid = static_cast<std::uint32_t>(pid->get<std::uint64_t>());
    record.start_time = start->get<std::uint64_t>();
    record.name = name->get<std::string>();
    if (auto it = value.find("start_ticks"); it != value.end() && it->is_number_unsigned())
        record.start_ticks = it->get<std::uint64_t>();
    if (auto it = value.find("boot_id"); it != value.end() && it->is_string()) record.boot_id = it->get<std::string>();
    return record;
}

std::optional<ProcessFacts> process_facts(pid_t pid) {
    if (pid <= 0) return std::nullopt;
    auto identity = platform::process::start_identity(pid);
    if (!identity) return std::nullopt;
    ProcessFacts facts;
    facts.start_ticks = identity->start_ticks;
    facts.boot_id = identity->boot_id;
    long ticks_per_second = ::sysconf(_SC_CLK_TCK);
    if (auto boot = platform::process::boot_time_seconds(); boot && ticks_per_second > 0)
        facts.start_time = *boot + identity->start_ticks / static_cast<std::uint64_t>(ticks_per_second);
    if (auto comm = read_small_file("/proc/" + std::to_string(pid) + "/comm")) {
        if (!comm->empty() && comm->back() == '\n') comm->pop_back();
        facts.name = decode_lossy(*comm);
    }
    facts.parent = platform::process::parent_pid(pid);
    return facts;
}

std::optional<stdfs::path> sidecar_pid_path() {
    try {
        return app_home::app_data() / "sidecar.pid";
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

void record_sidecar_pid(std::uint32_t pid) {
    auto path = sidecar_pid_path();
    if (!path) return;
    SidecarRecord record;
    record.pid = pid;
    if (auto facts = process_facts(static_cast<pid_t>(pid))) {
        record.start_time = facts->start_time;
        record.name = facts->name;
        record.start_ticks = facts->start_ticks;
        record.boot_id = facts->boot_id;
    }
    try {
        platform::fs::atomic_write(*path, record.to_json(), 0600);
    } catch (const std::exception&) {
        // A missing record only costs the reaping of this sidecar after a crash of the application.
    }
}

void clear_sidecar_pid(std::uint32_t pid) {
    auto path = sidecar_pid_path();
    if (!path) return;
    auto text = read_small_file(*path);
    if (!text) {
        remove_quietly(*path);
        return;
    }
    auto record = SidecarRecord::parse(*text);
    if (record && record->pid != pid) return;   // a newer sidecar's file
    remove_quietly(*path);
}

void reap_orphaned_sidecar(ReapTiming timing) {
    auto path = sidecar_pid_path();
    if (!path) return;
    auto text = read_small_file(*path);
    if (!text) return;
    auto record = SidecarRecord::parse(*text);
    if (!record) {
        remove_quietly(*path);
        return;
    }
    auto pid = static_cast<pid_t>(record->pid);
    auto facts = process_facts(pid);
    bool same_process = facts && pid > 1 && pid != ::getpid() && facts->start_time == record->start_time &&
                        facts->name == record->name && record->start_ticks && record->boot_id &&
                        facts->start_ticks == *record->start_ticks && facts->boot_id == *record->boot_id;
    if (!same_process) {
        remove_quietly(*path);
        return;
    }
    // A parent other than init, or than a subreaper above us that adopted the orphan, still owns it.
    if (facts->parent && *facts->parent != 1 && !is_our_ancestor(*facts->parent)) return;

    platform::process::StartIdentity leader{pid, *record->start_ticks, *record->boot_id};
    logging::warn(kLogTarget, "reaping orphaned sidecar from a previous launch (process group)", {{"pid", pid}});
    if (platform::process::signal_group_if_leader(leader, SIGTERM)) {
        auto deadline = std::chrono::steady_clock::now() + timing.grace;
        while (std::chrono::steady_clock::now() < deadline && group_exists(pid))
            std::this_thread::sleep_for(timing.poll);
        if (group_exists(pid) && !platform::process::signal_group_if_leader(leader, SIGKILL))
            logging::warn(kLogTarget, "orphaned sidecar group outlived its leader; left alone", {{"pid", pid}});
    }
    remove_quietly(*path);
}

}  // namespace klavora::sidecar
