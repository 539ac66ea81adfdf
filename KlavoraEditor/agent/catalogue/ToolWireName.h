#pragma once
// The editor tools agents call by name: each has a wire name (its name in the advertised list and
// in calls) and a short activity label the editor shows while a call runs.

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace klavora::editor {

enum class ToolWireName {
    projectControl, timelineRead, timelineView, timelineCreate, timelineActivate, projectConfigure, exportStart,
    exportStatus, mediaList, mediaView, mediaImport, mediaOrganize, tracksEdit, clipsPlace, clipsSplice, clipsMove,
    clipsDelete, clipsCut, timelineExtract, clipsAdjust, clipsAnimate, canvasArrange, transitionPlace, clipsMask,
    clipsReplace, undo, transcriptRead, transcriptCut, silenceTrim, titlesAdd, textEdit, captionsGenerate, colorGrade,
    effectsEdit, colorScopes
};

inline constexpr std::size_t kToolCount = 35;
const std::array<ToolWireName, kToolCount>& allTools();

std::string_view wireName(ToolWireName tool);
// Exact, case-sensitive comparison; none for any other text.
std::optional<ToolWireName> toolFromWireName(std::string_view name);
std::string_view activityLabel(ToolWireName tool);

// The 26 tools that change the project: they take the revision check, are saved after they
// succeed and are recorded for the agent's undo.
bool isMutatingTool(ToolWireName tool);

}  // namespace klavora::editor
