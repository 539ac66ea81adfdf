#include "KlavoraEditor/agent/tools/AgentTitleCommands.h"

#include "KlavoraEditor/agent/catalogue/ToolArguments.h"
#include "KlavoraEditor/agent/router/AgentCommandRouter.h"
#include "KlavoraEditor/agent/router/AgentMutationDelta.h"
#include "KlavoraEditor/agent/tools/AgentTextStyleArguments.h"
#include "KlavoraEditor/agent/tools/AgentToolKit.h"
#include "KlavoraEditor/engine/session/ClipGroups.h"
#include "KlavoraEditor/engine/session/EditorSession.h"

#include <algorithm>
#include <cmath>
#include <tuple>

namespace klavora::editor::AgentTitleCommands {
namespace {

using Json = nlohmann::json;
using AgentToolKit::kFrameLimit;
using namespace AgentTextStyleArguments;

// Keys described to agents whose look this editor cannot make yet (caption presets and caption
// positions): refused by name rather than stored and silently not drawn.
const std::set<std::string>& waitingLookKeys() {
    static const std::set<std::string> keys = {"style", "position", "positionY"};
    return keys;
}

void refuseWaitingKeys(const ToolArgs& arguments, const std::string& path) {
    for (const auto& [key, value] : arguments.items())
        if (waitingLookKeys().count(key))
            throw ToolRefusal(path + "." + key + " is not built yet in this editor; leave it out.");
}

// The style, live-word and motion keys both tools take.
const std::set<std::string>& lookKeys() {
    static const std::set<std::string> keys = [] {
        std::set<std::string> all = {"animation", "highlightColor", "style"};
        all.insert(styleKeys().begin(), styleKeys().end());
        all.insert(liveWordKeys().begin(), liveWordKeys().end());
        return all;
    }();
    return keys;
}

const std::set<std::string>& entryKeys() {
    static const std::set<std::string> keys = [] {
        std::set<std::string> all = {"startFrame", "endFrame", "content", "trackIndex", "transform"};
        all.insert(lookKeys().begin(), lookKeys().end());
        return all;
    }();
    return keys;
}

// A text's look as sent: its style patch, live-word patch and motion choice.
struct LookArguments {
    TextStylePatch style;
    LiveWordPatch liveWords;
    MotionChoice motion;

    static LookArguments read(const ToolArgs& arguments, const std::string& path, double fps) {
        return {readTextStylePatch(arguments, path), readLiveWordPatch(arguments, path), readMotion(arguments, path, fps)};
    }
    bool sendsAnything() const { return style.hasKeys() || liveWords.hasKeys() || motion.sent || motion.motion; }
    // The clip's motion with what was sent written in.
    std::optional<TextMotion> motionOver(std::optional<TextMotion> current) const {
        if (motion.sent) {
            current = motion.motion;
        } else if (motion.motion && current) {
            current->highlight = motion.motion->highlight;
        }
        if (liveWords.hasKeys()) {
            TextMotion written = current.value_or(TextMotion{});
            applyLiveWordPatch(liveWords, written);
            current = written;
        }
        return current;
    }
};

const char* kLiveWordsElsewhere = "Live-word keys show only with animation liveWord; they are kept for when it is chosen.";

bool liveWordsElsewhere(const LookArguments& look, const std::optional<TextMotion>& motion) {
    return look.liveWords.hasKeys() && (!motion || motion->preset != TextMotion::Preset::liveWord);
}

struct Box {
    std::optional<double> centerX, centerY, width, height;
};

// `anySubset`: every combination of the four fields is taken (an edit keeps the fields it does not send).
Box boxOf(const ToolArgs& entry, const std::string& path, bool anySubset = false) {
    auto it = entry.find("transform");
    if (it == entry.end()) return {};
    if (!it->is_object()) throw ToolRefusal(path + ".transform takes an object.");
    const ToolArgs& transform = *it;
    rejectUnknownToolArguments(transform, {"centerX", "centerY", "width", "height"}, path + ".transform");
    Box box;
    const std::pair<const char*, std::optional<double>*> fields[] = {
        {"centerX", &box.centerX}, {"centerY", &box.centerY}, {"width", &box.width}, {"height", &box.height}};
    for (const auto& [key, slot] : fields) *slot = toolArgumentFiniteNumber(key, transform, path + ".transform." + key);
    for (const auto& [key, slot] : fields)
        if (*slot && std::fabs(**slot) > 100)
            throw ToolRefusal(path + ".transform." + key + " is " + numberText(**slot) + "; it takes -100.0 to 100.0.");
    if (box.width && *box.width <= 0) throw ToolRefusal(path + ".transform.width has to be above 0.");
    if (box.height && *box.height <= 0) throw ToolRefusal(path + ".transform.height has to be above 0.");
    const bool centre = box.centerX && box.centerY;
    const bool none = !box.centerX && !box.centerY && !box.width && !box.height;
    const bool all = centre && box.width && box.height;
    if (!anySubset && !none && !all && !(centre && !box.width && !box.height))
        throw ToolRefusal(path + ".transform takes a center alone, {centerX, centerY}, so the box sizes itself, or all four "
                                 "fields, {centerX, centerY, width, height}, to pin it.");
    return box;
}

struct PendingTitle {
    std::optional<std::string> trackId;
    std::int64_t startFrame = 0;
    std::int64_t durationFrames = 1;
    std::string content;
    TextStyle style;
    std::optional<TextMotion> motion;
    bool liveWordsElsewhere = false;
    std::optional<Transform> box;  // none: the session centres it and sizes it to the text
};

PendingTitle checkEntry(const EditorSession& session, const Json& entry, std::size_t index) {
    const std::string path = "entries[" + std::to_string(index) + "]";
    if (!entry.is_object()) throw ToolRefusal(path + " takes an object.");
    rejectUnknownToolArguments(entry, entryKeys(), path);
    refuseWaitingKeys(entry, path);
    PendingTitle title;
    title.startFrame = toolArgumentRequiredInt("startFrame", entry, path + ".startFrame");
    const std::int64_t end = toolArgumentRequiredInt("endFrame", entry, path + ".endFrame");
    title.content = toolArgumentString("content", entry);
    if (title.startFrame < 0)
        throw ToolRefusal(path + ".startFrame is " + std::to_string(title.startFrame) + "; frames start at 0.");
    if (end <= title.startFrame)
        throw ToolRefusal(path + ".endFrame is " + std::to_string(end) + ", which is not after startFrame " +
                          std::to_string(title.startFrame) + ".");
    title.durationFrames = end - title.startFrame;
    AgentToolKit::checkClipFrameLimit(title.durationFrames, path, "frame range");
    if (end > kFrameLimit)
        throw ToolRefusal(path + ".endFrame runs past frame " + std::to_string(kFrameLimit) + ", the last one a timeline supports.");
    const auto& tracks = session.activeTimeline().tracks;
    if (auto trackIndex = toolArgumentInt("trackIndex", entry, path + ".trackIndex")) {
        const auto count = static_cast<std::int64_t>(tracks.size());
        if (*trackIndex < 0 || *trackIndex >= count)
            throw ToolRefusal(path + ".trackIndex " + trackIndexRangeMessage(*trackIndex, count) + ".", RefusalKind::notFound);
        const Track& track = tracks[static_cast<std::size_t>(*trackIndex)];
        if (track.type == MediaKind::audio)
            throw ToolRefusal(path + ": track " + std::to_string(*trackIndex) + " is an audio track, and text goes on a video track.");
        title.trackId = track.id;
    }
    const Timeline& timeline = session.activeTimeline();
    const auto look = LookArguments::read(entry, path, static_cast<double>(timeline.fps));
    applyTextStylePatch(look.style, title.style);
    title.motion = look.motionOver(std::nullopt);
    title.liveWordsElsewhere = liveWordsElsewhere(look, title.motion);
    const Box box = boxOf(entry, path);
    if (box.centerX && box.centerY) {
        Transform placed;
        placed.centerX = *box.centerX;
        placed.centerY = *box.centerY;
        if (box.width && box.height) {
            placed.width = *box.width;
            placed.height = *box.height;
        } else {
            std::tie(placed.width, placed.height) = session.titleBoxSize(title.content, title.style);
        }
        title.box = placed;
    }
    return title;
}

void checkTrackRule(const std::vector<PendingTitle>& titles) {
    const auto without = std::count_if(titles.begin(), titles.end(), [](const auto& t) { return !t.trackId; });
    const auto count = static_cast<std::int64_t>(titles.size());
    if (without != 0 && without != count)
        throw ToolRefusal("titles_add: " + std::to_string(without) + " of " + std::to_string(count) +
                          " entries leave trackIndex out. Set trackIndex on every entry, or on none to have the call create "
                          "one new track for them all.");
    for (std::size_t a = 0; a < titles.size(); ++a)
        for (std::size_t b = a + 1; b < titles.size(); ++b) {
            if (titles[a].trackId != titles[b].trackId) continue;
            const auto endA = titles[a].startFrame + titles[a].durationFrames;
            const auto endB = titles[b].startFrame + titles[b].durationFrames;
            if (titles[a].startFrame < endB && titles[b].startFrame < endA)
                throw ToolRefusal("entries[" + std::to_string(a) + "] and entries[" + std::to_string(b) +
                                      "] would sit on one track at overlapping frames. Move one to another range or its own "
                                      "track; text shown at the same moment needs a track per layer.",
                                  RefusalKind::overlap);
        }
}

// Each title clears its range on its track, as a placed clip does, then lands there.
std::vector<std::string> placeTitles(EditorSession& session, const std::vector<PendingTitle>& titles) {
    std::optional<std::string> newTrack;
    if (std::none_of(titles.begin(), titles.end(), [](const auto& t) { return t.trackId.has_value(); }))
        newTrack = session.activeTimeline().tracks[session.addTrack(MediaKind::video, 0)].id;
    const auto& tracks = session.activeTimeline().tracks;
    std::vector<EditorSession::TitleClipRequest> requests;
    for (const auto& title : titles) {
        const std::string trackId = title.trackId.value_or(newTrack.value_or(""));
        auto track = std::find_if(tracks.begin(), tracks.end(), [&](const Track& t) { return t.id == trackId; });
        if (track == tracks.end()) continue;  // its track went away meanwhile
        EditorSession::TitleClipRequest request;
        request.trackIndex = track - tracks.begin();
        request.startFrame = title.startFrame;
        request.durationFrames = title.durationFrames;
        request.content = title.content;
        request.style = title.style;
        request.transform = title.box;
        request.animation = title.motion;
        requests.push_back(std::move(request));
    }
    auto created = session.addTitleClips(requests, true, false);
    if (created.empty()) throw ToolRefusal("titles_add could not place any of its titles.");
    return created;
}

}  // namespace

ToolReply addTitles(EditorSession& session, const ToolArgs& arguments, AgentCommandRouter& router,
                    const std::function<void(const std::vector<std::string>&)>& created) {
    rejectUnknownToolArguments(arguments, {"entries"}, "titles_add");
    auto entries = arguments.find("entries");
    if (entries == arguments.end() || !entries->is_array() || entries->empty())
        throw ToolRefusal("titles_add.entries is empty; send at least one title.");
    std::vector<PendingTitle> titles;
    for (std::size_t i = 0; i < entries->size(); ++i) titles.push_back(checkEntry(session, (*entries)[i], i));
    checkTrackRule(titles);

    const auto before = AgentMutationDelta::footprints(session);
    const std::string action = "Add " + countedNoun(static_cast<std::int64_t>(titles.size()), "Title");
    router.performAgentEdit(session, action, [&] {
        AgentToolKit::commitTimelineEdit(session, AgentCommandRouter::agentActionName(action), [&] {
            auto ids = placeTitles(session, titles);
            if (created) created(ids);
        });
    });
    std::vector<std::string> notes;
    if (std::any_of(titles.begin(), titles.end(), [](const auto& t) { return t.liveWordsElsewhere; }))
        notes.push_back(kLiveWordsElsewhere);
    return AgentMutationDelta::describe(router, session, before, {}, Json::object(), notes);
}

ToolReply editText(EditorSession& session, const ToolArgs& arguments, AgentCommandRouter& router) {
    std::set<std::string> allowed = {"clipIds", "captionGroupId", "content", "transform", "opacity", "position", "positionY"};
    allowed.insert(lookKeys().begin(), lookKeys().end());
    rejectUnknownToolArguments(arguments, allowed, "text_edit");
    std::optional<std::string> content;
    if (auto it = arguments.find("content"); it != arguments.end()) {
        if (!it->is_string()) throw ToolRefusal("text_edit.content takes a string.");
        content = it->get<std::string>();
    }
    std::vector<std::string> targets = toolArgumentStringArray("clipIds", arguments, "text_edit.clipIds");
    const Timeline& timeline = session.activeTimeline();
    if (auto group = toolArgumentOptionalString("captionGroupId", arguments)) {
        bool found = false;
        for (const auto& track : timeline.tracks)
            for (const auto& clip : track.clips) {
                if (clip.captionGroupId != group) continue;
                found = true;
                if (std::find(targets.begin(), targets.end(), clip.id) == targets.end()) targets.push_back(clip.id);
            }
        if (!found)
            throw ToolRefusal("No caption clips carry captionGroupId " + *group + " on the active timeline.", RefusalKind::notFound);
    }
    if (targets.empty()) throw ToolRefusal("text_edit needs a captionGroupId or at least one id in clipIds.");
    refuseWaitingKeys(arguments, "text_edit");
    const auto look = LookArguments::read(arguments, "text_edit", static_cast<double>(timeline.fps));
    const Box box = boxOf(arguments, "text_edit", true);
    const auto opacity = toolArgumentFiniteNumber("opacity", arguments, "text_edit.opacity");
    if (opacity && (*opacity < 0 || *opacity > 1)) throw ToolRefusal("text_edit.opacity takes 0.0 to 1.0.");
    const bool sentBox = box.centerX || box.centerY || box.width || box.height;
    if (!content && !look.sendsAnything() && !sentBox && !opacity)
        throw ToolRefusal("text_edit has nothing to write. Send at least one text property alongside the target.");
    std::int64_t timingsLost = 0;
    for (const auto& id : targets) {
        const Clip* clip = AgentToolKit::activeClip(session, id);
        if (!clip) throw ToolRefusal("No clip " + id + " on the active timeline. timeline_read lists its clips.", RefusalKind::notFound);
        if (clip->mediaType != MediaKind::text)
            throw ToolRefusal("text_edit changes text clips only, and " + id + " is " + AgentToolKit::kindName(clip->mediaType) + ".");
        if (content && clip->wordTimings && !clip->wordTimings->empty() && clip->textContent != content) ++timingsLost;
    }
    std::vector<std::string> notes;
    if (timingsLost > 0)
        notes.push_back(std::to_string(timingsLost) + " clip" + (timingsLost == 1 ? "" : "s") +
                        " lost their spoken-word timing with this content change, so the live-word highlight shows the whole "
                        "text there instead of following speech.");
    // Words or type that change the text's extent refit a box the call does not pin.
    const bool refit = !sentBox && (content || look.style.touchesLayout());
    bool liveWordsLandElsewhere = false;

    const auto before = AgentMutationDelta::footprints(session);
    const std::string action = "Edit " + countedNoun(static_cast<std::int64_t>(targets.size()), "Text Clip");
    const std::set<std::string> targetSet(targets.begin(), targets.end());
    router.performAgentEdit(session, action, [&] {
        AgentToolKit::commitTimelineEdit(session, AgentCommandRouter::agentActionName(action), [&] {
            session.editActiveTimeline([&](Timeline& edited) {
                for (auto& track : edited.tracks)
                    for (auto& clip : track.clips) {
                        if (!targetSet.count(clip.id)) continue;
                        if (content && clip.textContent != content) {
                            clip.textContent = *content;
                            clip.wordTimings.reset();  // the words they timed are gone
                        }
                        TextStyle style = clip.textStyle.value_or(TextStyle{});
                        applyTextStylePatch(look.style, style);
                        clip.textStyle = style;
                        clip.textAnimation = look.motionOver(clip.textAnimation);
                        liveWordsLandElsewhere = liveWordsLandElsewhere || liveWordsElsewhere(look, clip.textAnimation);
                        if (box.centerX) clip.transform.centerX = *box.centerX;
                        if (box.centerY) clip.transform.centerY = *box.centerY;
                        if (box.width) clip.transform.width = *box.width;
                        if (box.height) clip.transform.height = *box.height;
                        if (refit) {
                            std::tie(clip.transform.width, clip.transform.height) =
                                session.titleBoxSize(clip.textContent.value_or(""), style, clip.captionGroupId);
                        }
                        if (opacity) {
                            clip.opacity = *opacity;
                            clip.opacityTrack.reset();
                        }
                    }
            });
        });
    });
    if (liveWordsLandElsewhere) notes.push_back(kLiveWordsElsewhere);
    return AgentMutationDelta::describe(router, session, before, targetSet, Json::object(), notes);
}

void addTools(AgentToolTable& table) {
    table.addSynchronous(ToolWireName::titlesAdd, [](ToolCall& call) { return addTitles(call.session, call.arguments, call.router); });
    table.addSynchronous(ToolWireName::textEdit, [](ToolCall& call) { return editText(call.session, call.arguments, call.router); });
}

}  // namespace klavora::editor::AgentTitleCommands
