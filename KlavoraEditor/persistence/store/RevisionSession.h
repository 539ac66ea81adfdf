#pragma once
// What the revisions sheet needs of the editing session. Asynchronous operations report on the
// main thread through their completion (an empty error pointer on success).

#include "KlavoraEditor/persistence/store/ProjectRevisionArchive.h"
#include "KlavoraEditor/persistence/store/RevisionCatalog.h"

#include <exception>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace klavora::editor {

class RevisionSession {
public:
    using Done = std::function<void(std::exception_ptr)>;
    virtual ~RevisionSession() = default;

    virtual const std::optional<RevisionCatalog>& revisionCatalog() const = 0;
    virtual std::optional<std::filesystem::path> projectURL() const = 0;
    virtual std::int64_t projectRevision() const = 0;
    virtual std::string activeTimelineId() const = 0;
    // Raises RevisionIssue when the project has no library.
    virtual std::filesystem::path revisionLibraryURL() const = 0;

    virtual void reloadRevisionCatalog(Done done) = 0;
    virtual void captureWorkingSnapshot(std::function<void(std::optional<EditSourceSnapshot>, std::exception_ptr)> done) = 0;
    virtual void applyRevisionChange(ProjectRevisionArchive::Change change, std::int64_t expectedRevision, Done done) = 0;
    virtual void queueEditableCopy(const EditSourceSnapshot& source, const std::string& timelineId,
                                   const std::filesystem::path& destination, Done done) = 0;
};

}  // namespace klavora::editor
