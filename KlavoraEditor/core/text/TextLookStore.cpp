#include "KlavoraEditor/core/text/TextLookStore.h"

#include "KlavoraEditor/core/model/JsonFields.h"
#include "KlavoraEditor/core/model/UnicodeText.h"
#include "KlavoraEditor/core/model/Uuid.h"
#include "platform/folders/folders.h"
#include "platform/fs/fs.h"

#include <nlohmann/json.hpp>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <set>
#include <system_error>

namespace klavora::editor {

namespace {

constexpr const char* kBadName = "Name the look with 1 to 80 characters on one line.";
constexpr const char* kBadEntries = "The saved-look library contains duplicate or invalid entries.";
constexpr const char* kGone = "That saved look no longer exists. Refresh the list.";

bool isUuidText(const std::string& text) {
    if (text.size() != 36) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (c != '-') return false;
        } else if (!std::isxdigit(static_cast<unsigned char>(c))) {
            return false;
        }
    }
    return true;
}

bool hasControlCharacter(std::string_view text) {
    const icu::UnicodeString s =
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    for (int32_t i = 0; i < s.length(); i = s.moveIndex32(i, 1))
        if (u_charType(s.char32At(i)) == U_CONTROL_CHAR) return true;
    return false;
}

// The name as stored: trimmed, 1 to 80 characters, on one line.
std::optional<std::string> checkedName(const std::string& name) {
    std::string trimmed = trimWhitespaceAndNewlines(name);
    const std::size_t length = userPerceivedLength(trimmed);
    if (length < 1 || length > 80 || containsLineBreak(trimmed) || hasControlCharacter(trimmed)) return std::nullopt;
    return trimmed;
}

std::string folded(const std::string& text) {
    icu::UnicodeString s = icu::UnicodeString::fromUTF8(text);
    std::string out;
    s.foldCase().toUTF8String(out);
    return canonicalForm(out);
}

class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

} // namespace

TextLookStore& TextLookStore::shared() {
    static TextLookStore store = [] {
        const auto support = platform::folders::application_support();
        std::filesystem::path folder = support ? std::filesystem::path(*support) : std::filesystem::path(".");
        return TextLookStore(folder / "KlavoraEditor" / "text-looks-v1.json");
    }();
    return store;
}

TextLookStore::TextLookStore(std::filesystem::path url) : url_(std::move(url)) { refresh(); }

std::vector<SavedTextLook> TextLookStore::readLibrary() const {
    Descriptor file(::open(url_.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (file.get() < 0) {
        if (errno == ENOENT) return {};
        throw TextLookError("The saved-look library could not be opened.");
    }
    struct stat status {};
    if (::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode) ||
        static_cast<std::size_t>(status.st_size) > kMaximumBytes)
        throw TextLookError("The saved-look library must be a regular file smaller than 512 KiB.");
    std::string bytes(kMaximumBytes + 1, '\0');
    std::size_t filled = 0;
    while (filled < bytes.size()) {
        const ssize_t n = ::read(file.get(), bytes.data() + filled, bytes.size() - filled);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw std::system_error(errno, std::generic_category(), "reading " + url_.string());
        }
        if (n == 0) break;
        filled += static_cast<std::size_t>(n);
    }
    if (filled > kMaximumBytes) throw TextLookError("The saved-look library is too large.");
    bytes.resize(filled);

    using namespace jsonfields;
    const Json library = Json::parse(bytes);
    const Json& obj = object(library);
    const Json& looks = required(obj, "looks", asArray);
    const std::int64_t version = required(obj, "version", asInt);
    if (version != 1 || looks.size() > kMaximumLooks)
        throw TextLookError("This saved-look library needs a compatible editor version.");
    const std::vector<SavedTextLook> entries = inKey("looks", [&] { return arrayOf<SavedTextLook>(looks); });
    std::set<std::string> ids, names;
    for (const SavedTextLook& entry : entries) {
        if (!isUuidText(entry.id) || !ids.insert(entry.id).second) throw TextLookError(kBadEntries);
        const auto name = checkedName(entry.name);
        if (!name) throw TextLookError(kBadName);
        if (!names.insert(folded(*name)).second) throw TextLookError(kBadEntries);
        TextLook::validatedForSaving(entry.look);
    }
    return entries;
}

void TextLookStore::refresh() {
    try {
        publish(readLibrary(), std::nullopt);
    } catch (const std::exception& e) {
        publish(looks_, "Saved looks could not be read. The original file has been kept. " + std::string(e.what()));
    }
}

SavedTextLook TextLookStore::save(const std::string& name, const TextLook& look, const std::optional<std::string>& id) {
    const auto trimmed = checkedName(name);
    if (!trimmed) throw TextLookError(kBadName);
    const TextLook validated = TextLook::validatedForSaving(look);
    std::vector<SavedTextLook> list = readLibrary();
    for (const SavedTextLook& entry : list) {
        if (id && entry.id == *id) continue;
        if (folded(entry.name) == folded(*trimmed))
            throw TextLookError("A saved look already has that name. Choose another name or update that look.");
    }
    SavedTextLook stored{id.value_or(""), *trimmed, validated};
    if (id) {
        auto it = std::find_if(list.begin(), list.end(), [&](const SavedTextLook& e) { return e.id == *id; });
        if (it == list.end()) throw TextLookError(kGone);
        *it = stored;
    } else {
        if (list.size() >= kMaximumLooks)
            throw TextLookError("The library holds up to 64 saved looks. Remove one before saving another.");
        stored.id = makeUuidString();
        list.push_back(stored);
    }
    writeLibrary(list);
    return stored;
}

void TextLookStore::rename(const std::string& id, const std::string& newName) {
    const std::vector<SavedTextLook> list = readLibrary();
    auto it = std::find_if(list.begin(), list.end(), [&](const SavedTextLook& e) { return e.id == id; });
    if (it == list.end()) throw TextLookError(kGone);
    save(newName, it->look, id);
}

void TextLookStore::remove(const std::string& id) {
    std::vector<SavedTextLook> list = readLibrary();
    auto it = std::find_if(list.begin(), list.end(), [&](const SavedTextLook& e) { return e.id == id; });
    if (it == list.end()) throw TextLookError(kGone);
    list.erase(it);
    writeLibrary(list);
}

void TextLookStore::writeLibrary(const std::vector<SavedTextLook>& list) {
    const std::string bytes = nlohmann::json{{"version", 1}, {"looks", list}}.dump();
    if (bytes.size() > kMaximumBytes) throw TextLookError("The saved-look library is full.");
    std::filesystem::create_directories(url_.parent_path());
    platform::fs::atomic_write(url_, bytes);
    publish(list, std::nullopt);
}

void TextLookStore::publish(std::vector<SavedTextLook> looks, std::optional<std::string> loadError) {
    const bool changed = looks != looks_ || loadError != loadError_;
    looks_ = std::move(looks);
    loadError_ = std::move(loadError);
    if (changed && onChange_) onChange_();
}

} // namespace klavora::editor
