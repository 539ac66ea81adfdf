#pragma once
// Deleting what is selected in the media library (items, folders, timelines) after the user
// confirms; a selection that would leave the project without a timeline is refused with a notice.

#include <QString>

#include <functional>

namespace klavora::editor {

class EditorSession;

inline constexpr const char* kLastTimelineSelectionNotice =
    "A project needs at least one timeline. Deselect a timeline before deleting these items.";

// Asks with the alert's title ("Delete 3 Items?"); true to go ahead.
using DeletionConfirmation = std::function<bool(const QString& title)>;

// One undo step; nothing without a selection or when the user declines.
void deleteLibrarySelection(EditorSession& session, const DeletionConfirmation& confirm);

}  // namespace klavora::editor
