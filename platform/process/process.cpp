#include "platform/process/process.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cctype>
#include <charconv>
#include <climits>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <limits>
#include <poll.h>
#include <spawn.h>
#include <string_view>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <utility>

extern char** environ;

namespace platform::process {

namespace {

using Clock = std::chrono::steady_clock;

// Called through syscall(): this glibc's <sys/pidfd.h> declares its wrappers without C linkage.
int open_pidfd(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }
int send_pidfd_signal(int pidfd, int sig) {
    return static_cast<int>(::syscall(SYS_pidfd_send_signal, pidfd, sig, nullptr, 0));
}

[[noreturn]] void fail(int err, const std::string& what) {
    throw std::system_error(err, std::generic_category(), what);
}

void close_fd(int& fd) {
    if (fd >= 0) ::close(std::exchange(fd, -1));
}

ExitStatus decode(int wait_status) {
    ExitStatus status;
    if (WIFEXITED(wait_status)) {
        status.exited = true;
        status.code = WEXITSTATUS(wait_status);
    } else if (WIFSIGNALED(wait_status)) {
        status.signal = WTERMSIG(wait_status);
    }
    return status;
}

// Milliseconds left until `deadline` for poll(), rounded up so a poll never returns just short of it.
int poll_ms(Clock::time_point deadline) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return static_cast<int>(std::clamp<std::int64_t>(left, 0, INT_MAX));
}

Clock::time_point deadline_after(std::chrono::milliseconds timeout) {
    return Clock::now() + std::max(timeout, std::chrono::milliseconds(0));
}

struct FileActions {
    posix_spawn_file_actions_t value;
    FileActions() { posix_spawn_file_actions_init(&value); }
    ~FileActions() { posix_spawn_file_actions_destroy(&value); }
    FileActions(const FileActions&) = delete;
    FileActions& operator=(const FileActions&) = delete;
};

struct SpawnAttr {
    posix_spawnattr_t value;
    SpawnAttr() { posix_spawnattr_init(&value); }
    ~SpawnAttr() { posix_spawnattr_destroy(&value); }
    SpawnAttr(const SpawnAttr&) = delete;
    SpawnAttr& operator=(const SpawnAttr&) = delete;
};

// Both ends of the pipes for the child's standard streams; whatever is left is closed on exit.
struct StdioPipes {
    std::array<int, 3> parent{-1, -1, -1};
    std::array<int, 3> child{-1, -1, -1};
    StdioPipes() = default;
    StdioPipes(const StdioPipes&) = delete;
    StdioPipes& operator=(const StdioPipes&) = delete;
    ~StdioPipes() {
        for (int& fd : parent) close_fd(fd);
        close_children();
    }
    void close_children() {
        for (int& fd : child) close_fd(fd);
    }
};

// Keeps pipe ends off 0, 1 and 2 so the child's dup2 calls cannot overwrite one another
// when this process runs with a standard stream closed.
int above_stdio(int fd) {
    if (fd > STDERR_FILENO) return fd;
    const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    const int err = errno;
    ::close(fd);
    if (moved < 0) fail(err, "spawn: cannot duplicate a pipe");
    return moved;
}

void check_text(const std::string& text, const std::string& program) {
    if (text.find('\0') != std::string::npos)
        fail(EINVAL, "cannot start '" + program + "': an argument or environment entry contains a NUL byte");
}

std::vector<std::string> child_environment(const SpawnOptions& options, const std::string& program) {
    std::vector<std::string> env;
    if (!options.clear_env)
        for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) env.emplace_back(*entry);
    const auto drop = [&env](const std::string& name) {
        std::erase_if(env, [&name](const std::string& entry) {
            return entry.size() > name.size() && entry.compare(0, name.size(), name) == 0 && entry[name.size()] == '=';
        });
    };
    for (const auto& name : options.env_unset) drop(name);
    for (const auto& [name, value] : options.env_set) {
        if (name.empty() || name.find('=') != std::string::npos)
            fail(EINVAL, "cannot start '" + program + "': bad environment variable name '" + name + "'");
        drop(name);
        env.push_back(name + "=" + value);
        check_text(env.back(), program);
    }
    return env;
}

std::vector<char*> pointers(const std::vector<std::string>& strings) {
    std::vector<char*> result;
    result.reserve(strings.size() + 1);
    for (const auto& s : strings) result.push_back(const_cast<char*>(s.c_str()));
    result.push_back(nullptr);
    return result;
}

void add_stdio(FileActions& actions, StdioPipes& pipes, int target, Stdio mode, const std::string& program) {
    int err = 0;
    if (mode == Stdio::Null) {
        err = posix_spawn_file_actions_addopen(&actions.value, target, "/dev/null",
                                               target == STDIN_FILENO ? O_RDONLY : O_WRONLY, 0);
    } else if (mode == Stdio::Pipe) {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) fail(errno, "cannot start '" + program + "': cannot create a pipe");
        const bool child_reads = target == STDIN_FILENO;
        pipes.child[target] = above_stdio(fds[child_reads ? 0 : 1]);
        pipes.parent[target] = above_stdio(fds[child_reads ? 1 : 0]);
        err = posix_spawn_file_actions_adddup2(&actions.value, pipes.child[target], target);
    }
    if (err != 0) fail(err, "cannot start '" + program + "': cannot set up its standard streams");
}

std::optional<std::string> read_small_file(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::string content;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ::close(fd);
            if (n < 0) return std::nullopt;
            return content;
        }
        content.append(buffer, static_cast<std::size_t>(n));
    }
}

std::optional<std::string> read_link(const std::string& path) {
    std::string target(256, '\0');
    for (;;) {
        const ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
        if (n < 0) return std::nullopt;
        if (static_cast<std::size_t>(n) < target.size()) {
            target.resize(static_cast<std::size_t>(n));
            return target;
        }
        target.resize(target.size() * 2);
    }
}

struct StatFields {
    pid_t ppid = 0;
    pid_t pgrp = 0;
    std::uint64_t start_ticks = 0;
};

template <typename T>
bool parse_number(std::string_view text, T& out) {
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return ec == std::errc() && end == text.data() + text.size();
}

// /proc/<pid>/stat: "pid (comm) state ppid pgrp ... starttime ...". comm may hold spaces and ')',
// so the fields are counted from the last ')'.
std::optional<StatFields> read_stat(pid_t pid) {
    if (pid <= 0) return std::nullopt;
    const auto content = read_small_file("/proc/" + std::to_string(pid) + "/stat");
    if (!content) return std::nullopt;
    const auto close_paren = content->rfind(')');
    if (close_paren == std::string::npos) return std::nullopt;

    // Field 3 (state) is the first after the ')'; field 22 (starttime) is the 20th.
    std::array<std::string_view, 20> fields;
    std::string_view rest = std::string_view(*content).substr(close_paren + 1);
    for (auto& field : fields) {
        const auto start = rest.find_first_not_of(" \n");
        if (start == std::string_view::npos) return std::nullopt;
        rest.remove_prefix(start);
        const auto end = std::min(rest.find_first_of(" \n"), rest.size());
        field = rest.substr(0, end);
        rest.remove_prefix(end);
    }
    StatFields result;
    if (!parse_number(fields[1], result.ppid) || !parse_number(fields[2], result.pgrp) ||
        !parse_number(fields[19], result.start_ticks))
        return std::nullopt;
    return result;
}

std::string describe(const std::string& program, pid_t pid) {
    return "'" + program + "' (pid " + std::to_string(pid) + ")";
}

// Kills and reaps the child when run() leaves early, so no child outlives the call.
class StopOnUnwind {
public:
    explicit StopOnUnwind(Child& child) : child_(child) {}
    StopOnUnwind(const StopOnUnwind&) = delete;
    StopOnUnwind& operator=(const StopOnUnwind&) = delete;
    ~StopOnUnwind() {
        if (!armed_) return;
        if (!child_.signal_group(SIGKILL)) child_.signal(SIGKILL);
        try {
            child_.wait();
        } catch (const std::exception& e) {
            std::fprintf(stderr, "klavora: cannot reap child %d: %s\n", static_cast<int>(child_.pid()), e.what());
        }
    }
    void disarm() { armed_ = false; }

private:
    Child& child_;
    bool armed_ = true;
};

}  // namespace

Child::Child(Child&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      pidfd_(std::exchange(other.pidfd_, -1)),
      stdin_fd_(std::exchange(other.stdin_fd_, -1)),
      stdout_fd_(std::exchange(other.stdout_fd_, -1)),
      stderr_fd_(std::exchange(other.stderr_fd_, -1)),
      own_group_(std::exchange(other.own_group_, false)),
      status_(std::exchange(other.status_, std::nullopt)),
      program_(std::move(other.program_)) {}

Child& Child::operator=(Child&& other) noexcept {
    if (this != &other) {
        abandon();
        pid_ = std::exchange(other.pid_, -1);
        pidfd_ = std::exchange(other.pidfd_, -1);
        stdin_fd_ = std::exchange(other.stdin_fd_, -1);
        stdout_fd_ = std::exchange(other.stdout_fd_, -1);
        stderr_fd_ = std::exchange(other.stderr_fd_, -1);
        own_group_ = std::exchange(other.own_group_, false);
        status_ = std::exchange(other.status_, std::nullopt);
        program_ = std::move(other.program_);
    }
    return *this;
}

Child::~Child() { abandon(); }

void Child::abandon() noexcept {
    if (pid_ > 0 && !status_) {
        int wait_status = 0;
        if (::waitpid(pid_, &wait_status, WNOHANG) == 0)
            std::fprintf(stderr, "klavora: child %s dropped while still running; it is not waited for\n",
                         describe(program_, pid_).c_str());
    }
    close_all();
    pid_ = -1;
    status_.reset();
}

void Child::close_all() {
    close_fd(pidfd_);
    close_fd(stdin_fd_);
    close_fd(stdout_fd_);
    close_fd(stderr_fd_);
}

void Child::close_stdin() { close_fd(stdin_fd_); }
int Child::release_stdout() { return std::exchange(stdout_fd_, -1); }
int Child::release_stderr() { return std::exchange(stderr_fd_, -1); }
int Child::release_stdin() { return std::exchange(stdin_fd_, -1); }

ExitStatus Child::record(int wait_status) {
    status_ = decode(wait_status);
    // Once reaped the pid may be reused; nothing may address the process any more.
    close_fd(pidfd_);
    return *status_;
}

ExitStatus Child::wait() {
    if (status_) return *status_;
    if (pid_ <= 0) fail(ECHILD, "wait: no child process");
    int wait_status = 0;
    while (::waitpid(pid_, &wait_status, 0) < 0) {
        if (errno != EINTR) fail(errno, "cannot wait for " + describe(program_, pid_));
    }
    return record(wait_status);
}

std::optional<ExitStatus> Child::try_wait() {
    if (status_) return status_;
    if (pid_ <= 0) fail(ECHILD, "wait: no child process");
    int wait_status = 0;
    pid_t reaped;
    while ((reaped = ::waitpid(pid_, &wait_status, WNOHANG)) < 0) {
        if (errno != EINTR) fail(errno, "cannot wait for " + describe(program_, pid_));
    }
    if (reaped == 0) return std::nullopt;
    return record(wait_status);
}

std::optional<ExitStatus> Child::wait_for(std::chrono::milliseconds timeout) {
    if (status_) return status_;
    const auto deadline = deadline_after(timeout);
    if (pidfd_ < 0) {
        // Kernels without pidfds: poll the exit status.
        for (;;) {
            if (auto status = try_wait()) return status;
            if (Clock::now() >= deadline) return std::nullopt;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    pollfd entry{pidfd_, POLLIN, 0};
    for (;;) {
        const int ready = ::poll(&entry, 1, poll_ms(deadline));
        if (ready > 0) return wait();
        if (ready < 0 && errno != EINTR) fail(errno, "cannot wait for " + describe(program_, pid_));
        if (ready == 0 && Clock::now() >= deadline) return try_wait();
    }
}

bool Child::signal(int sig) {
    if (pid_ <= 0 || status_) return false;
    if (pidfd_ >= 0) return send_pidfd_signal(pidfd_, sig) == 0;
    return ::kill(pid_, sig) == 0;
}

bool Child::signal_group(int sig) {
    // An unreaped leader keeps its pid, and so the group id, from being reused.
    if (pid_ <= 0 || status_ || !own_group_) return false;
    return ::killpg(pid_, sig) == 0;
}

Child spawn(const SpawnOptions& options) {
    if (options.argv.empty() || options.argv[0].empty()) fail(EINVAL, "cannot start a program: empty argument vector");
    const std::string& program = options.argv[0];
    for (const auto& arg : options.argv) check_text(arg, program);
    if (options.cwd) check_text(*options.cwd, program);
    const std::vector<std::string> env = child_environment(options, program);
    const std::vector<char*> argv = pointers(options.argv);
    const std::vector<char*> envp = pointers(env);

    FileActions actions;
    StdioPipes pipes;
    add_stdio(actions, pipes, STDIN_FILENO, options.stdin_mode, program);
    add_stdio(actions, pipes, STDOUT_FILENO, options.stdout_mode, program);
    add_stdio(actions, pipes, STDERR_FILENO, options.stderr_mode, program);
    if (options.cwd) {
        if (int err = posix_spawn_file_actions_addchdir_np(&actions.value, options.cwd->c_str()); err != 0)
            fail(err, "cannot start '" + program + "' in '" + *options.cwd + "'");
    }

    // The child starts with no blocked signals and default dispositions, whatever this process
    // ignores (SIGPIPE in particular) or blocks.
    SpawnAttr attr;
    sigset_t no_signals;
    sigset_t all_signals;
    sigemptyset(&no_signals);
    sigfillset(&all_signals);
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    if (options.new_process_group) {
        flags |= POSIX_SPAWN_SETPGROUP;
        posix_spawnattr_setpgroup(&attr.value, 0);
    }
    posix_spawnattr_setsigmask(&attr.value, &no_signals);
    posix_spawnattr_setsigdefault(&attr.value, &all_signals);
    posix_spawnattr_setflags(&attr.value, flags);

    pid_t pid = -1;
    const bool has_path = program.find('/') != std::string::npos;
    const auto start = has_path ? posix_spawn : posix_spawnp;
    const int err = start(&pid, program.c_str(), &actions.value, &attr.value, argv.data(), envp.data());
    pipes.close_children();
    if (err != 0) fail(err, "cannot start '" + program + "'" + (options.cwd ? " in '" + *options.cwd + "'" : ""));

    Child child;
    child.pid_ = pid;
    child.pidfd_ = open_pidfd(pid);  // -1 on kernels without pidfds; the child then falls back to polling
    child.own_group_ = options.new_process_group;
    child.program_ = program;
    child.stdin_fd_ = std::exchange(pipes.parent[STDIN_FILENO], -1);
    child.stdout_fd_ = std::exchange(pipes.parent[STDOUT_FILENO], -1);
    child.stderr_fd_ = std::exchange(pipes.parent[STDERR_FILENO], -1);
    return child;
}

Output run(SpawnOptions options, std::optional<std::chrono::milliseconds> timeout) {
    options.stdin_mode = Stdio::Null;
    options.stdout_mode = Stdio::Pipe;
    options.stderr_mode = Stdio::Pipe;
    if (timeout) options.new_process_group = true;
    const auto deadline = deadline_after(timeout.value_or(std::chrono::milliseconds(0)));

    Child child = spawn(options);
    StopOnUnwind stop(child);
    const auto timed_out = [&]() -> void {
        // The leader is not reaped yet, so its group id is still its own.
        child.signal_group(SIGKILL);
        child.wait();
        fail(ETIMEDOUT, "command timed out: " + options.argv[0]);
    };

    Output output;
    std::array<pollfd, 2> streams{pollfd{child.stdout_fd(), POLLIN, 0}, pollfd{child.stderr_fd(), POLLIN, 0}};
    std::array<std::string*, 2> sinks{&output.out, &output.err};
    std::array<char, 65536> buffer;
    int open_streams = 2;
    while (open_streams > 0) {
        if (timeout && Clock::now() >= deadline) timed_out();
        const int ready = ::poll(streams.data(), streams.size(), timeout ? poll_ms(deadline) : -1);
        if (ready < 0) {
            if (errno == EINTR) continue;
            fail(errno, "cannot read the output of " + describe(options.argv[0], child.pid()));
        }
        for (std::size_t i = 0; i < streams.size(); ++i) {
            if (streams[i].fd < 0 || streams[i].revents == 0) continue;
            const ssize_t n = ::read(streams[i].fd, buffer.data(), buffer.size());
            if (n > 0) {
                sinks[i]->append(buffer.data(), static_cast<std::size_t>(n));
            } else if (n == 0) {
                streams[i].fd = -1;  // poll skips it from now on; the Child still owns and closes it
                --open_streams;
            } else if (errno != EINTR && errno != EAGAIN) {
                fail(errno, "cannot read the output of " + describe(options.argv[0], child.pid()));
            }
        }
    }

    if (timeout) {
        auto status = child.wait_for(std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()));
        if (!status) timed_out();
        output.status = *status;
    } else {
        output.status = child.wait();
    }
    stop.disarm();
    return output;
}

std::string boot_id() {
    static const std::string id = [] {
        auto content = read_small_file("/proc/sys/kernel/random/boot_id");
        if (!content) fail(errno, "cannot read /proc/sys/kernel/random/boot_id");
        while (!content->empty() && std::isspace(static_cast<unsigned char>(content->back()))) content->pop_back();
        return *content;
    }();
    return id;
}

std::optional<std::uint64_t> boot_time_seconds() {
    static const std::optional<std::uint64_t> seconds = []() -> std::optional<std::uint64_t> {
        std::ifstream in("/proc/stat");
        std::string key;
        while (in >> key) {
            if (key == "btime") {
                std::uint64_t value = 0;
                if (in >> value) return value;
                return std::nullopt;
            }
            in.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
        }
        return std::nullopt;
    }();
    return seconds;
}

std::optional<StartIdentity> start_identity(pid_t pid) {
    const auto fields = read_stat(pid);
    if (!fields) return std::nullopt;
    return StartIdentity{pid, fields->start_ticks, boot_id()};
}

std::optional<pid_t> parent_pid(pid_t pid) {
    const auto fields = read_stat(pid);
    if (!fields) return std::nullopt;
    return fields->ppid;
}

std::optional<pid_t> process_group(pid_t pid) {
    const auto fields = read_stat(pid);
    if (!fields) return std::nullopt;
    return fields->pgrp;
}

std::optional<std::string> executable_path(pid_t pid) {
    if (pid <= 0) return std::nullopt;
    return read_link("/proc/" + std::to_string(pid) + "/exe");
}

bool signal_group_if_leader(const StartIdentity& leader, int sig) {
    if (leader.pid <= 1 || leader.pid == ::getpgrp()) return false;
    // Read last, right before the signal, to keep the window for pid reuse as small as it can be.
    const auto fields = read_stat(leader.pid);
    if (!fields || fields->start_ticks != leader.start_ticks || leader.boot_id != boot_id()) return false;
    if (fields->pgrp != leader.pid) return false;
    return ::killpg(leader.pid, sig) == 0;
}

int write_all_to_pipe(int fd, std::string_view bytes) {
    sigset_t pipe_only;
    sigset_t previous;
    sigemptyset(&pipe_only);
    sigaddset(&pipe_only, SIGPIPE);
    ::pthread_sigmask(SIG_BLOCK, &pipe_only, &previous);
    int error = 0;
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n >= 0) {
            done += static_cast<std::size_t>(n);
        } else if (errno != EINTR) {
            error = errno;
            break;
        }
    }
    if (error == EPIPE) {
        const timespec zero{0, 0};
        while (::sigtimedwait(&pipe_only, nullptr, &zero) == SIGPIPE) {
        }
    }
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return error;
}

std::string self_executable() {
    auto path = read_link("/proc/self/exe");
    if (!path) fail(errno, "cannot read /proc/self/exe");
    return *path;
}

std::string resource_dir() {
    namespace stdfs = std::filesystem;
    return (stdfs::path(self_executable()).parent_path() / ".." / "share" / "klavora").lexically_normal().string();
}

}  // namespace platform::process
