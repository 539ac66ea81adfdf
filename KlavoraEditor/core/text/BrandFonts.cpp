#include "KlavoraEditor/core/text/BrandFonts.h"

#include "KlavoraEditor/core/foundation/EditorLog.h"
#include "platform/graphics/fonts.h"
#include "platform/process/process.h"

#include <algorithm>
#include <mutex>

namespace klavora::editor::BrandFonts {

namespace {

std::mutex& lock() {
    static std::mutex m;
    return m;
}
std::set<std::string>& registeredPaths() {
    static std::set<std::string> paths;
    return paths;
}

std::string resolvedPath(const std::filesystem::path& path) {
    std::error_code ec;
    auto canonical = std::filesystem::canonical(path, ec);
    return ec ? path.lexically_normal().string() : canonical.string();
}

} // namespace

void registerFolder(const std::filesystem::path& folder) {
    std::error_code ec;
    std::vector<std::filesystem::path> files;
    for (auto it = std::filesystem::directory_iterator(folder, ec); !ec && it != std::filesystem::directory_iterator();
         it.increment(ec)) {
        const auto name = it->path().filename().string();
        if (name.empty() || name.front() == '.') continue;
        std::string extension = it->path().extension().string();
        std::transform(extension.begin(), extension.end(), extension.begin(), [](unsigned char c) { return std::tolower(c); });
        if (extension == ".ttf" || extension == ".otf") files.push_back(it->path());
    }
    if (ec) return;  // a folder that cannot be listed registers nothing
    std::sort(files.begin(), files.end());
    for (const auto& file : files) {
        const std::string path = resolvedPath(file);
        switch (platform::graphics::register_application_font(path)) {
        case platform::graphics::RegisterOutcome::registered:
        case platform::graphics::RegisterOutcome::already_registered: {
            std::lock_guard guard(lock());
            registeredPaths().insert(path);
            break;
        }
        case platform::graphics::RegisterOutcome::failed:
            EditorLog::error("fonts", "brand font registration failed file=" + file.filename().string() + " code=1");
            break;
        }
    }
}

void registerOnce() {
    static std::once_flag once;
    std::call_once(once, [] {
        const std::filesystem::path folder = std::filesystem::path(platform::process::resource_dir()) / "editor" / "Fonts";
        std::error_code ec;
        if (!std::filesystem::is_directory(folder, ec)) {
            EditorLog::write(EditorLog::Level::info, "fonts",
                             "bundled fonts not found; titles and captions fall back to installed fonts");
            return;
        }
        registerFolder(folder);
    });
}

bool isRegistered(const std::string& path) {
    const std::string resolved = resolvedPath(path);
    std::lock_guard guard(lock());
    return registeredPaths().count(resolved) > 0;
}

} // namespace klavora::editor::BrandFonts
