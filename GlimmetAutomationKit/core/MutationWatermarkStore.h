#pragma once
// When an automation operation last changed the desktop, and which part it touched, in files
// every process of the user shares: the plain watermark, the watermarks per scope, and one record
// per pending mutation, all behind one advisory lock file. A capture taken before the watermark
// that applies to its target is stale.

#include "GlimmetAutomationKit/core/OperationScope.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <utility>
#include <variant>

namespace glimmet {

// Seconds since 2001-01-01 00:00:00 UTC, the times the store's files hold.
double referenceDateSecondsNow();

struct WatermarkRecord {
    int version = 1;
    double cutoffReferenceDateSeconds = 0;
    std::optional<std::uint64_t> completionGeneration;
};

struct PendingMutationResolution {
    struct Completed {
        double cutoffReferenceDateSeconds = 0;
        std::uint64_t completionGeneration = 0;
    };
    struct Canceled {};
    std::variant<Completed, Canceled> value;
};

struct PendingMutationRecord {
    int version = 1;
    std::int32_t ownerProcessIdentifier = 0;
    std::optional<std::uint64_t> ownerProcessStartIdentity;
    double startedAtReferenceDateSeconds = 0;
    std::optional<DesktopOperationScope> target;  // none: relevant to every scope
    std::optional<PendingMutationResolution> resolution;
};

struct ScopedMark {
    double cutoffReferenceDateSeconds = 0;
    std::uint64_t generation = 0;
    bool operator==(const ScopedMark&) const = default;
};

struct ScopedProcessMarks {
    std::optional<ScopedMark> direct;
    std::optional<ScopedMark> aggregate;
};

struct LegacyShadow {
    std::optional<double> cutoffReferenceDateSeconds;
    std::uint64_t completionGeneration = 0;
};

struct ScopedLedger {
    int version = 1;
    std::optional<ScopedMark> aggregate;
    std::optional<ScopedMark> globalExclusive;
    std::map<std::string, ScopedProcessMarks> processes;
    std::map<std::string, ScopedMark> windows;
    LegacyShadow legacyShadow;
    static ScopedLedger empty() { return {}; }
};

nlohmann::json toJson(const WatermarkRecord& record);
nlohmann::json toJson(const PendingMutationRecord& record);
nlohmann::json toJson(const ScopedLedger& ledger);
// Nothing when the JSON does not decode (a resolution with other than one key among them).
std::optional<WatermarkRecord> watermarkRecordFromJson(const nlohmann::json& j);
std::optional<PendingMutationRecord> pendingRecordFromJson(const nlohmann::json& j);
std::optional<ScopedLedger> scopedLedgerFromJson(const nlohmann::json& j);

// The handle a mutating operation keeps between announcing its change and recording it.
struct PendingMutation {
    std::string id;  // upper-case UUID text; also the pending file's name
    double startedAt = 0;
    DesktopOperationScope target = DesktopOperationScope::global();
    std::uint64_t relevantGenerationAtStart = 0;
    bool operator==(const PendingMutation&) const = default;
};

// What a completed mutation may treat as current, checked later against the ledger.
struct PreservationFence {
    DesktopOperationScope target = DesktopOperationScope::global();
    std::uint64_t relevantGeneration = 0;
    bool operator==(const PreservationFence&) const = default;
};
nlohmann::json toJson(const PreservationFence& fence);
PreservationFence preservationFenceFromJson(const nlohmann::json& j);  // throws on missing keys

struct MutationCompletion {
    double cutoff = 0;
    bool allowsObservationPreservation = false;
    PreservationFence preservationFence;
    bool operator==(const MutationCompletion&) const = default;
};

// "Operation timed out: " and the message.
class GlimmetTimeout : public std::runtime_error {
public:
    explicit GlimmetTimeout(const std::string& message) : std::runtime_error("Operation timed out: " + message) {}
};

class WatermarkWaitCancelled : public std::runtime_error {
public:
    WatermarkWaitCancelled() : std::runtime_error("The wait for the desktop mutation watermark lock was cancelled.") {}
};

// A POSIX error on the lock file: the number and the lock file's path.
class WatermarkLockError : public std::runtime_error {
public:
    WatermarkLockError(int code, const std::string& path);
    int code;
    std::string path;
};

class DesktopMutationWatermarkStore {
public:
    struct Options {
        std::filesystem::path directory;  // default: <physical home>/.glimmet
        std::function<std::optional<std::uint64_t>(std::int32_t pid)> processStartIdentityProvider;
        std::function<void(const std::filesystem::path&)> pendingRecordRemover;
        std::function<void(const std::string&)> logError;
    };
    static constexpr std::uint64_t defaultExclusiveWaitNanoseconds = 15'000'000'000;

    DesktopMutationWatermarkStore();
    explicit DesktopMutationWatermarkStore(Options options);

    const std::filesystem::path& directory() const { return directory_; }
    std::filesystem::path watermarkPath() const { return directory_ / "desktop-mutation-watermark.json"; }
    std::filesystem::path lockPath() const { return directory_ / "desktop-mutation-watermark.lock"; }
    std::filesystem::path pendingDirectory() const { return directory_ / "desktop-mutation-pending"; }
    std::filesystem::path scopedLedgerPath() const { return directory_ / "desktop-mutation-targets.json"; }
    std::optional<std::uint64_t> processStartIdentity(std::int32_t pid) const { return startIdentity_(pid); }

    // Creates and checks the folder (0700, the user's) and the lock file (0600, one link).
    int openLockDescriptor() const;
    WatermarkLockError lockError(int code) const { return {code, lockPath().string()}; }
    // Runs `operation` holding the exclusive lock; `wait` false fails at once when it is taken.
    void withExclusiveLock(const std::function<void()>& operation, bool wait = true) const;

    // The watermark; an unreadable file gives its modification time. Caller holds the lock.
    std::optional<double> readUnlocked() const;
    // Never moves the watermark back; raises the generation to at least the minimum.
    double writeUnlocked(double through, std::optional<std::uint64_t> minimumCompletionGeneration) const;
    void writePendingRecordUnlocked(const PendingMutationRecord& record, const std::filesystem::path& file) const;
    void removeResolvedPendingRecordBestEffort(const std::filesystem::path& file) const;
    // The ledger, or the empty ledger when the file cannot be read or decoded.
    ScopedLedger readScopedLedger() const;

    // ---- the ledger of marks per scope
    static std::string processKey(const ApplicationProcessIdentity& identity);
    static std::string windowKey(const WindowMutationIdentity& identity);
    static void apply(const DesktopOperationScope& target, double cutoff, std::uint64_t generation, ScopedLedger& ledger);
    static std::optional<ScopedMark> relevantMark(const ScopedLedger& ledger, const DesktopOperationScope& scope);
    // Marks older than an hour retire into coarser ones.
    static void pruneScopedEntries(ScopedLedger& ledger, double now);
    void writeScopedLedgerUnlocked(const ScopedLedger& ledger) const;
    // Takes a write of the plain watermark file by another writer into the ledger.
    void reconcileForeignLegacyWriterUnlocked(ScopedLedger& ledger) const;
    std::uint64_t nextCompletionGenerationUnlocked(const ScopedLedger& ledger) const;

    // ---- the journal of pending mutations
    PendingMutation beginMutation(double at, const DesktopOperationScope& target) const;
    // Polls the lock every 10 ms up to the wait; throws GlimmetTimeout, or WatermarkWaitCancelled
    // when `stop` is requested.
    PendingMutation beginMutationCancellable(double at, const DesktopOperationScope& target, std::uint64_t exclusiveWaitNanoseconds,
                                             std::stop_token stop = {}) const;
    MutationCompletion completeMutation(const PendingMutation& mutation, double through) const;
    void cancelMutation(const PendingMutation& mutation) const;
    PendingMutation beginMutationUnlocked(double at, std::int32_t ownerProcessIdentifier, const DesktopOperationScope& target) const;
    bool hasPendingMutationUnlocked(double recoveredAt, const std::set<std::string>& excluding,
                                    const std::optional<DesktopOperationScope>& relevantTo) const;
    bool hasOtherPendingMutationUnlocked(const PendingMutation& excluding, const std::optional<DesktopOperationScope>& relevantTo) const;
    bool reconcileResolvedPendingRecordUnlocked(const PendingMutationRecord& record) const;

    // ---- queries and the plain advance
    // Since when captures may be stale (for the whole desktop, or for one scope); never fails.
    std::optional<double> effectiveWatermark() const;
    std::optional<double> effectiveWatermark(const DesktopOperationScope& scope) const;
    std::optional<double> effectiveWatermarkLockless() const;
    double advance(double through, const DesktopOperationScope& target) const;
    bool isPreservationFenceCurrent(const PreservationFence& fence) const;
    // Runs `operation` with the mutation's own pending record invisible to this thread's queries.
    template <class Operation>
    static auto withPendingMutationVisible(const PendingMutation& mutation, Operation&& operation) {
        VisibleScope scope(mutation.id);
        return operation();
    }

private:
    class VisibleScope {
    public:
        explicit VisibleScope(const std::string& id);
        ~VisibleScope();
        VisibleScope(const VisibleScope&) = delete;
        VisibleScope& operator=(const VisibleScope&) = delete;

    private:
        std::set<std::string> previous_;
    };
    static const std::set<std::string>& visiblePendingMutationIDs();

    // (cutoff, generation) of the plain watermark file as readers see it.
    std::optional<std::pair<double, std::uint64_t>> observedWatermarkUnlocked() const;
    void setShadowFromWatermarkFileUnlocked(ScopedLedger& ledger) const;
    bool ownerGone(const PendingMutationRecord& record) const;
    void recoverUnlocked(PendingMutationRecord record, const std::filesystem::path& file, double recoveredAt) const;
    PendingMutationRecord resolvedRecordUnlocked(const PendingMutation& mutation, PendingMutationResolution resolution) const;
    std::filesystem::path pendingFile(const std::string& id) const { return pendingDirectory() / (id + ".json"); }

private:
    std::filesystem::path directory_;
    std::function<std::optional<std::uint64_t>(std::int32_t)> startIdentity_;
    std::function<void(const std::filesystem::path&)> remover_;
    std::function<void(const std::string&)> logError_;
};

}  // namespace glimmet
