#include "src/ui_commands/fs_commands/context_files.h"

#include "src/base/error/error.h"
#include "src/base/text/utf8.h"
#include "src/ui_commands/fs_commands/text_files.h"

#include <fmt/format.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace klavora::fs_commands {
namespace {

namespace stdfs = std::filesystem;

std::string slug_with(std::string_view text, std::size_t limit, const char* fallback) {
    auto lower = utf8::lower(utf8::lossy(text));
    std::string out;
    for (std::size_t i = 0; i < lower.size();) {
        char32_t cp = 0;
        i += utf8::decode(lower, i, cp);
        if ((cp >= 'a' && cp <= 'z') || (cp >= '0' && cp <= '9')) out += static_cast<char>(cp);
        else if (!out.empty() && out.back() != '-') out += '-';
    }
    auto trim = [](std::string& s) {
        auto a = s.find_first_not_of('-');
        if (a == std::string::npos) {
            s.clear();
            return;
        }
        s = s.substr(a, s.find_last_not_of('-') - a + 1);
    };
    trim(out);
    if (out.size() > limit) out.resize(limit);
    trim(out);
    return out.empty() ? fallback : out;
}

void write_file(const stdfs::path& file, const std::string& content, const char* what) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    out.flush();
    if (!out) throw AppError::other(fmt::format("{}: {}", what, std::error_code(errno, std::generic_category()).message()));
}

void make_dir(const stdfs::path& dir, const char* what) {
    std::error_code ec;
    stdfs::create_directories(dir, ec);
    if (ec) throw AppError::other(fmt::format("{}: {}", what, ec.message()));
}

bool is_dir_followed(const stdfs::path& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool is_white(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == '\v'; }

}  // namespace

std::string plan_title(std::string_view markdown) {
    std::vector<std::string> lines;
    std::string_view rest(markdown);
    while (true) {
        auto nl = rest.find('\n');
        auto line = rest.substr(0, nl);
        if (line.ends_with('\r')) line.remove_suffix(1);
        lines.emplace_back(utf8::trim(line));
        if (nl == std::string_view::npos) break;
        rest.remove_prefix(nl + 1);
    }
    std::string title;
    bool found = false;
    for (const auto& line : lines) {
        std::size_t hashes = 0;
        while (hashes < line.size() && line[hashes] == '#') ++hashes;
        if (hashes >= 1 && hashes <= 3 && hashes < line.size() && is_white(line[hashes])) {
            title = std::string(utf8::trim(std::string_view(line).substr(hashes)));
            found = true;
            break;
        }
    }
    if (!found)
        for (const auto& line : lines)
            if (!line.empty()) {
                title = line;
                break;
            }
    title = std::string(utf8::trim(title));
    if (title.empty()) return "Untitled";
    if (title.size() > 4) {
        std::string head = title.substr(0, 5);
        std::transform(head.begin(), head.end(), head.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        if (head == "plan:") {
            title = std::string(utf8::trim(std::string_view(title).substr(5)));
            if (title.empty()) return "Untitled";
        }
    }
    return title;
}

std::string plan_slugify(std::string_view title) { return slug_with(title, 50, "untitled"); }
std::string slugify(std::string_view text) { return slug_with(text, 60, "plan"); }

std::vector<PlanEntry> list_plans(const std::string& cwd) {
    std::vector<PlanEntry> entries;
    std::error_code ec;
    stdfs::directory_iterator it(stdfs::path(cwd) / ".context" / "plans", ec);
    if (ec) return entries;
    for (stdfs::directory_iterator end; !ec && it != end; it.increment(ec)) {
        const auto& path = it->path();
        if (path.extension() != ".md") continue;
        auto stem = utf8::lossy(path.stem().string());
        if (stem.empty()) continue;
        std::string text;
        {
            std::ifstream in(path, std::ios::binary);
            if (in) text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
            if (!in.good() && !in.eof()) text.clear();
            if (!utf8::valid(text)) text.clear();
        }
        struct stat st {};
        std::uint64_t updated = 0;
        if (::stat(path.c_str(), &st) == 0) updated = static_cast<std::uint64_t>(metadata_mtime_ms(st));
        auto title = plan_title(text);
        entries.push_back({fmt::format(".context/plans/{}.md", stem), title, plan_slugify(title), updated});
    }
    std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.updated_at > b.updated_at; });
    std::set<std::string> seen;
    std::erase_if(entries, [&](const PlanEntry& e) { return !seen.insert(e.slug).second; });
    return entries;
}

std::string save_plan(const std::string& cwd, const std::string& content) {
    auto name = plan_slugify(plan_title(content)) + ".md";
    auto dir = stdfs::path(cwd) / ".context" / "plans";
    make_dir(dir, "create plans dir");
    write_file(dir / name, content, "write plan");
    return fmt::format(".context/plans/{}", name);
}

std::string save_action_prompt(const std::string& cwd, const std::string& slug, const std::string& content) {
    auto name = slugify(slug);
    auto dir = stdfs::path(cwd) / ".context" / "prompts";
    make_dir(dir, "create prompts dir");
    write_file(dir / (name + ".md"), content, "write action prompt");
    return fmt::format(".context/prompts/{}.md", name);
}

std::string save_action_file(const std::string& cwd, const std::string& filename, const std::string& content) {
    stdfs::path given(filename);
    auto stem_raw = given.stem().string();
    auto stem = slugify(utf8::valid(stem_raw) && !stem_raw.empty() ? stem_raw : std::string("attachment"));
    auto ext = given.extension().string();
    if (!ext.empty()) ext.erase(0, 1);
    bool usable = !ext.empty() && ext.size() <= 12 && utf8::valid(ext) &&
                  std::all_of(ext.begin(), ext.end(), [](unsigned char c) { return std::isalnum(c) != 0 && c < 0x80; });
    if (!usable) ext = "txt";
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    auto name = fmt::format("{}.{}", stem, ext);
    auto dir = stdfs::path(cwd) / ".context" / "prompts";
    make_dir(dir, "create prompts dir");
    write_file(dir / name, content, "write action attachment");
    return fmt::format(".context/prompts/{}", name);
}

std::string save_transcript(const std::string& cwd, const std::string& id, const std::string& content) {
    auto name = fmt::format("session-transcript-{}.md", slugify(id));
    auto dir = stdfs::path(cwd) / ".context" / "attachments";
    make_dir(dir, "create attachments dir");
    write_file(dir / name, content, "write transcript");
    return fmt::format(".context/attachments/{}", name);
}

namespace {
constexpr int kMaxCopyDepth = 256;
void copy_dir_contents_at(const stdfs::path& source, const stdfs::path& destination,
                          const std::function<bool(const std::string&)>& keep, int depth);
}  // namespace

void copy_dir_contents_filtered(const stdfs::path& source, const stdfs::path& destination,
                                const std::function<bool(const std::string&)>& keep) {
    copy_dir_contents_at(source, destination, keep, 0);
}

namespace {

void copy_dir_contents_at(const stdfs::path& source, const stdfs::path& destination,
                          const std::function<bool(const std::string&)>& keep, int depth) {
    if (depth > kMaxCopyDepth) throw AppError::other(fmt::format("copy {}: folders nested too deeply", source.string()));
    std::error_code ec;
    stdfs::create_directories(destination, ec);
    if (ec) throw AppError::other(fmt::format("create dir {}: {}", destination.string(), ec.message()));
    stdfs::directory_iterator it(source, ec);
    if (ec) throw AppError::other(fmt::format("read dir {}: {}", source.string(), ec.message()));
    for (stdfs::directory_iterator end; it != end;) {
        const auto entry_path = it->path();
        const auto name = entry_path.filename().string();
        if (keep(name)) {
            auto target = destination / entry_path.filename();
            struct stat st {};
            if (::lstat(entry_path.c_str(), &st) != 0)
                throw AppError::other(fmt::format("stat {}: {}", entry_path.string(),
                                                  std::error_code(errno, std::generic_category()).message()));
            if (S_ISLNK(st.st_mode)) {
                auto link = stdfs::read_symlink(entry_path, ec);
                if (ec) throw AppError::other(fmt::format("read symlink {}: {}", entry_path.string(), ec.message()));
                std::error_code ignored;
                stdfs::remove(target, ignored);
                stdfs::create_symlink(link, target, ec);
                if (ec) throw AppError::other(fmt::format("copy symlink {}: {}", target.string(), ec.message()));
            } else if (S_ISREG(st.st_mode)) {
                stdfs::create_directories(target.parent_path(), ec);
                if (ec) throw AppError::other(fmt::format("create dir {}: {}", target.parent_path().string(), ec.message()));
                stdfs::copy_file(entry_path, target, stdfs::copy_options::overwrite_existing, ec);
                if (ec)
                    throw AppError::other(
                        fmt::format("copy {} to {}: {}", entry_path.string(), target.string(), ec.message()));
            } else if (S_ISDIR(st.st_mode)) {
                copy_dir_contents_at(entry_path, target, [](const std::string&) { return true; }, depth + 1);
            }
        }
        it.increment(ec);
        if (ec) throw AppError::other(fmt::format("read dir entry: {}", ec.message()));
    }
}

}  // namespace

bool copy_context_contents(const std::string& source_cwd, const std::string& dest_cwd) {
    auto source = stdfs::path(source_cwd) / ".context";
    auto dest = stdfs::path(dest_cwd) / ".context";
    if (!is_dir_followed(source) || !is_dir_followed(dest)) return false;
    copy_dir_contents_filtered(source, dest, [](const std::string& name) { return name != "restore-kept"; });
    return true;
}

}  // namespace klavora::fs_commands
