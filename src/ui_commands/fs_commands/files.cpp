#include "src/ui_commands/fs_commands/files.h"

#include "platform/fs/fs.h"
#include "src/storage/app_home/app_home.h"
#include "src/agents/agent_turns/text.h"
#include "src/base/error/error.h"
#include "src/base/uuid/uuid.h"
#include "src/base/text/utf8.h"

#include <fmt/format.h>
#include <openssl/evp.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <set>
#include <system_error>
#include <unistd.h>

namespace klavora::fs_commands {
namespace stdfs = std::filesystem;
namespace {

// File types a model thumbnail can borrow from: the model formats the viewers read.
const std::set<std::string>& model_extensions() {
    static const std::set<std::string> exts = {".usdz", ".usd", ".usda", ".usdc", ".obj", ".stl", ".ply",
                                               ".gltf", ".glb",  ".fbx", ".dae",  ".3mf", ".abc"};
    return exts;
}

std::string ascii_lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

bool is_model_file(const stdfs::path& p) { return model_extensions().count(ascii_lower(p.extension().string())) > 0; }

bool is_direction_mark(UChar32 c) {
    return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

bool keeps_in_markdown_name(UChar32 c) {
    if (c < 0x80) return std::isalnum(c) != 0;
    return c >= 0xA0 && !utf8::is_white_space(static_cast<char32_t>(c)) && !is_direction_mark(c);
}

std::string trim_dashes(std::string s) {
    auto start = s.find_first_not_of('-');
    if (start == std::string::npos) return {};
    return s.substr(start, s.find_last_not_of('-') - start + 1);
}

// The first `limit` characters of valid UTF-8 `s`.
std::string first_chars(const std::string& s, std::size_t limit) {
    std::size_t i = 0, count = 0;
    while (i < s.size() && count < limit) {
        UChar32 c;
        U8_NEXT(s.data(), i, s.size(), c);
        ++count;
    }
    return s.substr(0, i);
}

std::string errno_text(int err) { return std::error_code(err, std::generic_category()).message(); }

}  // namespace

std::string decode_base64(std::string_view text) {
    if (text.size() % 4 != 0) throw std::runtime_error("invalid length");
    std::string out(text.size() / 4 * 3, '\0');
    int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                            reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
    if (n < 0) throw std::runtime_error("invalid symbol");
    std::size_t pad = 0;
    if (!text.empty() && text.back() == '=') pad = text.size() >= 2 && text[text.size() - 2] == '=' ? 2 : 1;
    out.resize(static_cast<std::size_t>(n) - pad);
    return out;
}

std::vector<FsEntry> fs_read_dir(const std::optional<std::string>& folder) {
    stdfs::path dir = folder && !folder->empty() ? stdfs::path(*folder) : app_home::user_data();
    std::error_code ec;
    auto status = stdfs::status(dir, ec);
    if (ec || !stdfs::exists(status)) throw AppError::other(fmt::format("no such directory: {}", path_text(dir)));
    if (!stdfs::is_directory(status)) throw AppError::other(fmt::format("not a directory: {}", path_text(dir)));
    std::vector<FsEntry> entries;
    for (const auto& item : stdfs::directory_iterator(dir)) {
        auto name = item.path().filename();
        if (name == ".DS_Store") continue;
        std::error_code kind_ec;
        auto kind = item.status(kind_ec);
        if (kind_ec) continue;
        if (!stdfs::is_directory(kind) && !stdfs::is_regular_file(kind)) continue;
        auto text = path_text(name);
        entries.push_back({text, path_text(item.path()), stdfs::is_directory(kind) ? FsKind::Dir : FsKind::File,
                           text.starts_with('.')});
    }
    sort_dir_entries(entries);
    return entries;
}

std::vector<stdfs::path> scan_siblings(const stdfs::path& model) {
    std::vector<stdfs::path> siblings;
    std::error_code ec;
    for (stdfs::directory_iterator it(model.parent_path(), ec), end; !ec && it != end; it.increment(ec)) {
        const auto& p = it->path();
        if (p.filename() == model.filename() || !is_model_file(p)) continue;
        std::error_code file_ec;
        if (stdfs::is_regular_file(p, file_ec)) siblings.push_back(p);
    }
    auto stem = model.stem();
    sort_siblings(siblings, stem.empty() ? std::nullopt : std::optional<std::string>(path_text(stem)));
    return siblings;
}

std::string resolve_image_bytes(std::string_view src) {
    if (src.starts_with("data:")) {
        auto comma = src.find(',');
        if (comma == std::string_view::npos) throw AppError::other("malformed data URL (missing comma)");
        try {
            return decode_base64(image_bytes_text(src.substr(comma + 1)));
        } catch (const std::runtime_error& e) {
            throw AppError::other(fmt::format("decode data URL: {}", e.what()));
        }
    }
    if (src.starts_with("http://") || src.starts_with("https://"))
        throw AppError::other("Downloading remote URLs isn't supported yet — open the link in a browser to save.");
    try {
        return platform::fs::read_file(stdfs::path(src));
    } catch (const std::exception& e) {
        throw AppError::other(fmt::format("read {}: {}", src, e.what()));
    }
}

void write_image(const stdfs::path& destination, std::string_view bytes) {
    try {
        std::error_code ec;
        mode_t mode = stdfs::exists(destination, ec) ? platform::fs::mode_of(destination) : 0644;
        platform::fs::atomic_write(destination, bytes, mode);
    } catch (const std::exception& e) {
        throw AppError::other(fmt::format("write image {}: {}", path_text(destination), e.what()));
    }
}

std::string safe_markdown_filename(std::string_view suggested) {
    auto stem_path = stdfs::path(std::string(suggested)).filename().stem();
    std::string stem = stem_path.string();
    if (stem.empty() || path_text(stem_path) != stem) stem = "transcript";
    std::string out;
    bool pending_dash = false;
    for (std::size_t i = 0; i < stem.size();) {
        UChar32 c;
        U8_NEXT(stem.data(), i, stem.size(), c);
        icu::UnicodeString lowered(c);
        lowered.toLower(icu::Locale::getRoot());
        for (int32_t k = 0; k < lowered.length();) {
            UChar32 lc = lowered.char32At(k);
            k += U16_LENGTH(lc);
            if (keeps_in_markdown_name(lc)) {
                if (pending_dash && !out.empty()) out += '-';
                pending_dash = false;
                icu::UnicodeString(lc).toUTF8String(out);
            } else {
                pending_dash = true;
            }
        }
    }
    auto name = trim_dashes(first_chars(trim_dashes(out), 60));
    if (name.empty()) name = "transcript";
    return name + ".md";
}

stdfs::path transcript_temp_path(const stdfs::path& folder, const stdfs::path& destination) {
    std::string name = destination.filename().string();
    if (name.empty() || path_text(name) != name) name = "transcript.md";
    if (name.size() > 213) {
        std::size_t cut = 213;
        while (cut > 0 && U8_IS_TRAIL(static_cast<unsigned char>(name[cut]))) --cut;
        name.resize(cut);
    }
    return folder / fmt::format(".{}.{}.tmp", name, uuid::v4());
}

void atomic_write_transcript(const stdfs::path& destination, std::string_view content) {
    auto folder = destination.parent_path();
    if (folder.empty())
        throw AppError::other(fmt::format("transcript destination has no parent: {}", path_text(destination)));
    auto temp = transcript_temp_path(folder, destination);
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0)
        throw AppError::other(fmt::format("create transcript next to {}: {} (temp {})", path_text(destination),
                                          errno_text(errno), path_text(temp)));
    auto fail = [&](int err) {
        if (fd >= 0) ::close(fd);
        ::unlink(temp.c_str());
        throw AppError::other(fmt::format("write transcript {}: {}", path_text(destination), errno_text(err)));
    };
    for (std::size_t done = 0; done < content.size();) {
        auto n = ::write(fd, content.data() + done, content.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) fail(errno);
        done += static_cast<std::size_t>(n);
    }
    if (::fsync(fd) != 0) fail(errno);
    int closed = ::close(fd);
    fd = -1;
    if (closed != 0) fail(errno);
    if (::rename(temp.c_str(), destination.c_str()) != 0) fail(errno);
    try {
        platform::fs::fsync_path(folder);
    } catch (const std::exception&) {
        // The rename itself succeeded; a folder that cannot be synced keeps the new name anyway.
    }
}

}  // namespace klavora::fs_commands
