#pragma once
// A saved-looking project for derivation tests: a package folder with a media folder, the
// derived-media binding, and a two-second ffmpeg movie "M" (picture and sound) placed as picture
// clip "p" on track "v" with its linked sound "s" on track "a" of timeline "T" (160 x 90).

#include "KlavoraEditor/engine/session/EditorSession.h"

#include <filesystem>

namespace klavora::editor::test_support {

struct DerivationProject {
    std::filesystem::path package;
    std::filesystem::path movie;
};

DerivationProject makeDerivationProject(EditorSession& session, const std::filesystem::path& folder, int64_t trimStart = 0,
                                        int64_t trimEnd = 0);

}  // namespace klavora::editor::test_support
