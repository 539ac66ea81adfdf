#pragma once
// The one place where checkpoint code starts git. Every command of one operation shares a
// budget (deadline and cancel flag); a command that overruns is stopped with its whole process
// group. Calls block; callers run them on blocking worker threads.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace platform::process {
struct SpawnOptions;
}

namespace klavora::checkpointer::runner {

using Clock = std::chrono::steady_clock;

struct GitBudget {
    std::shared_ptr<std::atomic<bool>> cancelled = std::make_shared<std::atomic<bool>>(false);
    std::optional<Clock::time_point> deadline{};

    static GitBudget unlimited() { return GitBudget{}; }
    static GitBudget within(Clock::duration limit) { return GitBudget{.deadline = Clock::now() + limit}; }

    void cancel() const { cancelled->store(true); }
    bool is_cancelled() const { return cancelled->load(); }
    bool spent() const { return is_cancelled() || (deadline && Clock::now() >= *deadline); }
};

struct GitOutput {
    int status = 0;  // raw wait status
    std::string out;
    std::string err;

    bool success() const { return status == 0; }
    // Exit code, or nullopt when a signal ended git.
    std::optional<int> code() const;
};

class GitError : public std::exception {
public:
    enum class Kind { Spawn, TimedOut, Failed };

    static GitError spawn(std::string os_error);
    static GitError timed_out();
    static GitError failed(std::string command, std::string stderr_text, std::optional<int> code);

    Kind kind() const { return kind_; }
    bool is_timed_out() const { return kind_ == Kind::TimedOut; }
    const std::string& command() const { return command_; }
    const std::string& stderr_text() const { return stderr_; }  // untrimmed
    const std::optional<int>& code() const { return code_; }
    const std::string& text() const { return text_; }
    const char* what() const noexcept override { return text_.c_str(); }

private:
    GitError(Kind kind, std::string command, std::string stderr_text, std::optional<int> code);
    Kind kind_;
    std::string command_;
    std::string stderr_;
    std::optional<int> code_;
    std::string text_;
};

using SpawnHook = std::function<void(std::uint32_t pid)>;

// How to run git in one folder under one budget. Cheap to copy; the budget must outlive it.
class Git {
public:
    Git(std::filesystem::path dir, const GitBudget& budget) : dir_(std::move(dir)), budget_(&budget) {}

    Git config(std::string name_value) const;
    Git env(std::string name, std::string value) const;
    Git with_index(std::filesystem::path index) const;
    Git on_spawn(SpawnHook hook) const;

    const std::filesystem::path& dir() const { return dir_; }
    const GitBudget& budget() const { return *budget_; }
    const std::optional<std::filesystem::path>& index_file() const { return index_file_; }

    platform::process::SpawnOptions command(const std::optional<std::string>& executable,
                                            const std::vector<std::string>& args, bool with_stdin) const;

    // Runs git; a non-zero exit is not an error here. Throws GitError.
    GitOutput run(const std::vector<std::string>& args, const std::optional<std::string>& stdin_bytes = {}) const;
    // Standard output of a successful run; a non-zero exit throws Failed with git's stderr.
    std::string output_with_stdin(const std::vector<std::string>& args,
                                  const std::optional<std::string>& stdin_bytes) const;
    std::string output(const std::vector<std::string>& args) const { return output_with_stdin(args, std::nullopt); }

private:
    std::filesystem::path dir_;
    const GitBudget* budget_;
    std::vector<std::string> config_overrides_{};
    std::vector<std::pair<std::string, std::string>> extra_env_{};
    std::optional<std::filesystem::path> index_file_{};
    SpawnHook spawn_hook_{};
};

// The first three arguments, lossily decoded, joined by spaces.
std::string describe(const std::vector<std::string>& args);
// The git executable to start: nullopt means plain "git" from the search path.
std::optional<std::string> program();
// `git --exec-path`/git when that is an executable regular file; nullopt otherwise. Run once by program().
std::optional<std::string> resolve_git_binary();
// Whether a failed start of the resolved executable switched this process to plain "git".
bool uses_plain_git();

// The environment variables that would point git at another repository than "-C" names.
extern const std::vector<std::string> kScrubbedGitEnv;

}  // namespace klavora::checkpointer::runner
