#include "KlavoraEditor/agent/recipes/AgentEditRecipe.h"

#include "KlavoraEditor/agent/recipes/AgentEditRecipeArrange.h"
#include "KlavoraEditor/agent/recipes/AgentEditRecipePlace.h"
#include "KlavoraEditor/agent/recipes/AgentEditRecipeShapes.h"
#include "KlavoraEditor/agent/recipes/AgentEditRecipeText.h"
#include "KlavoraEditor/agent/recipes/AgentEditRecipeWarnings.h"
#include "KlavoraEditor/agent/recipes/AgentEditRecipeTrim.h"
#include "KlavoraEditor/agent/router/AgentCommandRouter.h"
#include "KlavoraEditor/agent/router/AgentShortIdentifiers.h"
#include "KlavoraEditor/agent/v2/AgentV2Schemas.h"
#include "KlavoraEditor/engine/session/EditorSession.h"
#include "KlavoraEditor/engine/session/UserDefaults.h"
#include "KlavoraEditor/persistence/package/ProjectFormat.h"
#include "src/base/text/utf8.h"

#include <algorithm>
#include <map>
#include <set>

namespace klavora::editor {
namespace {

using Json = nlohmann::json;

constexpr std::size_t kWarningLimit = 32;
constexpr std::size_t kWarningLength = 256;

bool isActionName(const std::string& name) {
    return !name.empty() && name.size() <= 48 && std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    });
}

// A track given by id where the tools take positions: its index on the working timeline.
Json resolveTrackReferences(const Json& value, const EditorSession& session) {
    if (value.is_array()) {
        Json out = Json::array();
        for (const auto& element : value) out.push_back(resolveTrackReferences(element, session));
        return out;
    }
    if (!value.is_object()) return value;
    Json out = Json::object();
    const auto& tracks = session.activeTimeline().tracks;
    for (const auto& item : value.items()) {
        const bool trackKey = item.key() == "trackIndex" || item.key() == "toTrack";
        if (trackKey && item.value().is_string() && item.value().get<std::string>().rfind('@', 0) != 0) {
            const Json expanded = AgentShortIdentifiers::resolveArgumentIds({{"trackId", item.value()}}, session);
            const std::string id = expanded["trackId"].is_string() ? expanded["trackId"].get<std::string>()
                                                                     : item.value().get<std::string>();
            auto track = std::find_if(tracks.begin(), tracks.end(), [&](const Track& t) { return t.id == id; });
            out[item.key()] = track == tracks.end() ? item.value() : Json(track - tracks.begin());
        } else {
            out[item.key()] = resolveTrackReferences(item.value(), session);
        }
    }
    return out;
}

// The working copy a recipe runs on: the session's scratch copy (timelines, library and media
// state, nothing shared with the live session).
std::unique_ptr<EditorSession> recipeCopy(const EditorSession& live) {
    auto copy = live.makeScratchCopy();
    copy->scheduler = [](double, std::function<void()>) {};  // nothing lingers past the run
    copy->defersTrackPruning = true;
    return copy;
}

void runDelegated(Json& action, const std::string& kind, ToolWireName tool, std::size_t index, EditorSession& working,
                  AgentCommandRouter& router, const AgentToolTable& tools, const AgentShortIdentifiers::ResultNames& names) {
    std::vector<std::string> extra;
    for (const auto& item : action.items())
        if (item.key() != "kind" && item.key() != "parameters") extra.push_back(item.key());
    if (!extra.empty()) rejectUnknownToolArguments(action, {"kind", "parameters"}, kind);
    auto parameters = action.find("parameters");
    if (parameters == action.end() || !parameters->is_object() || parameters->contains("ifRevision"))
        throw ToolRefusal(kind + " needs parameters; the recipe context supplies its revision guard.");
    *parameters = shapeToolParameters(*parameters, tool);
    Json arguments = AgentShortIdentifiers::resolveArgumentIds(*parameters, working, &names);
    arguments = resolveTrackReferences(arguments, working);
    arguments = agreeEntryLengths(std::move(arguments), tool, working);
    if (tool == ToolWireName::canvasArrange && lowerMixedArrange(arguments, working, router)) return;
    const ToolBody* body = tools.body(tool);
    if (!body)
        throw AgentRecipeFailure("unsupported_action", "The " + kind + " action is not built yet in this editor.",
                                 static_cast<std::int64_t>(index), RefusalKind::unsupported);
    ToolCall call{tool, working, arguments, router};
    bool answered = false;
    std::optional<ToolReply> reply;
    std::exception_ptr error;
    (*body)(call, [&](std::optional<ToolReply> r, std::exception_ptr e) {
        answered = true;
        reply = std::move(r);
        error = e;
    });
    if (error) std::rethrow_exception(error);
    if (!answered) throw ToolRefusal("The " + kind + " action could not be planned.");
    if (reply && reply->isError) throw ToolRefusal(reply->firstText(), reply->refusal);
}

}  // namespace

EditRecipePlan runEditRecipe(const std::vector<Json>& actions, const EditorSession& live,
                             std::shared_ptr<const AgentToolTable> tools) {
    if (actions.empty() || actions.size() > kRecipeActionLimit)
        throw AgentRecipeFailure("invalid_request", "A recipe needs 1 to " + std::to_string(kRecipeActionLimit) + " actions.");
    auto working = recipeCopy(live);
    auto router = AgentCommandRouter::inApp(*working, tools);
    router->omitsMutationReplies = true;

    AgentShortIdentifiers::ResultNames names;
    LaneTracks lanes;
    std::set<std::string> existingClips;
    for (const auto& track : live.activeTimeline().tracks)
        for (const auto& clip : track.clips) existingClips.insert(clip.id);
    std::map<std::string, std::size_t> createdBy;
    std::vector<std::string> warnings;
    EditRecipePlan plan;
    for (std::size_t i = 0; i < actions.size(); ++i) {
        try {
            working->releaseHeldTracksWithClips();
            Json action = normalizeRecipeActionParameters(inferRecipeActionKind(actions[i]));
            auto kindIt = action.find("kind");
            if (!action.is_object() || kindIt == action.end() || !kindIt->is_string())
                throw ToolRefusal("kind is required.", RefusalKind::invalidValue);
            const std::string kind = kindIt->get<std::string>();
            std::optional<std::string> name;
            if (auto as = action.find("as"); as != action.end()) {
                if (!as->is_string() || !isActionName(as->get<std::string>()) || names.contains(as->get<std::string>()))
                    throw ToolRefusal("as needs a unique name of 1 to 48 letters, digits or underscores.");
                name = as->get<std::string>();
            }
            const auto width = working->activeTimeline().width;
            const auto height = working->activeTimeline().height;
            const auto tool = delegatedRecipeTool(kind);
            std::optional<std::string> mainClip;
            if (kind == "trim") {
                mainClip = runTrimAction(action, *working, names);
            } else if (kind == "place") {
                const auto created = runPlaceAction(action, *working, *router, names, lanes);
                if (!created.empty()) mainClip = created.front();
            } else if (kind == "title") {
                const auto created = runTitleAction(action, *working, *router, names);
                if (!created.empty()) mainClip = created.front();
            } else if (kind == "text_look") {
                if (auto warning = runTextLookAction(action, *working, names)) warnings.push_back(*warning);
            } else if (kind == "translated_captions") {
                throw AgentRecipeFailure("unsupported_action",
                                         "The translated_captions action needs captions and their translation, which are "
                                         "not built yet in this editor. Add the translated words with a titles action.",
                                         static_cast<std::int64_t>(i), RefusalKind::unsupported);
            } else if (!tool) {
                throw AgentRecipeFailure("unsupported_action", "Unknown recipe action. Use a kind from edit_apply's schema.",
                                         static_cast<std::int64_t>(i), RefusalKind::unsupported);
            } else {
                runDelegated(action, kind, *tool, i, *working, *router, *tools, names);
            }
            if (name) {
                if (!mainClip)
                    throw AgentRecipeFailure("invalid_result", "The action did not produce a clip for '" + *name + "'.");
                names[*name] = *mainClip;
            }
            const auto& after = working->activeTimeline();
            if (after.width != width || after.height != height)
                warnings.push_back("Action " + std::to_string(i) + " adopted the media dimensions: " +
                                   std::to_string(after.width) + " by " + std::to_string(after.height) + ".");
            plan.actions.push_back(action);
            if (kind == "place" || kind == "place_batch" || kind == "arrange")
                for (const auto& track : working->activeTimeline().tracks)
                    for (const auto& clip : track.clips)
                        if (!existingClips.contains(clip.id)) createdBy.try_emplace(clip.id, i);
        } catch (const AgentRecipeFailure& failure) {
            throw AgentRecipeFailure(failure.code(), failure.message(), static_cast<std::int64_t>(i), failure.kind());
        } catch (...) {
            const auto error = std::current_exception();
            throw AgentRecipeFailure("invalid_action", messageOfError(error), static_cast<std::int64_t>(i),
                                     refusalKindOfError(error));
        }
    }
    working->finishDeferredTrackPruning();

    ProjectFormat reopened;
    reopened.timelines = working->timelines;
    reopened.activeTimelineId = working->activeTimelineId;
    try {
        ProjectFormat::validate(reopened);
    } catch (const std::exception& error) {
        throw AgentRecipeFailure("invalid_result", std::string("The proposed edit would not reopen safely: ") + error.what());
    }
    bool targetOnly = working->activeTimelineId == live.activeTimelineId && working->timelines.size() == live.timelines.size();
    for (std::size_t i = 0; targetOnly && i < live.timelines.size(); ++i) {
        const auto& mine = working->timelines[i];
        targetOnly = mine.id == live.timelines[i].id && (mine.id == live.activeTimelineId || mine == live.timelines[i]);
    }
    if (!targetOnly) throw AgentRecipeFailure("invalid_result", "A recipe may change only its target timeline.");

    for (auto it = names.begin(); it != names.end();) {
        if (working->clipLocation(it->second)) {
            ++it;
            continue;
        }
        warnings.push_back("Named result '" + it->first + "' was removed by a later action.");
        it = names.erase(it);
    }
    plan.references = names;
    for (auto& warning : hiddenTitleWarnings(working->activeTimeline(), live.activeTimeline(), createdBy))
        warnings.push_back(std::move(warning));
    for (const auto& note : router->planningNotes) warnings.push_back(note);
    plan.warningsTruncated = warnings.size() > kWarningLimit;
    for (std::size_t i = 0; i < warnings.size() && i < kWarningLimit; ++i) {
        std::string text = translateToolNames(warnings[i]);
        if (utf8::count_chars(text) > kWarningLength) {
            text = std::string(utf8::first_chars(text, kWarningLength));
            plan.warningsTruncated = true;
        }
        plan.warnings.push_back(std::move(text));
    }
    plan.timeline = working->activeTimeline();
    plan.timelines = working->timelines;
    return plan;
}

void installEditRecipePlanner(EditorSession& session, std::shared_ptr<const AgentToolTable> tools) {
    session.editRecipePlanner = [&session, tools](const Timeline&, const std::vector<Json>& actions) {
        return runEditRecipe(actions, session, tools);
    };
}

}  // namespace klavora::editor
