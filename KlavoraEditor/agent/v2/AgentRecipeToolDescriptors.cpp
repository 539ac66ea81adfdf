#include "KlavoraEditor/agent/catalogue/ToolVocabulary.h"
#include "KlavoraEditor/agent/v2/AgentActionKinds.h"
#include "KlavoraEditor/agent/v2/AgentV2Schemas.h"

namespace klavora::editor {
namespace {

Schema integerFrom(std::int64_t minimum, const std::string& description) {
    return {{"type", "integer"}, {"minimum", minimum}, {"description", description}};
}

Schema contextProperties() {
    return closedObjectSchema({{"epoch", {{"type", "string"}, {"description", "The editor lifetime."}}},
                               {"timelineId", {{"type", "string"}, {"description", "The active timeline handle."}}},
                               {"revision", integerFrom(0, "The observed project revision.")}},
                              {"epoch", "timelineId", "revision"});
}

Schema sourceSeconds() {
    return {{"type", "array"},
            {"items", {{"type", "number"}, {"minimum", 0}}},
            {"minItems", 2},
            {"maxItems", 2},
            {"description", "Source-file [startSeconds, endSeconds], with start < end."}};
}

Schema asProperty() {
    return {{"type", "string"},
            {"minLength", 1},
            {"maxLength", 48},
            {"pattern", "^[A-Za-z0-9_]+(?![\\s\\S])"},
            {"description", "Unique action name: 1 to 48 ASCII letters, digits or underscores. Later clipId values may "
                            "use @name."}};
}

Schema ownKind(const std::string& name) { return {{"type", "string"}, {"enum", {name}}}; }

std::vector<std::pair<std::string, Schema>> ownKinds() {
    std::vector<std::string> motions;
    for (const auto& preset : textMotionPresets()) motions.push_back(preset.id);
    return {
        {"place",
         closedObjectSchema(
             {{"kind", ownKind("place")},
              {"as", asProperty()},
              {"assetId", {{"type", "string"}, {"description", "A media handle from edit_snapshot's assets."}}},
              {"trackId", {{"type", "string"},
                           {"description", "Destination track handle. Omit for a new track in overwrite mode; later "
                                           "trackless places in the same recipe share that track wherever they cover "
                                           "none of its clips."}}},
              {"atFrame", integerFrom(0, "Timeline destination frame.")},
              {"durationFrames", integerFrom(1, "Timeline length, mutually exclusive with sourceSeconds.")},
              {"sourceSeconds", sourceSeconds()},
              {"mode", {{"type", "string"}, {"enum", {"overwrite", "insert"}}}}},
             {"kind", "assetId", "atFrame"})},
        {"trim",
         closedObjectSchema({{"kind", ownKind("trim")},
                             {"as", asProperty()},
                             {"clipId", {{"type", "string"}, {"description", "Clip handle or @name from an earlier action."}}},
                             {"sourceSeconds", sourceSeconds()}},
                            {"kind", "clipId", "sourceSeconds"})},
        {"title",
         closedObjectSchema(
             {{"kind", ownKind("title")},
              {"as", asProperty()},
              {"text", {{"type", "string"},
                        {"minLength", 1},
                        {"maxLength", 10000},
                        {"description", "Title content, at most 10000 UTF-8 bytes."}}},
              {"trackId", {{"type", "string"}, {"description", "Video track handle. Omit to create an overlay track."}}},
              {"atFrame", integerFrom(0, "Timeline start frame.")},
              {"durationFrames", integerFrom(1, "Title duration in timeline frames.")},
              {"look", closedObjectSchema({{"font", {{"type", "string"}, {"description", "Font family name."}}},
                                           {"size", {{"type", "number"}, {"minimum", 12.0}, {"maximum", 300.0}}},
                                           {"color", {{"type", "string"}, {"description", "Text fill as a hexadecimal color."}}},
                                           {"alignment", {{"type", "string"}, {"enum", {"left", "center", "right"}}}}})},
              {"motion", {{"type", "string"}, {"enum", motions}}}},
             {"kind", "text", "atFrame", "durationFrames"})},
        {"text_look",
         closedObjectSchema(
             {{"kind", ownKind("text_look")},
              {"clipIds", {{"type", "array"},
                           {"items", {{"type", "string"}}},
                           {"minItems", 1},
                           {"maxItems", 1000},
                           {"description", "Text handles or @names; no implicit group expansion."}}},
              {"look", {{"type", "object"},
                        {"description", "Copy the complete look value from library_manage text_looks."},
                        {"properties", {{"style", {{"type", "object"}}},
                                        {"motion", {{"type", {"object", "null"}}}},
                                        {"sourceFPS", {{"type", "integer"}, {"minimum", 1}, {"maximum", 120}}}}},
                        {"required", {"style", "sourceFPS"}},
                        {"additionalProperties", false}}}},
             {"kind", "clipIds", "look"})}};
}

Schema contextOutput() {
    return openObjectSchema({{"epoch", {{"type", "string"}}},
                             {"timelineId", {{"type", "string"}}},
                             {"revision", {{"type", "integer"}, {"minimum", 0}}}},
                            {"epoch", "timelineId", "revision"});
}

Schema outputBase() {
    return {{"apiVersion", {{"type", "integer"}, {"enum", {2}}}},
            {"status", {{"type", "string"}, {"enum", {"snapshot", "preview", "applied", "unchanged", "applied_unsaved", "rejected"}}}},
            {"context", contextOutput()},
            {"error", openObjectSchema({{"code", {{"type", "string"}}},
                                        {"message", {{"type", "string"}}},
                                        {"actionIndex", {{"type", "integer"}, {"minimum", 0}}},
                                        {"recovery", {{"type", "string"}}}},
                                       {"code", "message"})}};
}

Schema arrayOf(Schema items) { return {{"type", "array"}, {"items", std::move(items)}}; }

Schema clipRow() {
    return openObjectSchema({{"id", {{"type", "string"}}}, {"trackId", {{"type", "string"}}}, {"assetId", {{"type", "string"}}},
                             {"kind", {{"type", "string"}}}, {"startFrame", {{"type", "integer"}}},
                             {"durationFrames", {{"type", "integer"}}}, {"sourceSeconds", arrayOf({{"type", "number"}})},
                             {"text", {{"type", "string"}}}, {"textTruncated", {{"type", "boolean"}}},
                             {"linkId", {{"type", "string"}}}},
                            {"id"});
}

Schema trackRow() {
    return openObjectSchema({{"id", {{"type", "string"}}}, {"kind", {{"type", "string"}}}, {"order", {{"type", "integer"}}},
                             {"muted", {{"type", "boolean"}}}, {"hidden", {{"type", "boolean"}}},
                             {"syncLocked", {{"type", "boolean"}}}},
                            {"id"});
}

}  // namespace

V2ToolDescriptor editSnapshotDescriptor() {
    Schema output = outputBase();
    output["format"] = openObjectSchema({{"fps", {{"type", "integer"}}}, {"width", {{"type", "integer"}}},
                                         {"height", {{"type", "integer"}}}},
                                        {"fps", "width", "height"});
    output["currentFrame"] = {{"type", "integer"}};
    output["selection"] = {{"type", "object"}};
    output["tracks"] = arrayOf(trackRow());
    output["clips"] = arrayOf(clipRow());
    output["assets"] = arrayOf(openObjectSchema({{"id", {{"type", "string"}}}, {"name", {{"type", "string"}}},
                                                 {"kind", {{"type", "string"}}}, {"durationSeconds", {{"type", "number"}}},
                                                 {"hasAudio", {{"type", "boolean"}}}, {"available", {{"type", "boolean"}}},
                                                 {"nameTruncated", {{"type", "boolean"}}}},
                                                {"id"}));
    output["page"] = openObjectSchema({{"offset", {{"type", "integer"}}}, {"limit", {{"type", "integer"}}},
                                       {"totalClips", {{"type", "integer"}}}, {"totalTracks", {{"type", "integer"}}},
                                       {"totalAssets", {{"type", "integer"}}}, {"hasMoreClips", {{"type", "boolean"}}},
                                       {"hasMoreTracks", {{"type", "boolean"}}}, {"hasMoreAssets", {{"type", "boolean"}}}});
    return {"edit_snapshot",
            "Read bounded format, tracks, clips and optional assets (includeLibrary), with handles and context. Reuse "
            "handles from project_manage or edit_apply replies. Page with offset and the same context. currentFrame is "
            "playhead. While the project window has a selection, selection names clipIds (both linked halves), "
            "captionGroupIds, gap {track,startFrame,endFrame}, marked range {startFrame,endFrame}, and library "
            "mediaIds. Ends are excluded; gap.track is track order. visible is false when the project is not on screen.",
            closedObjectSchema({{"startFrame", integerFrom(0, "Inclusive window start.")},
                                {"endFrame", integerFrom(1, "Exclusive window end.")},
                                {"offset", integerFrom(0, "Page offset shared by clips, tracks and optional assets.")},
                                {"limit", {{"type", "integer"}, {"minimum", 1}, {"maximum", 200}}},
                                {"includeLibrary", {{"type", "boolean"}}},
                                {"context", contextProperties()}}),
            openObjectSchema(output, {"apiVersion", "status"}),
            {{"readOnlyHint", true}, {"destructiveHint", false}, {"openWorldHint", false}}};
}

V2ToolDescriptor editApplyDescriptor() {
    const auto own = ownKinds();
    std::vector<std::string> kinds;
    Schema anyOf = Schema::array();
    for (const auto& [name, schema] : own) {
        kinds.push_back(name);
        anyOf.push_back(schema);
    }
    for (const auto& kind : mappedActionKinds()) kinds.push_back(kind.kind);
    for (auto& schema : actionKindSchemas()) anyOf.push_back(std::move(schema));
    Schema item = actionItemSchema(kinds);
    item["anyOf"] = std::move(anyOf);
    Schema context = contextProperties();
    context["description"] = "Optional: latest context rejects stale state. Omit for current state.";
    static const std::vector<std::string> categories = {"created", "updated", "removed", "tracksAdded", "tracksRemoved",
                                                        "tracksUpdated"};
    Schema counts = Schema::object(), changes = Schema::object();
    for (const auto& category : categories) {
        counts[category] = {{"type", "integer"}};
        changes[category] = arrayOf({{"type", "string"}});
    }
    Schema output = outputBase();
    output["requestId"] = {{"type", "string"}};
    output["replayed"] = {{"type", "boolean"}};
    output["currentRevision"] = {{"type", "integer"}};
    output["clips"] = arrayOf(clipRow());
    output["tracks"] = arrayOf(trackRow());
    output["counts"] = openObjectSchema(counts);
    output["changes"] = openObjectSchema(changes);
    output["results"] = {{"type", "object"}, {"additionalProperties", {{"type", "string"}}}};
    for (const char* flag : {"detailsTruncated", "warningsTruncated", "formatChanged"}) output[flag] = {{"type", "boolean"}};
    output["warnings"] = arrayOf({{"type", "string"}});
    return {"edit_apply",
            "Apply an ordered recipe as one undo step; any failed action applies nothing. previewOnly validates without "
            "editing. An applied reply lists the created and updated clips in their resulting state. context and "
            "requestId are optional: context rejects stale state; requestId makes identical retries safe across "
            "reconnects, but not reopen/restart. previewId binds a rendered candidate.\n\n" +
                actionFieldsText(own),
            closedObjectSchema(
                {{"context", context},
                 {"requestId", {{"type", "string"},
                                {"minLength", 1},
                                {"maxLength", 128},
                                {"pattern", "^[!-~]+(?![\\s\\S])"},
                                {"description", "Optional: 1-128 printable ASCII characters, no spaces. Same id/request "
                                                "replays receipt; omitted ids allow repeats."}}},
                 {"actions", {{"type", "array"},
                              {"minItems", 1},
                              {"maxItems", 32},
                              {"items", item},
                              {"description", "The ordered actions: every edit the request needs, applied as one undo "
                                              "step. Each names its kind with its fields beside it; the tool description "
                                              "lists every kind's fields."}}},
                 {"previewOnly", {{"type", "boolean"}}},
                 {"previewId", {{"type", "string"},
                                {"description", "Optional ready inspect edit_preview UUID. Applies that exact candidate "
                                                "after rechecking sources and context."}}}},
                {"actions"}),
            openObjectSchema(output, {"apiVersion", "status"}),
            {{"readOnlyHint", false}, {"destructiveHint", true}, {"idempotentHint", false}, {"openWorldHint", false}}};
}

}  // namespace klavora::editor
