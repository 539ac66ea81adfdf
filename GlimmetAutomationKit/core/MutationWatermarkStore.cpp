#include "GlimmetAutomationKit/core/MutationWatermarkStore.h"

#include "GlimmetAutomationKit/core/OperationLanes.h"
#include "GlimmetAutomationKit/files/FileDescriptor.h"
#include "platform/desktop/ProcProcessTable.h"

#include <nlohmann/json.hpp>

#include <cerrno>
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
    const fs::path temporary = path.string() + ".tmp-" + std::to_string(::getpid());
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
            return processes.startIdentity(pid);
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

}  // namespace glimmet
