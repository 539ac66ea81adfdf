#include "KlavoraEditor/agent/catalogue/ToolWireName.h"

namespace klavora::editor {
namespace {

struct ToolText {
    std::string_view wire;
    std::string_view label;
    bool mutating;
};

constexpr std::array<ToolText, kToolCount> kTexts = {{
    {"project_control", "Managing project", false},
    {"timeline_read", "Reading timeline", false},
    {"timeline_view", "Inspecting timeline", false},
    {"timeline_create", "Creating timeline", true},
    {"timeline_activate", "Switching timeline", true},
    {"project_configure", "Updating project settings", true},
    {"export_start", "Starting export", false},
    {"export_status", "Checking exports", false},
    {"media_list", "Reading project media", false},
    {"media_view", "Inspecting media", false},
    {"media_import", "Importing media", true},
    {"media_organize", "Organizing media", true},
    {"tracks_edit", "Managing tracks", true},
    {"clips_place", "Adding clips", true},
    {"clips_splice", "Inserting clips", true},
    {"clips_move", "Moving clips", true},
    {"clips_delete", "Removing clips", true},
    {"clips_cut", "Splitting clips", true},
    {"timeline_extract", "Cutting ranges", true},
    {"clips_adjust", "Adjusting clips", true},
    {"clips_animate", "Animating clips", true},
    {"canvas_arrange", "Arranging layout", true},
    {"transition_place", "Setting transitions", true},
    {"clips_mask", "Masking clips", true},
    {"clips_replace", "Replacing media", true},
    {"undo", "Undoing edit", true},
    {"transcript_read", "Transcribing", false},
    {"transcript_cut", "Cutting words", true},
    {"silence_trim", "Removing silences", true},
    {"titles_add", "Adding titles", true},
    {"text_edit", "Updating text", true},
    {"captions_generate", "Adding captions", true},
    {"color_grade", "Grading color", true},
    {"effects_edit", "Applying effects", true},
    {"color_scopes", "Measuring color", false},
}};

const ToolText& textOf(ToolWireName tool) { return kTexts[static_cast<std::size_t>(tool)]; }

}  // namespace

const std::array<ToolWireName, kToolCount>& allTools() {
    static const std::array<ToolWireName, kToolCount> tools = [] {
        std::array<ToolWireName, kToolCount> out{};
        for (std::size_t i = 0; i < kToolCount; ++i) out[i] = static_cast<ToolWireName>(i);
        return out;
    }();
    return tools;
}

std::string_view wireName(ToolWireName tool) { return textOf(tool).wire; }
std::string_view activityLabel(ToolWireName tool) { return textOf(tool).label; }
bool isMutatingTool(ToolWireName tool) { return textOf(tool).mutating; }

std::optional<ToolWireName> toolFromWireName(std::string_view name) {
    for (std::size_t i = 0; i < kToolCount; ++i)
        if (kTexts[i].wire == name) return static_cast<ToolWireName>(i);
    return std::nullopt;
}

}  // namespace klavora::editor
