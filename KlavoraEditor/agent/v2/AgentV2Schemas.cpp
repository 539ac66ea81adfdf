#include "KlavoraEditor/agent/v2/AgentV2Schemas.h"

#include "KlavoraEditor/agent/catalogue/ToolDescriptor.h"
#include "KlavoraEditor/agent/mediatools/AgentAudioOperation.h"
#include "KlavoraEditor/agent/mediatools/AgentBackgroundRemoval.h"
#include "KlavoraEditor/agent/router/AgentToolTable.h"
#include "KlavoraEditor/agent/shottools/AgentShots.h"
#include "KlavoraEditor/agent/shottools/AgentSubjectTracking.h"
#include "KlavoraEditor/agent/v2/AgentActionKinds.h"
#include "KlavoraEditor/agent/v2/AgentEditV2.h"

#include <map>

namespace klavora::editor {
namespace {

void replaceAll(std::string& text, const std::string& from, const std::string& to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

struct Service {
    const char* tool;
    const char* summary;
};

const std::vector<Service>& services() {
    static const std::vector<Service> list = {
        {"project_manage", "Project actions list/open/create/close take no context. open, create, create_timeline and "
                           "select_timeline reply with data.snapshot and library handles; edit immediately from it."},
        {"library_manage", "Manage assets; wait for imports. .srt/.vtt become captions. prepare_look stores a LUT. "
                           "background_removal connects CLI/cloud cutouts to clips while keeping linked sound."},
        {"inspect", "Inspect timeline, frames, media, color or speech. caption_translation supplies cues for edit_apply "
                    "translated_captions. Use edit_snapshot for routine context. frame renders startFrame (frame also "
                    "accepted), or maxFrames samples from startFrame to endFrame."},
        {"speech_apply", "Edit speech, silence or captions. Analysis applies immediately; no previewOnly. Captions find "
                         "speech without clip ids. Read a fresh transcript after speech edits because word positions "
                         "change."},
        {"delivery_manage", "Submit video, exchange, project or srt/vtt exports. Acceptance is not completion: poll "
                            "jobs. jobs action list returns progress, warnings, output and check findings; jobId scopes "
                            "full details. cancel takes jobId; dismiss takes jobId and findingIds."}};
    return list;
}

const std::map<std::string, std::string>& operationNotes() {
    static const std::map<std::string, std::string> notes = {
        {"markers", "UUIDs; add at playhead by default; list pages 100"},
        {"playback", "preview only; loop uses marked range or whole preview"},
        {"clip_media", "retains originals; reverse follows linked audio; freeze holds clip length"},
        {"voiceover", "records at playhead; stop places on original timeline; cancel retains take"},
        {"frame_image", "PNG at absolute outputPath; overwrite defaults false"},
        {"guides", "read-only viewer margins, normalized to the timeline canvas; guides never enter frame renders or exports"},
        {"text_looks", "save/update captures clipId's appearance. list returns look values; copy one into edit_apply "
                       "text_look. Library changes never restyle existing clips"},
        {"background_removal", "prepare returns original path and sourceToken. apply takes that token and the imported "
                               "assetId; keeps original sound. No generation or billing"},
        {"audio", "clean_voice: saved project, clipIds. beats: one clip, sensitivity 1.5 (higher finds fewer). duck: "
                  "music clipIds under speechClipIds, reductionDB 12; replaceAutomation defaults false. loudness: LUFS "
                  "and true peak, mix or clipIds. normalize: one volume offset to targetLUFS -14, capped by peakCeiling "
                  "-1 dBTP. status/cancel: no ids"},
        {"captions", "style plain (sentences without a preset) keeps the transcript's punctuation and sits by its "
                     "center: place it with positionY or transform.centerY, not position"}};
    return notes;
}

Schema stringEnum(const std::vector<std::string>& values) { return propertySchema("string", {.enumValues = values}); }

}  // namespace

Schema closedObjectSchema(Schema properties, const std::vector<std::string>& required) {
    Schema out{{"type", "object"}, {"properties", std::move(properties)}, {"additionalProperties", false}};
    if (!required.empty()) out["required"] = required;
    return out;
}

Schema openObjectSchema(Schema properties, const std::vector<std::string>& required) {
    Schema out{{"type", "object"}, {"properties", std::move(properties)}};
    if (!required.empty()) out["required"] = required;
    return out;
}

Schema contextPropertySchema() {
    return closedObjectSchema({{"epoch", {{"type", "string"}}},
                               {"timelineId", {{"type", "string"}}},
                               {"revision", {{"type", "integer"}, {"minimum", 0}}}},
                              {"epoch", "timelineId", "revision"});
}

Schema serviceOutputSchema() {
    return openObjectSchema(
        {{"apiVersion", {{"type", "integer"}, {"enum", {2}}}},
         {"status", stringEnum({"completed", "accepted", "failed", "rejected"})},
         {"context", contextPropertySchema()},
         {"data", Schema::object()},
         {"error", openObjectSchema({{"code", {{"type", "string"}}},
                                     {"message", {{"type", "string"}}},
                                     {"recovery", {{"type", "string"}}}},
                                    {"code", "message"})}},
        {"apiVersion", "status"});
}

const std::vector<ServiceOperation>& serviceOperations() {
    static const std::vector<ServiceOperation> list = {
        {"project_manage", "project", ToolWireName::projectControl},
        {"project_manage", "create_timeline", ToolWireName::timelineCreate},
        {"project_manage", "select_timeline", ToolWireName::timelineActivate},
        {"project_manage", "configure", ToolWireName::projectConfigure},
        {"library_manage", "list", ToolWireName::mediaList},
        {"library_manage", "import", ToolWireName::mediaImport},
        {"library_manage", "organize", ToolWireName::mediaOrganize},
        {"inspect", "timeline", ToolWireName::timelineRead},
        {"inspect", "frame", ToolWireName::timelineView},
        {"inspect", "media", ToolWireName::mediaView},
        {"inspect", "color", ToolWireName::colorScopes},
        {"inspect", "transcript", ToolWireName::transcriptRead},
        {"speech_apply", "words", ToolWireName::transcriptCut},
        {"speech_apply", "silence", ToolWireName::silenceTrim},
        {"speech_apply", "captions", ToolWireName::captionsGenerate},
        {"delivery_manage", "submit", ToolWireName::exportStart},
        {"delivery_manage", "jobs", ToolWireName::exportStatus}};
    return list;
}

std::optional<ToolWireName> serviceOperationKind(const std::string& tool, const std::string& operation) {
    for (const auto& entry : serviceOperations())
        if (entry.tool == tool && entry.operation == operation) return entry.wire;
    return std::nullopt;
}

std::string translateToolNames(std::string text) {
    for (const auto& kind : mappedActionKinds())
        replaceAll(text, std::string(wireName(kind.tool)), "edit_apply " + kind.kind);
    for (const auto& entry : serviceOperations())
        replaceAll(text, std::string(wireName(entry.wire)), entry.tool + " " + entry.operation);
    return text;
}

namespace {

std::string acceptedValues(const Schema& schema) {
    if (!schema.is_object() || !schema.contains("enum") || !schema["enum"].is_array() || schema["enum"].empty()) return "";
    std::string out;
    for (const auto& value : schema["enum"]) out += (out.empty() ? "" : "|") + (value.is_string() ? value.get<std::string>() : value.dump());
    return " (" + out + ")";
}

}  // namespace

std::string schemaFieldList(const Schema& schema, bool nested) {
    const Schema properties = schema.is_object() && schema.contains("properties") ? schema["properties"] : Schema::object();
    std::vector<std::string> required;
    if (schema.is_object() && schema.contains("required"))
        for (const auto& key : schema["required"])
            if (key.is_string()) required.push_back(key);
    std::vector<std::string> names;
    for (const auto& [key, value] : properties.items()) names.push_back(key);  // ascending already
    std::stable_partition(names.begin(), names.end(),
                          [&](const std::string& key) { return std::find(required.begin(), required.end(), key) != required.end(); });
    std::string out;
    for (const auto& key : names) {
        const auto& property = properties[key];
        std::string entry = key;
        if (std::find(required.begin(), required.end(), key) != required.end()) entry += "*";
        // A type may also be a list of types ("object" or null); such a field is written bare.
        const std::string type = property.is_object() && property.contains("type") && property["type"].is_string()
                                     ? property["type"].get<std::string>()
                                     : "";
        if (type == "object") {
            entry += nested || !property.contains("properties") || property["properties"].empty()
                         ? " {…}"
                         : " {" + schemaFieldList(property, true) + "}";
        } else if (type == "array" && property.contains("items") && property["items"].is_object()) {
            const auto& items = property["items"];
            if (items.contains("type") && items["type"] == "object")
                entry += nested || !items.contains("properties") || items["properties"].empty()
                             ? " [{…}]"
                             : " [{" + schemaFieldList(items, true) + "}]";
            else
                entry += " []" + acceptedValues(items);
        } else {
            entry += acceptedValues(property);
        }
        out += (out.empty() ? "" : ", ") + entry;
    }
    return out;
}

Schema basicOperationSchema(const std::string& operation, Schema parameterProperties, const std::string& description) {
    Schema parameters = closedObjectSchema(std::move(parameterProperties), {"action"});
    parameters["description"] = description;
    return closedObjectSchema({{"operation", stringEnum({operation})},
                               {"parameters", std::move(parameters)},
                               {"context", contextPropertySchema()}},
                              {"operation", "parameters"});
}

Schema markersOperation() {
    return basicOperationSchema(
        "markers",
        {{"action", stringEnum({"list", "add", "update", "delete"})},
         {"id", {{"type", "string"}}},
         {"name", {{"type", "string"}, {"maxLength", 80}}},
         {"frame", {{"type", "integer"}, {"minimum", 0}, {"maximum", 100000000}}},
         {"offset", {{"type", "integer"}, {"minimum", 0}}}},
        "Named timeline points. add uses frame or playhead; update needs id, frame, name; delete needs id. IDs are "
        "marker UUIDs. Markers stay at their time when clips move. list pages 100.");
}

Schema playbackOperation() {
    return basicOperationSchema(
        "playback",
        {{"action", stringEnum({"status", "play", "pause", "seek", "loop"})},
         {"frame", {{"type", "integer"}, {"minimum", 0}}},
         {"enabled", {{"type", "boolean"}}}},
        "Preview transport. seek uses frame. loop uses enabled; repeats the marked timeline range, or the whole preview "
        "without a range. Does not alter exports.");
}

Schema clipMediaOperation() {
    return basicOperationSchema(
        "clip_media",
        {{"action", stringEnum({"reverse", "freeze", "smooth", "unsmooth", "status", "cancel"})},
         {"clipIds", {{"type", "array"}, {"items", {{"type", "string"}}}, {"minItems", 1}}},
         {"clipId", {{"type", "string"}}},
         {"frame", {{"type", "integer"}, {"minimum", 0}}},
         {"includeLinkedAudio", {{"type", "boolean"}}}},
        "Project-owned media copies; originals stay intact. reverse needs clipIds (linked audio follows by default). "
        "freeze needs clipId and frame (timeline frame, playhead if omitted), keeps clip length and effects. smooth "
        "fills slowed video clipIds with in-between frames up to 120 fps, timing and sound unchanged; unsmooth restores "
        "the source; status with clipId reports it. Long operations are cancellable; inspect outcome before retrying.");
}

Schema voiceoverOperation() {
    return basicOperationSchema(
        "voiceover", {{"action", stringEnum({"status", "start", "stop", "cancel"})}, {"playAlong", {{"type", "boolean"}}}},
        "Record the microphone at the playhead. start may require microphone permission; playAlong defaults true. stop "
        "imports and places the take on its original timeline. cancel keeps recoverable audio without placing it.");
}

namespace {

Schema historySchema(const std::string& operation, Schema parameterProperties, const std::vector<std::string>& required) {
    return closedObjectSchema({{"operation", stringEnum({operation})},
                               {"parameters", closedObjectSchema(std::move(parameterProperties), required)},
                               {"context", contextPropertySchema()}},
                              {"operation", "parameters"});
}

}  // namespace

Schema revisionsOperation() {
    return historySchema(
        "revisions",
        {{"action", stringEnum({"list", "save", "rename", "approve", "unapprove", "final", "clear_final", "compare", "copy",
                                "delete"})},
         {"id", {{"type", "string"}, {"description", "UUID from list."}}},
         {"name", {{"type", "string"}, {"maxLength", 80}}},
         {"historyRevision", {{"type", "integer"}, {"minimum", 0}, {"description", "Writes require list's value."}}},
         {"outputPath", {{"type", "string"}, {"description", "copy: new absolute .klproject path."}}}},
        {"action"});
}

Schema sourceRecordOperation() {
    return historySchema("source_record",
                         {{"action", stringEnum({"inspect", "copy"})},
                          {"path", {{"type", "string"}, {"description", "Path from jobs.sourceRecord."}}},
                          {"verifyOutput", {{"type", "boolean"}, {"description", "inspect: verify bytes; default true."}}},
                          {"mediaPath", {{"type", "string"}, {"description", "inspect: relocated output."}}},
                          {"outputPath", {{"type", "string"}, {"description", "copy: new absolute .klproject path."}}}},
                         {"action", "path"});
}

Schema editPreviewOperation() {
    Schema parameters = closedObjectSchema(
        {{"action", stringEnum({"start", "status", "cancel", "discard"})},
         {"id", {{"type", "string"}, {"description", "Preview UUID."}}},
         {"actions", {{"type", "array"},
                      {"items", {{"type", "object"}}},
                      {"minItems", 1},
                      {"maxItems", 32},
                      {"description", "start: same actions as edit_apply. Does not edit."}}},
         {"startFrame", {{"type", "integer"}, {"minimum", 0}}},
         {"endFrame", {{"type", "integer"}, {"minimum", 1}, {"description", "Exclusive. At most 15 seconds within both cuts."}}},
         {"frames", {{"type", "boolean"}, {"description", "status: include paired sampled images when ready."}}}},
        {"action"});
    return closedObjectSchema({{"operation", stringEnum({"edit_preview"})},
                               {"parameters", std::move(parameters)},
                               {"context", contextPropertySchema()}},
                              {"operation", "parameters"});
}

namespace {

// A listed operation's schema: its first-interface tool's schema in this interface's form.
Schema serviceOperationSchema(const ServiceOperation& entry) {
    Schema properties{{"operation", stringEnum({entry.operation})}, {"parameters", adaptedToolSchema(entry.wire)}};
    if (entry.wire != ToolWireName::projectControl) properties["context"] = contextPropertySchema();
    return closedObjectSchema(std::move(properties), {"operation", "parameters"});
}

V2ToolDescriptor serviceDescriptor(const Service& service, std::vector<Schema> operations) {
    std::vector<std::string> names;
    std::string text = "Fields. * = required; {…} = object fields; [{…}] = object list; [] = list; (a|b) = accepted values.";
    for (auto& schema : operations) {
        if (schema["properties"].contains("context")) schema["properties"]["context"] = Schema{{"type", "object"}};
        const std::string name = schema["properties"]["operation"]["enum"][0];
        names.push_back(name);
        text += "\n" + name + ": parameters {" + schemaFieldList(schema["properties"]["parameters"], false) + "}";
        const auto& required = schema.value("required", Schema::array());
        if (std::find(required.begin(), required.end(), Schema("context")) != required.end()) text += ", context*";
        if (auto note = operationNotes().find(name); note != operationNotes().end()) text += ". " + note->second;
    }
    const bool readOnly = std::string(service.tool) == "inspect";
    return {service.tool,
            std::string(service.summary) +
                " context is optional and rejects stale state. Services have no retry receipts; inspect before "
                "retrying writes.\n\n" +
                translateToolNames(text),
            {{"type", "object"},
             {"properties",
              {{"operation", {{"type", "string"}, {"enum", names},
                              {"description", "The operation to run. The tool description lists each operation's "
                                              "parameters."}}},
               {"parameters", {{"type", "object"}, {"description", "The operation's fields, listed per operation in the "
                                                                   "tool description."}}},
               {"context", contextPropertySchema()}}},
             {"required", {"operation", "parameters"}},
             {"anyOf", operations}},
            serviceOutputSchema(),
            {{"readOnlyHint", readOnly}, {"destructiveHint", !readOnly}, {"idempotentHint", false},
             {"openWorldHint", !readOnly}}};
}

}  // namespace

std::vector<V2ToolDescriptor> secondInterfaceToolList(const AgentToolTable& tools, bool withEditPreviews) {
    std::vector<V2ToolDescriptor> out;
    for (const auto& service : services()) {
        std::vector<Schema> operations;
        for (const auto& entry : serviceOperations())
            if (entry.tool == std::string(service.tool) && tools.isBuilt(entry.wire))
                operations.push_back(serviceOperationSchema(entry));
        if (std::string(service.tool) == "project_manage") {
            operations.push_back(markersOperation());
            operations.push_back(playbackOperation());
            operations.push_back(AgentShots::operationSchema());
            operations.push_back(clipMediaOperation());
            operations.push_back(voiceoverOperation());
            operations.push_back(revisionsOperation());
        }
        if (std::string(service.tool) == "delivery_manage") operations.push_back(sourceRecordOperation());
        if (std::string(service.tool) == "inspect" && withEditPreviews) operations.push_back(editPreviewOperation());
        if (std::string(service.tool) == "inspect") operations.push_back(AgentSubjectTracking::operationSchema());
        for (auto& schema : AgentEditV2::addedOperationSchemas(service.tool)) operations.push_back(std::move(schema));
        if (std::string(service.tool) == "speech_apply") operations.push_back(AgentAudioOperation::operationSchema());
        if (std::string(service.tool) == "library_manage") operations.push_back(AgentBackgroundRemoval::operationSchema());
        if (!operations.empty()) out.push_back(serviceDescriptor(service, std::move(operations)));
    }
    if (tools.isBuilt(ToolWireName::undo))
        out.push_back({"edit_undo",
                       "Undo this connection's latest edit while it is still the top undo step. The timeline returns to "
                       "its state before that edit, so the handles the edit returned no longer apply.",
                       closedObjectSchema(Schema::object()),
                       serviceOutputSchema(),
                       {{"destructiveHint", true}, {"idempotentHint", false}, {"openWorldHint", false}, {"readOnlyHint", false}}});
    out.push_back(editSnapshotDescriptor());
    out.push_back(editApplyDescriptor());
    return out;
}

std::string secondInterfaceInstructions() {
    return "Klavora editing workflows, API v2. Use project_manage operation project with parameters.action list, open, "
           "create or close to select a project; open and create\nreply with data.snapshot (the edit_snapshot view with the "
           "library) and a context, so you can edit at once; create_timeline and select_timeline do the same.\nRead "
           "edit_snapshot for handles not yet known, with includeLibrary when choosing source assets; page large views with offset and the same context. For \"this clip\" or \"here\", "
           "read the snapshot's selection and currentFrame.\n\n"
           "Put every timeline edit a request needs into one edit_apply recipe: its actions run in order, are validated "
           "together before anything\nchanges and become one undo step; a refused recipe changes nothing. " +
           actionShapeSentence() +
           " Name place, trim or title with as and address the main clip later as @name. Timeline positions and\n"
           "durations are frames at format.fps; sourceSeconds are source-file seconds. A trackIndex counts tracks as "
           "they stand at that point in the recipe.\nPlacement overwrites unless mode is insert, which pushes later "
           "clips. A title with no trackId gets its own video layer. A trim shortens the source\nwindow, keeps linked "
           "audio and does not close timeline gaps. previewOnly checks a recipe without changing the project or "
           "reserving clip ids.\nTake frame counts from editor replies or inspect media.\n\n"
           "An applied reply lists the created and updated clips in their resulting state and a new context, so do not "
           "read again to check it;\nabsent change categories and counts mean zero and absent flags mean false. Read a "
           "focused snapshot only for geometry the reply lacks\nor when detailsTruncated is true.\n\n"
           "context and requestId are optional: without context an edit applies to the current state; send the context "
           "of the latest read or reply\nwhen a person may be editing at the same time, and the edit is refused if the "
           "project changed since. A requestId makes a retry safe: the\nidentical request returns its receipt instead "
           "of editing twice, even after an undo, with currentRevision when the project has moved on.\napplied_unsaved "
           "means the edit applied but saving failed: with an own requestId, repeat the identical request to retry the "
           "save;\nwithout one do not resend, since a repeat applies again. \"context_expired means the project was "
           "reopened or the editor restarted.\"\n\n"
           "Use edit_undo to reverse the last edit. inspect reads exact timeline detail, rendered frames and source "
           "media, and edit_preview renders\na recipe before and after without editing. library_manage imports and "
           "organizes media. project_manage markers and playback set markers\nand drive the preview; configure keeps one "
           "frame rate across all timelines. delivery_manage exports. Services apply at once, without retry\nreceipts: "
           "after a timeout or a failure, read the outcome before repeating a write. The live v2 catalog takes "
           "precedence over older skill\nexamples.";
}

}  // namespace klavora::editor
