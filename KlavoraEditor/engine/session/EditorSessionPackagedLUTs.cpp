// Look-up tables saved inside a package (under "luts/") are used from local copies while the
// project is open; saving writes their package paths back from packagedLUTRelativeByLocalPath.

#include "KlavoraEditor/engine/session/EditorSession.h"

#include "KlavoraEditor/core/effects/LUTReader.h"
#include "platform/folders/folders.h"

#include <string_view>

namespace klavora::editor {

namespace {

constexpr std::string_view kLUTEffect = "grade.lut";
constexpr std::string_view kPackagedPrefix = "luts/";

} // namespace

std::optional<std::filesystem::path> EditorSession::lutLibraryRoot() const {
    if (lutLibraryRootOverride) return *lutLibraryRootOverride;
    auto support = platform::folders::application_support();
    if (!support) return std::nullopt;
    return std::filesystem::path(*support);
}

void EditorSession::repointPackagedLUTs() { localizePackagedLUTs(); }

void EditorSession::localizePackagedLUTs() {
    if (!projectURL) return;
    const std::filesystem::path package = *projectURL;
    const auto root = lutLibraryRoot();
    for (std::size_t t = 0; t < timelines.size(); ++t) {
        for (std::size_t k = 0; k < timelines[t].tracks.size(); ++k) {
            for (std::size_t c = 0; c < timelines[t].tracks[k].clips.size(); ++c) {
                const Clip& clip = timelines[t].tracks[k].clips[c];
                if (!clip.effects) continue;
                std::vector<Effect> effects = *clip.effects;
                bool changed = false;
                for (Effect& effect : effects) {
                    if (effect.type != kLUTEffect) continue;
                    auto path = effect.params.find("path");
                    if (path == effect.params.end() || !path->second.string) continue;
                    const std::string relative = *path->second.string;
                    if (relative.rfind(kPackagedPrefix, 0) != 0 || relative.find("..") != std::string::npos) continue;
                    const std::filesystem::path packaged = package / relative;
                    std::error_code ec;
                    if (!std::filesystem::is_regular_file(packaged, ec)) continue;
                    std::string local = packaged.string();
                    try {
                        if (root) local = LUTReader::importToLibrary(packaged.string(), projectId(), *root).string();
                    } catch (const std::exception&) {
                        // The grade keeps reading the file inside the package.
                    }
                    packagedLUTRelativeByLocalPath[local] = relative;
                    path->second.string = local;
                    changed = true;
                }
                if (!changed) continue;
                {
                    SessionChange change(*this, SessionProperty::timelines);
                    timelines[t].tracks[k].clips[c].effects = std::move(effects);
                }
                bumpRenderRevision();
                bumpProjectRevision();
            }
        }
    }
}

} // namespace klavora::editor
