#include "KlavoraEditor/agent/tools/tests/AgentToolsTestSupport.h"

#include "KlavoraEditor/agent/router/AgentShortIdentifiers.h"
#include "KlavoraEditor/agent/tools/AgentTools.h"
#include "KlavoraEditor/persistence/document/tests/DocumentTestSupport.h"
#include "testsupport/ffmpeg.h"

#include <gtest/gtest.h>

namespace klavora::editor::toolstest {
namespace {

// A library item of this kind over a file, named by its id.
std::shared_ptr<LibraryAsset> newAsset(const std::string& id, const std::filesystem::path& file, MediaKind type) {
    auto asset = std::make_shared<LibraryAsset>();
    asset->id = id;
    asset->url = file;
    asset->name = id;
    asset->type = type;
    return asset;
}

}  // namespace

ToolsProject::ToolsProject() {
    // As a project opened from its package has it.
    session().projectURL = project.package;
    shell->documents = {project.document.get()};
    addRouterTools(*table);
    addAgentTools(*table);
    router = AgentCommandRouter::connection(shell, project.document.get(), nullptr, table);
}

ToolsProject::~ToolsProject() = default;

ToolReply ToolsProject::call(const std::string& tool, nlohmann::json arguments) {
    std::optional<ToolReply> reply;
    router->dispatch(tool, std::move(arguments), "mcp", nullptr, [&](ToolReply r) { reply = std::move(r); });
    EXPECT_TRUE(documenttest::spinUntil([&] { return reply.has_value(); })) << tool << " did not answer";
    return reply.value_or(ToolReply::error("no reply"));
}

nlohmann::json ToolsProject::replyJson(const ToolReply& reply) {
    EXPECT_FALSE(reply.isError) << reply.firstText();
    auto parsed = nlohmann::json::parse(reply.firstText(), nullptr, false);
    EXPECT_FALSE(parsed.is_discarded()) << reply.firstText();
    return parsed;
}

std::string ToolsProject::fullId(const std::string& shown) {
    const auto known = AgentShortIdentifiers::knownIdentifiers(session());
    return AgentShortIdentifiers::resolveIdentifier(shown, known, AgentShortIdentifiers::shortIdentifierPairs(known));
}

std::filesystem::path ToolsProject::mediaFolder() const {
    auto folder = project.package / "media";
    std::filesystem::create_directories(folder);
    return folder;
}

void ToolsProject::addAsset(std::shared_ptr<LibraryAsset> asset) {
    auto assets = session().libraryAssets();
    assets.push_back(asset);
    session().setMediaAssets(std::move(assets));
    session().upsertManifestEntries({asset});  // as an import records it, so renders find the file
}

std::shared_ptr<LibraryAsset> ToolsProject::addMovie(const std::string& id, const std::string& pattern, double seconds,
                                                     bool withSound, int width, int height, int fps) {
    auto file = mediaFolder() / (id + ".mp4");
    const auto size = std::to_string(width) + "x" + std::to_string(height);
    const auto length = std::to_string(seconds);
    std::vector<std::string> args = {"-f", "lavfi", "-i", pattern + "=size=" + size + ":rate=" + std::to_string(fps) + ":duration=" + length};
    if (withSound) args.insert(args.end(), {"-f", "lavfi", "-i", "sine=frequency=440:duration=" + length, "-c:a", "aac"});
    args.insert(args.end(), {"-c:v", "libx264", "-pix_fmt", "yuv420p", "-shortest", file.string()});
    testsupport::run_ffmpeg(args);
    auto asset = newAsset(id, file, MediaKind::video);
    asset->durationSeconds = seconds;
    asset->sourceWidth = width;
    asset->sourceHeight = height;
    asset->sourceFPS = fps;
    asset->hasAudio = withSound;
    addAsset(asset);
    return asset;
}

std::shared_ptr<LibraryAsset> ToolsProject::addSound(const std::string& id, double seconds) {
    auto file = mediaFolder() / (id + ".m4a");
    testsupport::run_ffmpeg({"-f", "lavfi", "-i", "sine=frequency=220:duration=" + std::to_string(seconds), "-c:a", "aac", file.string()});
    auto asset = newAsset(id, file, MediaKind::audio);
    asset->durationSeconds = seconds;
    asset->hasAudio = true;
    addAsset(asset);
    return asset;
}

std::shared_ptr<LibraryAsset> ToolsProject::addImage(const std::string& id, int width, int height) {
    auto file = mediaFolder() / (id + ".png");
    testsupport::run_ffmpeg({"-f", "lavfi", "-i", "smptebars=size=" + std::to_string(width) + "x" + std::to_string(height),
                             "-frames:v", "1", file.string()});
    auto asset = newAsset(id, file, MediaKind::image);
    asset->sourceWidth = width;
    asset->sourceHeight = height;
    addAsset(asset);
    return asset;
}

const Clip* clipOfMedia(const EditorSession& session, const std::string& mediaRef, MediaKind type) {
    for (const auto& track : session.activeTimeline().tracks)
        for (const auto& clip : track.clips)
            if (clip.mediaRef == mediaRef && clip.mediaType == type) return &clip;
    return nullptr;
}

}  // namespace klavora::editor::toolstest
