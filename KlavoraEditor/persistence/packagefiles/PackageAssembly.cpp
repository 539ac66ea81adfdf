#include "KlavoraEditor/persistence/packagefiles/PackageAssembly.h"

#include "KlavoraEditor/core/foundation/Uuid.h"
#include "KlavoraEditor/persistence/package/PackageFiles.h"
#include "platform/folders/folders.h"

#include <sys/stat.h>

#include <fstream>
#include <vector>

namespace klavora::editor {

namespace {

std::filesystem::path standardizedResolved(const std::filesystem::path& path) {
    return PackageFiles::resolvedPath(std::filesystem::absolute(path).lexically_normal()).lexically_normal();
}

}  // namespace

PackageAssembly::PackageAssembly(Path destination, CancellationToken cancellation)
    : destination_(std::move(destination)), cancellation_(std::move(cancellation)) {
    auto parent = destination_.parent_path();
    std::filesystem::create_directories(parent);
    // Beside the destination, so that publishing is one rename on the same file system.
    staging_ = parent / (".klavora-export-" + Uuid::randomString() + ".partial");
    std::filesystem::create_directories(staging_ / "media");
}

std::pair<std::string, bool> PackageAssembly::stage(const Path& source, const std::string& folder,
                                                    const std::string& preferredName) {
    auto resolved = standardizedResolved(source);
    struct stat st {};
    std::string key = ::stat(resolved.c_str(), &st) == 0
                          ? "id:" + std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino)
                          : "path:" + resolved.string();
    if (auto found = alreadyStaged_.find(key); found != alreadyStaged_.end()) return {found->second, false};
    auto directory = staging_ / folder;
    std::filesystem::create_directories(directory);
    auto target = uniqueFileURL(directory, preferredName);
    streamCopy(source, target);
    std::error_code error;
    auto size = std::filesystem::file_size(target, error);
    report.totalBytes += error ? 0 : static_cast<std::int64_t>(size);
    auto relative = folder + "/" + target.filename().string();
    alreadyStaged_.emplace(key, relative);
    return {relative, true};
}

PackageAssembly::Path PackageAssembly::uniqueFileURL(const Path& folder, const std::string& name) {
    std::error_code error;
    if (!std::filesystem::exists(folder / name, error)) return folder / name;
    Path asPath(name);
    auto stem = asPath.stem().string();
    auto extension = asPath.extension().string();  // with its dot
    for (int i = 1;; ++i) {
        auto candidate = folder / (stem + "-" + std::to_string(i) + extension);
        if (!std::filesystem::exists(candidate, error)) return candidate;
    }
}

void PackageAssembly::streamCopy(const Path& source, const Path& target) const {
    std::ifstream in(source, std::ios::binary);
    std::ofstream out(target, std::ios::binary | std::ios::trunc);
    try {
        if (!in) throw std::filesystem::filesystem_error("cannot read", source, std::make_error_code(std::errc::io_error));
        if (!out) throw std::filesystem::filesystem_error("cannot write", target, std::make_error_code(std::errc::io_error));
        std::vector<char> buffer(kCopyChunk);
        for (;;) {
            in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
            auto n = in.gcount();
            if (n <= 0) break;
            cancellation_.check();
            out.write(buffer.data(), n);
            if (!out) throw std::filesystem::filesystem_error("cannot write", target, std::make_error_code(std::errc::io_error));
        }
        if (in.bad()) throw std::filesystem::filesystem_error("cannot read", source, std::make_error_code(std::errc::io_error));
        out.close();
        if (!out) throw std::filesystem::filesystem_error("cannot write", target, std::make_error_code(std::errc::io_error));
    } catch (...) {
        out.close();
        std::error_code ignored;
        std::filesystem::remove(target, ignored);
        throw;
    }
}

bool PackageAssembly::isInside(const Path& candidate, const Path& base) {
    auto baseText = base.string();
    if (baseText.empty() || baseText.back() != '/') baseText += "/";
    return candidate.string().rfind(baseText, 0) == 0;
}

std::optional<PackageAssembly::Path> PackageAssembly::resolveOrigin(const std::string& path, bool projectRelative,
                                                                    const std::optional<Path>& sourcePackage) {
    if (!projectRelative) return Path(path);
    if (!sourcePackage) return std::nullopt;
    auto base = standardizedResolved(*sourcePackage);
    auto candidate = standardizedResolved(*sourcePackage / path);
    if (!isInside(candidate, base)) return std::nullopt;
    return candidate;
}

std::optional<PackageAssembly::Path> PackageAssembly::resolveLUTPath(const std::string& path,
                                                                     const std::optional<Path>& sourcePackage,
                                                                     const std::optional<Path>& lutLibrary) {
    if (Path(path).is_absolute()) {
        if (!lutLibrary) return std::nullopt;
        auto base = standardizedResolved(*lutLibrary);
        auto candidate = standardizedResolved(path);
        return isInside(candidate, base) ? std::optional<Path>(candidate) : std::nullopt;
    }
    if (path.rfind("luts/", 0) != 0 || path.find("..") != std::string::npos || !sourcePackage) return std::nullopt;
    auto base = standardizedResolved(*sourcePackage);
    auto candidate = standardizedResolved(*sourcePackage / path);
    return isInside(candidate, base) ? std::optional<Path>(candidate) : std::nullopt;
}

std::optional<PackageAssembly::Path> PackageAssembly::defaultLUTLibrary() {
    auto support = platform::folders::application_support();
    if (!support) return std::nullopt;
    return Path(*support) / "KlavoraEditor" / "luts";
}

}  // namespace klavora::editor
