#include "KlavoraEditor/agent/looktools/AgentLookServices.h"

#include "KlavoraEditor/agent/looktools/AgentColorCommands.h"
#include "KlavoraEditor/agent/looktools/ViewerGuide.h"
#include "KlavoraEditor/agent/router/AgentShortIdentifiers.h"
#include "KlavoraEditor/agent/v2/AgentV2Schemas.h"
#include "KlavoraEditor/core/text/TextLayoutReview.h"
#include "KlavoraEditor/engine/session/EditorSession.h"


namespace klavora::editor::AgentLookServices {
namespace {

using Json = nlohmann::json;

// The open session with the context checked; none after answering the no-project rejection.
EditorSession* checkedSession(AgentEditV2& v2, const std::optional<Json>& context, const AgentEditV2::Completion& done) {
    EditorSession* session = v2.router().currentSession();
    if (!session) {
        done(v2.rejectedReply("no_project", AgentEditV2::noProjectMessage));
        return nullptr;
    }
    if (context) v2.validateContext(&*context, *session, true);
    return session;
}

ToolReply completed(AgentEditV2& v2, const EditorSession& session, Json data) {
    return ToolReply::json({{"apiVersion", 2}, {"status", "completed"}, {"context", v2.contextObject(session)}, {"data", std::move(data)}});
}

std::string requiredText(const ToolArgs& parameters, const std::string& key) {
    auto it = parameters.find(key);
    if (it == parameters.end() || !it->is_string()) throw ToolRefusal(key + " is required.", RefusalKind::invalidValue);
    return it->get<std::string>();
}

const std::map<std::string, std::set<std::string>>& textLooksKeys() {
    static const std::map<std::string, std::set<std::string>> keys = {{"list", {"action"}},
                                                                      {"save", {"action", "name", "clipId"}},
                                                                      {"update", {"action", "id", "name", "clipId"}},
                                                                      {"rename", {"action", "id", "name"}},
                                                                      {"delete", {"action", "id"}}};
    return keys;
}

TextLook lookOfClip(const EditorSession& session, const ToolArgs& parameters) {
    const std::string given = requiredText(parameters, "clipId");
    if (!given.empty() && given.front() == '@')
        throw ToolRefusal("No earlier action is named '" + given + "'.", RefusalKind::notFound);
    const auto known = AgentShortIdentifiers::knownIdentifiers(session);
    const auto clipId =
        AgentShortIdentifiers::resolveIdentifier(given, known, AgentShortIdentifiers::shortIdentifierPairs(known));
    try {
        return session.lookToSave({clipId});
    } catch (const TextLookError& error) {
        throw ToolRefusal(error.what());
    }
}

Json operationSchema(const std::string& operation, Json parameters) {
    return closedObjectSchema({{"operation", {{"type", "string"}, {"enum", {operation}}}},
                               {"parameters", std::move(parameters)},
                               {"context", contextPropertySchema()}},
                              {"operation", "parameters"});
}

Json textLayoutSchema() {
    return operationSchema(
        "text_layout",
        closedObjectSchema({{"frame", {{"type", "integer"},
                                       {"minimum", 0},
                                       {"description", "Advisory text checks at this frame. Defaults to playhead; uses "
                                                       "chosen guide margins even when hidden."}}}}));
}

Json guidesSchema() { return operationSchema("guides", closedObjectSchema(Json::object())); }

Json textLooksSchema() {
    return operationSchema(
        "text_looks",
        closedObjectSchema({{"action", {{"type", "string"}, {"enum", {"list", "save", "update", "rename", "delete"}}}},
                            {"id", {{"type", "string"}, {"description", "Required for update, rename, delete."}}},
                            {"name", {{"type", "string"}, {"description", "1-80 characters; save, update, rename."}}},
                            {"clipId", {{"type", "string"}, {"description", "Source text handle; save or update."}}}},
                           {"action"}));
}

Json prepareLookSchema() {
    return operationSchema("prepare_look", closedObjectSchema({{"path", {{"type", "string"}}}}, {"path"}));
}

}  // namespace

void inspectTextLayout(AgentEditV2& v2, const ToolArgs& parameters, std::optional<Json> context, AgentEditV2::Completion done) {
    EditorSession* session = checkedSession(v2, context, done);
    if (!session) return;
    rejectUnknownToolArguments(parameters, {"frame"}, "text_layout");
    const auto frame = toolArgumentOptionalInt("frame", parameters, "text_layout.frame").value_or(session->currentFrame());
    const Timeline& timeline = session->activeTimeline();
    if (frame < 0 || frame >= timelineEndFrame(timeline.tracks)) throw ToolRefusal("Choose a frame within the active timeline.");
    const auto margins = ViewerGuide::load(*UserDefaults::standard()).activeMargins();
    const auto report = TextLayoutReview::review(timeline, frame, margins.top, margins.bottom, margins.left, margins.right);
    done(completed(v2, *session, Json::parse(Json(report).dump())));
}

void inspectGuides(AgentEditV2& v2, const ToolArgs& parameters, std::optional<Json> context, AgentEditV2::Completion done) {
    rejectUnknownToolArguments(parameters, {}, "inspect guides");
    EditorSession* session = checkedSession(v2, context, done);
    if (!session) return;
    const auto guide = ViewerGuide::load(*UserDefaults::standard());
    const auto m = guide.activeMargins();
    const bool visible = guide.enabled && v2.router().isShowingBoundProject() &&
                         session->activePreviewTabId.get() == StageTab::kTimelineTabId;
    done(completed(v2, *session,
                   {{"enabled", guide.enabled},
                    {"profile", ViewerGuide::profileName(guide.profile)},
                    {"version", guide.version},
                    {"visible", visible},
                    {"safeRect", {{"x", m.left}, {"y", m.top}, {"width", 1 - m.left - m.right}, {"height", 1 - m.top - m.bottom}}},
                    {"note", "Normalized timeline-canvas coordinates. Viewer guides are not rendered into exports or inspect "
                             "frame. Platform overlays vary."}}));
}

void manageTextLooks(AgentEditV2& v2, const ToolArgs& parameters, std::optional<Json> context, AgentEditV2::Completion done) {
    EditorSession* session = checkedSession(v2, context, done);
    if (!session) return;
    if (!v2.router().acceptsCommands()) return done(v2.rejectedReply("access_refused", "The editor is shutting down."));
    const std::string action = requiredText(parameters, "action");
    auto keys = textLooksKeys().find(action);
    if (keys == textLooksKeys().end()) throw ToolRefusal("Use text_looks action list, save, update, rename or delete.");
    rejectUnknownToolArguments(parameters, keys->second, "text_looks");
    if (action != "list" && v2.receipts().hasPendingSave(*session))
        return done(v2.rejectedReply("operation_pending", "The preceding recipe is still saving."));

    TextLookStore& store = EditorSession::textLooks();
    if (action == "save" || action == "update") {
        const TextLook look = lookOfClip(*session, parameters);
        const std::string name = requiredText(parameters, "name");
        std::optional<std::string> id;
        if (action == "update") id = requiredText(parameters, "id");
        store.save(name, look, id);
    } else if (action == "rename") {
        const std::string id = requiredText(parameters, "id");
        store.rename(id, requiredText(parameters, "name"));
    } else if (action == "delete") {
        store.remove(requiredText(parameters, "id"));
    } else {
        store.refresh();
    }
    if (store.loadError()) throw ToolRefusal(*store.loadError());
    Json looks = Json::array();
    Json warnings = Json::array();
    for (const auto& saved : store.looks()) {
        looks.push_back(saved);
        if (auto warning = EditorSession::textLookFontFallback(saved.look)) warnings.push_back(*warning);
    }
    done(completed(v2, *session,
                   {{"looks", std::move(looks)},
                    {"warnings", std::move(warnings)},
                    {"note", "Apply the returned look value with an edit_apply text_look action. Existing clips never "
                             "depend on this library."}}));
}

void prepareLook(AgentEditV2& v2, const ToolArgs& parameters, std::optional<Json> context,
                 const std::filesystem::path& applicationSupport, AgentEditV2::Completion done) {
    EditorSession* session = checkedSession(v2, context, done);
    if (!session) return;
    if (v2.receipts().hasPendingSave(*session)) return done(v2.rejectedReply("operation_pending", "The recipe is still saving."));
    if (!v2.router().acceptsCommands()) return done(v2.rejectedReply("access_refused", "The editor is shutting down."));
    rejectUnknownToolArguments(parameters, {"path"}, "prepare_look");
    const std::string stored =
        AgentColorCommands::resolveGradeLUTPath(requiredText(parameters, "path"), false, *session, applicationSupport);
    done(v2.serviceReply(ToolReply::json({{"storedPath", stored}}), session, v2.contextObject(*session), false, false));
}

void addServiceOperations(const std::filesystem::path& applicationSupport) {
    AgentEditV2::addServiceOperation("inspect", "text_layout", textLayoutSchema(), inspectTextLayout);
    AgentEditV2::addServiceOperation("inspect", "guides", guidesSchema(), inspectGuides);
    AgentEditV2::addServiceOperation("library_manage", "text_looks", textLooksSchema(), manageTextLooks);
    AgentEditV2::addServiceOperation("library_manage", "prepare_look", prepareLookSchema(),
                                     [applicationSupport](AgentEditV2& v2, const ToolArgs& parameters,
                                                          std::optional<Json> context, AgentEditV2::Completion done) {
                                         prepareLook(v2, parameters, std::move(context), applicationSupport, std::move(done));
                                     });
}

}  // namespace klavora::editor::AgentLookServices
