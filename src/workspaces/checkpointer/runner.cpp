#include "src/workspaces/checkpointer/runner.h"

#include "platform/process/process.h"
#include "src/base/text/text.h"
#include "src/base/text/utf8.h"

#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <fmt/format.h>
#include <mutex>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace klavora::checkpointer::runner {

namespace process = platform::process;
using namespace std::chrono_literals;

const std::vector<std::string> kScrubbedGitEnv = {
    "GIT_DIR",           "GIT_WORK_TREE",        "GIT_INDEX_FILE",
    "GIT_COMMON_DIR",    "GIT_PREFIX",           "GIT_NAMESPACE",
    "GIT_OBJECT_DIRECTORY", "GIT_ALTERNATE_OBJECT_DIRECTORIES", "GIT_LITERAL_PATHSPECS",
    "GIT_GLOB_PATHSPECS", "GIT_NOGLOB_PATHSPECS", "GIT_ICASE_PATHSPECS",
};

namespace {

constexpr auto kPoll = 25ms;
constexpr auto kTermGrace = 5s;
constexpr auto kPipeGrace = 2s;

// A channel that carries one message. The sender side marks itself gone when its thread ends
// without sending, so a receiver never waits on a thread that has already finished.
template <class T>
struct OneShot {
    enum class Got { Value, Empty, Gone };
    std::mutex mutex;
    std::condition_variable cv;
    std::optional<T> value;
    bool gone = false;

    void send(T v) {
        std::lock_guard lock(mutex);
        value = std::move(v);
        cv.notify_all();
    }
    void close() {
        std::lock_guard lock(mutex);
        gone = true;
        cv.notify_all();
    }
    Got receive_for(Clock::duration timeout, T* out = nullptr) {
        std::unique_lock lock(mutex);
        cv.wait_for(lock, timeout, [&] { return value.has_value() || gone; });
        if (value) {
            if (out) *out = std::move(*value);
            return Got::Value;
        }
        return gone ? Got::Gone : Got::Empty;
    }
};

// Auxiliary threads of a command run detached: after a stop the drains live on until the last
// process of the group has closed its pipes, and nobody may wait for that.
void start_thread(const char* name, std::function<void()> body) {
    std::thread([name, body = std::move(body)] {
        ::pthread_setname_np(::pthread_self(), name);
        body();
    }).detach();
}

std::shared_ptr<OneShot<std::string>> drain(int fd) {
    auto channel = std::make_shared<OneShot<std::string>>();
    start_thread("git-drain", [fd, channel] {
        std::string bytes;
        char buffer[65536];
        for (;;) {
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n > 0) {
                bytes.append(buffer, static_cast<std::size_t>(n));
            } else if (n < 0 && errno == EINTR) {
                continue;
            } else {
                break;  // end of file, or a read error: keep what was read
            }
        }
        ::close(fd);
        channel->send(std::move(bytes));
        channel->close();
    });
    return channel;
}

void write_stdin(int fd, std::string bytes) {
    start_thread("git-stdin", [fd, bytes = std::move(bytes)] {
        // Git may exit before reading everything; the rest is then of no use.
        platform::process::write_all_to_pipe(fd, bytes);
        ::close(fd);
    });
}

// waitid(WNOWAIT) tells that the child has exited without reaping it, so the pid (and with it the
// process group id) stays reserved until the waiter reaps it or signals the group. The platform's
// Child offers only reaping waits, hence this watcher.
std::shared_ptr<OneShot<bool>> watch_exit(pid_t pid) {
    auto channel = std::make_shared<OneShot<bool>>();
    start_thread("git-watch", [pid, channel] {
        siginfo_t info{};
        while (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
        }
        channel->send(true);
        channel->close();
    });
    return channel;
}

int raw_status(const process::ExitStatus& status) {
    return status.exited ? (status.code & 0xff) << 8 : (status.signal & 0x7f);
}

std::optional<int> exit_code(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    return std::nullopt;
}

std::string os_text(const std::system_error& e) { return e.code().message(); }

// Waits for the child under the budget; returns its raw wait status.
int wait_child(process::Child child, const GitBudget& budget) {
    auto watcher = watch_exit(child.pid());
    bool exited = false;
    for (;;) {
        auto timeout = Clock::duration(kPoll);
        if (budget.deadline) {
            const auto left = *budget.deadline - Clock::now();
            timeout = std::max(Clock::duration::zero(), std::min(timeout, left));
        }
        if (watcher->receive_for(timeout) != OneShot<bool>::Got::Empty) {
            exited = true;
            break;
        }
        if (budget.is_cancelled()) break;
        if (budget.deadline && Clock::now() >= *budget.deadline) break;
    }
    if (exited) {
        try {
            return raw_status(child.wait());
        } catch (const std::system_error& e) {
            throw GitError::spawn(os_text(e));
        }
    }
    child.signal_group(SIGTERM);
    watcher->receive_for(kTermGrace);
    child.signal_group(SIGKILL);
    auto owned = std::make_shared<process::Child>(std::move(child));
    start_thread("git-reap", [owned] {
        try {
            owned->wait();
        } catch (const std::system_error&) {
            // nothing left to reap
        }
    });
    throw GitError::timed_out();
}

std::atomic<bool> use_plain_git{false};

}  // namespace

std::optional<int> GitOutput::code() const { return exit_code(status); }

GitError::GitError(Kind kind, std::string command, std::string stderr_text, std::optional<int> code)
    : kind_(kind), command_(std::move(command)), stderr_(std::move(stderr_text)), code_(code) {}

GitError GitError::spawn(std::string os_error) {
    GitError e(Kind::Spawn, {}, {}, std::nullopt);
    e.text_ = "could not run git: " + os_error;
    return e;
}

GitError GitError::timed_out() {
    GitError e(Kind::TimedOut, {}, {}, std::nullopt);
    e.text_ = "git ran out of time";
    return e;
}

GitError GitError::failed(std::string command, std::string stderr_text, std::optional<int> code) {
    GitError e(Kind::Failed, std::move(command), std::move(stderr_text), code);
    e.text_ = fmt::format("git {} failed (exit {}): {}", e.command_, code ? std::to_string(*code) : "signal",
                          text::trim_ascii(e.stderr_));
    return e;
}

Git Git::config(std::string name_value) const {
    Git copy = *this;
    copy.config_overrides_.push_back(std::move(name_value));
    return copy;
}

Git Git::env(std::string name, std::string value) const {
    Git copy = *this;
    copy.extra_env_.emplace_back(std::move(name), std::move(value));
    return copy;
}

Git Git::with_index(std::filesystem::path index) const {
    Git copy = *this;
    copy.index_file_ = std::move(index);
    return copy;
}

Git Git::on_spawn(SpawnHook hook) const {
    Git copy = *this;
    copy.spawn_hook_ = std::move(hook);
    return copy;
}

process::SpawnOptions Git::command(const std::optional<std::string>& executable, const std::vector<std::string>& args,
                                   bool with_stdin) const {
    process::SpawnOptions options;
    options.argv = {executable.value_or("git"), "-C", dir_.string(), "-c", "core.quotePath=false"};
    for (const auto& entry : config_overrides_) {
        options.argv.push_back("-c");
        options.argv.push_back(entry);
    }
    options.argv.insert(options.argv.end(), args.begin(), args.end());
    options.env_unset = kScrubbedGitEnv;
    if (index_file_) options.env_set["GIT_INDEX_FILE"] = index_file_->string();
    for (const auto& [name, value] : extra_env_) options.env_set[name] = value;
    options.stdin_mode = with_stdin ? process::Stdio::Pipe : process::Stdio::Null;
    options.stdout_mode = process::Stdio::Pipe;
    options.stderr_mode = process::Stdio::Pipe;
    options.new_process_group = true;
    return options;
}

GitOutput Git::run(const std::vector<std::string>& args, const std::optional<std::string>& stdin_bytes) const {
    if (budget_->spent()) throw GitError::timed_out();
    const std::optional<std::string> executable = program();
    const bool with_stdin = stdin_bytes.has_value();
    process::Child child;
    try {
        child = process::spawn(command(executable, args, with_stdin));
    } catch (const std::system_error& first) {
        if (!executable) throw GitError::spawn(os_text(first));
        use_plain_git.store(true);
        try {
            child = process::spawn(command(std::nullopt, args, with_stdin));
        } catch (const std::system_error& second) {
            throw GitError::spawn(os_text(second));
        }
    }
    if (spawn_hook_) spawn_hook_(static_cast<std::uint32_t>(child.pid()));
    auto out = drain(child.release_stdout());
    auto err = drain(child.release_stderr());
    if (stdin_bytes && child.stdin_fd() >= 0) write_stdin(child.release_stdin(), *stdin_bytes);
    else child.close_stdin();

    const int status = wait_child(std::move(child), *budget_);
    GitOutput result;
    result.status = status;
    if (out->receive_for(kPipeGrace, &result.out) != OneShot<std::string>::Got::Value)
        throw GitError::failed(describe(args), "output pipe did not close", exit_code(status));
    if (err->receive_for(kPipeGrace, &result.err) != OneShot<std::string>::Got::Value) result.err.clear();
    return result;
}

std::string Git::output_with_stdin(const std::vector<std::string>& args,
                                   const std::optional<std::string>& stdin_bytes) const {
    GitOutput result = run(args, stdin_bytes);
    if (result.status != 0) throw GitError::failed(describe(args), utf8::lossy(result.err), result.code());
    return std::move(result.out);
}

std::string describe(const std::vector<std::string>& args) {
    std::string text;
    for (std::size_t i = 0; i < args.size() && i < 3; ++i) {
        if (i) text += ' ';
        text += utf8::lossy(args[i]);
    }
    return text;
}

std::optional<std::string> resolve_git_binary() {
    process::SpawnOptions options;
    options.argv = {"git", "--exec-path"};
    options.env_unset = kScrubbedGitEnv;
    options.stdin_mode = process::Stdio::Null;
    options.stdout_mode = process::Stdio::Pipe;
    options.stderr_mode = process::Stdio::Null;
    options.new_process_group = true;
    process::Child child;
    try {
        child = process::spawn(options);
    } catch (const std::system_error&) {
        return std::nullopt;
    }
    auto out = drain(child.release_stdout());
    const GitBudget budget = GitBudget::within(5s);
    int status = 0;
    try {
        status = wait_child(std::move(child), budget);
    } catch (const GitError&) {
        return std::nullopt;
    }
    std::string text;
    if (status != 0 || out->receive_for(kPipeGrace, &text) != OneShot<std::string>::Got::Value) return std::nullopt;
    if (!utf8::valid(text)) return std::nullopt;
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    std::error_code ec;
    const auto path = std::filesystem::canonical(std::filesystem::path(text) / "git", ec);
    if (ec) return std::nullopt;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || (st.st_mode & 0111) == 0) return std::nullopt;
    return path.string();
}

std::optional<std::string> program() {
    if (use_plain_git.load()) return std::nullopt;
    static const std::optional<std::string> resolved = resolve_git_binary();
    return resolved;
}

bool uses_plain_git() { return use_plain_git.load(); }

}  // namespace klavora::checkpointer::runner
