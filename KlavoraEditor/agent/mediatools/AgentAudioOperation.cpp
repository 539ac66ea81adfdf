#include "KlavoraEditor/agent/mediatools/AgentAudioOperation.h"

#include "KlavoraEditor/agent/catalogue/SchemaBuilders.h"
#include "KlavoraEditor/agent/router/AgentShortIdentifiers.h"
#include "KlavoraEditor/engine/session/EditorSession.h"
#include "KlavoraEditor/persistence/store/ToolRefusal.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace klavora::editor::AgentAudioOperation {

namespace {

const std::map<std::string, std::set<std::string>>& actionKeys() {
    static const std::map<std::string, std::set<std::string>> keys = {
        {"clean_voice", {"action", "clipIds"}},
        {"beats", {"action", "clipIds", "sensitivity"}},
        {"duck", {"action", "clipIds", "speechClipIds", "reductionDB", "replaceAutomation"}},
        {"normalize", {"action", "clipIds", "targetLUFS", "peakCeiling"}},
        {"loudness", {"action", "clipIds"}},
        {"status", {"action"}},
        {"cancel", {"action"}}};
    return keys;
}

double rounded(double value, double scale) { return std::round(value * scale) / scale; }

nlohmann::json tenthOrNull(const std::optional<double>& value) {
    if (!value || !std::isfinite(*value)) return nullptr;
    return rounded(*value, 10);
}

std::string undoName(const std::string& action) {
    if (action == "normalize") return "Agent: Normalize Loudness";
    if (action == "clean_voice") return "Agent: Clean Voice";
    if (action == "beats") return "Agent: Detect Music Beats";
    return "Agent: Duck Music";
}

nlohmann::json clipList(const std::set<std::string>& ids) { return std::vector<std::string>(ids.begin(), ids.end()); }

// The session's completion turned into the data of the reply.
template <class R>
std::function<void(std::optional<R>, std::exception_ptr)> answering(Done done, std::function<nlohmann::json(const R&)> data) {
    return [done = std::move(done), data = std::move(data)](std::optional<R> result, std::exception_ptr error) {
        if (!result) return done(std::nullopt, error);
        done(data(*result), nullptr);
    };
}

}  // namespace

nlohmann::json operationSchema() {
    const nlohmann::json ids = {{"type", "array"}, {"items", {{"type", "string"}}}, {"minItems", 1}, {"maxItems", 100}};
    nlohmann::json parameters = {
        {"type", "object"},
        {"description", "Local processing; pauses during playback/export. Originals retained."},
        {"properties",
         {{"action", {{"type", "string"},
                      {"enum", {"clean_voice", "beats", "duck", "normalize", "loudness", "status", "cancel"}}}},
          {"clipIds", ids},
          {"speechClipIds", ids},
          {"sensitivity", {{"type", "number"}, {"minimum", 1}, {"maximum", 4}}},
          {"reductionDB", {{"type", "number"}, {"minimum", 1}, {"maximum", 36}}},
          {"replaceAutomation", {{"type", "boolean"}}},
          {"targetLUFS", {{"type", "number"}, {"minimum", -40.0}, {"maximum", -5.0}}},
          {"peakCeiling", {{"type", "number"}, {"minimum", -12.0}, {"maximum", 0.0}}}}},
        {"required", {"action"}},
        {"additionalProperties", false}};
    return serviceOperationEntry("audio", std::move(parameters));
}

std::string admit(const ToolArgs& parameters) {
    const std::string action = toolArgumentString("action", parameters);
    auto keys = actionKeys().find(action);
    if (keys == actionKeys().end())
        throw ToolRefusal("Choose clean_voice, beats, duck, normalize, loudness, status or cancel.");
    rejectUnknownToolArguments(parameters, keys->second, "audio");
    return action;
}

bool changes(const std::string& action) {
    return action == "normalize" || action == "clean_voice" || action == "beats" || action == "duck";
}

void checkArguments(const EditorSession& session, const std::string& action, const ToolArgs& parameters) {
    if (action != "normalize" || parameters.contains("clipIds")) readClipIds(session, "clipIds", parameters);
}

std::set<std::string> readClipIds(const EditorSession& session, const std::string& key, const ToolArgs& parameters) {
    const auto given = toolArgumentStringArray(key, parameters, "audio." + key);
    if (given.empty() || given.size() > 100) throw ToolRefusal("Choose between 1 and 100 clips.");
    std::set<std::string> ids;
    for (const std::string& id : given) ids.insert(AgentShortIdentifiers::resolveOutsideRecipe(id, session));
    return ids;
}

double readFiniteNumber(const std::string& key, const ToolArgs& parameters, double fallback) {
    auto it = parameters.find(key);
    if (it == parameters.end()) return fallback;
    if (!it->is_number() || !std::isfinite(it->get<double>())) throw ToolRefusal(key + " must be a finite number.");
    return it->get<double>();
}

nlohmann::json statusData(const EditorSession& session) {
    const auto& job = session.clipDerivation;
    const auto error = job.lastError();
    return {{"running", job.isRunning()},
            {"progress", job.progress()},
            {"label", job.label()},
            {"error", error ? nlohmann::json(*error) : nlohmann::json(nullptr)}};
}

nlohmann::json cancel(EditorSession& session) {
    auto& job = session.clipDerivation;
    if (job.isRunning() && job.kind() == ClipDerivationActivity::Kind::media)
        throw ToolRefusal("The current operation is not audio processing. Use its own cancel control.");
    job.cancel();
    return statusData(session);
}

void run(EditorSession& session, const std::string& action, const ToolArgs& parameters, Done done) {
    if (action == "loudness") {
        std::optional<std::set<std::string>> clips;
        if (parameters.contains("clipIds")) clips = readClipIds(session, "clipIds", parameters);
        return session.measureLoudness(clips, answering<LoudnessReport>(std::move(done), loudnessReportJSON));
    }
    if (action == "normalize") {
        std::optional<std::set<std::string>> clips;
        if (parameters.contains("clipIds")) clips = readClipIds(session, "clipIds", parameters);
        const double target = readFiniteNumber("targetLUFS", parameters, -14);
        const double ceiling = readFiniteNumber("peakCeiling", parameters, -1);
        return session.normalizeLoudness(clips, undoName(action), target, ceiling,
                                         answering<LoudnessNormalizationResult>(std::move(done), normalizationReplyJSON));
    }
    const auto clips = readClipIds(session, "clipIds", parameters);
    if (action == "clean_voice")
        return session.cleanVoice(clips, undoName(action),
                                  answering<std::vector<std::string>>(std::move(done), [](const auto& ids) {
                                      return nlohmann::json{{"clipIds", ids}};
                                  }));
    if (action == "duck") {
        auto replace = parameters.find("replaceAutomation");
        if (replace != parameters.end() && !replace->is_boolean())
            throw ToolRefusal("replaceAutomation must be true or false.");
        const auto speech = readClipIds(session, "speechClipIds", parameters);
        const double reduction = readFiniteNumber("reductionDB", parameters, 12);
        return session.duckMusic(clips, speech, replace != parameters.end() && replace->get<bool>(), undoName(action),
                                 reduction, answering<int>(std::move(done), [clips](const int&) {
                                     return nlohmann::json{{"clipIds", clipList(clips)}};
                                 }));
    }
    if (clips.size() != 1) throw ToolRefusal("Beat detection takes one clip.");
    const double sensitivity = readFiniteNumber("sensitivity", parameters, 1.5);
    session.detectMusicBeats(*clips.begin(), undoName(action), sensitivity,
                             answering<int>(std::move(done), [](const int& added) {
                                 return nlohmann::json{{"markersAdded", added}};
                             }));
}

nlohmann::json loudnessReportJSON(const LoudnessReport& report) {
    nlohmann::json data = {{"integratedLUFS", tenthOrNull(report.integratedLUFS)},
                           {"truePeakDBTP", tenthOrNull(report.truePeakDBTP)},
                           {"seconds", rounded(report.seconds, 100)}};
    if (!report.clipIds.empty()) data["clipIds"] = report.clipIds;
    if (!report.missingMediaRefs.empty()) data["missingMediaRefs"] = report.missingMediaRefs;
    return data;
}

nlohmann::json normalizationReplyJSON(const LoudnessNormalizationResult& result) {
    const auto& before = result.before;
    const double gain = result.decision.gainDB;
    nlohmann::json data = {{"gainDB", rounded(gain, 100)},
                           {"measured",
                            {{"integratedLUFS", tenthOrNull(before.integratedLUFS)},
                             {"truePeakDBTP", tenthOrNull(before.truePeakDBTP)}}}};
    if (result.clampedClipIds.empty() && before.integratedLUFS && std::isfinite(*before.integratedLUFS)) {
        const double moved = result.unchanged ? 0 : gain;
        data["expected"] = {
            {"integratedLUFS", rounded(*before.integratedLUFS + moved, 10)},
            {"truePeakDBTP", before.truePeakDBTP ? tenthOrNull(*before.truePeakDBTP + moved) : nlohmann::json(nullptr)}};
    }
    if (result.decision.limitedByPeakCeiling) data["limitedBy"] = "peakCeiling";
    if (result.unchanged)
        data["unchanged"] = true;
    else
        data["clipIds"] = result.changedClipIds;
    if (!result.clampedClipIds.empty()) {
        nlohmann::json clamped = nlohmann::json::object();
        for (const auto& [id, applied] : result.clampedClipIds) clamped[id] = rounded(applied, 100);
        data["clampedClipIds"] = std::move(clamped);
    }
    return data;
}

}  // namespace klavora::editor::AgentAudioOperation
