#include "KlavoraEditor/server/runtime/EditorRuntimeStore.h"

#include <nlohmann/json.hpp>

#include <cerrno>
#include <chrono>
#include <ctime>
#include <fcntl.h>
#include <fstream>
#include <random>
#include <sstream>
#include <sys/file.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace klavora::editor {
namespace {

std::string quoted(const std::string& text) {
    // nlohmann never escapes "/", which is what the file format wants.
    return nlohmann::json(text).dump();
}

std::string base64UrlNoPadding(const unsigned char* bytes, std::size_t size) {
    static const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::string out;
    for (std::size_t i = 0; i < size; i += 3) {
        std::uint32_t chunk = bytes[i] << 16;
        if (i + 1 < size) chunk |= bytes[i + 1] << 8;
        if (i + 2 < size) chunk |= bytes[i + 2];
        out.push_back(alphabet[(chunk >> 18) & 63]);
        out.push_back(alphabet[(chunk >> 12) & 63]);
        if (i + 1 < size) out.push_back(alphabet[(chunk >> 6) & 63]);
        if (i + 2 < size) out.push_back(alphabet[chunk & 63]);
    }
    return out;
}

void writeAtomically(const std::filesystem::path& file, const std::string& bytes) {
    auto temporary = file;
    temporary += ".tmp-" + std::to_string(::getpid());
    int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) throw std::system_error(errno, std::generic_category(), "could not write " + temporary.string());
    std::size_t written = 0;
    while (written < bytes.size()) {
        auto n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            int error = errno;
            ::close(fd);
            ::unlink(temporary.c_str());
            throw std::system_error(error, std::generic_category(), "could not write " + temporary.string());
        }
        written += static_cast<std::size_t>(n);
    }
    ::fsync(fd);
    ::close(fd);
    if (::rename(temporary.c_str(), file.c_str()) != 0) {
        int error = errno;
        ::unlink(temporary.c_str());
        throw std::system_error(error, std::generic_category(), "could not replace " + file.string());
    }
    ::chmod(file.c_str(), 0600);
}

}  // namespace

std::string EditorRuntimeDescriptor::encode() const {
    std::vector<std::pair<std::string, std::string>> members;
    if (agentApiVersion) members.emplace_back("agentApiVersion", std::to_string(*agentApiVersion));
    members.emplace_back("editorVersion", quoted(editorVersion));
    members.emplace_back("mode", quoted(rawValue(mode)));
    members.emplace_back("pid", std::to_string(pid));
    members.emplace_back("port", std::to_string(port));
    members.emplace_back("protocolVersion", std::to_string(protocolVersion));
    members.emplace_back("secret", quoted(secret));
    members.emplace_back("startedAt", quoted(startedAt));
    std::string out = "{\n";
    for (std::size_t i = 0; i < members.size(); ++i) {
        out += "  \"" + members[i].first + "\" : " + members[i].second;
        out += i + 1 < members.size() ? ",\n" : "\n";
    }
    return out + "}";
}

std::optional<EditorRuntimeDescriptor> EditorRuntimeDescriptor::decode(const std::string& text) {
    auto json = nlohmann::json::parse(text, nullptr, false);
    if (!json.is_object()) return std::nullopt;
    auto integer = [&](const char* key, long long low, long long high) -> std::optional<long long> {
        if (!json.contains(key) || !json[key].is_number_integer()) return std::nullopt;
        auto value = json[key].get<long long>();
        if (value < low || value > high) return std::nullopt;
        return value;
    };
    auto string = [&](const char* key) -> std::optional<std::string> {
        if (!json.contains(key) || !json[key].is_string()) return std::nullopt;
        return json[key].get<std::string>();
    };
    auto protocol = integer("protocolVersion", INT32_MIN, INT32_MAX);
    auto version = string("editorVersion");
    auto pid = integer("pid", INT32_MIN, INT32_MAX);
    auto port = integer("port", 0, 65535);
    auto secret = string("secret");
    auto modeText = string("mode");
    auto startedAt = string("startedAt");
    if (!protocol || !version || !pid || !port || !secret || !modeText || !startedAt) return std::nullopt;
    auto mode = launchModeFromRaw(*modeText);
    std::tm parsed{};
    if (!mode || !strptime(startedAt->c_str(), "%Y-%m-%dT%H:%M:%S", &parsed)) return std::nullopt;
    EditorRuntimeDescriptor descriptor;
    descriptor.protocolVersion = static_cast<int>(*protocol);
    descriptor.editorVersion = *version;
    descriptor.pid = static_cast<std::int32_t>(*pid);
    descriptor.port = static_cast<std::uint16_t>(*port);
    descriptor.secret = *secret;
    descriptor.mode = *mode;
    descriptor.startedAt = *startedAt;
    if (json.contains("agentApiVersion")) {
        if (!json["agentApiVersion"].is_number_integer()) return std::nullopt;
        descriptor.agentApiVersion = json["agentApiVersion"].get<int>();
    }
    return descriptor;
}

std::string EditorRuntimeDescriptor::timestampNow() {
    auto now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm utc{};
    gmtime_r(&now, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

void ensurePrivateDirectory(const std::filesystem::path& directory) {
    std::filesystem::create_directories(directory);
    struct stat info {};
    if (::lstat(directory.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid())
        throw EditorRuntimeError("The editor runtime folder " + directory.string() +
                                 " is not a folder of this user, so it is not used.");
    if ((info.st_mode & 0777) != 0700 && ::chmod(directory.c_str(), 0700) != 0)
        throw EditorRuntimeError("The editor runtime folder " + directory.string() + " could not be made private.");
}

EditorRuntimeStore::EditorRuntimeStore(std::filesystem::path directory) : directory_(std::move(directory)) {}

EditorRuntimeStore::~EditorRuntimeStore() { releaseLock(); }

std::filesystem::path EditorRuntimeStore::runtimeDirectory(const Environment& environment) {
    if (auto it = environment.find("KLAVORA_EDITOR_RUNTIME_DIR"); it != environment.end() && !it->second.empty())
        return EditorLaunch::expandTilde(it->second);
    return EditorUserHome::applicationSupportDirectory() / kMainApplicationIdentifier / "editor-runtime";
}

EditorRuntimeStore& EditorRuntimeStore::shared() {
    static EditorRuntimeStore store(runtimeDirectory(EditorLaunch::processEnvironment()));
    return store;
}

std::string EditorRuntimeStore::makeSecret() {
    unsigned char bytes[32];
    std::ifstream random("/dev/urandom", std::ios::binary);
    if (!random.read(reinterpret_cast<char*>(bytes), sizeof bytes))
        throw EditorRuntimeError("Could not create the editor authentication secret (random source error 1).");
    return base64UrlNoPadding(bytes, sizeof bytes);
}

bool EditorRuntimeStore::sameLocation(const std::filesystem::path& a, const std::filesystem::path& b) {
    std::error_code ignored;
    return std::filesystem::weakly_canonical(a, ignored) == std::filesystem::weakly_canonical(b, ignored);
}

void EditorRuntimeStore::acquireLock() {
    std::lock_guard lock(mutex_);
    if (lockDescriptor_ >= 0) return;
    ensurePrivateDirectory(directory_);
    int fd = ::open(lockFile().c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) throw std::system_error(EIO, std::generic_category(), "could not open " + lockFile().string());
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        throw EditorRuntimeError::alreadyRunning();
    }
    lockDescriptor_ = fd;
}

void EditorRuntimeStore::releaseLock() {
    int fd;
    {
        std::lock_guard lock(mutex_);
        fd = lockDescriptor_;
        lockDescriptor_ = -1;
    }
    if (fd >= 0) {
        ::flock(fd, LOCK_UN);
        ::close(fd);
    }
}

bool EditorRuntimeStore::isLockHeld() const {
    int fd = ::open(lockFile().c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return false;
    bool held = false;
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
        ::flock(fd, LOCK_UN);
    else
        held = errno == EWOULDBLOCK;
    ::close(fd);
    return held;
}

void EditorRuntimeStore::write(const EditorRuntimeDescriptor& descriptor) const {
    writeAtomically(runtimeFile(), descriptor.encode());
}

void EditorRuntimeStore::publish(const EditorRuntimeDescriptor& descriptor) {
    write(descriptor);
    std::lock_guard lock(mutex_);
    publishedPID_ = descriptor.pid;
    publishedDescriptor_ = descriptor;
}

std::optional<EditorLaunchMode> EditorRuntimeStore::publishedMode() const {
    std::lock_guard lock(mutex_);
    if (publishedDescriptor_ && publishedDescriptor_->pid == ::getpid()) return publishedDescriptor_->mode;
    return std::nullopt;
}

void EditorRuntimeStore::updateMode(EditorLaunchMode mode) {
    std::lock_guard lock(mutex_);
    if (!publishedDescriptor_ || publishedDescriptor_->pid != ::getpid() || publishedDescriptor_->mode == mode) return;
    auto copy = *publishedDescriptor_;
    copy.mode = mode;
    write(copy);
    publishedDescriptor_ = copy;
}

void EditorRuntimeStore::withdraw() {
    std::optional<std::int32_t> pid;
    {
        std::lock_guard lock(mutex_);
        pid = publishedPID_;
        publishedPID_.reset();
        publishedDescriptor_.reset();
    }
    if (pid && *pid == ::getpid()) std::filesystem::remove(runtimeFile());
}

std::optional<EditorRuntimeDescriptor> EditorRuntimeStore::readDescriptor() const {
    std::ifstream in(runtimeFile(), std::ios::binary);
    if (!in) return std::nullopt;
    std::stringstream buffer;
    buffer << in.rdbuf();
    return EditorRuntimeDescriptor::decode(buffer.str());
}

}  // namespace klavora::editor
