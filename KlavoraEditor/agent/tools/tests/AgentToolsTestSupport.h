#pragma once
// A saved project with the agent tools behind a connection router, and library media made with
// ffmpeg inside the package, for tests that call the tools as an agent does.

#include "KlavoraEditor/agent/router/tests/RouterTestSupport.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <memory>
#include <string>

namespace klavora::editor::toolstest {

struct ToolsProject {
    ToolsProject();
    ~ToolsProject();

    EditorSession& session() { return project.session(); }
    Timeline& active() { return session().activeTimeline(); }
    // Calls the tool as an agent does and waits for its answer (saves included).
    ToolReply call(const std::string& tool, nlohmann::json arguments = nlohmann::json::object());
    // The reply's first block as JSON; fails the test for an error reply.
    static nlohmann::json replyJson(const ToolReply& reply);
    // Replies show short identifiers; the session holds full ones.
    std::string fullId(const std::string& shown);

    // Library assets over real files in the package's media folder.
    std::shared_ptr<LibraryAsset> addMovie(const std::string& id, const std::string& pattern, double seconds, bool withSound,
                                           int width = 320, int height = 180, int fps = 30);
    std::shared_ptr<LibraryAsset> addSound(const std::string& id, double seconds);
    std::shared_ptr<LibraryAsset> addImage(const std::string& id, int width = 320, int height = 240);
    void addAsset(std::shared_ptr<LibraryAsset> asset);
    std::filesystem::path mediaFolder() const;

    routertest::SavedProject project;
    std::shared_ptr<routertest::TestShell> shell = std::make_shared<routertest::TestShell>();
    std::shared_ptr<AgentToolTable> table = std::make_shared<AgentToolTable>();
    std::shared_ptr<AgentCommandRouter> router;
};

// The first clip of the active timeline with this media, or null.
const Clip* clipOfMedia(const EditorSession& session, const std::string& mediaRef, MediaKind type = MediaKind::video);

}  // namespace klavora::editor::toolstest
