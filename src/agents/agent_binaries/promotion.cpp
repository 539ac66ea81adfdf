#include "src/agents/agent_binaries/promotion.h"

#include "platform/fs/durable_steps.h"
#include "platform/fs/fs.h"
#include "src/agents/agent_binaries/store.h"
#include "src/base/error/error.h"
#include "src/base/uuid/uuid.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <set>
#include <sys/stat.h>

namespace klavora::agent_binaries {
namespace {

namespace stdfs = std::filesystem;
using OJson = nlohmann::ordered_json;

constexpr std::string_view kRecordPrefix = ".runtime-promotion-";
constexpr std::string_view kRollbackSuffix = ".rollback.json";
constexpr std::string_view kCommittedSuffix = ".committed.json";

void step(const std::string& name) { platform::fs::durable_step("runtime-promotion:" + name); }

std::string file_name_of(const stdfs::path& path) {
    auto text = path.string();
    if (!path.has_filename() || text.find('\\') != std::string::npos)
        throw AppError::other(fmt::format("invalid runtime transaction path: {}", text));
    auto name = path.filename().string();
    if (name == "." || name == "..") throw AppError::other(fmt::format("invalid runtime transaction file name: {}", name));
    return name;
}

template <class F>
void io(F&& f) {
    try {
        f();
    } catch (const AppError&) {
        throw;
    } catch (const std::exception& e) {
        throw AppError::io(e.what());
    }
}

bool exists_nofollow(const stdfs::path& path) {
    std::error_code ec;
    auto st = stdfs::symlink_status(path, ec);
    if (ec && ec != std::errc::no_such_file_or_directory) throw AppError::io(fmt::format("{}: {}", path.string(), ec.message()));
    return stdfs::exists(st);
}

void remove_if_present(const stdfs::path& path) {
    if (exists_nofollow(path)) io([&] { stdfs::remove(path); });
}

bool same_file(const stdfs::path& a, const stdfs::path& b) {
    struct stat sa{}, sb{};
    return ::lstat(a.c_str(), &sa) == 0 && ::lstat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

void write_record(const stdfs::path& path, const std::vector<RuntimePromotionArtifact>& artifacts) {
    OJson record;
    record["schemaVersion"] = 1;
    record["artifacts"] = OJson::array();
    for (const auto& a : artifacts) {
        OJson entry;
        entry["stagedName"] = a.staged_name;
        entry["targetName"] = a.target_name;
        entry["backupName"] = a.backup_name ? OJson(*a.backup_name) : OJson();
        record["artifacts"].push_back(entry);
    }
    auto temp = path;
    temp.replace_extension("json.tmp-" + uuid::v4_simple());
    write_and_rename(temp, path, record.dump(), 0666 & ~0022);
}

void prepare(const PreparedRuntimePromotion& p) {
    for (const auto& a : p.artifacts) {
        if (!a.backup_name) continue;
        auto target = p.folder / a.target_name;
        auto backup = p.folder / *a.backup_name;
        std::error_code link_error;
        stdfs::create_hard_link(target, backup, link_error);
        if (!link_error) continue;
        std::error_code copy_error;
        stdfs::copy_file(target, backup, stdfs::copy_options::overwrite_existing, copy_error);
        if (copy_error)
            throw AppError::other(fmt::format("backup {} failed ({}); copy fallback failed: {}", target.string(),
                                              link_error.message(), copy_error.message()));
        platform::fs::fsync_path(backup);
    }
    sync_runtime_dir(p.folder);
}

PreparedRuntimePromotion prepared_for(const stdfs::path& folder, const std::string& id,
                                      std::vector<RuntimePromotionArtifact> artifacts) {
    return {folder, folder / fmt::format("{}{}{}", kRecordPrefix, id, kRollbackSuffix),
            folder / fmt::format("{}{}{}", kRecordPrefix, id, kCommittedSuffix), std::move(artifacts)};
}

}  // namespace

stdfs::path staged_artifact_path(const stdfs::path& target) {
    if (!target.has_filename()) throw AppError::other(fmt::format("runtime artifact has no file name: {}", target.string()));
    return target.parent_path() / (target.filename().string() + ".staged");
}

void validate_runtime_record_name(const std::string& name) {
    stdfs::path p(name);
    if (name.empty() || name == "." || name == ".." || p.filename().string() != name || name.find('\\') != std::string::npos)
        throw AppError::other(fmt::format("invalid runtime promotion record name: {}", name));
}

void rollback_runtime_promotion(const PreparedRuntimePromotion& p) {
    for (auto it = p.artifacts.rbegin(); it != p.artifacts.rend(); ++it) {
        auto target = p.folder / it->target_name;
        if (!it->backup_name) {
            remove_if_present(target);
        } else {
            auto backup = p.folder / *it->backup_name;
            bool has_backup = exists_nofollow(backup), has_target = exists_nofollow(target);
            if (!has_backup && !has_target)
                throw AppError::other(fmt::format("runtime rollback lost both target and backup: {}", target.string()));
            if (has_backup && !has_target) io([&] { stdfs::rename(backup, target); });
            else if (has_backup && same_file(backup, target)) io([&] { stdfs::remove(backup); });
            else if (has_backup) io([&] { stdfs::rename(backup, target); });
        }
        remove_if_present(p.folder / it->staged_name);
    }
    remove_if_present(p.committed_record);
    remove_if_present(p.rollback_record);
    sync_runtime_dir(p.folder);
}

void cleanup_committed_runtime_promotion(const PreparedRuntimePromotion& p) {
    for (const auto& a : p.artifacts) {
        if (a.backup_name) remove_if_present(p.folder / *a.backup_name);
        remove_if_present(p.folder / a.staged_name);
    }
    remove_if_present(p.committed_record);
    sync_runtime_dir(p.folder);
}

void recover_runtime_promotions_in_dir(const stdfs::path& folder) {
    std::error_code ec;
    if (!stdfs::exists(folder, ec)) return;
    std::vector<std::string> records;
    io([&] {
        for (const auto& entry : stdfs::directory_iterator(folder)) {
            auto name = entry.path().filename().string();
            if (name.starts_with(kRecordPrefix) && (name.ends_with(kRollbackSuffix) || name.ends_with(kCommittedSuffix)))
                records.push_back(name);
        }
    });
    std::sort(records.begin(), records.end());
    for (const auto& name : records) {
        auto path = folder / name;
        std::string text;
        io([&] { text = platform::fs::read_file(path); });
        auto record = parse_strict_json(text);
        if (!record.is_object() || !record.contains("schemaVersion") || !record.contains("artifacts"))
            throw AppError::json(fmt::format("missing field in runtime promotion record {}", path.string()));
        if (!record["schemaVersion"].is_number_unsigned() || record["schemaVersion"].get<std::uint64_t>() != 1)
            throw AppError::other(fmt::format("unsupported runtime promotion schema {} in {}", record["schemaVersion"].dump(),
                                              path.string()));
        if (!record["artifacts"].is_array()) throw AppError::json("invalid type for `artifacts`");
        std::vector<RuntimePromotionArtifact> artifacts;
        for (const auto& a : record["artifacts"]) {
            if (!a.is_object() || !a.contains("stagedName") || !a.contains("targetName") || !a["stagedName"].is_string() ||
                !a["targetName"].is_string())
                throw AppError::json("invalid runtime promotion artifact");
            RuntimePromotionArtifact artifact{a["stagedName"], a["targetName"], std::nullopt};
            if (auto b = a.find("backupName"); b != a.end() && !b->is_null()) {
                if (!b->is_string()) throw AppError::json("invalid type for `backupName`");
                artifact.backup_name = b->get<std::string>();
            }
            validate_runtime_record_name(artifact.staged_name);
            validate_runtime_record_name(artifact.target_name);
            if (artifact.backup_name) validate_runtime_record_name(*artifact.backup_name);
            artifacts.push_back(std::move(artifact));
        }
        bool committed = name.ends_with(kCommittedSuffix);
        auto suffix = committed ? kCommittedSuffix : kRollbackSuffix;
        auto id = name.substr(kRecordPrefix.size(), name.size() - kRecordPrefix.size() - suffix.size());
        if (id.empty()) throw AppError::other(fmt::format("invalid promotion record: {}", name));
        auto prepared = prepared_for(folder, id, std::move(artifacts));
        if (committed) cleanup_committed_runtime_promotion(prepared);
        else rollback_runtime_promotion(prepared);
    }
}

void promote_runtime_artifacts(const PromotionPairs& pairs) {
    if (pairs.empty()) return;
    auto folder = pairs.front().second.parent_path();
    if (folder.empty()) throw AppError::other("runtime promotion has no target directory");
    recover_runtime_promotions_in_dir(folder);
    std::set<std::string> targets;
    for (const auto& [staged, target] : pairs) {
        if (staged.parent_path() != folder || target.parent_path() != folder)
            throw AppError::other("runtime promotion artifacts must share one directory");
        std::error_code ec;
        if (!stdfs::is_regular_file(staged, ec))
            throw AppError::other(fmt::format("staged runtime artifact is missing: {}", staged.string()));
        if (!targets.insert(file_name_of(target)).second)
            throw AppError::other(fmt::format("runtime promotion repeats target: {}", target.string()));
        file_name_of(staged);
    }
    auto id = uuid::v4_simple();
    std::vector<RuntimePromotionArtifact> artifacts;
    for (const auto& [staged, target] : pairs) {
        RuntimePromotionArtifact a{staged.filename().string(), target.filename().string(), std::nullopt};
        if (exists_nofollow(target)) a.backup_name = fmt::format(".{}.rollback-{}", a.target_name, id);
        artifacts.push_back(std::move(a));
    }
    auto prepared = prepared_for(folder, id, std::move(artifacts));
    write_record(prepared.rollback_record, prepared.artifacts);
    try {
        sync_runtime_dir(folder);
        prepare(prepared);
        step("backup");
        for (const auto& a : prepared.artifacts) {
            io([&] { stdfs::rename(folder / a.staged_name, folder / a.target_name); });
            step("rename:" + a.target_name);
        }
        sync_runtime_dir(folder);
        io([&] { stdfs::rename(prepared.rollback_record, prepared.committed_record); });
        step("commit");
        sync_runtime_dir(folder);
    } catch (const std::exception& first) {
        std::string first_text = first.what();
        try {
            rollback_runtime_promotion(prepared);
        } catch (const std::exception& second) {
            throw AppError::other(fmt::format("{}; runtime rollback also failed: {}", first_text, second.what()));
        }
        throw;
    }
    cleanup_committed_runtime_promotion(prepared);
}

}  // namespace klavora::agent_binaries
