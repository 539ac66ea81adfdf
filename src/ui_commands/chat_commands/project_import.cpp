#include "src/ui_commands/chat_commands/project_import.h"

#include "src/storage/app_home/app_home.h"
#include "src/storage/db/projects.h"
#include "src/ui_commands/chat_commands/project_rules.h"
#include "src/agents/chat_title_generation/chat_title_generation.h"
#include "src/storage/db/db.h"
#include "src/base/error/error.h"
#include "src/base/logging/logging.h"
#include "src/workspaces/worktree/git.h"
#include "src/workspaces/worktree/markers.h"
#include "src/base/uuid/uuid.h"

#include "platform/process/process.h"
#include "src/base/text/text.h"
#include "src/base/text/utf8.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <csignal>
#include <mutex>
#include <thread>
#include <unistd.h>

namespace klavora::chat_commands {
namespace {

constexpr std::string_view kLogTarget = "klavora::chat_commands";
constexpr auto kCloneTimeout = std::chrono::seconds(180);

std::mutex& open_folder_lock() {
    static std::mutex m;
    return m;
}

bool git_skipped(const std::optional<std::string>& app_mode) {
    return app_mode == std::string("klavora") && !worktree::apple_developer_tools_have_git();
}

// Reads the clone's error output, emitting one progress event per new line; answers the last line.
class ProgressReader {
public:
    ProgressReader(const EmitAll& emit, std::string clone_id) : emit_(emit), clone_id_(std::move(clone_id)) {}

    std::string run(int fd) {
        char buf[4096];
        std::string line;
        while (true) {
            auto n = ::read(fd, buf, sizeof buf);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            for (ssize_t i = 0; i < n; ++i) {
                if (buf[i] == '\r' || buf[i] == '\n') {
                    if (!line.empty()) handle(line);
                    line.clear();
                } else {
                    line += buf[i];
                }
            }
        }
        ::close(fd);
        return last_;
    }

private:
    void handle(const std::string& raw) {
        auto text = std::string(text::trim_ascii(utf8::lossy(raw)));
        if (text.empty()) return;
        last_ = text;
        auto progress = parse_clone_progress(text);
        if (progress) {
            if (last_progress_ && last_progress_->prefix == progress->prefix && last_progress_->pct == progress->pct) return;
            last_progress_ = progress;
        } else {
            if (last_plain_ == text) return;
            last_plain_ = text;
        }
        auto phase = std::string(text::trim_ascii(std::string_view(text).substr(0, text.find(':'))));
        nlohmann::ordered_json payload = {{"cloneId", clone_id_},
                                          {"line", text},
                                          {"pct", progress ? nlohmann::ordered_json(progress->pct) : nullptr},
                                          {"phase", phase}};
        try {
            emit_("clone:progress", payload);
        } catch (const std::exception& e) {
            logging::warn(kLogTarget, fmt::format("clone progress event: {}", e.what()));
        }
    }

    const EmitAll& emit_;
    std::string clone_id_;
    std::string last_;
    std::optional<CloneProgress> last_progress_;
    std::optional<std::string> last_plain_;
};

void remove_quietly(const stdfs::path& p) {
    std::error_code ec;
    stdfs::remove_all(p, ec);
}

db::Project store_new_project(const db::Db& db, db::NewProject p, const std::optional<std::string>& app_mode,
                              const std::optional<std::string>& slug_from = std::nullopt) {
    p.slug = unique_slug(db, slug_from.value_or(p.name));
    p.id = uuid::v4();
    // Without git a Klavora project works in place; the marker keeps it so.
    if (git_skipped(app_mode)) worktree::mark_project_in_place(p.id);
    db.projects().create_project_with_automatic_title(p, false);
    return built_project(p);
}

}  // namespace

std::string default_clone_dir() {
    try {
        return (app_home::user_data() / "repos").string();
    } catch (const std::exception& e) {
        throw AppError::other(e.what());
    }
}

nlohmann::ordered_json github_list_repos(std::optional<std::uint32_t> limit) {
    auto count = std::clamp<std::uint32_t>(limit.value_or(30), 1, 200);
    platform::process::SpawnOptions options;
    options.argv = {"gh", "repo", "list", "--json", "nameWithOwner,description,url,sshUrl,updatedAt,isPrivate",
                    "--limit", std::to_string(count)};
    auto out = nlohmann::ordered_json::array();
    platform::process::Output result;
    try {
        result = platform::process::run(options, std::chrono::seconds(20));
    } catch (const std::exception& e) {
        logging::warn(kLogTarget, fmt::format("gh repo list failed: {}", e.what()));
        return out;
    }
    if (!result.status.success()) {
        auto code = result.status.exited ? std::to_string(result.status.code) : std::string("None");
        logging::warn(kLogTarget, fmt::format("gh repo list exited {}: {}", code, text::trim_ascii(result.err)));
        return out;
    }
    try {
        for (const auto& repo : github_repos_from_text(result.out)) out.push_back(github_repo_to_json(repo));
    } catch (const std::exception& e) {
        logging::warn(kLogTarget, fmt::format("parse gh repo list json: {}", e.what()));
        return nlohmann::ordered_json::array();
    }
    return out;
}

ClonedRepo clone_repo_inner(const EmitAll& emit, const CloneRepoArgs& args) {
    auto url = std::string(text::trim_ascii(args.url));
    if (url.empty()) throw AppError::other("repository URL is empty");
    auto location_text = text::trim_ascii(args.location);
    if (location_text.empty()) throw AppError::other("clone location is empty");
    // Absolute, so the destination handed to git or gh can never read as an option.
    auto location = stdfs::absolute(stdfs::path(std::string(location_text))).lexically_normal();
    if (!location.has_filename() && location.has_parent_path()) location = location.parent_path();
    std::error_code ec;
    stdfs::create_directories(location, ec);
    if (ec) throw AppError::other(fmt::format("create clone location {}: {}", location_text, ec.message()));
    auto identity = parse_repo_identity(url);
    if (!identity.name) throw AppError::other(fmt::format("can't derive a repo name from: {}", url));
    const auto& name = *identity.name;
    auto destination = (location / name).lexically_normal();
    if (name == "." || name == ".." || destination.parent_path() != location || destination.filename() != name)
        throw AppError::other(fmt::format("the repository name \"{}\" would leave the clone location — choose another URL", name));
    if (identity.owner && identity.owner->starts_with('-'))
        throw AppError::other(fmt::format("invalid repository owner: {}", *identity.owner));

    ClonedRepo repo{name, destination.string(), {}, {}, identity.owner,
                    identity.owner ? std::optional<std::string>(name) : std::nullopt};
    if (stdfs::exists(stdfs::symlink_status(destination, ec))) {
        if (!stdfs::exists(destination / ".git", ec))
            throw AppError::other(fmt::format(
                "a non-repository directory already exists at {} — choose another location", destination.string()));
    } else {
        platform::process::SpawnOptions options;
        bool with_gh = identity.owner.has_value();
        if (with_gh)
            options.argv = {"gh", "repo", "clone", *identity.owner + "/" + name, destination.string(), "--", "--progress"};
        else
            options.argv = {"git", "clone", "--progress", "--", url, destination.string()};
        options.env_set = {{"GIT_TERMINAL_PROMPT", "0"}};
        options.stdin_mode = platform::process::Stdio::Null;
        options.stdout_mode = platform::process::Stdio::Null;
        options.stderr_mode = platform::process::Stdio::Pipe;
        options.new_process_group = true;
        platform::process::Child child;
        try {
            child = platform::process::spawn(options);
        } catch (const std::exception& e) {
            remove_quietly(destination);
            throw AppError::other(fmt::format("clone: {}", e.what()));
        }
        ProgressReader reader(emit, args.clone_id);
        std::string last_line;
        std::thread reader_thread([&reader, &last_line, fd = child.release_stderr()] {
            pthread_setname_np(pthread_self(), "clone-progress");
            last_line = reader.run(fd);
        });
        std::optional<platform::process::ExitStatus> status;
        std::string failure;
        try {
            status = child.wait_for(kCloneTimeout);
            if (!status) {
                child.signal_group(SIGKILL);
                child.wait();
                failure = "clone timed out";
            }
        } catch (const std::exception& e) {
            child.signal_group(SIGKILL);
            failure = e.what();
        }
        reader_thread.join();
        if (!failure.empty()) {
            remove_quietly(destination);
            throw AppError::other(fmt::format("clone: {}", failure));
        }
        if (!status->success()) {
            remove_quietly(destination);
            if (with_gh && status->exited && status->code == 4) {
                try {
                    emit("clone:github-sign-in-required", {{"cloneId", args.clone_id}, {"link", clone_link_kind(url)}});
                } catch (const std::exception& e) {
                    logging::warn(kLogTarget, fmt::format("clone sign-in event: {}", e.what()));
                }
            }
            throw AppError::other(fmt::format("clone failed: {}", last_line));
        }
    }
    auto info = worktree::read_repo_info(destination);
    repo.remote_url = info.remote_url;
    repo.default_branch = info.default_branch;
    return repo;
}

db::Project clone_record(const db::Db& db, const ClonedRepo& repo, const std::optional<std::string>& app_mode) {
    for (const auto& p : db.projects().list_projects())
        if (same_path(p.path, repo.path)) return p;
    db::NewProject p;
    p.name = repo.name;
    p.path = repo.path;
    p.source = "github";
    p.remote_url = repo.remote_url;
    p.default_branch = repo.default_branch;
    p.github_owner = repo.github_owner;
    p.github_name = repo.github_name;
    return store_new_project(db, std::move(p), app_mode);
}

namespace {

struct InspectedFolder {
    stdfs::path canonical;
    std::string name;
    worktree::FolderGitInfo git;
    std::optional<std::string> owner, repo_name;
};

InspectedFolder inspect(std::string_view raw, const std::optional<std::string>& app_mode) {
    auto path = std::string(text::trim_ascii(raw));
    std::error_code ec;
    if (!stdfs::is_directory(path, ec)) throw AppError::other(fmt::format("not a folder: {}", path));
    auto canonical = stdfs::canonical(path, ec);
    if (ec) throw AppError::other(fmt::format("resolve {}: {}", path, ec.message()));
    InspectedFolder f{canonical, folder_name(canonical), {}, {}, {}};
    if (!git_skipped(app_mode)) {
        f.git = worktree::inspect_folder_git(canonical);
        if (f.git.remote_url) {
            auto id = parse_repo_identity(*f.git.remote_url);
            if (id.owner) {
                f.owner = id.owner;
                f.repo_name = id.name;
            }
        }
    }
    return f;
}

}  // namespace

nlohmann::ordered_json inspect_folder_project(const db::Db& db, std::string_view path,
                                              const std::optional<std::string>& app_mode) {
    auto f = inspect(path, app_mode);
    std::optional<std::string> direct, isolated;
    for (const auto& p : db.projects().list_projects()) {
        if (!direct && p.source == "folder" && same_path(p.path, f.canonical.string())) direct = p.id;
        if (!isolated && f.git.repo_root && p.source != "folder" && same_path(p.path, *f.git.repo_root)) isolated = p.id;
    }
    auto opt = [](const std::optional<std::string>& v) { return v ? nlohmann::ordered_json(*v) : nullptr; };
    return {{"path", f.canonical.string()},
            {"name", f.name},
            {"isGitRepo", f.git.repo_root.has_value()},
            {"isBareRepo", f.git.is_bare},
            {"repoRoot", opt(f.git.repo_root)},
            {"isRepoRoot", f.git.is_repo_root},
            {"hasHead", f.git.has_head},
            {"currentBranch", opt(f.git.current_branch)},
            {"remoteUrl", opt(f.git.remote_url)},
            {"defaultBranch", opt(f.git.default_branch)},
            {"githubOwner", opt(f.owner)},
            {"githubName", opt(f.repo_name)},
            {"existingDirectProjectId", opt(direct)},
            {"existingIsolatedProjectId", opt(isolated)}};
}

db::Project project_open_folder(const db::Db& db, const OpenFolderArgs& args) {
    auto f = inspect(args.path, args.app_mode);
    if (f.git.is_bare) throw AppError::other("bare Git repositories can't be opened directly; open a working tree instead");
    auto mode = args.mode.value_or("direct");
    std::lock_guard lock(open_folder_lock());
    if (mode == "direct") {
        for (const auto& p : db.projects().list_projects())
            if (p.source == "folder" && same_path(p.path, f.canonical.string())) return p;
        db::NewProject p;
        p.name = f.name;
        p.path = f.canonical.string();
        p.source = "folder";
        if (!git_skipped(args.app_mode)) {
            auto info = worktree::read_repo_info(f.canonical);
            p.remote_url = info.remote_url;
            p.default_branch = info.default_branch;
        }
        return store_new_project(db, std::move(p), args.app_mode);
    }
    if (mode == "isolated") {
        if (!f.git.repo_root) throw AppError::other("selected folder is not inside a Git repository");
        if (!f.git.has_head) throw AppError::other("isolated workspaces require a Git repository with at least one commit");
        const auto& root = *f.git.repo_root;
        for (const auto& p : db.projects().list_projects())
            if (p.source != "folder" && same_path(p.path, root)) return p;
        db::NewProject p;
        p.name = folder_name(root);
        p.path = root;
        p.source = "local_git";
        p.remote_url = f.git.remote_url;
        p.default_branch = f.git.default_branch;
        p.github_owner = f.owner;
        p.github_name = f.repo_name;
        std::optional<std::string> slug_from;
        if (same_path(db::project_path_for_slug(slug_base(p.name)).string(), root)) slug_from = p.name + "-worktrees";
        return store_new_project(db, std::move(p), args.app_mode, slug_from);
    }
    throw AppError::other(fmt::format("unknown folder open mode: {}", mode));
}

}  // namespace klavora::chat_commands
