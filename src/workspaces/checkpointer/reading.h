#pragma once
// Reading checkpoints back: batch object lookups, the checkpoint message parser, and the
// restore-side result that every restore operation answers.

#include "src/workspaces/checkpointer/layout.h"
#include "src/workspaces/checkpointer/runner.h"

#include <cstdint>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace klavora::checkpointer::snapshot {

struct Object {
    std::string oid;
    std::string kind;
    std::string content;  // empty for a header-only lookup
    std::uint64_t size = 0;
};

// One entry per name, in order; nullopt for a missing or ambiguous name. Throws runner::GitError.
std::vector<std::optional<Object>> lookup(const runner::Git& git, const std::vector<std::string>& names,
                                          bool with_content);

struct Checkpoint {
    std::string index_tree;
    std::string worktree_tree;
    std::vector<std::string> excludes;
    std::vector<std::string> large;
    std::optional<std::string> head;
};

std::optional<Checkpoint> parse_checkpoint(std::string_view commit);
std::optional<Checkpoint> read_checkpoint(const std::filesystem::path& folder, std::string_view id);

struct RestoreResult {
    enum class Kind { Restored = 0, Busy = 1, RefNotFound = 2, NotRepo = 3, Skipped = 4, Failed = 5 };
    Kind kind = Kind::Restored;
    std::optional<std::string> text{};  // kept folder (Restored), reason (Skipped), failure (Failed)
    OperationKind operation = OperationKind::Rebase;  // Busy only

    static RestoreResult restored(std::optional<std::string> kept = std::nullopt) { return {Kind::Restored, std::move(kept)}; }
    static RestoreResult busy(OperationKind op) { return {Kind::Busy, std::nullopt, op}; }
    static RestoreResult ref_not_found() { return {Kind::RefNotFound}; }
    static RestoreResult not_repo() { return {Kind::NotRepo}; }
    static RestoreResult skipped(std::string reason) { return {Kind::Skipped, std::move(reason)}; }
    static RestoreResult failed(std::string text) { return {Kind::Failed, std::move(text)}; }
    // "{error}; nothing was restored"
    static RestoreResult nothing_restored(const runner::GitError& e) { return failed(e.text() + "; nothing was restored"); }
};

// Ends a restore step early with its result (always Failed in practice); caught by the restore.
class RestoreStop : public std::exception {
public:
    explicit RestoreStop(RestoreResult result) : result_(std::move(result)) {}
    const RestoreResult& result() const { return result_; }
    const char* what() const noexcept override { return result_.text ? result_.text->c_str() : "restore stopped"; }

private:
    RestoreResult result_;
};

// The checkpoint of a looked-up ref, with every object it names still present; or a Failed result.
struct CheckpointOrResult {
    std::optional<Checkpoint> checkpoint;
    RestoreResult result;
};
CheckpointOrResult read_checkpoint_object(const runner::Git& git, std::string_view id, std::string_view ref,
                                          Object object);

// Whether a chat may be forked from the checkpoint.
RestoreResult check_readable(const std::filesystem::path& workspace, std::string_view id);
std::optional<std::string> worktree_tree(const std::filesystem::path& workspace, std::string_view id);
std::vector<std::string> skipped_paths(const std::filesystem::path& workspace, std::string_view id);

}  // namespace klavora::checkpointer::snapshot
