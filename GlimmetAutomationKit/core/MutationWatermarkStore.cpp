#include "GlimmetAutomationKit/core/MutationWatermarkStore.h"

#include "GlimmetAutomationKit/core/OperationLanes.h"
#include "GlimmetAutomationKit/files/FileDescriptor.h"
#include "platform/desktop/ProcProcessTable.h"
#include "src/base/uuid/uuid.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <limits>
#include <thread>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iostream>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace glimmet {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// 2001-01-01 00:00:00 UTC in Unix seconds.
constexpr double kReferenceDate = 978307200.0;

template <class T>
std::optional<T> optionalAt(const json& j, const char* key) {
    auto it = j.find(key);
    if (it == j.end() || it->is_null()) return std::nullopt;
    return it->get<T>();
}

json markJson(const ScopedMark& m) { return {{"cutoffReferenceDateSeconds", m.cutoffReferenceDateSeconds}, {"generation", m.generation}}; }
ScopedMark markFrom(const json& j) { return {j.at("cutoffReferenceDateSeconds").get<double>(), j.at("generation").get<std::uint64_t>()}; }
std::optional<ScopedMark> optionalMark(const json& j, const char* key) {
    auto it = j.find(key);
    if (it == j.end() || it->is_null()) return std::nullopt;
    return markFrom(*it);
}

std::optional<json> readJsonFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    auto j = json::parse(in, nullptr, false);
    if (j.is_discarded()) return std::nullopt;
    return j;
}

// A complete temporary file moved over the old one, then 0600.
void writeAtomically(const fs::path& path, const std::string& content) {
    // Hidden, so a scan of the pending folder never takes a half-written file for a record.
    const fs::path temporary = path.parent_path() / ("." + path.filename().string() + ".tmp-" + std::to_string(::getpid()));
    {
        int raw = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (raw < 0) throw std::system_error(errno, std::generic_category(), "write " + path.string());
        FileDescriptor fd(raw);
        for (std::size_t done = 0; done < content.size();) {
            ssize_t n = ::write(fd.get(), content.data() + done, content.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                int error = errno;
                ::unlink(temporary.c_str());
                throw std::system_error(error, std::generic_category(), "write " + path.string());
            }
            done += static_cast<std::size_t>(n);
        }
        ::fsync(fd.get());
    }
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        int error = errno;
        ::unlink(temporary.c_str());
        throw std::system_error(error, std::generic_category(), "write " + path.string());
    }
    if (::chmod(path.c_str(), 0600) != 0) throw std::system_error(errno, std::generic_category(), "secure " + path.string());
}

}  // namespace

double referenceDateSecondsNow() {
    auto since = std::chrono::system_clock::now().time_since_epoch();
    return std::chrono::duration<double>(since).count() - kReferenceDate;
}

json toJson(const WatermarkRecord& r) {
    json j = {{"version", r.version}, {"cutoffReferenceDateSeconds", r.cutoffReferenceDateSeconds}};
    if (r.completionGeneration) j["completionGeneration"] = *r.completionGeneration;
    return j;
}

json toJson(const PendingMutationRecord& r) {
    json j = {{"version", r.version}, {"ownerProcessIdentifier", r.ownerProcessIdentifier}};
    if (r.ownerProcessStartIdentity) j["ownerProcessStartIdentity"] = *r.ownerProcessStartIdentity;
    j["startedAtReferenceDateSeconds"] = r.startedAtReferenceDateSeconds;
    if (r.target) j["target"] = *r.target;
    if (r.resolution) {
        if (auto c = std::get_if<PendingMutationResolution::Completed>(&r.resolution->value))
            j["resolution"] = {{"completed", {{"cutoffReferenceDateSeconds", c->cutoffReferenceDateSeconds},
                                              {"completionGeneration", c->completionGeneration}}}};
        else
            j["resolution"] = {{"canceled", json::object()}};
    }
    return j;
}

json toJson(const ScopedLedger& l) {
    json j = {{"version", l.version}};
    if (l.aggregate) j["aggregate"] = markJson(*l.aggregate);
    if (l.globalExclusive) j["globalExclusive"] = markJson(*l.globalExclusive);
    j["processes"] = json::object();
    for (const auto& [key, marks] : l.processes) {
        json m = json::object();
        if (marks.direct) m["direct"] = markJson(*marks.direct);
        if (marks.aggregate) m["aggregate"] = markJson(*marks.aggregate);
        j["processes"][key] = m;
    }
    j["windows"] = json::object();
    for (const auto& [key, mark] : l.windows) j["windows"][key] = markJson(mark);
    j["legacyShadow"] = {{"completionGeneration", l.legacyShadow.completionGeneration}};
    if (l.legacyShadow.cutoffReferenceDateSeconds) j["legacyShadow"]["cutoffReferenceDateSeconds"] = *l.legacyShadow.cutoffReferenceDateSeconds;
    return j;
}

std::optional<WatermarkRecord> watermarkRecordFromJson(const json& j) {
    try {
        return WatermarkRecord{j.at("version").get<int>(), j.at("cutoffReferenceDateSeconds").get<double>(),
                               optionalAt<std::uint64_t>(j, "completionGeneration")};
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::optional<PendingMutationRecord> pendingRecordFromJson(const json& j) {
    try {
        PendingMutationRecord r;
        r.version = j.at("version").get<int>();
        r.ownerProcessIdentifier = j.at("ownerProcessIdentifier").get<std::int32_t>();
        r.ownerProcessStartIdentity = optionalAt<std::uint64_t>(j, "ownerProcessStartIdentity");
        r.startedAtReferenceDateSeconds = j.at("startedAtReferenceDateSeconds").get<double>();
        if (auto t = j.find("target"); t != j.end() && !t->is_null()) r.target = scopeFromJson(*t);
        if (auto res = j.find("resolution"); res != j.end() && !res->is_null()) {
            if (!res->is_object() || res->size() != 1) return std::nullopt;  // "Invalid number of keys found, expected one."
            if (res->contains("completed")) {
                const auto& c = res->at("completed");
                r.resolution = PendingMutationResolution{PendingMutationResolution::Completed{
                    c.at("cutoffReferenceDateSeconds").get<double>(), c.at("completionGeneration").get<std::uint64_t>()}};
            } else if (res->contains("canceled")) {
                r.resolution = PendingMutationResolution{PendingMutationResolution::Canceled{}};
            } else {
                return std::nullopt;
            }
        }
        return r;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::optional<ScopedLedger> scopedLedgerFromJson(const json& j) {
    try {
        ScopedLedger l;
        l.version = j.at("version").get<int>();
        l.aggregate = optionalMark(j, "aggregate");
        l.globalExclusive = optionalMark(j, "globalExclusive");
        for (const auto& [key, value] : j.at("processes").items())
            l.processes[key] = {optionalMark(value, "direct"), optionalMark(value, "aggregate")};
        for (const auto& [key, value] : j.at("windows").items()) l.windows[key] = markFrom(value);
        const auto& shadow = j.at("legacyShadow");
        l.legacyShadow = {optionalAt<double>(shadow, "cutoffReferenceDateSeconds"), shadow.at("completionGeneration").get<std::uint64_t>()};
        return l;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

WatermarkLockError::WatermarkLockError(int code, const std::string& path)
    : std::runtime_error("The desktop mutation watermark lock at " + path + " is unavailable: " + std::strerror(code)),
      code(code), path(path) {}

DesktopMutationWatermarkStore::DesktopMutationWatermarkStore() : DesktopMutationWatermarkStore(Options{}) {}

DesktopMutationWatermarkStore::DesktopMutationWatermarkStore(Options options)
    : directory_(options.directory.empty() ? (physicalHomeDirectory() / ".glimmet").lexically_normal() : options.directory),
      startIdentity_(std::move(options.processStartIdentityProvider)), remover_(std::move(options.pendingRecordRemover)),
      logError_(std::move(options.logError)) {
    if (!startIdentity_)
        startIdentity_ = [](std::int32_t pid) -> std::optional<std::uint64_t> {
            if (pid < 1) return std::nullopt;
            platform::desktop::ProcProcessTable processes;
            return processes.start_identity(pid);
        };
    if (!remover_) remover_ = [](const fs::path& file) { fs::remove(file); };
    if (!logError_) logError_ = [](const std::string& message) { std::cerr << "DesktopMutationWatermark: " << message << "\n"; };
}

int DesktopMutationWatermarkStore::openLockDescriptor() const {
    // A new folder is made 0700; an error is thrown as the file system reported it.
    if (directory_.has_parent_path()) fs::create_directories(directory_.parent_path());
    if (::mkdir(directory_.c_str(), 0700) != 0 && errno != EEXIST)
        throw std::system_error(errno, std::generic_category(), "create " + directory_.string());
    struct stat folder {};
    if (::lstat(directory_.c_str(), &folder) != 0 || !S_ISDIR(folder.st_mode) || folder.st_uid != ::geteuid() ||
        (folder.st_mode & (S_IWGRP | S_IWOTH)) != 0 || ::chmod(directory_.c_str(), 0700) != 0)
        throw lockError(EACCES);
    const auto path = lockPath();
    int fd = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_NOFOLLOW | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) throw lockError(errno);
    struct stat file {};
    errno = 0;
    if (::fstat(fd, &file) != 0 || !S_ISREG(file.st_mode) || file.st_uid != ::geteuid() || file.st_nlink != 1 ||
        ::fchmod(fd, 0600) != 0) {
        int error = errno == 0 ? EACCES : errno;
        ::close(fd);
        throw lockError(error);
    }
    return fd;
}

void DesktopMutationWatermarkStore::withExclusiveLock(const std::function<void()>& operation, bool wait) const {
    FileDescriptor fd(openLockDescriptor());
    int rc;
    do {
        rc = ::flock(fd.get(), LOCK_EX | (wait ? 0 : LOCK_NB));
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) throw lockError(errno);
    struct Unlock {
        int fd;
        ~Unlock() { ::flock(fd, LOCK_UN); }
    } unlock{fd.get()};
    operation();
}

std::optional<double> DesktopMutationWatermarkStore::readUnlocked() const {
    const auto path = watermarkPath();
    std::error_code ec;
    if (!fs::exists(path, ec)) return std::nullopt;
    if (auto j = readJsonFile(path))
        if (auto record = watermarkRecordFromJson(*j); record && record->version == 1) return record->cutoffReferenceDateSeconds;
    logError_("Desktop mutation watermark is unreadable; using its file timestamp instead");
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) return std::nullopt;
    return static_cast<double>(status.st_mtim.tv_sec) + static_cast<double>(status.st_mtim.tv_nsec) / 1e9 - kReferenceDate;
}

double DesktopMutationWatermarkStore::writeUnlocked(double through, std::optional<std::uint64_t> minimumCompletionGeneration) const {
    double time = through;
    if (auto current = readUnlocked()) time = std::max(time, *current);
    std::uint64_t generation = 0;
    if (auto j = readJsonFile(watermarkPath()))
        if (auto record = watermarkRecordFromJson(*j); record && record->version == 1) generation = record->completionGeneration.value_or(0);
    if (minimumCompletionGeneration) generation = std::max(generation, *minimumCompletionGeneration);
    writeAtomically(watermarkPath(), toJson(WatermarkRecord{1, time, generation}).dump());
    return time;
}

void DesktopMutationWatermarkStore::writePendingRecordUnlocked(const PendingMutationRecord& record, const fs::path& file) const {
    writeAtomically(file, toJson(record).dump());
}

void DesktopMutationWatermarkStore::removeResolvedPendingRecordBestEffort(const fs::path& file) const {
    std::error_code ec;
    if (!fs::exists(file, ec)) return;
    try {
        remover_(file);
    } catch (const std::exception& e) {
        logError_(std::string("Resolved desktop mutation record cleanup will be retried: ") + e.what());
    }
}

ScopedLedger DesktopMutationWatermarkStore::readScopedLedger() const {
    if (auto j = readJsonFile(scopedLedgerPath()))
        if (auto ledger = scopedLedgerFromJson(*j); ledger && ledger->version == 1) return *ledger;
    return ScopedLedger::empty();
}

// ---------------------------------------------------------------- the ledger

namespace {

constexpr std::uint64_t kMaxGeneration = std::numeric_limits<std::uint64_t>::max();
constexpr double kRetirementSeconds = 3600;

void merge(std::optional<ScopedMark>& into, const ScopedMark& mark) {
    if (!into)
        into = mark;
    else
        into = ScopedMark{std::max(into->cutoffReferenceDateSeconds, mark.cutoffReferenceDateSeconds),
                          std::max(into->generation, mark.generation)};
}
void merge(std::optional<ScopedMark>& into, const std::optional<ScopedMark>& mark) {
    if (mark) merge(into, *mark);
}

std::uint64_t successor(std::uint64_t g) { return g == kMaxGeneration ? g : g + 1; }

// Whether a running record for `target` can make captures of `query` stale.
bool relevant(const std::optional<DesktopOperationScope>& target, const std::optional<DesktopOperationScope>& query) {
    if (!query || !target || target->isGlobal() || query->isGlobal()) return true;
    if (const auto* process = query->processPayload()) {
        if (const auto* p = target->processPayload()) return *p == *process;
        if (const auto* w = target->windowPayload())
            return w->ownerProcessIdentifier == process->processIdentifier && w->ownerProcessStartIdentity == process->processStartIdentity;
    }
    if (const auto* window = query->windowPayload()) {
        if (const auto* p = target->processPayload())
            return p->processIdentifier == window->ownerProcessIdentifier && p->processStartIdentity == window->ownerProcessStartIdentity;
        if (const auto* w = target->windowPayload()) return w->sameWindow(*window);
    }
    return false;
}

// The identifier a pending file's name stands for, in upper case; nothing when it is no UUID.
std::optional<std::string> uuidFromName(const fs::path& file) {
    auto stem = file.stem().string();
    if (stem.size() != 36) return std::nullopt;
    for (std::size_t i = 0; i < stem.size(); ++i) {
        bool hyphen = i == 8 || i == 13 || i == 18 || i == 23;
        if (hyphen ? stem[i] != '-' : !std::isxdigit(static_cast<unsigned char>(stem[i]))) return std::nullopt;
        stem[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(stem[i])));
    }
    return stem;
}

// The visible entries of a folder; a listing failure is thrown.
std::vector<fs::path> listVisible(const fs::path& folder) {
    std::vector<fs::path> out;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().filename().string().rfind('.', 0) != 0) out.push_back(entry.path());
    std::sort(out.begin(), out.end());
    return out;
}

thread_local std::set<std::string> visibleIDs;

}  // namespace

std::string DesktopMutationWatermarkStore::processKey(const ApplicationProcessIdentity& identity) {
    return std::to_string(identity.processIdentifier) + ":" + std::to_string(identity.processStartIdentity);
}

std::string DesktopMutationWatermarkStore::windowKey(const WindowMutationIdentity& identity) {
    return std::to_string(identity.ownerProcessIdentifier) + ":" + std::to_string(identity.ownerProcessStartIdentity) + ":" +
           std::to_string(identity.windowID);
}

void DesktopMutationWatermarkStore::apply(const DesktopOperationScope& target, double cutoff, std::uint64_t generation, ScopedLedger& ledger) {
    const ScopedMark mark{cutoff, generation};
    merge(ledger.aggregate, mark);
    if (target.isGlobal()) {
        merge(ledger.globalExclusive, mark);
    } else if (const auto* process = target.processPayload()) {
        auto& entry = ledger.processes[processKey(*process)];
        merge(entry.direct, mark);
        merge(entry.aggregate, mark);
    } else if (const auto* window = target.windowPayload()) {
        merge(ledger.processes[processKey(*target.processIdentity())].aggregate, mark);
        std::optional<ScopedMark> own;
        if (auto it = ledger.windows.find(windowKey(*window)); it != ledger.windows.end()) own = it->second;
        merge(own, mark);
        ledger.windows[windowKey(*window)] = *own;
    }
}

std::optional<ScopedMark> DesktopMutationWatermarkStore::relevantMark(const ScopedLedger& ledger, const DesktopOperationScope& scope) {
    if (scope.isGlobal()) return ledger.aggregate;
    std::optional<ScopedMark> out = ledger.globalExclusive;
    auto process = ledger.processes.find(processKey(*scope.processIdentity()));
    if (const auto* window = scope.windowPayload()) {
        if (process != ledger.processes.end()) merge(out, process->second.direct);
        if (auto it = ledger.windows.find(windowKey(*window)); it != ledger.windows.end()) merge(out, it->second);
    } else if (process != ledger.processes.end()) {
        merge(out, process->second.aggregate);
    }
    return out;
}

void DesktopMutationWatermarkStore::pruneScopedEntries(ScopedLedger& ledger, double now) {
    const double limit = now - kRetirementSeconds;
    std::map<std::string, std::optional<ScopedMark>> retired;
    for (auto it = ledger.windows.begin(); it != ledger.windows.end();) {
        if (it->second.cutoffReferenceDateSeconds >= limit) {
            ++it;
            continue;
        }
        auto colon = it->first.rfind(':');
        if (colon == std::string::npos || colon == 0)
            merge(ledger.globalExclusive, it->second);
        else
            merge(retired[it->first.substr(0, colon)], it->second);
        it = ledger.windows.erase(it);
    }
    for (const auto& [key, mark] : retired) {
        auto& entry = ledger.processes[key];
        merge(entry.direct, mark);
        merge(entry.aggregate, mark);
    }
    for (auto it = ledger.processes.begin(); it != ledger.processes.end();) {
        for (auto* mark : {&it->second.direct, &it->second.aggregate})
            if (*mark && (*mark)->cutoffReferenceDateSeconds < limit) {
                merge(ledger.globalExclusive, **mark);
                mark->reset();
            }
        if (!it->second.direct && !it->second.aggregate)
            it = ledger.processes.erase(it);
        else
            ++it;
    }
}

void DesktopMutationWatermarkStore::writeScopedLedgerUnlocked(const ScopedLedger& ledger) const {
    ScopedLedger pruned = ledger;
    pruneScopedEntries(pruned, referenceDateSecondsNow());
    writeAtomically(scopedLedgerPath(), toJson(pruned).dump());
}

std::optional<std::pair<double, std::uint64_t>> DesktopMutationWatermarkStore::observedWatermarkUnlocked() const {
    if (auto j = readJsonFile(watermarkPath()))
        if (auto record = watermarkRecordFromJson(*j); record && record->version == 1)
            return std::pair{record->cutoffReferenceDateSeconds, record->completionGeneration.value_or(0)};
    if (auto time = readUnlocked()) return std::pair{*time, std::uint64_t{0}};
    return std::nullopt;
}

void DesktopMutationWatermarkStore::setShadowFromWatermarkFileUnlocked(ScopedLedger& ledger) const {
    auto observed = observedWatermarkUnlocked();
    ledger.legacyShadow = observed ? LegacyShadow{observed->first, observed->second} : LegacyShadow{};
}

void DesktopMutationWatermarkStore::reconcileForeignLegacyWriterUnlocked(ScopedLedger& ledger) const {
    auto observed = observedWatermarkUnlocked();
    auto& shadow = ledger.legacyShadow;
    if (!observed) {
        if (!shadow.cutoffReferenceDateSeconds && shadow.completionGeneration == 0) return;
        shadow = LegacyShadow{};
        writeScopedLedgerUnlocked(ledger);
        return;
    }
    if (shadow.cutoffReferenceDateSeconds && *shadow.cutoffReferenceDateSeconds == observed->first &&
        shadow.completionGeneration == observed->second)
        return;
    // Another writer changed the plain file: a change of the whole desktop.
    const std::uint64_t aggregate = ledger.aggregate ? ledger.aggregate->generation : 0;
    const std::uint64_t g = observed->second > aggregate ? observed->second : successor(aggregate);
    ledger.aggregate = ScopedMark{ledger.aggregate ? std::max(ledger.aggregate->cutoffReferenceDateSeconds, observed->first) : observed->first, g};
    merge(ledger.globalExclusive, ScopedMark{observed->first, g});
    shadow = LegacyShadow{observed->first, observed->second};
    writeScopedLedgerUnlocked(ledger);
}

std::uint64_t DesktopMutationWatermarkStore::nextCompletionGenerationUnlocked(const ScopedLedger& ledger) const {
    std::uint64_t base = 0;
    if (auto j = readJsonFile(watermarkPath()))
        if (auto record = watermarkRecordFromJson(*j); record && record->version == 1) base = record->completionGeneration.value_or(0);
    if (ledger.aggregate) base = std::max(base, ledger.aggregate->generation);
    return successor(base);
}

// ---------------------------------------------------------------- the journal

nlohmann::json toJson(const PreservationFence& fence) {
    return {{"target", fence.target}, {"relevantGeneration", fence.relevantGeneration}};
}

PreservationFence preservationFenceFromJson(const nlohmann::json& j) {
    return {scopeFromJson(j.at("target")), j.at("relevantGeneration").get<std::uint64_t>()};
}

bool DesktopMutationWatermarkStore::ownerGone(const PendingMutationRecord& record) const {
    if (record.ownerProcessIdentifier < 1) return true;
    if (::kill(record.ownerProcessIdentifier, 0) != 0 && errno != EPERM) return true;
    if (record.ownerProcessStartIdentity)
        if (auto now = startIdentity_(record.ownerProcessIdentifier); now && *now != *record.ownerProcessStartIdentity) return true;
    return false;
}

void DesktopMutationWatermarkStore::recoverUnlocked(PendingMutationRecord record, const fs::path& file, double recoveredAt) const {
    auto ledger = readScopedLedger();
    record.resolution = PendingMutationResolution{PendingMutationResolution::Completed{recoveredAt, nextCompletionGenerationUnlocked(ledger)}};
    writePendingRecordUnlocked(record, file);
    reconcileResolvedPendingRecordUnlocked(record);
    removeResolvedPendingRecordBestEffort(file);
}

bool DesktopMutationWatermarkStore::reconcileResolvedPendingRecordUnlocked(const PendingMutationRecord& record) const {
    if (!record.resolution) return false;
    const auto* completed = std::get_if<PendingMutationResolution::Completed>(&record.resolution->value);
    if (!completed) return true;
    const double c = completed->cutoffReferenceDateSeconds;
    const std::uint64_t g = completed->completionGeneration;
    auto ledger = readScopedLedger();
    const auto& shadow = ledger.legacyShadow;
    if (auto observed = observedWatermarkUnlocked()) {
        bool ours = observed->first == c && observed->second == g;
        bool known = shadow.cutoffReferenceDateSeconds && observed->first == *shadow.cutoffReferenceDateSeconds &&
                     observed->second == shadow.completionGeneration;
        if (!ours && !known) reconcileForeignLegacyWriterUnlocked(ledger);
    } else if (shadow.cutoffReferenceDateSeconds || shadow.completionGeneration != 0) {
        reconcileForeignLegacyWriterUnlocked(ledger);
    }
    std::uint64_t fileGeneration = 0;
    if (auto j = readJsonFile(watermarkPath()))
        if (auto r = watermarkRecordFromJson(*j); r && r->version == 1) fileGeneration = r->completionGeneration.value_or(0);
    auto fileTime = readUnlocked();
    if (!fileTime || *fileTime < c || fileGeneration < g) writeUnlocked(c, g);
    apply(record.target.value_or(DesktopOperationScope::global()), c, g, ledger);
    setShadowFromWatermarkFileUnlocked(ledger);
    writeScopedLedgerUnlocked(ledger);
    return true;
}

bool DesktopMutationWatermarkStore::hasPendingMutationUnlocked(double recoveredAt, const std::set<std::string>& excluding,
                                                               const std::optional<DesktopOperationScope>& relevantTo) const {
    std::error_code ec;
    if (!fs::exists(pendingDirectory(), ec)) return false;
    bool answer = false;
    for (const auto& file : listVisible(pendingDirectory())) {
        auto id = uuidFromName(file);
        bool excluded = id && excluding.count(*id);
        std::optional<PendingMutationRecord> record;
        if (auto j = readJsonFile(file)) record = pendingRecordFromJson(*j);
        if (!record || record->version != 1) {
            if (!excluded) answer = true;
            continue;
        }
        if (reconcileResolvedPendingRecordUnlocked(*record)) {
            removeResolvedPendingRecordBestEffort(file);
            continue;
        }
        if (excluded) continue;
        if (ownerGone(*record)) {
            recoverUnlocked(*record, file, recoveredAt);
            continue;
        }
        if (relevant(record->target, relevantTo)) answer = true;
    }
    return answer;
}

bool DesktopMutationWatermarkStore::hasOtherPendingMutationUnlocked(const PendingMutation& excluding,
                                                                    const std::optional<DesktopOperationScope>& relevantTo) const {
    std::error_code ec;
    if (!fs::exists(pendingDirectory(), ec)) return false;
    const auto own = pendingFile(excluding.id).lexically_normal();
    bool answer = false;
    for (const auto& file : listVisible(pendingDirectory())) {
        if (file.lexically_normal() == own) continue;
        std::optional<PendingMutationRecord> record;
        if (auto j = readJsonFile(file)) record = pendingRecordFromJson(*j);
        if (!record || record->version != 1) {
            answer = true;
            continue;
        }
        if (reconcileResolvedPendingRecordUnlocked(*record)) {
            removeResolvedPendingRecordBestEffort(file);
            continue;
        }
        if (ownerGone(*record)) {
            recoverUnlocked(*record, file, referenceDateSecondsNow());
            continue;
        }
        if (relevant(record->target, relevantTo)) answer = true;
    }
    return answer;
}

PendingMutation DesktopMutationWatermarkStore::beginMutationUnlocked(double at, std::int32_t owner, const DesktopOperationScope& target) const {
    if (::mkdir(pendingDirectory().c_str(), 0700) != 0 && errno != EEXIST)
        throw std::system_error(errno, std::generic_category(), "create " + pendingDirectory().string());
    hasPendingMutationUnlocked(referenceDateSecondsNow(), {}, std::nullopt);
    auto ledger = readScopedLedger();
    reconcileForeignLegacyWriterUnlocked(ledger);
    auto id = klavora::uuid::v4();
    std::transform(id.begin(), id.end(), id.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    auto mark = relevantMark(ledger, target);
    PendingMutation handle{id, at, target, mark ? mark->generation : 0};
    PendingMutationRecord record{1, owner, startIdentity_(owner), at, target, std::nullopt};
    const auto file = pendingFile(id);
    try {
        writePendingRecordUnlocked(record, file);
    } catch (...) {
        try {
            remover_(file);
        } catch (...) {
        }
        throw;
    }
    return handle;
}

PendingMutation DesktopMutationWatermarkStore::beginMutation(double at, const DesktopOperationScope& target) const {
    std::optional<PendingMutation> handle;
    withExclusiveLock([&] { handle = beginMutationUnlocked(at, ::getpid(), target); });
    return *handle;
}

PendingMutation DesktopMutationWatermarkStore::beginMutationCancellable(double at, const DesktopOperationScope& target,
                                                                       std::uint64_t waitNanoseconds, std::stop_token stop) const {
    FileDescriptor fd(openLockDescriptor());
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
        if (::flock(fd.get(), LOCK_EX | LOCK_NB) == 0) {
            struct Unlock {
                int fd;
                ~Unlock() { ::flock(fd, LOCK_UN); }
            } unlock{fd.get()};
            if (stop.stop_requested()) throw WatermarkWaitCancelled();
            return beginMutationUnlocked(at, ::getpid(), target);
        }
        const int error = errno;
        if (error != EWOULDBLOCK && error != EINTR) throw lockError(error);
        if (stop.stop_requested()) throw WatermarkWaitCancelled();
        auto elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count();
        if (static_cast<std::uint64_t>(elapsed) >= waitNanoseconds)
            throw GlimmetTimeout("Timed out waiting for the exclusive desktop mutation watermark lock");
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

PendingMutationRecord DesktopMutationWatermarkStore::resolvedRecordUnlocked(const PendingMutation& mutation,
                                                                            PendingMutationResolution resolution) const {
    const auto self = static_cast<std::int32_t>(::getpid());
    PendingMutationRecord record{1, self, startIdentity_(self), mutation.startedAt, mutation.target, std::nullopt};
    if (auto j = readJsonFile(pendingFile(mutation.id)))
        if (auto stored = pendingRecordFromJson(*j); stored && stored->version == 1) {
            record.ownerProcessIdentifier = stored->ownerProcessIdentifier;
            record.startedAtReferenceDateSeconds = stored->startedAtReferenceDateSeconds;
            record.target = stored->target.value_or(mutation.target);
            record.ownerProcessStartIdentity = stored->ownerProcessStartIdentity ? stored->ownerProcessStartIdentity : startIdentity_(self);
        }
    record.resolution = std::move(resolution);
    return record;
}

MutationCompletion DesktopMutationWatermarkStore::completeMutation(const PendingMutation& mutation, double through) const {
    MutationCompletion completion;
    withExclusiveLock([&] {
        const bool other = hasOtherPendingMutationUnlocked(mutation, mutation.target);
        auto ledger = readScopedLedger();
        reconcileForeignLegacyWriterUnlocked(ledger);
        auto mark = relevantMark(ledger, mutation.target);
        const auto start = mutation.relevantGenerationAtStart;
        completion.allowsObservationPreservation =
            !other && ((!mark && start == 0) || (mark && mark->generation == start && start != kMaxGeneration));
        const auto g = nextCompletionGenerationUnlocked(ledger);
        const auto file = pendingFile(mutation.id);
        writePendingRecordUnlocked(resolvedRecordUnlocked(mutation, {PendingMutationResolution::Completed{through, g}}), file);
        completion.cutoff = writeUnlocked(through, g);
        apply(mutation.target, through, g, ledger);
        setShadowFromWatermarkFileUnlocked(ledger);
        writeScopedLedgerUnlocked(ledger);
        removeResolvedPendingRecordBestEffort(file);
        auto after = relevantMark(ledger, mutation.target);
        completion.preservationFence = {mutation.target, after ? after->generation : 0};
    });
    return completion;
}

void DesktopMutationWatermarkStore::cancelMutation(const PendingMutation& mutation) const {
    withExclusiveLock([&] {
        const auto file = pendingFile(mutation.id);
        writePendingRecordUnlocked(resolvedRecordUnlocked(mutation, {PendingMutationResolution::Canceled{}}), file);
        removeResolvedPendingRecordBestEffort(file);
    });
}

// ---------------------------------------------------------------- queries

DesktopMutationWatermarkStore::VisibleScope::VisibleScope(const std::string& id) : previous_(visibleIDs) { visibleIDs.insert(id); }
DesktopMutationWatermarkStore::VisibleScope::~VisibleScope() { visibleIDs = std::move(previous_); }
const std::set<std::string>& DesktopMutationWatermarkStore::visiblePendingMutationIDs() { return visibleIDs; }

namespace {
std::optional<double> atLeastNow(double now, std::optional<double> w) { return w ? std::max(now, *w) : now; }
}  // namespace

std::optional<double> DesktopMutationWatermarkStore::effectiveWatermark() const {
    try {
        std::optional<double> answer;
        withExclusiveLock(
            [&] {
                const double now = referenceDateSecondsNow();
                bool pending = hasPendingMutationUnlocked(now, visiblePendingMutationIDs(), std::nullopt);
                auto w = readUnlocked();
                answer = pending ? atLeastNow(now, w) : w;
            },
            false);
        return answer;
    } catch (const std::exception& e) {
        logError_(std::string("Failed to lock desktop mutation watermark; using lockless read: ") + e.what());
        return effectiveWatermarkLockless();
    }
}

std::optional<double> DesktopMutationWatermarkStore::effectiveWatermark(const DesktopOperationScope& scope) const {
    try {
        std::optional<double> answer;
        withExclusiveLock(
            [&] {
                const double now = referenceDateSecondsNow();
                bool pending = hasPendingMutationUnlocked(now, visiblePendingMutationIDs(), scope);
                auto ledger = readScopedLedger();
                reconcileForeignLegacyWriterUnlocked(ledger);
                auto mark = relevantMark(ledger, scope);
                std::optional<double> m = mark ? std::optional(mark->cutoffReferenceDateSeconds) : std::nullopt;
                answer = pending ? atLeastNow(now, m) : m;
            },
            false);
        return answer;
    } catch (const std::exception&) {
        return effectiveWatermarkLockless();
    }
}

std::optional<double> DesktopMutationWatermarkStore::effectiveWatermarkLockless() const {
    const double now = referenceDateSecondsNow();
    const auto& visible = visiblePendingMutationIDs();
    auto w = readUnlocked();
    std::error_code ec;
    if (!fs::exists(pendingDirectory(), ec)) return w;
    std::vector<fs::path> files;
    try {
        files = listVisible(pendingDirectory());
    } catch (const std::exception&) {
        return atLeastNow(now, w);
    }
    for (const auto& file : files) {
        if (auto id = uuidFromName(file); id && visible.count(*id)) continue;
        std::optional<PendingMutationRecord> record;
        if (auto j = readJsonFile(file)) record = pendingRecordFromJson(*j);
        if (!record || record->version != 1 || !record->resolution) return atLeastNow(now, w);
        if (const auto* c = std::get_if<PendingMutationResolution::Completed>(&record->resolution->value))
            w = w ? std::max(*w, c->cutoffReferenceDateSeconds) : c->cutoffReferenceDateSeconds;
    }
    return w;
}

double DesktopMutationWatermarkStore::advance(double through, const DesktopOperationScope& target) const {
    double result = through;
    withExclusiveLock([&] {
        hasPendingMutationUnlocked(referenceDateSecondsNow(), {}, std::nullopt);
        auto ledger = readScopedLedger();
        reconcileForeignLegacyWriterUnlocked(ledger);
        if (auto mark = relevantMark(ledger, target); mark && through <= mark->cutoffReferenceDateSeconds) {
            result = mark->cutoffReferenceDateSeconds;
            return;
        }
        const auto g = nextCompletionGenerationUnlocked(ledger);
        const double written = writeUnlocked(through, g);
        apply(target, through, g, ledger);
        setShadowFromWatermarkFileUnlocked(ledger);
        writeScopedLedgerUnlocked(ledger);
        if (target.isGlobal()) {
            result = written;
        } else {
            auto mark = relevantMark(ledger, target);
            result = mark ? mark->cutoffReferenceDateSeconds : through;
        }
    });
    return result;
}

bool DesktopMutationWatermarkStore::isPreservationFenceCurrent(const PreservationFence& fence) const {
    try {
        bool current = false;
        withExclusiveLock(
            [&] {
                if (hasPendingMutationUnlocked(referenceDateSecondsNow(), {}, fence.target)) return;
                auto ledger = readScopedLedger();
                reconcileForeignLegacyWriterUnlocked(ledger);
                auto mark = relevantMark(ledger, fence.target);
                current = (mark ? mark->generation : 0) == fence.relevantGeneration;
            },
            false);
        return current;
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace glimmet
