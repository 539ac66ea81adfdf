// Moving a listed project to the Trash.
#include "KlavoraEditor/persistence/store/ProjectStore.h"

#include "KlavoraEditor/persistence/document/ProjectRemovalFailure.h"

namespace klavora::editor {

namespace {

constexpr const char* kStillOpening = "This project is still opening. Wait for it to finish, then try again.";
constexpr const char* kAlreadyMoving = "This project is already being moved to the Trash. Wait for that attempt to finish.";
constexpr const char* kNotMoved = "The project could not be moved to the Trash and remains in the list. ";

}  // namespace

bool ProjectStore::moveToTrash(const Path& url, ProjectRemovalShell& shell) {
    auto key = ProjectRemovalShell::projectPathKey(url);
    if (shell.openingCount(url) >= 1) throw ProjectRemovalFailure(kStillOpening);
    if (shell.deletingProjectPaths.count(key)) throw ProjectRemovalFailure(kAlreadyMoving);
    shell.deletingProjectPaths.insert(key);
    struct KeyRelease {
        ProjectRemovalShell& shell;
        std::string key;
        ~KeyRelease() { shell.deletingProjectPaths.erase(key); }
    } release{shell, key};

    ProjectRemovalShell::TrashStep step = [this](const Path& item) { return trashItem(item); };
    try {
        if (shell.openDocuments) {
            for (const auto& document : shell.openDocuments()) {
                if (!document.fileURL || !ProjectListFile::isSameProject(*document.fileURL, url)) continue;
                bool moved = document.moveToTrash(step);
                forget(url);
                return !moved;
            }
        }
        auto trashed = step(url);
        forget(url);
        return !trashed.has_value();
    } catch (const ProjectRemovalFailure& failure) {
        if (failure.recoveryURL()) {
            recordMoved(url, *failure.recoveryURL());
            throw;
        }
        throw ProjectRemovalFailure(kNotMoved + failure.message());
    } catch (const std::exception& error) {
        throw ProjectRemovalFailure(kNotMoved + std::string(error.what()));
    }
}

}  // namespace klavora::editor
