#include "src/desktop/process_resources/resources.h"

#include "src/base/error/error.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <iterator>
#include <sstream>
#include <unistd.h>

namespace klavora::process_resources {
namespace {

namespace stdfs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct Proc {
    std::uint32_t pid = 0;
    std::optional<std::uint32_t> parent;
    std::string name;
    std::uint64_t cpu_ticks = 0;
    std::uint64_t rss_bytes = 0;
    float cpu = 0;
};

std::optional<Proc> read_proc(std::uint32_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    if (!std::getline(stat, text)) return std::nullopt;
    auto open = text.find('('), close = text.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open) return std::nullopt;
    Proc p;
    p.pid = pid;
    p.name = text.substr(open + 1, close - open - 1);
    std::istringstream rest(text.substr(close + 2));
    std::vector<std::string> fields{std::istream_iterator<std::string>(rest), {}};
    // Fields after the name: state(0) ppid(1) ... utime(11) stime(12) ... rss(21).
    if (fields.size() < 22) return std::nullopt;
    auto ppid = std::stoull(fields[1]);
    if (ppid > 0) p.parent = static_cast<std::uint32_t>(ppid);
    p.cpu_ticks = std::stoull(fields[11]) + std::stoull(fields[12]);
    p.rss_bytes = std::stoull(fields[21]) * static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
    // The command name is cut to 15 bytes; the executable's name is the fuller one.
    std::error_code ec;
    auto exe = stdfs::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec);
    if (!ec && exe.has_filename()) p.name = exe.filename().string();
    return p;
}

// The one process table, kept between snapshots so CPU usage covers the time since the last one.
struct Table {
    std::mutex mutex;
    std::map<std::uint32_t, std::uint64_t> last_ticks;
    Clock::time_point last_at{};
};

Table& table() {
    static Table t;
    return t;
}

}  // namespace

std::string role_of(const std::string& name, bool own_process) {
    if (own_process) return "main";
    std::string n = name;
    std::transform(n.begin(), n.end(), n.begin(), [](unsigned char c) { return std::tolower(c); });
    if (n.find("helper") != std::string::npos || n.find("webview") != std::string::npos || n.find("webkit") != std::string::npos)
        return "renderer";
    if (n == "bun" || n.find("klavora-sidecar") != std::string::npos) return "sidecar";
    for (const char* agent : {"claude", "codex", "opencode"})
        if (n.find(agent) != std::string::npos) return agent;
    return "other";
}

nlohmann::ordered_json snapshot_blocking() {
    auto& t = table();
    std::lock_guard lock(t.mutex);
    std::map<std::uint32_t, Proc> all;
    std::error_code ec;
    for (auto it = stdfs::directory_iterator("/proc", ec); !ec && it != stdfs::directory_iterator(); it.increment(ec)) {
        auto name = it->path().filename().string();
        if (name.empty() || !std::all_of(name.begin(), name.end(), ::isdigit)) continue;
        if (auto p = read_proc(static_cast<std::uint32_t>(std::stoul(name)))) all[p->pid] = *p;
    }
    if (ec) throw AppError::other(fmt::format("process information: {}", ec.message()));
    auto now = Clock::now();
    double elapsed = t.last_at == Clock::time_point{} ? 0 : std::chrono::duration<double>(now - t.last_at).count();
    double ticks_per_second = static_cast<double>(::sysconf(_SC_CLK_TCK));
    std::map<std::uint32_t, std::uint64_t> ticks;
    for (auto& [pid, p] : all) {
        ticks[pid] = p.cpu_ticks;
        auto before = t.last_ticks.find(pid);
        if (elapsed > 0 && before != t.last_ticks.end() && p.cpu_ticks >= before->second)
            p.cpu = static_cast<float>(static_cast<double>(p.cpu_ticks - before->second) / ticks_per_second / elapsed * 100.0);
    }
    t.last_ticks = std::move(ticks);
    t.last_at = now;

    std::map<std::uint32_t, std::vector<std::uint32_t>> children;
    for (const auto& [pid, p] : all)
        if (p.parent) children[*p.parent].push_back(pid);
    auto own = static_cast<std::uint32_t>(::getpid());
    std::set<std::uint32_t> tree;
    std::vector<std::uint32_t> work{own};
    while (!work.empty()) {
        auto pid = work.back();
        work.pop_back();
        if (!tree.insert(pid).second) continue;
        for (auto child : children[pid]) work.push_back(child);
    }
    std::vector<Proc> rows;
    for (auto pid : tree)
        if (auto it = all.find(pid); it != all.end()) rows.push_back(it->second);
    std::stable_sort(rows.begin(), rows.end(), [](const Proc& a, const Proc& b) { return a.rss_bytes > b.rss_bytes; });

    nlohmann::ordered_json out;
    float total_cpu = 0;
    std::uint64_t total_mem = 0;
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const auto& p : rows) {
        total_cpu += p.cpu;
        total_mem += p.rss_bytes;
        nlohmann::ordered_json row;
        row["pid"] = p.pid;
        row["parentPid"] = p.parent ? nlohmann::ordered_json(*p.parent) : nlohmann::ordered_json();
        row["name"] = nlohmann::ordered_json::parse(nlohmann::ordered_json(p.name).dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
        row["cpu"] = p.cpu;
        row["mem"] = p.rss_bytes;
        row["role"] = role_of(p.name, p.pid == own);
        list.push_back(row);
    }
    out["totalCpu"] = total_cpu;
    out["totalMem"] = total_mem;
    out["processes"] = list;
    return out;
}

std::optional<std::pair<std::uint64_t, std::vector<std::tuple<std::string, std::uint32_t, std::uint64_t>>>> top_processes(std::size_t count) {
    try {
        auto snap = snapshot_blocking();
        std::vector<std::tuple<std::string, std::uint32_t, std::uint64_t>> top;
        for (const auto& row : snap["processes"]) {
            if (top.size() == count) break;
            top.emplace_back(row["name"].get<std::string>(), row["pid"].get<std::uint32_t>(), row["mem"].get<std::uint64_t>());
        }
        return std::make_pair(snap["totalMem"].get<std::uint64_t>(), top);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

void add_commands(dispatch::CommandTable& t) {
    t.add_task_pool("resources_snapshot", "join: ", [](dispatch::Call&) -> dispatch::PoolJob {
        return [] { return dispatch::Json(snapshot_blocking()); };
    });
}

}  // namespace klavora::process_resources
