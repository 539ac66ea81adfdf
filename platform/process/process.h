#pragma once
// Child processes: spawning with an argument vector, pipes, process groups, signals, waiting,
// and the /proc facts (start identity, parent) used to recognise a process across launches.

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace platform::process {

enum class Stdio { Inherit, Null, Pipe };

struct SpawnOptions {
    // argv[0] is the program; searched on the parent's PATH (not env_set's) when it has no '/'.
    // A relative path with '/' is taken from `cwd` when that is set.
    std::vector<std::string> argv{};
    std::optional<std::string> cwd{};
    // Environment: start from the parent's (unless clear_env) then apply set and unset.
    bool clear_env = false;
    std::map<std::string, std::string> env_set{};
    std::vector<std::string> env_unset{};
    Stdio stdin_mode = Stdio::Inherit;
    Stdio stdout_mode = Stdio::Inherit;
    Stdio stderr_mode = Stdio::Inherit;
    bool new_process_group = false;           // the child leads a group of its own (pgid == pid)
};

struct ExitStatus {
    bool exited = false;      // true: normal exit with `code`; false: killed by `signal`
    int code = 0;
    int signal = 0;
    bool success() const { return exited && code == 0; }
};

// Identity of a process that survives pid reuse: pid plus its start time in clock ticks since boot
// (field 22 of /proc/<pid>/stat) and the boot id.
struct StartIdentity {
    pid_t pid = 0;
    std::uint64_t start_ticks = 0;
    std::string boot_id;
    bool operator==(const StartIdentity&) const = default;
};

// A spawned child. Owns its pipe ends and a pidfd; the destructor closes pipes but does not kill:
// owners stop their children explicitly and wait for them. A child dropped unwaited is reaped when it
// has already exited; one still running is reported on stderr and becomes a zombie when it ends,
// until this process exits. Not thread-safe: one owner at a time.
class Child {
public:
    Child() = default;
    Child(Child&&) noexcept;
    Child& operator=(Child&&) noexcept;
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    ~Child();

    pid_t pid() const { return pid_; }
    int stdin_fd() const { return stdin_fd_; }    // -1 unless piped
    int stdout_fd() const { return stdout_fd_; }
    int stderr_fd() const { return stderr_fd_; }
    void close_stdin();                           // signals end of input to the child

    // Takes ownership of a pipe end (the caller closes it); the Child forgets it.
    int release_stdout();
    int release_stderr();
    int release_stdin();

    // Blocks until the child exits. Reaps it once; later calls return the same status.
    // Throws std::system_error when it cannot wait (e.g. SIGCHLD is ignored and the kernel reaped it).
    ExitStatus wait();
    // Waits at most `timeout`; nullopt when still running.
    std::optional<ExitStatus> wait_for(std::chrono::milliseconds timeout);
    // Non-blocking check.
    std::optional<ExitStatus> try_wait();

    // Signals the child alone, or its whole process group (requires new_process_group).
    // Refuses (returns false) once the child has been reaped, so a reused pid is never hit.
    bool signal(int sig);
    bool signal_group(int sig);

private:
    friend Child spawn(const SpawnOptions&);
    pid_t pid_ = -1;
    int pidfd_ = -1;
    int stdin_fd_ = -1;
    int stdout_fd_ = -1;
    int stderr_fd_ = -1;
    bool own_group_ = false;
    std::optional<ExitStatus> status_;
    std::string program_;
    void close_all();
    void abandon() noexcept;
    ExitStatus record(int wait_status);
};

// Starts the program. Throws std::system_error (with the program name in its text) when it
// cannot be started, including when the program does not exist. Arguments and environment entries
// must not contain NUL bytes, and env_set names must not be empty or contain '='.
Child spawn(const SpawnOptions& options);

struct Output {
    ExitStatus status;
    std::string out;
    std::string err;
};
// Runs to completion, collecting standard output and error (stdin is /dev/null). Waits until both
// pipes are closed, so descendants that keep them open are waited for too.
// With a timeout, the child leads a group of its own; when it runs over, the whole group is killed
// (SIGKILL) and std::system_error(ETIMEDOUT, "command timed out: <program>") is thrown.
Output run(SpawnOptions options, std::optional<std::chrono::milliseconds> timeout = std::nullopt);

// /proc facts. nullopt when the process does not exist (or cannot be read).
std::optional<StartIdentity> start_identity(pid_t pid);
std::optional<pid_t> parent_pid(pid_t pid);
std::optional<pid_t> process_group(pid_t pid);
std::optional<std::string> executable_path(pid_t pid);     // /proc/<pid>/exe target
std::string boot_id();
// When the system booted, in seconds since the epoch ("btime" of /proc/stat); read once.
std::optional<std::uint64_t> boot_time_seconds();

// Sends a signal to a process group only when its leader is still the process named by
// `leader` (same start identity) and still leads the group (its pgid is its pid). Never signals
// group 0, 1 or the caller's own group. Returns true when the signal was sent.
// `sig` 0 only checks that the group could be signalled.
bool signal_group_if_leader(const StartIdentity& leader, int sig);

// Path of the running executable and the resources folder beside it (<prefix>/share/klavora).
// Writes all of `bytes` to a pipe or socket. A reader that has gone away gives EPIPE instead of
// ending the process: SIGPIPE is blocked for the calling thread during the write and a pending one
// is consumed. Returns 0 or the errno of the failed write.
int write_all_to_pipe(int fd, std::string_view bytes);

std::string self_executable();
std::string resource_dir();

}  // namespace platform::process
