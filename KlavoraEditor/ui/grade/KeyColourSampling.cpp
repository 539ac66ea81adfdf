#include "KlavoraEditor/ui/grade/KeyColourSampling.h"

#include "KlavoraEditor/core/effects/EffectCatalogue.h"
#include "KlavoraEditor/core/model/ClipPropertyMutation.h"
#include "KlavoraEditor/engine/playback/PlaybackService.h"
#include "KlavoraEditor/engine/session/EditorSession.h"
#include "KlavoraEditor/ui/grade/FrameSampling.h"

#include <algorithm>
#include <cmath>

namespace klavora::editor::gradeui {

namespace {

constexpr const char* kChroma = "matte.chroma";

EffectSetting number(double v) {
    EffectSetting s;
    s.value = v;
    return s;
}

void stopSampling(EditorSession& session) {
    const auto sampling = session.screenKeySamplingClipId.get();
    if (!sampling) return;
    session.screenKeySamplingClipId.set(std::nullopt);
    ClipProperty::revertPreview(session, *sampling);
}

}  // namespace

void applyChromaKey(Clip& clip, double hue) {
    const EffectRule* rule = EffectRule::find(kChroma);
    if (rule == nullptr) return;
    std::vector<Effect> effects = clip.effects.value_or(std::vector<Effect>{});
    auto found = std::find_if(effects.begin(), effects.end(), [](const Effect& e) { return e.type == kChroma; });
    Effect effect = found != effects.end() ? *found : makeDefaultEffect(*rule);
    effect.enabled = true;
    effect.params["screenHue"] = number(std::round((hue - std::floor(hue)) * 36000) / 100);
    effect.params["range"] = number(15);
    effect.params["edgeSoftness"] = number(10);
    effects.erase(std::remove_if(effects.begin(), effects.end(), [](const Effect& e) { return e.type == kChroma; }),
                  effects.end());
    const std::size_t at = effectInsertionIndex(effects, kChroma);
    effects.insert(effects.begin() + static_cast<std::ptrdiff_t>(at), std::move(effect));
    clip.effects = std::move(effects);
}

void suspendChromaKey(Clip& clip) {
    if (!clip.effects) return;
    for (Effect& e : *clip.effects) {
        if (e.type == kChroma) {
            e.enabled = false;
            return;
        }
    }
}

void toggleScreenKeySampling(EditorSession& session, const std::string& clipId) {
    if (session.screenKeySamplingClipId.get() == clipId) {
        stopSampling(session);
        return;
    }
    stopSampling(session);
    if (session.activePreviewTab()) return;
    const auto clip = session.clip(clipId);
    if (!clip || clip->mediaType == MediaKind::audio) return;
    session.setPlaybackState(PlaybackStateChange::pause);
    if (auto shown = ClipProperty::editLive(session, clipId, suspendChromaKey))
        ClipProperty::refreshPlayback(session, shown, false);
    session.screenKeySamplingClipId.set(clipId);
}

void pickScreenKeyColor(EditorSession& session, const std::string& clipId, double hue) {
    if (session.screenKeySamplingClipId.get() != clipId || !std::isfinite(hue)) return;
    session.screenKeySamplingClipId.set(std::nullopt);
    if (const Clip* found = session.findClip(clipId)) {
        const Clip current = *found;
        Clip before = current;
        if (auto snapshot = session.dragBefore.find(clipId); snapshot != session.dragBefore.end()) {
            SessionChange change(session, SessionProperty::dragBefore);
            before = snapshot->second;
            session.dragBefore.erase(snapshot);
        }
        Clip keyed = current;
        applyChromaKey(keyed, hue);
        if (!(keyed == current) || !(keyed == before)) {
            ClipProperty::writeClip(session, keyed, clipId);
            if (!(keyed == before)) ClipProperty::registerEditUndo(session, clipId, before, keyed);
            if (keyed.mediaType == MediaKind::text) {
                if (session.playbackEngine) session.playbackEngine->makeVideoComposition();
            } else {
                session.refreshPlaybackAfterEdit(true);
            }
        }
    }
    session.setUndoActionName("Pick Key Color");
}

bool pickScreenKeyColorAt(EditorSession& session, double x, double y) {
    const auto clipId = session.screenKeySamplingClipId.get();
    auto* service = playbackServiceOf(session);
    if (!clipId || service == nullptr) return false;
    const auto hue = service->sampleKeyHue(session.playheadState().timelineFrame, false, x, y);
    if (!hue) {
        session.beep();
        return false;
    }
    pickScreenKeyColor(session, *clipId, *hue);
    return true;
}

}  // namespace klavora::editor::gradeui
