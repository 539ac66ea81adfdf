#include "KlavoraEditor/agent/mediaops/ClipMediaOperation.h"

#include "KlavoraEditor/agent/catalogue/ToolReply.h"
#include "KlavoraEditor/agent/router/AgentShortIdentifiers.h"
#include "KlavoraEditor/engine/session/EditorSession.h"
#include "KlavoraEditor/engine/voiceover/VoiceoverRecorder.h"

#include <set>

namespace klavora::editor {
namespace {

// The activity's state, added to every clip_media reply after the action's own keys.
nlohmann::json withActivity(nlohmann::json reply, const EditorSession& session) {
    const auto& activity = session.clipDerivation;
    reply["running"] = activity.isRunning();
    reply["progress"] = activity.progress();
    if (const auto& error = activity.lastError()) reply["error"] = *error;
    return reply;
}

std::vector<std::string> clipReferences(const EditorSession& session, const ToolArgs& parameters,
                                        const std::string& action) {
    auto list = parameters.find("clipIds");
    const bool strings = list != parameters.end() && list->is_array() && !list->empty() &&
                         std::all_of(list->begin(), list->end(), [](const auto& entry) { return entry.is_string(); });
    if (!strings) throw ToolRefusal(action + " needs clipIds.");
    std::vector<std::string> resolved;
    for (const auto& entry : *list) resolved.push_back(resolveClipReference(session, entry.get<std::string>()));
    return resolved;
}

// Hands a session completion's outcome to `done` as a reply object made by `reply`.
template <class R>
EditorSession::Completion<R> answering(EditorSession& session, MediaOperationDone done,
                                       std::function<nlohmann::json(R)> reply) {
    return [&session, alive = session.lifetime(), done = std::move(done), reply = std::move(reply)](
               std::optional<R> result, std::exception_ptr error) {
        if (error) return done(std::nullopt, error);
        if (alive.expired()) return done(std::nullopt, std::make_exception_ptr(ToolRefusal("The project closed while its media was made.")));
        done(withActivity(reply(std::move(*result)), session), nullptr);
    };
}

void reverse(EditorSession& session, const ToolArgs& parameters, const std::string& undoName, MediaOperationDone done) {
    const auto ids = clipReferences(session, parameters, "reverse");
    bool linkedAudio = true;
    if (auto flag = parameters.find("includeLinkedAudio"); flag != parameters.end()) {
        if (!flag->is_boolean()) throw ToolRefusal("includeLinkedAudio must be true or false.");
        linkedAudio = flag->get<bool>();
    }
    session.reverseClips(std::set<std::string>(ids.begin(), ids.end()), linkedAudio, undoName,
                         answering<std::vector<std::string>>(session, std::move(done), [](std::vector<std::string> changed) {
                             return nlohmann::json{{"clipIds", std::move(changed)}};
                         }));
}

void freeze(EditorSession& session, const ToolArgs& parameters, const std::string& undoName, MediaOperationDone done) {
    const auto clipId = resolveClipReference(session, toolArgumentString("clipId", parameters));
    const auto frame = toolArgumentOptionalInt("frame", parameters, "freeze.frame").value_or(session.currentFrame());
    session.freezeFrame(clipId, frame, undoName, answering<std::string>(session, std::move(done), [](std::string assetId) {
                            return nlohmann::json{{"assetId", std::move(assetId)}};
                        }));
}

void smooth(EditorSession& session, const ToolArgs& parameters, const std::string& undoName, MediaOperationDone done) {
    const auto ids = clipReferences(session, parameters, "smooth");
    session.smoothSlowMotion(
        std::set<std::string>(ids.begin(), ids.end()), undoName,
        answering<std::vector<SmoothedClip>>(session, std::move(done), [](std::vector<SmoothedClip> smoothed) {
            nlohmann::json clipIds = nlohmann::json::array();
            nlohmann::json entries = nlohmann::json::array();
            nlohmann::json warnings = nlohmann::json::array();
            for (const auto& clip : smoothed) {
                clipIds.push_back(clip.clipId);
                entries.push_back({{"clipId", clip.clipId}, {"assetId", clip.assetId}, {"frameRate", clip.frameRate},
                                   {"smoothDownTo", clip.smoothDownTo}});
                if (!clip.covered) warnings.push_back(smoothingWarning(clip));
            }
            nlohmann::json reply = {{"clipIds", std::move(clipIds)}, {"smoothed", std::move(entries)}};
            if (!warnings.empty()) reply["warnings"] = std::move(warnings);
            return reply;
        }));
}

nlohmann::json status(const EditorSession& session, const ToolArgs& parameters) {
    auto given = parameters.find("clipId");
    if (given == parameters.end() || !given->is_string()) throw ToolRefusal("clipId must be a string.");
    const Clip* clip = session.findClip(resolveClipReference(session, given->get<std::string>()));
    if (!clip) throw ToolRefusal("No clip has that id.");
    const auto state = session.smoothingStatus(*clip);
    return {{"smoothing", state ? smoothingStatusObject(*state) : nlohmann::json(nullptr)}};
}

// ---- voiceover ----

nlohmann::json recorderKeys(const EditorSession& session, nlohmann::json reply = nlohmann::json::object()) {
    const auto* recorder = session.voiceover.get();
    reply["state"] = std::string(VoiceoverRecorder::stateName(recorder ? recorder->state() : VoiceoverRecorder::State::idle));
    reply["elapsedSeconds"] = recorder ? recorder->elapsedSeconds() : 0.0;
    if (recorder && recorder->recoveryURL()) reply["recoveryPath"] = recorder->recoveryURL()->string();
    return reply;
}

}  // namespace

std::string resolveClipReference(const EditorSession& session, const std::string& reference) {
    if (!reference.empty() && reference.front() == '@')
        throw ToolRefusal("No earlier action is named '" + reference.substr(1) + "'.", RefusalKind::notFound);
    const auto known = AgentShortIdentifiers::knownIdentifiers(session);
    return AgentShortIdentifiers::resolveIdentifier(reference, known, AgentShortIdentifiers::shortIdentifierPairs(known));
}

nlohmann::json smoothingStatusObject(const SmoothingStatus& status) {
    return {{"frameRate", status.frameRate},
            {"smoothDownTo", status.smoothDownTo},
            {"slowestSpeed", status.slowestSpeed},
            {"covered", status.covered},
            {"improvable", status.improvable},
            {"originalAssetId", status.originalAssetId},
            {"sourceOffsetSeconds", status.sourceOffsetSeconds}};
}

std::string smoothingWarning(const SmoothedClip& clip) {
    return "Clip " + clip.clipId + " still repeats frames below " + formatDecimalTrimmed(clip.smoothDownTo) + ": " +
           std::to_string(clip.frameRate) + " fps is the most frames a project holds for it.";
}

void runClipMediaAction(EditorSession& session, const std::string& action, const ToolArgs& parameters,
                        const std::string& undoName, MediaOperationDone done) {
    if (action == "reverse") return reverse(session, parameters, undoName, std::move(done));
    if (action == "freeze") return freeze(session, parameters, undoName, std::move(done));
    if (action == "smooth") return smooth(session, parameters, undoName, std::move(done));
    if (action == "unsmooth") {
        const auto ids = clipReferences(session, parameters, "unsmooth");
        auto restored = session.removeSmoothing(std::set<std::string>(ids.begin(), ids.end()), undoName);
        return done(withActivity({{"clipIds", std::move(restored)}}, session), nullptr);
    }
    if (action == "status") return done(withActivity(status(session, parameters), session), nullptr);
    // cancel: reaches a running operation only; otherwise nothing happens.
    session.clipDerivation.cancel();
    done(withActivity(nlohmann::json::object(), session), nullptr);
}

void runVoiceoverAction(EditorSession& session, const std::string& action, const ToolArgs& parameters,
                        const std::string& undoName, MediaOperationDone done) {
    if (action == "start") {
        bool playAlong = true;
        if (auto flag = parameters.find("playAlong"); flag != parameters.end()) {
            if (!flag->is_boolean()) throw ToolRefusal("playAlong must be true or false.");
            playAlong = flag->get<bool>();
        }
        return session.startVoiceover(playAlong, [&session, alive = session.lifetime(), done](std::exception_ptr error) {
            if (error) return done(std::nullopt, error);
            if (alive.expired()) return done(std::nullopt, std::make_exception_ptr(ToolRefusal("The project closed while recording began.")));
            done(recorderKeys(session), nullptr);
        });
    }
    if (action == "stop") {
        const auto result = session.stopVoiceover(undoName);
        return done(recorderKeys(session, {{"assetId", result.mediaRef},
                                           {"clipIds", result.clipIds},
                                           {"timelineId", result.timelineId},
                                           {"startFrame", result.startFrame},
                                           {"recoveryPath", result.recoveryPath}}),
                    nullptr);
    }
    if (action == "cancel" && session.voiceover) session.voiceover->cancel();
    done(recorderKeys(session), nullptr);
}

}  // namespace klavora::editor
