#include "KlavoraEditor/agent/reads/TimelineReadTool.h"

#include "KlavoraEditor/agent/reads/SelectionSummary.h"
#include "KlavoraEditor/agent/reads/rows/JsonDumpText.h"
#include "KlavoraEditor/agent/reads/rows/TimelineTrackProjection.h"
#include "KlavoraEditor/agent/router/AgentCommandRouter.h"
#include "KlavoraEditor/core/model/Uuid.h"
#include "KlavoraEditor/engine/session/EditorSession.h"
#include "KlavoraEditor/persistence/store/TimelineBook.h"
#include "platform/foundation/undo_manager.h"

#include <algorithm>
#include <limits>

namespace klavora::editor {
namespace {

using Json = nlohmann::json;

constexpr const char* kEncodingRefusal = "timeline_read could not encode the timeline.";

double secondsOf(std::int64_t frames, std::int64_t fps) {
    return static_cast<double>(frames) / static_cast<double>(std::max<std::int64_t>(fps, 1));
}

ToolReply jsonOrEmpty(const Json& object) {
    try {
        return ToolReply::text(object.dump(-1, ' ', false, Json::error_handler_t::strict));
    } catch (const std::exception&) {
        return ToolReply::text("{}");
    }
}

std::string noTimelineMessage(const std::string& id) {
    return "No timeline has id '" + id + "'. media_list lists the project's timelines.";
}

}  // namespace

FrameWindow timelineReadWindow(const ToolArgs& arguments) {
    const auto start = toolArgumentOptionalInt("startFrame", arguments);
    const auto end = toolArgumentOptionalInt("endFrame", arguments);
    if (!start && !end) return std::nullopt;
    const std::int64_t lower = start.value_or(0);
    const std::int64_t upper = end.value_or(std::numeric_limits<std::int64_t>::max());
    if (lower >= upper)
        throw ToolRefusal("The window [" + std::to_string(lower) + ", " + std::to_string(upper) +
                          ") is empty: startFrame has to come before endFrame.");
    return std::pair{lower, upper};
}

namespace {

// The timeline's own keys; its track rows are written as text into their place.
Json timelineKeys(const Timeline& timeline) {
    Json reply = {{"id", timeline.id},
                  {"name", timeline.name},
                  {"fps", timeline.fps},
                  {"width", timeline.width},
                  {"height", timeline.height},
                  {"tracks", nullptr}};
    if (timeline.folderId) reply["folderId"] = *timeline.folderId;
    if (!timeline.markers.empty()) {
        Json markers = Json::array();
        for (const auto& cue : timeline.markers) markers.push_back(cue);
        reply["markers"] = std::move(markers);
    }
    return reply;
}

}  // namespace

std::optional<std::string> libraryFolderPath(const EditorSession& session, const std::string& folderId) {
    std::map<std::string, LibraryFolder> byId;
    for (const auto& folder : session.libraryFolders()) byId.emplace(folder.id, folder);
    const auto chain = EditorSession::folderAncestry(folderId, byId);
    if (chain.empty()) return std::nullopt;
    std::string path;
    for (const auto& folder : chain) path += (path.empty() ? "" : "/") + folder.name;
    return path;
}

Json timelinesListing(const EditorSession& session, bool includeDetails) {
    const auto book = session.sequenceBook();
    Json rows = Json::array();
    for (const auto& timeline : book.timelines) {
        Json row = {{"name", timeline.name}, {"timelineId", timeline.id}};
        if (timeline.id == book.activeTimelineId) row["active"] = true;
        if (includeDetails) {
            row["durationSeconds"] = secondsOf(timelineEndFrame(timeline.tracks), timeline.fps);
            if (timeline.folderId)
                if (auto path = libraryFolderPath(session, *timeline.folderId)) row["folder"] = *path;
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

ToolReply readTimeline(EditorSession& session, const ToolArgs& arguments, const AgentCommandRouter& router) {
    static const std::set<std::string> allowed = {"captionDetail", "endFrame", "startFrame"};
    rejectUnknownToolArguments(arguments, allowed, "timeline_read");
    const FrameWindow window = timelineReadWindow(arguments);
    const auto detail = arguments.find("captionDetail");
    const bool captionDetail = detail != arguments.end() && detail->is_boolean() && detail->get<bool>();

    const Timeline& timeline = session.activeTimeline();
    Json reply;
    try {
        reply = timelineKeys(timeline);
    } catch (const std::exception&) {
        throw ToolRefusal(kEncodingRefusal);
    }
    const std::int64_t totalFrames = timelineEndFrame(timeline.tracks);
    reply["totalFrames"] = totalFrames;
    reply["durationSeconds"] = secondsOf(totalFrames, timeline.fps);
    reply["currentFrame"] = session.currentFrame();
    if (auto selection = timelineSelectionSummary(session, timeline, router)) reply["selection"] = std::move(*selection);
    if (window) reply["window"] = {window->first, std::min(window->second, totalFrames)};
    if (session.timelines.size() >= 2) reply["timelines"] = timelinesListing(session, false);
    // The rows go straight to text, in the bytes one dump of the whole reply would give.
    std::string text;
    try {
        appendObjectWritingMember(text, reply, "tracks", [&](std::string& out) {
            appendTimelineTracksText(out, timeline, window, captionDetail);
        });
    } catch (const std::exception&) {
        throw ToolRefusal(kEncodingRefusal);
    }
    ToolReply out = ToolReply::text(std::move(text));
    out.content.front().writtenJsonObject = true;  // written from an object: the revision stamp need not parse it
    return out;
}

ToolReply createTimeline(EditorSession& session, const ToolArgs& arguments, AgentCommandRouter& router) {
    rejectUnknownToolArguments(arguments, {"from", "name"}, "timeline_create");
    const auto from = toolArgumentOptionalString("from", arguments);
    const auto name = toolArgumentOptionalString("name", arguments);
    std::string newId;
    std::string note;
    if (!from) {
        router.performAgentEdit(session, "New Timeline", [&] {
            auto book = session.sequenceBook();
            newId = makeUuidString();
            TimelineBook::insertTimeline(book, name, newId);
            session.adoptSequenceBook(book, {.timelines = true});
            session.registerTimelineSetUndo(newId, "New Timeline");
            session.activateTimeline(newId);
        });
        note = "Created an empty timeline and made it active; edits land there from now on.";
    } else {
        const auto book = session.sequenceBook();
        const Timeline* source = TimelineBook::timelineNamed(*from, book.timelines);
        if (!source) throw ToolRefusal(noTimelineMessage(*from));
        const std::string sourceName = source->name;
        router.performAgentEdit(session, "Duplicate Timeline", [&] {
            auto copy = session.duplicateTimeline(*from, true);
            if (!copy) throw ToolRefusal("\"" + sourceName + " could not be duplicated.");
            newId = *copy;
            if (name) session.renameTimeline(newId, *name);
        });
        note = "The copy of \"" + sourceName + "\" is now the active timeline. Every clip and track in it has a new id; "
               "read them with timeline_read before editing.";
    }
    const Timeline* created = TimelineBook::timelineNamed(newId, session.timelines);
    return jsonOrEmpty({{"active", true}, {"timelineId", newId}, {"name", created ? created->name : ""}, {"note", note}});
}

ToolReply activateTimeline(EditorSession& session, const ToolArgs& arguments) {
    rejectUnknownToolArguments(arguments, {"timelineId"}, "timeline_activate");
    const auto id = toolArgumentOptionalString("timelineId", arguments);
    if (!id) throw ToolRefusal("timeline_activate needs timelineId.");
    const Timeline* found = TimelineBook::timelineNamed(*id, session.timelines);
    if (!found) throw ToolRefusal(noTimelineMessage(*id), RefusalKind::notFound);
    const Timeline timeline = *found;
    std::string note = "That timeline was already active.";
    if (*id != session.activeTimelineId) {
        session.activateTimeline(*id);
        note = "This timeline is active now. Ids from the one before do not carry over; read this one with timeline_read.";
    }
    return jsonOrEmpty({{"active", true},
                        {"fps", timeline.fps},
                        {"name", timeline.name},
                        {"note", note},
                        {"timelineId", *id},
                        {"totalFrames", timelineEndFrame(timeline.tracks)},
                        {"trackCount", timeline.tracks.size()}});
}

void addTimelineReadTools(AgentToolTable& table) {
    table.addSynchronous(ToolWireName::timelineRead,
                         [](ToolCall& call) { return readTimeline(call.session, call.arguments, call.router); });
    table.addSynchronous(ToolWireName::timelineCreate,
                         [](ToolCall& call) { return createTimeline(call.session, call.arguments, call.router); });
    table.addSynchronous(ToolWireName::timelineActivate,
                         [](ToolCall& call) { return activateTimeline(call.session, call.arguments); });
}

}  // namespace klavora::editor
