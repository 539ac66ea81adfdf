#pragma once
// Replacing the programs of one runtime folder as one crash-safe transaction. The caller copies
// each new file beside its target as "<name>.staged"; the promotion writes a rollback record,
// keeps each old target reachable under a backup name, renames the staged files over the targets
// and commits by renaming the record. Recovery finishes or undoes what a crash interrupted. Each
// step is a durable step ("runtime-promotion:backup", "...:rename:<target>", "...:commit").
//
//   .runtime-promotion-<id>.rollback.json    while open
//   .runtime-promotion-<id>.committed.json   after the commit point
//   .<target>.rollback-<id>                  the previous target during the transaction

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace klavora::agent_binaries {

struct RuntimePromotionArtifact {
    std::string staged_name;
    std::string target_name;
    std::optional<std::string> backup_name;
};

struct PreparedRuntimePromotion {
    std::filesystem::path folder;
    std::filesystem::path rollback_record;
    std::filesystem::path committed_record;
    std::vector<RuntimePromotionArtifact> artifacts;
};

using PromotionPairs = std::vector<std::pair<std::filesystem::path, std::filesystem::path>>;  // (staged, target)

// "<target>.staged" beside the target. Throws AppError "runtime artifact has no file name: {}".
std::filesystem::path staged_artifact_path(const std::filesystem::path& target);
// Throws AppError; on failure the folder is as before, or the message says the rollback failed too.
void promote_runtime_artifacts(const PromotionPairs& pairs);
void rollback_runtime_promotion(const PreparedRuntimePromotion& promotion);
void cleanup_committed_runtime_promotion(const PreparedRuntimePromotion& promotion);
// Finishes committed and undoes open transactions of `folder`, oldest record name first.
void recover_runtime_promotions_in_dir(const std::filesystem::path& folder);

// A bare file name from a record: no folder part, not "." or "..". Throws AppError.
void validate_runtime_record_name(const std::string& name);

}  // namespace klavora::agent_binaries
