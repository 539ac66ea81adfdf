#include "KlavoraEditor/engine/delivery/SharedOutputReservation.h"

#include "KlavoraEditor/core/model/Uuid.h"

#include <nlohmann/json.hpp>

#include <QString>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <regex>
#include <sys/file.h>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <vector>

namespace klavora::editor {

namespace fs = std::filesystem;

namespace {

constexpr const char* kInvalid = "Invalid output reservation record.";
constexpr const char* kTooLarge = "Output reservation is too large.";
constexpr const char* kTooMany = "Too many output reservations.";
constexpr const char* kUnsafeFile = "Unsafe output reservation file.";
constexpr std::size_t kMaximumRecord = 8192;

[[noreturn]] void systemError(const char* call) { throw std::system_error(errno, std::generic_category(), call); }

std::string lowered(const std::string& text) { return QString::fromStdString(text).toLower().toStdString(); }

// An open descriptor closed when dropped.
struct Descriptor {
    int value = -1;
    explicit Descriptor(int fd) : value(fd) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() {
        if (value >= 0) ::close(value);
    }
    int release() {
        const int fd = value;
        value = -1;
        return fd;
    }
};

// An entry of the folder opened without following links, checked to be a private regular file.
int openEntry(int folder, const std::string& name, bool create, bool exclusive) {
    int flags = O_RDWR | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC;
    if (create) flags |= O_CREAT;
    if (exclusive) flags |= O_EXCL;
    int fd = -1;
    for (int attempt = 0; attempt <= (create ? 50 : 0); ++attempt) {
        fd = ::openat(folder, name.c_str(), flags, 0600);
        if (fd >= 0 || errno != ENOENT || !create) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (fd < 0) systemError("openat");
    Descriptor guard(fd);
    struct stat status {};
    if (::fstat(fd, &status) != 0) systemError("fstat");
    if (status.st_nlink == 0) {
        errno = ENOENT;
        systemError("openat");
    }
    if (!S_ISREG(status.st_mode) || status.st_nlink > 1 || status.st_uid != ::geteuid() || (status.st_mode & 077) != 0)
        throw SharedOutputReservation::Failure(kUnsafeFile);
    return guard.release();
}

bool tryLock(int fd) {
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
        if (errno == EINTR) continue;
        if (errno == EWOULDBLOCK) return false;
        systemError("flock");
    }
}

// Removes `name` only while it still names the file open as `held`; every error is swallowed.
void unlinkOwned(int folder, const std::string& name, int held) {
    try {
        Descriptor again(openEntry(folder, name, false, false));
        struct stat a {}, b {};
        if (::fstat(again.value, &a) == 0 && ::fstat(held, &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino)
            ::unlinkat(folder, name.c_str(), 0);
    } catch (...) {
    }
}

std::vector<std::string> listEntries(int folder) {
    const int copy = ::dup(folder);
    if (copy < 0) systemError("dup");
    DIR* stream = ::fdopendir(copy);
    if (!stream) {
        ::close(copy);
        systemError("fdopendir");
    }
    ::rewinddir(stream);
    std::vector<std::string> names;
    errno = 0;
    while (dirent* entry = ::readdir(stream)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        if (names.size() >= 1024) {
            ::closedir(stream);
            throw SharedOutputReservation::Failure(kTooMany);
        }
        names.push_back(QString::fromUtf8(name.c_str()).toStdString());
    }
    const int error = errno;
    ::closedir(stream);
    if (error != 0) {
        errno = error;
        systemError("readdir");
    }
    return names;
}

bool isLeaseName(const std::string& name) {
    static const std::regex pattern("^[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}\\.lease$");
    return std::regex_match(name, pattern);
}

std::size_t utf8Length(const std::string& text) { return text.size(); }

}  // namespace

SharedOutputReservation::Claim SharedOutputReservation::Claim::canonical(const fs::path& output, const std::optional<std::string>& prefix) {
    fs::path current = output.lexically_normal();
    if (current.has_filename() == false && current != current.root_path()) current = current.parent_path();
    std::vector<fs::path> missing;
    for (;;) {
        struct stat status {};
        if (::lstat(current.c_str(), &status) == 0) break;
        // A path too long to name anything cannot exist either.
        if (errno != ENOENT && errno != ENAMETOOLONG) systemError("lstat");
        if (current == current.root_path() || current.empty()) break;
        missing.insert(missing.begin(), current.filename());
        current = current.parent_path();
    }
    char* resolved = ::realpath(current.c_str(), nullptr);
    if (!resolved) systemError("realpath");
    fs::path path(resolved);
    std::free(resolved);
    for (const auto& component : missing) path /= component;
    Claim claim;
    claim.path = lowered(path.string());
    if (prefix) claim.prefix = lowered(*prefix);
    claim.validate();
    return claim;
}

void SharedOutputReservation::Claim::validate() const {
    if (version != 1 || path.empty() || path.front() != '/' || utf8Length(path) > 4096 || path.find('\0') != std::string::npos)
        throw Failure(kInvalid);
    if (prefix && (utf8Length(*prefix) > 1024 || prefix->find('/') != std::string::npos || prefix->find('\0') != std::string::npos))
        throw Failure(kInvalid);
}

bool SharedOutputReservation::Claim::covers(const std::string& other) const {
    const bool below = path == "/" ? (!other.empty() && other.front() == '/' && other != "/")
                                   : other.size() > path.size() && other.compare(0, path.size(), path) == 0 && other[path.size()] == '/';
    if (!prefix) return other == path || below;
    if (!below) return false;
    const std::string rest = other.substr(path == "/" ? 1 : path.size() + 1);
    const std::string first = rest.substr(0, rest.find('/'));
    return first.compare(0, prefix->size(), *prefix) == 0;
}

bool SharedOutputReservation::Claim::overlaps(const Claim& other) const {
    if (prefix && other.prefix && path == other.path &&
        (prefix->compare(0, other.prefix->size(), *other.prefix) == 0 || other.prefix->compare(0, prefix->size(), *prefix) == 0))
        return true;
    return covers(other.path) || other.covers(path);
}

std::string SharedOutputReservation::Claim::encoded() const {
    nlohmann::json value = {{"path", path}, {"version", version}};
    if (prefix) value["prefix"] = *prefix;
    return value.dump();
}

SharedOutputReservation::Claim SharedOutputReservation::Claim::decode(const nlohmann::json& value) {
    if (!value.is_object()) throw Failure(kInvalid);
    for (const auto& [key, entry] : value.items())
        if (key != "version" && key != "path" && key != "prefix") throw Failure(kInvalid);
    Claim claim;
    claim.version = value.at("version").get<int64_t>();
    claim.path = value.at("path").get<std::string>();
    if (const auto prefix = value.find("prefix"); prefix != value.end() && !prefix->is_null()) claim.prefix = prefix->get<std::string>();
    claim.validate();
    return claim;
}

fs::path SharedOutputReservation::folder(const std::map<std::string, std::string>& environment, const fs::path& applicationSupport,
                                         bool isolatedHome, const std::string& applicationIdentifier) {
    const fs::path fallback = applicationSupport / applicationIdentifier / "output-reservations-v1";
    if (isolatedHome || environment.empty()) return fallback;
    if (const auto runtime = environment.find("KLAVORA_EDITOR_RUNTIME_DIR"); runtime != environment.end() && !runtime->second.empty()) {
        std::string value = runtime->second;
        if (value.rfind("~", 0) == 0) {
            const auto home = environment.find("HOME");
            value = (home != environment.end() ? home->second : std::string()) + value.substr(1);
        }
        fs::path path = fs::path(value).lexically_normal();
        if (!path.has_filename()) path = path.parent_path();
        return path.parent_path() / "output-reservations-v1";
    }
    if (const auto data = environment.find("KLAVORA_APP_DATA"); data != environment.end() && !data->second.empty())
        return fs::path(data->second) / "output-reservations-v1";
    return fallback;
}

std::unique_ptr<SharedOutputReservation> SharedOutputReservation::acquire(const fs::path& output, const std::optional<std::string>& prefix,
                                                                          const fs::path& folder) {
    const Claim claim = Claim::canonical(output, prefix);
    const std::string encoded = claim.encoded();
    if (encoded.size() > kMaximumRecord) throw Failure(kTooLarge);
    fs::create_directories(folder.parent_path());
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) systemError("mkdir");
    auto root = std::shared_ptr<int>(new int(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)), [](int* fd) {
        if (*fd >= 0) ::close(*fd);
        delete fd;
    });
    if (*root < 0) systemError("open");
    struct stat status {};
    if (::fstat(*root, &status) != 0) systemError("fstat");
    if (status.st_uid != ::geteuid() || (status.st_mode & 077) != 0) throw Failure("Unsafe output reservation folder.");

    Descriptor registry(openEntry(*root, "registry.lock", true, false));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    while (!tryLock(registry.value)) {
        if (std::chrono::steady_clock::now() >= deadline) throw Failure("Output reservations are busy. Try again.");
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    for (const auto& name : listEntries(*root)) {
        if (!isLeaseName(name)) continue;
        int fd = -1;
        try {
            fd = openEntry(*root, name, false, false);
        } catch (const std::system_error& error) {
            if (error.code() == std::errc::no_such_file_or_directory) continue;
            throw;
        }
        Descriptor lease(fd);
        if (tryLock(lease.value)) {
            unlinkOwned(*root, name, lease.value);  // nobody holds it: stale
            continue;
        }
        struct stat leaseStatus {};
        if (::fstat(lease.value, &leaseStatus) != 0) systemError("fstat");
        if (leaseStatus.st_size > static_cast<off_t>(kMaximumRecord)) throw Failure(kTooLarge);
        std::string bytes(kMaximumRecord + 1, '\0');
        ssize_t total = 0;
        for (;;) {
            const ssize_t n = ::pread(lease.value, bytes.data() + total, bytes.size() - static_cast<std::size_t>(total), total);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) systemError("read");
            if (n == 0) break;
            total += n;
            if (static_cast<std::size_t>(total) >= bytes.size()) break;
        }
        if (static_cast<std::size_t>(total) > kMaximumRecord) throw Failure(kTooLarge);
        bytes.resize(static_cast<std::size_t>(total));
        const Claim live = Claim::decode(nlohmann::json::parse(bytes));
        if (claim.overlaps(live))
            throw Failure("Another running job is writing " + output.string() + ". Pick another output, or wait for it to finish.");
    }
    if (listEntries(*root).size() > 1023) throw Failure(kTooMany);
    const std::string name = makeUuidString() + ".lease";
    Descriptor lease(openEntry(*root, name, true, true));
    if (!tryLock(lease.value)) throw Failure("New output reservation is already locked.");
    const char* data = encoded.data();
    std::size_t left = encoded.size();
    while (left > 0) {
        const ssize_t n = ::write(lease.value, data, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            const int error = errno;
            unlinkOwned(*root, name, lease.value);
            errno = error;
            systemError("write");
        }
        data += n;
        left -= static_cast<std::size_t>(n);
    }
    if (::fsync(lease.value) != 0) {
        const int error = errno;
        unlinkOwned(*root, name, lease.value);
        errno = error;
        systemError("fsync");
    }
    return std::unique_ptr<SharedOutputReservation>(new SharedOutputReservation(root, name, claim, lease.release()));
}

void SharedOutputReservation::verify(const fs::path& output) const {
    {
        std::lock_guard lock(lock_);
        if (!file_) throw Failure("The export no longer owns its output reservation.");
    }
    if (Claim::canonical(output, std::nullopt).path != claim_.path)
        throw Failure("The output folder changed while the export was running. Choose the destination again.");
}

void SharedOutputReservation::release() {
    std::optional<int> file;
    {
        std::lock_guard lock(lock_);
        file.swap(file_);
    }
    if (!file) return;
    unlinkOwned(*root_, name_, *file);
    ::close(*file);
}

SharedOutputReservation::~SharedOutputReservation() { release(); }

std::optional<fs::path>& SharedOutputReservation::processFolder() {
    static std::optional<fs::path> folder;
    return folder;
}

}  // namespace klavora::editor
