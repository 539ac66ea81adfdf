#include "KlavoraEditor/agent/shottools/AgentSubjectTracking.h"

#include "KlavoraEditor/agent/router/AgentShortIdentifiers.h"
#include "KlavoraEditor/agent/catalogue/SchemaBuilders.h"
#include "KlavoraEditor/core/model/ClipAnimation.h"
#include "KlavoraEditor/core/model/ClipDerivationError.h"
#include "KlavoraEditor/core/model/KeyframeSampling.h"
#include "KlavoraEditor/engine/session/EditorSession.h"
#include "KlavoraEditor/engine/session/SubjectFramingPlan.h"
#include "KlavoraEditor/persistence/store/ToolRefusal.h"

#include <algorithm>
#include <cmath>

namespace klavora::editor::AgentSubjectTracking {

namespace {


constexpr std::size_t kPathSamples = 150;
const std::set<std::string> kKeys = {"clipId", "startFrame", "endFrame", "detect",
                                     "box",    "atFrame",    "reframe",  "overlayClipId"};
constexpr const char* kBoxRefusal =
    "subject.box takes [x, y, width, height] of the object in the clip's own picture, each 0 to 1 with a top-left "
    "origin, as inspect media frames show it.";

double rounded(double value, int places) {
    const double scale = std::pow(10.0, places);
    return std::round(value * scale) / scale;  // halves away from zero
}

bool validBox(double x, double y, double w, double h) {
    return std::isfinite(x) && std::isfinite(y) && std::isfinite(w) && std::isfinite(h) && w > 0 && h > 0 &&
           x >= -0.0001 && y >= -0.0001 && x + w <= 1.0001 && y + h <= 1.0001;
}

std::string kindWord(SubjectKind kind) {
    switch (kind) {
    case SubjectKind::face: return "face";
    case SubjectKind::body: return "body";
    case SubjectKind::saliency: return "saliency";
    case SubjectKind::object: break;
    }
    return "object";
}

std::string displayed(const std::map<std::string, std::string>& displayIds, const std::string& id) {
    auto it = displayIds.find(id);
    return it == displayIds.end() ? id : it->second;
}

std::string interpolationWord(bool cut) { return cut ? "hold" : "linear"; }

double anchor(double centre, double fraction) {
    if (fraction >= 0.9999) return 0.5;
    return rounded(std::clamp((centre - fraction / 2) / (1 - fraction), 0.0, 1.0), 5);
}

struct CropKey {
    int64_t frame = 0;
    double top = 0, right = 0, bottom = 0, left = 0;
    bool cut = false;
};

std::vector<CropKey> cropKeys(const std::vector<SubjectFramingCenter>& centers, double w, double h) {
    std::vector<CropKey> keys;
    for (const auto& c : centers) {
        CropKey key{c.frame, 0, 0, 0, 0, c.cut};
        key.left = rounded(std::max(0.0, c.x - w / 2), 5);
        key.top = rounded(std::max(0.0, c.y - h / 2), 5);
        key.right = rounded(std::max(0.0, 1 - key.left - w), 5);
        key.bottom = rounded(std::max(0.0, 1 - key.top - h), 5);
        keys.push_back(key);
    }
    return keys;
}

// Where the main clip's picture lies on the canvas at a timeline frame: along the reframe's position
// keys when it has them, else the clip's own animated transform.
Transform pictureTransform(int64_t frame, double w, double h, const std::vector<CropKey>& crops, const Clip& clip) {
    if (crops.empty() || w <= 0 || h <= 0) return clipAnimationSample(clip, frame);
    PairSeries positions;
    for (const auto& key : crops)
        positions.keyframes.push_back({key.frame, AxisPair{rounded(-key.left / w, 5), rounded(-key.top / h, 5)},
                                       key.cut ? Interpolation::hold : Interpolation::linear});
    const AxisPair corner = sampleKeyframedPair(frame - clip.startFrame, positions, AxisPair{0, 0});
    Transform t;
    t.width = 1 / w;
    t.height = 1 / h;
    t.centerX = corner.a + 0.5 / w;
    t.centerY = corner.b + 0.5 / h;
    return t;
}

// Position keys that keep the overlay's centre on the subject's centre wherever both are on screen.
nlohmann::json followKeys(const SubjectFramingPath& path, const Clip& overlay, const Clip& main, double w, double h,
                          const std::vector<CropKey>& crops) {
    nlohmann::json keys = nlohmann::json::array();
    for (std::size_t i = 0; i < path.frames.size(); ++i) {
        const int64_t frame = path.frames[i];
        const auto& box = path.boxes[i];
        if (!box || frame < overlay.startFrame || frame >= overlay.startFrame + overlay.durationFrames) continue;
        const Transform picture = pictureTransform(frame, w, h, crops, main);
        double cx = box->x + box->width / 2;
        double cy = box->y + box->height / 2;
        if (picture.flipHorizontal) cx = 1 - cx;
        if (picture.flipVertical) cy = 1 - cy;
        double px = (cx - 0.5) * picture.width;
        double py = (cy - 0.5) * picture.height;
        if (picture.rotation != 0) {
            const double radians = picture.rotation * M_PI / 180.0;
            const double rx = px * std::cos(radians) - py * std::sin(radians);
            const double ry = px * std::sin(radians) + py * std::cos(radians);
            px = rx;
            py = ry;
        }
        const Transform own = clipAnimationSample(overlay, frame);
        const double x = std::clamp(picture.centerX + px - own.width / 2, -100.0, 100.0);
        const double y = std::clamp(picture.centerY + py - own.height / 2, -100.0, 100.0);
        keys.push_back({frame - overlay.startFrame, rounded(x, 5), rounded(y, 5), interpolationWord(path.cuts[i])});
    }
    return keys;
}

}  // namespace

nlohmann::json operationSchema() {
    nlohmann::json parameters = {
        {"type", "object"},
        {"properties",
         {{"clipId", {{"type", "string"}}},
          {"startFrame", {{"type", "integer"}}},
          {"endFrame", {{"type", "integer"}}},
          {"detect", {{"type", "string"}, {"enum", {"auto", "face", "body", "saliency"}}}},
          {"box", {{"type", "array"}, {"items", {{"type", "number"}}}}},
          {"atFrame", {{"type", "integer"}}},
          {"reframe", {{"type", "boolean"}}},
          {"overlayClipId", {{"type", "string"}}}}},
        {"required", {"clipId"}},
        {"additionalProperties", false}};
    return serviceOperationEntry("subject", std::move(parameters));
}

Checked check(const EditorSession& session, const ToolArgs& parameters) {
    rejectUnknownToolArguments(parameters, kKeys, "subject");
    Checked checked;
    const std::string clipId = AgentShortIdentifiers::resolveOutsideRecipe(toolArgumentString("clipId", parameters), session);
    if (!session.findClip(clipId)) throw ToolRefusal("The active timeline has no clip " + clipId + ".");
    checked.request.clipId = clipId;
    checked.request.startFrame = toolArgumentOptionalInt("startFrame", parameters, "subject.startFrame");
    checked.request.endFrame = toolArgumentOptionalInt("endFrame", parameters, "subject.endFrame");
    checked.request.atFrame = toolArgumentOptionalInt("atFrame", parameters, "subject.atFrame");
    const bool hasDetect = parameters.contains("detect");
    if (hasDetect) {
        static const std::map<std::string, SubjectDetect> modes = {{"auto", SubjectDetect::automatic},
                                                                   {"face", SubjectDetect::face},
                                                                   {"body", SubjectDetect::body},
                                                                   {"saliency", SubjectDetect::saliency}};
        const auto& value = parameters["detect"];
        auto mode = value.is_string() ? modes.find(value.get<std::string>()) : modes.end();
        if (mode == modes.end()) throw ToolRefusal("subject.detect is one of: auto, face, body, saliency.");
        checked.request.detect = mode->second;
    }
    if (parameters.contains("box")) {
        const auto& value = parameters["box"];
        std::vector<double> numbers;
        if (value.is_array())
            for (const auto& item : value)
                if (item.is_number()) numbers.push_back(item.get<double>());
        if (!value.is_array() || value.size() != 4 || numbers.size() != 4 ||
            !validBox(numbers[0], numbers[1], numbers[2], numbers[3]))
            throw ToolRefusal(kBoxRefusal);
        if (hasDetect) throw ToolRefusal("Send box to track one object, or detect to find the subject; not both.");
        checked.request.box = SubjectBox{numbers[0], numbers[1], numbers[2], numbers[3]};
    } else if (parameters.contains("atFrame")) {
        throw ToolRefusal("atFrame says where box is drawn; send it with box.");
    }
    if (auto reframe = parameters.find("reframe"); reframe != parameters.end()) {
        if (!reframe->is_boolean()) throw ToolRefusal("subject.reframe takes true or false.");
        checked.reframe = reframe->get<bool>();
    }
    if (parameters.contains("overlayClipId")) {
        const std::string overlayId = AgentShortIdentifiers::resolveOutsideRecipe(toolArgumentString("overlayClipId", parameters), session);
        const Clip* overlay = session.findClip(overlayId);
        if (!overlay || overlayId == clipId)
            throw ToolRefusal("overlayClipId has to name another clip on the active timeline.");
        if (overlay->mediaType != MediaKind::video && overlay->mediaType != MediaKind::image && !overlay->solidColorHex &&
            overlay->sourceClipType != MediaKind::sequence)
            throw ToolRefusal("overlayClipId takes a video, image, color or nested-timeline clip. Text keeps its box, "
                              "so position keys do not move it.");
        checked.overlayClipId = overlayId;
    }
    return checked;
}

std::vector<std::pair<int64_t, int64_t>> lostSpans(const SubjectFramingPath& path, int64_t endFrame) {
    std::vector<std::pair<int64_t, int64_t>> spans;
    bool lost = false;
    int64_t start = 0;
    for (std::size_t i = 0; i < path.frames.size(); ++i) {
        if (!path.boxes[i]) {
            if (!lost) start = path.frames[i];
            lost = true;
        } else if (lost) {
            spans.emplace_back(start, path.frames[i]);
            lost = false;
        }
    }
    if (lost && start < endFrame) spans.emplace_back(start, endFrame);
    return spans;
}

nlohmann::json subjectReply(const EditorSession& session, const Checked& checked, const SubjectAnalysisOutcome& outcome,
                            const std::map<std::string, std::string>& displayIds) {
    const auto& path = outcome.path;
    const std::size_t n = path.frames.size();
    std::vector<std::size_t> found;
    for (std::size_t i = 0; i < n; ++i)
        if (path.boxes[i]) found.push_back(i);
    const std::size_t m = found.size();
    const std::size_t stride = std::max<std::size_t>(1, (m + kPathSamples - 1) / kPathSamples);
    nlohmann::json samples = nlohmann::json::array();
    for (std::size_t k = 0; k < m; ++k) {
        if (k % stride != 0 && k + 1 != m) continue;
        const auto& box = *path.boxes[found[k]];
        samples.push_back({path.frames[found[k]], rounded(box.x, 3), rounded(box.y, 3), rounded(box.width, 3),
                           rounded(box.height, 3)});
    }
    const double step =
        n < 2 ? 1.0 : static_cast<double>(path.frames.back() - path.frames.front()) / static_cast<double>(n - 1);
    const std::string clipId = displayed(displayIds, outcome.clip.id);
    nlohmann::json reply = {{"clipId", clipId},
                            {"subject", kindWord(path.kind)},
                            {"frames", {outcome.frames.start, outcome.frames.end}},
                            {"path", std::move(samples)},
                            {"everyFrames", std::max<int64_t>(1, std::llround(step * static_cast<double>(stride)))},
                            {"found", rounded(n == 0 ? 0.0 : static_cast<double>(m) / static_cast<double>(n), 2)}};
    nlohmann::json lost = nlohmann::json::array();
    for (const auto& [from, to] : lostSpans(path, outcome.frames.end)) lost.push_back({from, to});
    if (!lost.empty()) reply["lost"] = std::move(lost);

    std::vector<std::string> notes;
    nlohmann::json actions = nlohmann::json::array();
    if (m > 0) {
        double w = 0, h = 0;
        std::vector<CropKey> crops;
        if (checked.reframe) {
            const auto plan = session.subjectReframePlan(outcome);
            if (plan.centers && !plan.centers->empty()) {
                w = plan.widthFraction;
                h = plan.heightFraction;
                const auto& centers = *plan.centers;
                crops = cropKeys(centers, w, h);
                actions.push_back({{"kind", "arrange"},
                                   {"layout", "fullscreen"},
                                   {"fit", "fill"},
                                   {"slots",
                                    {{{"slot", "stage"},
                                      {"clipIds", {clipId}},
                                      {"anchorX", anchor(centers.front().x, w)},
                                      {"anchorY", anchor(centers.front().y, h)}}}}});
                if (centers.size() > 1) {
                    nlohmann::json cropFrames = nlohmann::json::array(), positionFrames = nlohmann::json::array();
                    for (const auto& key : crops) {
                        cropFrames.push_back({key.frame, key.top, key.right, key.bottom, key.left, interpolationWord(key.cut)});
                        positionFrames.push_back(
                            {key.frame, rounded(-key.left / w, 5), rounded(-key.top / h, 5), interpolationWord(key.cut)});
                    }
                    actions.push_back({{"kind", "animate"}, {"clipId", clipId}, {"property", "crop"}, {"keyframes", cropFrames}});
                    actions.push_back(
                        {{"kind", "animate"}, {"clipId", clipId}, {"property", "position"}, {"keyframes", positionFrames}});
                }
            } else {
                notes.push_back("The canvas already shows this clip's whole picture, so there is nothing to pan; reframe "
                                "left no actions.");
            }
        }
        if (checked.overlayClipId) {
            const Clip* overlay = session.findClip(*checked.overlayClipId);
            nlohmann::json keys = overlay ? followKeys(path, *overlay, outcome.clip, w, h, crops) : nlohmann::json::array();
            if (!keys.empty())
                actions.push_back({{"kind", "animate"},
                                   {"clipId", displayed(displayIds, *checked.overlayClipId)},
                                   {"property", "position"},
                                   {"keyframes", std::move(keys)}});
            else
                notes.push_back("The overlay never shares a frame with the found subject, so it has nothing to follow.");
        }
        if (!actions.empty()) {
            notes.insert(notes.begin(), "Send actions as one edit_apply recipe with this context.");
            reply["actions"] = std::move(actions);
        }
    } else if (checked.reframe || checked.overlayClipId) {
        notes.push_back("No subject was found, so no actions were planned. Try another detect, or point at it with box "
                        "and atFrame.");
    }
    if (!notes.empty()) {
        std::string joined;
        for (const auto& note : notes) joined += (joined.empty() ? "" : " ") + note;
        reply["note"] = joined;
    }
    return reply;
}

void inspect(EditorSession& session, const ToolArgs& parameters, Done done) {
    const Checked checked = check(session, parameters);
    const auto displayIds = AgentShortIdentifiers::displayIdentifiers(AgentShortIdentifiers::knownIdentifiers(session));
    const auto revision = session.projectRevision;
    const std::weak_ptr<EditingSession*> alive = session.lifetime();
    auto* target = &session;
    session.analyzeSubject(checked.request, [target, alive, checked, displayIds, revision, done](
                                                std::optional<SubjectAnalysisOutcome> outcome, std::exception_ptr error) {
        if (!outcome) {
            try {
                std::rethrow_exception(error);
            } catch (const OperationCancelled&) {
                return done(std::nullopt,
                            std::make_exception_ptr(ToolRefusal("The analysis was cancelled. Nothing was changed.")));
            } catch (const ClipDerivationError& failure) {
                return done(std::nullopt, std::make_exception_ptr(ToolRefusal(failure.what())));
            } catch (...) {
                return done(std::nullopt, std::current_exception());
            }
        }
        const Clip* now = alive.expired() ? nullptr : target->findClip(outcome->clip.id);
        if (!now || target->projectRevision != revision || !(*now == outcome->clip))
            return done(std::nullopt, std::make_exception_ptr(ToolRefusal(
                                          "The project changed while the clip was being analysed. Nothing was changed; "
                                          "inspect subject again.")));
        try {
            done(subjectReply(*target, checked, *outcome, displayIds), nullptr);
        } catch (...) {
            done(std::nullopt, std::current_exception());
        }
    });
}

}  // namespace klavora::editor::AgentSubjectTracking
