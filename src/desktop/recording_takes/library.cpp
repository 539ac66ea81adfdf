#include "src/desktop/recording_takes/library.h"

#include "src/base/uuid/uuid.h"
#include "src/base/error/error.h"
#include "src/desktop/recording_takes/recent.h"
#include "src/base/text/utf8.h"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace klavora::recording_takes {
namespace {

constexpr std::uintmax_t kMaxDetails = 8192;
constexpr std::size_t kLibraryScan = 10000;

const Json* member(const Json& object, std::string_view key) {
    if (!object.is_object()) return nullptr;
    auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

std::optional<std::pair<std::int64_t, std::int64_t>> modified(const stdfs::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    return std::pair<std::int64_t, std::int64_t>(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
}

std::string text_or_empty(const Json& summary, std::string_view key) {
    const Json* value = member(summary, key);
    return value && value->is_string() ? value->get<std::string>() : std::string();
}

std::size_t bounded(const Json& args, std::string_view key, std::size_t fallback) {
    const Json* value = member(args, key);
    if (!value || !(value->is_number_unsigned() || (value->is_number_integer() && value->get<std::int64_t>() >= 0))) return fallback;
    return static_cast<std::size_t>(std::min<std::uint64_t>(value->get<std::uint64_t>(), 1'000'000));
}

void write_details(const stdfs::path& folder, const Json& details) {
    auto temporary = folder / fmt::format(".library-{}.tmp", uuid::v4());
    auto fail = [&](int error) {
        ::unlink(temporary.c_str());
        throw AppError::io(std::strerror(error));
    };
    int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) throw AppError::io(std::strerror(errno));
    std::string text = details.dump();
    const char* data = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        ssize_t n = ::write(fd, data, left);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            int error = errno;
            ::close(fd);
            fail(error);
        }
        data += n;
        left -= static_cast<std::size_t>(n);
    }
    if (::fsync(fd) != 0) {
        int error = errno;
        ::close(fd);
        fail(error);
    }
    ::close(fd);
    if (::rename(temporary.c_str(), (folder / ".library.json").c_str()) != 0) fail(errno);
}

}  // namespace

Json read_metadata(const stdfs::path& folder) {
    auto path = folder / ".library.json";
    std::error_code ec;
    auto status = stdfs::symlink_status(path, ec);
    if (status.type() == stdfs::file_type::not_found) return Json::object();
    if (ec) throw AppError::io(ec.message());
    constexpr const char* kUnsafe = "This recording's library details cannot be edited safely.";
    if (status.type() != stdfs::file_type::regular) throw AppError::other(kUnsafe);
    auto size = stdfs::file_size(path, ec);
    if (ec) throw AppError::io(ec.message());
    if (size > kMaxDetails) throw AppError::other(kUnsafe);
    std::ifstream in(path, std::ios::binary);
    if (!in) throw AppError::io(std::strerror(errno));
    std::stringstream text;
    text << in.rdbuf();
    Json details;
    try {
        details = Json::parse(text.str());
    } catch (const nlohmann::json::exception& e) {
        throw AppError::json(e.what());
    }
    const Json* version = member(details, "version");
    bool version_one = !version || ((version->is_number_integer() || version->is_number_unsigned()) && *version == 1);
    if (!details.is_object() || !version_one)
        throw AppError::other("This recording's library details need a newer app or could not be read.");
    return details;
}

Json library_metadata(const stdfs::path& folder) {
    try {
        return read_metadata(folder);
    } catch (const std::exception&) {
        return Json::object();
    }
}

void Library::edit_metadata(const stdfs::path& folder, const Json& args) {
    std::lock_guard lock(writing_);
    Json details = read_metadata(folder);
    for (const auto& [key, minimum] : {std::pair{"name", 1}, std::pair{"collection", 0}}) {
        const Json* value = member(args, key);
        if (!value) continue;
        if (!value->is_string()) throw AppError::other(fmt::format("{} must be text.", key));
        auto text = utf8::collapse_spaces(value->get<std::string>());
        if (utf8::count_chars(text) > 80 || (minimum == 1 && text.empty()))
            throw AppError::other(fmt::format("{} must contain {} to 80 characters.", key, minimum));
        details[key] = text;
    }
    details["version"] = 1;
    write_details(folder, details);
}

Json Library::list(const std::optional<stdfs::path>& root, const std::optional<std::string>& leave_out, const Json& args) {
    if (!root) return {{"recordings", Json::array()}, {"total", 0}, {"collections", Json::array()}, {"limited", false}};
    std::lock_guard lock(index_mutex_);
    auto root_modified = modified(*root);
    auto generation = generation_.load();
    auto now = std::chrono::steady_clock::now();
    bool refresh = member(args, "refresh") && *member(args, "refresh") == true;
    bool reuse = !refresh && index_ && index_->root == *root && index_->root_modified == root_modified &&
                 index_->generation == generation && now - index_->built < std::chrono::seconds(30);
    if (!reuse) {
        auto summaries = recent_takes_scanned(*root, std::nullopt, kLibraryScan, kLibraryScan);
        Index index;
        index.root = *root;
        index.built = now;
        index.root_modified = root_modified;
        index.generation = generation;
        index.limited = summaries.size() == kLibraryScan;
        auto entries = std::make_shared<std::vector<Entry>>();
        for (auto& summary : summaries) {
            Entry entry;
            entry.name = utf8::lower(text_or_empty(summary, "name"));
            entry.app = utf8::lower(text_or_empty(summary, "app"));
            entry.collection_search = utf8::lower(text_or_empty(summary, "collection"));
            if (const Json* c = member(summary, "collection"); c && c->is_string()) {
                entry.collection = c->get<std::string>();
                if (!entry.collection->empty()) index.collections.push_back(*entry.collection);
            }
            entry.summary = std::move(summary);
            entries->push_back(std::move(entry));
        }
        std::sort(index.collections.begin(), index.collections.end());
        index.collections.erase(std::unique(index.collections.begin(), index.collections.end()), index.collections.end());
        index.entries = std::move(entries);
        index_ = std::move(index);
    }

    std::string query = utf8::lower(text_or_empty(args, "query"));
    auto wanted_collection = text_or_empty(args, "collection");
    std::size_t offset = std::min<std::size_t>(bounded(args, "offset", 0), 10000);
    std::size_t limit = std::clamp<std::size_t>(bounded(args, "limit", 36), 1, 100);
    std::size_t total = 0;
    Json page = Json::array();
    for (const auto& entry : *index_->entries) {
        const Json* id = member(entry.summary, "recordingId");
        std::optional<std::string> entry_id = id && id->is_string() ? std::optional(id->get<std::string>()) : std::nullopt;
        if (entry_id == leave_out) continue;
        if (!wanted_collection.empty() && entry.collection != wanted_collection) continue;
        if (!query.empty() && entry.name.find(query) == std::string::npos && entry.app.find(query) == std::string::npos &&
            entry.collection_search.find(query) == std::string::npos)
            continue;
        if (total >= offset && page.size() < limit) page.push_back(entry.summary);
        ++total;
    }
    Json collections = Json::array();
    for (const auto& c : index_->collections) collections.push_back(c);
    return {{"recordings", std::move(page)}, {"total", total}, {"collections", std::move(collections)}, {"limited", index_->limited}};
}

}  // namespace klavora::recording_takes
