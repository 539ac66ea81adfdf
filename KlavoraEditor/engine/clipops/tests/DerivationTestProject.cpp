#include "KlavoraEditor/engine/clipops/tests/DerivationTestProject.h"

#include "KlavoraEditor/engine/clipops/DerivedMediaBinding.h"
#include "KlavoraEditor/engine/composer/DefaultComposerServices.h"
#include "KlavoraEditor/engine/session/tests/SessionTestSupport.h"

namespace klavora::editor::test_support {

DerivationProject makeDerivationProject(EditorSession& session, const std::filesystem::path& folder, int64_t trimStart,
                                        int64_t trimEnd) {
    DerivationProject made{folder / "Cut.klproject", folder / "movie.mp4"};
    std::filesystem::create_directories(made.package / "media");
    session.setProjectURL(made.package);
    DerivedMediaBinding::install(session, std::make_shared<DefaultComposerServices>((folder / "cache").string()));
    testsupport::run_ffmpeg({"-f", "lavfi", "-i", "testsrc=size=160x90:rate=30:duration=2", "-f", "lavfi", "-i",
                             "sine=frequency=440:duration=2", "-shortest", "-c:v", "libx264", "-pix_fmt", "yuv420p",
                             "-c:a", "aac", made.movie.string()});
    auto asset = std::make_shared<LibraryAsset>();
    asset->id = "M";
    asset->name = "Movie";
    asset->url = made.movie;
    asset->hasAudio = true;
    asset->durationSeconds = 2;
    asset->sourceWidth = 160;
    asset->sourceHeight = 90;
    session.addImportedAsset(asset);
    Clip picture = makeClip("p", 0, 30);
    picture.mediaRef = "M";
    picture.trimStartFrame = trimStart;
    picture.trimEndFrame = trimEnd;
    picture.linkGroupId = "L";
    Clip sound = picture;
    sound.id = "s";
    sound.mediaType = MediaKind::audio;
    Timeline timeline;
    timeline.id = "T";
    timeline.width = 160;
    timeline.height = 90;
    timeline.tracks = {makeTrack("v", {picture}), makeTrack("a", {sound}, MediaKind::audio)};
    session.assignTimelines({timeline});
    session.assignActiveTimelineId("T");
    return made;
}

}  // namespace klavora::editor::test_support
