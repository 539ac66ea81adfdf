#pragma once
// What the control service needs of the editor application: its status, presentation, projects
// and orderly end. The application implements it over its windows; every call may come from a
// request thread and is expected to do its work on the application's own thread.

#include "KlavoraEditor/server/control/EditorControlRecords.h"

#include <filesystem>
#include <optional>
#include <string>

namespace klavora::editor {

struct ControlProjectRef {
    std::string name;
    std::string path;
};

class ControlShell {
public:
    virtual ~ControlShell() = default;
    virtual StringMap statusRecord() = 0;
    // False when the projects page was asked for and the editor was presented after the moment.
    virtual bool show(bool projectsPage, std::optional<double> ifNotPresentedSince) = 0;
    virtual void hide() = 0;
    virtual void setAppearance(const std::string& appearance) = 0;
    // Failures are thrown with a sentence for a person.
    virtual ControlProjectRef openProject(const std::filesystem::path& path) = 0;
    virtual ControlProjectRef createProject(const std::optional<std::string>& name) = 0;
    // The shell's own steps of an orderly end (after running tool calls are drained): save every
    // open project. Throws when something would be lost.
    virtual void prepareForTermination() = 0;
    virtual void cancelTermination() = 0;
    // Quits the application shortly after the answer has gone out.
    virtual void scheduleTermination() = 0;
};

}  // namespace klavora::editor
