#pragma once
// The second edit interface's vocabulary and schema pieces: tool names of the first interface in
// its own words, the closed and open object schemas, the context object schema, the reply envelope
// schema, the basic operations' variant schemas, and the descriptors of the tools it lists.

#include "KlavoraEditor/agent/catalogue/SchemaBuilders.h"
#include "KlavoraEditor/agent/catalogue/ToolWireName.h"

#include <optional>
#include <string>
#include <vector>

namespace klavora::editor {

class AgentToolTable;

// {"type":"object","properties":...,"additionalProperties":false} plus "required" when not empty.
Schema closedObjectSchema(Schema properties, const std::vector<std::string>& required = {});
// {"type":"object","properties":...} plus "required" when not empty.
Schema openObjectSchema(Schema properties, const std::vector<std::string>& required = {});
// The context object: epoch, timelineId and revision, all required.
Schema contextPropertySchema();
Schema serviceOutputSchema();

// Every first-interface tool name in the text replaced by its second-interface phrase
// ("clips_cut" -> "edit_apply split", "timeline_view" -> "inspect frame"); undo stays.
std::string translateToolNames(std::string text);

// An object schema's fields in the compact notation of tool descriptions: required first (with "*"),
// then by name; "{…}" object fields, "[{…}]" object lists, "[]" lists, " (a|b)" accepted values.
std::string schemaFieldList(const Schema& schema, bool nested);

// The service tool and operation of a catalogued operation's first-interface tool, as a pair.
struct ServiceOperation {
    std::string tool;       // project_manage, library_manage, inspect, speech_apply, delivery_manage
    std::string operation;  // project, create_timeline, ...
    ToolWireName wire;
};
const std::vector<ServiceOperation>& serviceOperations();
// The first-interface tool of a service tool's catalogued operation, or none.
std::optional<ToolWireName> serviceOperationKind(const std::string& tool, const std::string& operation);

// The variant schema of one basic operation: {"operation": [name], "parameters": <closed>, "context"}.
Schema basicOperationSchema(const std::string& operation, Schema parameterProperties, const std::string& description);
Schema markersOperation();
Schema playbackOperation();
Schema clipMediaOperation();
Schema voiceoverOperation();
// The history operations: project_manage revisions and delivery_manage source_record.
Schema revisionsOperation();
Schema sourceRecordOperation();
// inspect's edit_preview operation.
Schema editPreviewOperation();

struct V2ToolDescriptor {
    std::string name;
    std::string description;
    Schema inputSchema;
    Schema outputSchema;
    Schema annotations;
};

// The tools this editor's second interface lists: the service tools that have at least one built
// operation (with just those operations; inspect's edit_preview when previews are rendered),
// edit_undo when undo is built, edit_snapshot and edit_apply.
std::vector<V2ToolDescriptor> secondInterfaceToolList(const AgentToolTable& tools, bool withEditPreviews = false);
std::string secondInterfaceInstructions();

}  // namespace klavora::editor

namespace klavora::editor {

// The recipe tools' descriptors. edit_apply's own kinds are place, trim, title and text_look;
// translated_captions joins them with caption translation.
V2ToolDescriptor editSnapshotDescriptor();
V2ToolDescriptor editApplyDescriptor();

}  // namespace klavora::editor
