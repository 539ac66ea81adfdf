#pragma once
// The catalogue of the first agent interface: one descriptor (wire name, description, JSON-schema
// argument object) per tool, joined from six fixed groups, with the optional revision check
// "ifRevision" added to every tool that changes the project and project_control appended last.

#include "KlavoraEditor/agent/catalogue/SchemaBuilders.h"
#include "KlavoraEditor/agent/catalogue/ToolWireName.h"

#include <optional>
#include <string>
#include <vector>

namespace klavora::editor {

struct ToolDescriptor {
    ToolWireName name;
    std::string description;
    Schema inputSchema;

    bool operator==(const ToolDescriptor&) const = default;

    // All 35 descriptors in catalogue order; a new list on every call.
    static std::vector<ToolDescriptor> catalog();
    // The six groups joined, before ifRevision is added (34 descriptors); made once.
    static const std::vector<ToolDescriptor>& baseCatalog();
    static Schema ifRevisionProperty();
    static const ToolDescriptor& projectControl();
    // The catalogue's descriptor of one tool.
    static ToolDescriptor of(ToolWireName tool);
};

// The descriptor groups, each made once, in catalogue order.
const std::vector<ToolDescriptor>& timelineProjectDescriptors();  // timeline_read ... export_status
const std::vector<ToolDescriptor>& mediaDescriptors();            // media_list ... media_organize
const std::vector<ToolDescriptor>& clipDescriptors();             // clips_place ... undo
const std::vector<ToolDescriptor>& transcriptDescriptors();       // transcript_read, transcript_cut, silence_trim
const std::vector<ToolDescriptor>& textDescriptors();             // titles_add, text_edit, captions_generate
const std::vector<ToolDescriptor>& colorDescriptors();            // color_grade, effects_edit, color_scopes

// The non-colour effect types with their parameters, ranges and defaults, one sentence each.
std::string effectTypesDescription();
// The first "finish." effect type of the effect catalogue.
const std::string& exampleEffectType();

}  // namespace klavora::editor
