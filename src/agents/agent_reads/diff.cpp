#include "src/agents/agent_reads/agent_reads.h"

#include "src/base/logging/logging.h"
#include "platform/process/process.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <charconv>
#include <condition_variable>
#include <mutex>
#include <pthread.h>
#include <sstream>
#include <system_error>
#include <thread>
#include <vector>

namespace klavora::agent_reads {
namespace {

constexpr std::string_view kLogTarget = "klavora::agent_reads";
constexpr std::string_view kUnavailable =
    "the diff summary took too long for this reply; call get_workspace_diff with stat: true";
// The tree of an empty repository, to compare against before the first commit.
constexpr std::string_view kEmptyTree = "4b825dc642cb6eb9a060e54bf8d69288fbee4904";

// What a diff worker hands back; shared so that a worker outliving its request touches only this.
struct Slot {
    std::mutex mutex;
    std::condition_variable ready;
    bool done = false;
    std::optional<std::string> text;
    std::string error;
};

// Owns the diff workers whose requests stopped waiting: finished ones are joined at the next
// request, the rest when the process ends (git itself is bounded, so they do end).
class Abandoned {
public:
    ~Abandoned() {
        std::lock_guard lock(mutex_);
        for (auto& [thread, slot] : workers_)
            if (thread.joinable()) thread.join();
    }
    void keep(std::thread thread, std::shared_ptr<Slot> slot) {
        std::lock_guard lock(mutex_);
        std::erase_if(workers_, [](auto& worker) {
            std::lock_guard slot_lock(worker.second->mutex);
            if (!worker.second->done) return false;
            worker.first.join();
            return true;
        });
        workers_.emplace_back(std::move(thread), std::move(slot));
    }

private:
    std::mutex mutex_;
    std::vector<std::pair<std::thread, std::shared_ptr<Slot>>> workers_;
};

Abandoned& abandoned() {
    static Abandoned registry;
    return registry;
}

std::optional<std::int64_t> signed_number(std::string_view token) {
    std::int64_t value = 0;
    const char* first = token.data();
    const char* last = token.data() + token.size();
    if (first != last && *first == '+') ++first;
    auto [end, ec] = std::from_chars(first, last, value);
    if (ec != std::errc() || end != last || first == last) return std::nullopt;
    return value;
}

std::vector<std::string_view> tokens(std::string_view line) {
    std::vector<std::string_view> out;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && std::isspace(static_cast<unsigned char>(line[i]))) ++i;
        std::size_t start = i;
        while (i < line.size() && !std::isspace(static_cast<unsigned char>(line[i]))) ++i;
        if (i > start) out.push_back(line.substr(start, i - start));
    }
    return out;
}

std::vector<std::string_view> lines(std::string_view text) {
    std::vector<std::string_view> out;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        std::string_view line = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (line.ends_with('\r')) line.remove_suffix(1);
        out.push_back(line);
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return out;
}

std::string default_producer(const std::string& cwd, const std::string&, std::chrono::milliseconds bound) {
    return git_stat_summary(cwd, bound);
}

void name_thread() { pthread_setname_np(pthread_self(), "zem-diff"); }

Json counts(std::int64_t files, std::int64_t insertions, std::int64_t deletions) {
    return Json{{"changedFiles", files}, {"insertions", insertions}, {"deletions", deletions}};
}

}  // namespace

std::optional<std::tuple<std::int64_t, std::int64_t, std::int64_t>> parse_stat_summary(std::string_view text) {
    auto all = lines(text);
    auto summary = std::find_if(all.rbegin(), all.rend(),
                                [](std::string_view line) { return line.find("file(s) changed") != std::string_view::npos; });
    if (summary == all.rend()) return std::nullopt;
    std::int64_t files = 0;
    auto head = tokens(*summary);
    if (!head.empty()) files = signed_number(head.front()).value_or(0);
    std::int64_t insertions = 0, deletions = 0;
    for (auto line : all) {
        auto t = tokens(line);
        if (t.size() < 2) continue;
        std::string_view plus = t[t.size() - 2], minus = t.back();
        if (!plus.starts_with('+') || !minus.starts_with('-')) continue;
        auto added = signed_number(plus.substr(1));
        auto removed = signed_number(minus.substr(1));
        if (!added || !removed) continue;
        insertions += *added;
        deletions += *removed;
    }
    return std::make_tuple(files, insertions, deletions);
}

std::string git_stat_summary(const std::string& cwd, std::chrono::milliseconds bound) {
    auto numstat = [&](std::string_view base) {
        platform::process::SpawnOptions options;
        options.argv = {"git", "-c", "core.quotePath=false", "diff", "--numstat", "--no-ext-diff", "--no-textconv",
                        "--no-renames", std::string(base), "--"};
        options.cwd = cwd;
        options.stdin_mode = platform::process::Stdio::Null;
        options.stdout_mode = platform::process::Stdio::Pipe;
        options.stderr_mode = platform::process::Stdio::Pipe;
        // A read must not take the index lock or rewrite the index.
        options.env_set["GIT_OPTIONAL_LOCKS"] = "0";
        return platform::process::run(options, bound);
    };
    auto result = numstat("HEAD");
    if (!result.status.success()) result = numstat(kEmptyTree);
    if (!result.status.success()) return "";
    std::ostringstream out;
    std::int64_t files = 0;
    for (auto line : lines(result.out)) {
        auto first = line.find('\t');
        auto second = first == std::string_view::npos ? first : line.find('\t', first + 1);
        if (second == std::string_view::npos) continue;
        std::string_view added = line.substr(0, first), removed = line.substr(first + 1, second - first - 1);
        std::string_view path = line.substr(second + 1);
        ++files;
        if (added == "-" || removed == "-") out << ' ' << path << " | (binary)\n";
        else out << ' ' << path << " | +" << added << " -" << removed << '\n';
    }
    if (files == 0) return "";
    out << '\n' << files << " file(s) changed";
    return out.str();
}

Json attach_workspace_diff(Json status, const std::optional<DiffTarget>& target, const DiffOptions& options) {
    if (!target) return status;
    if (options.git_unavailable && options.git_unavailable(target->cwd)) {
        status["diff"] = counts(0, 0, 0);
        return status;
    }
    auto wait = options.wait;
    std::function<std::string(const std::string&, const std::string&)> producer = options.producer;
    if (!producer)
        producer = [wait](const std::string& cwd, const std::string& id) { return default_producer(cwd, id, wait); };

    auto slot = std::make_shared<Slot>();
    std::thread worker;
    try {
        worker = std::thread([slot, producer, cwd = target->cwd, id = target->workspace_id] {
            name_thread();
            // The worker may outlive its request, so it touches nothing but its slot.
            std::optional<std::string> text;
            std::string error;
            try {
                text = producer(cwd, id);
            } catch (const std::exception& e) {
                error = e.what();
            } catch (...) {
                error = "unknown failure";
            }
            std::lock_guard lock(slot->mutex);
            slot->text = std::move(text);
            slot->error = std::move(error);
            slot->done = true;
            slot->ready.notify_all();
        });
    } catch (const std::system_error& e) {
        logging::warn(kLogTarget, "could not start the workspace diff worker", {{"error", e.what()}});
        status["diff"] = Json{{"unavailable", kUnavailable}};
        return status;
    }

    std::optional<std::string> text;
    std::string error;
    bool finished = false;
    {
        std::unique_lock lock(slot->mutex);
        finished = slot->ready.wait_for(lock, wait, [&] { return slot->done; });
        if (finished) {
            text = slot->text;
            error = slot->error;
        }
    }
    if (!error.empty()) logging::warn(kLogTarget, "workspace diff summary failed", {{"error", error}});
    if (!finished) logging::info(kLogTarget, "workspace diff summary still running; answered without it");
    if (finished) worker.join();
    else abandoned().keep(std::move(worker), slot);

    if (!text) {
        status["diff"] = Json{{"unavailable", kUnavailable}};
        return status;
    }
    auto parsed = parse_stat_summary(*text);
    auto [files, insertions, deletions] = parsed.value_or(std::make_tuple(0, 0, 0));
    status["diff"] = counts(files, insertions, deletions);
    return status;
}

}  // namespace klavora::agent_reads
