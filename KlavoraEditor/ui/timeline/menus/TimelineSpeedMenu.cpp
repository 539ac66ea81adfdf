// The clip menu's Speed submenu: fixed rates, the ramp presets, the retime ripple switch and the
// reset. The target clips are fixed when the menu opens and travel in every payload.

#include "KlavoraEditor/core/model/SpeedCurve.h"
#include "KlavoraEditor/engine/session/EditorSession.h"
#include "KlavoraEditor/ui/timeline/menus/TimelineContextMenuCoordinator.h"
#include "KlavoraEditor/ui/timeline/menus/TimelineMenuPayload.h"

#include <QAction>
#include <QMenu>

#include <cmath>

namespace klavora::editor {

using namespace timelinemenu;

namespace {

constexpr double kRates[] = {0.25, 0.5, 1, 2, 4};

struct RampTitle {
    SpeedCurvePreset preset;
    const char* title;
};
constexpr RampTitle kRamps[] = {
    {SpeedCurvePreset::montage, "Alternating Speed"}, {SpeedCurvePreset::hero, "Slow Middle"},
    {SpeedCurvePreset::bullet, "Brief Slowdown"},     {SpeedCurvePreset::jumpCut, "Fast Middle"},
    {SpeedCurvePreset::flashIn, "Fast Start"},        {SpeedCurvePreset::flashOut, "Fast Finish"},
};

}  // namespace

std::vector<std::string> TimelineContextMenuCoordinator::speedTargetClipIds(const Clip& clip) const {
    const Timeline& timeline = session().activeTimeline();
    const std::set<std::string>& selected = session().selectedClipIds();
    std::vector<std::string> candidates;
    if (selected.contains(clip.id)) {
        for (const Track& track : timeline.tracks)
            for (const Clip& each : track.clips)
                if (selected.contains(each.id)) candidates.push_back(each.id);
    } else {
        for (const std::string& id : expandLinked({clip.id})) candidates.push_back(id);
    }
    std::vector<std::string> targets;
    for (const std::string& id : candidates) {
        const Clip* found = session().findClip(id);
        if (found && found->sourceClipType != MediaKind::sequence) targets.push_back(id);
    }
    return targets;
}

QList<QAction*> TimelineContextMenuCoordinator::speedItems(QMenu& owner, const Clip& clip) {
    const std::vector<std::string> targets = speedTargetClipIds(clip);
    if (targets.empty()) return {};
    const QVariant targetIds = stringsPayload(targets);
    std::vector<const Clip*> targetClips;
    for (const std::string& id : targets)
        if (const Clip* found = session().findClip(id)) targetClips.push_back(found);

    auto* speedMenu = new QMenu("Speed", &owner);
    const Clip* clicked = session().findClip(clip.id);
    for (double rate : kRates) {
        QAction* item = makeItem(*speedMenu, QString::fromStdString(formatDecimalTrimmed(rate)), "setClipSpeed:",
                                 QVariantMap{{"clipIds", targetIds}, {"speed", rate}});
        item->setCheckable(true);
        item->setChecked(clicked && std::abs(clicked->speed - rate) < 0.005);
        speedMenu->addAction(item);
    }
    speedMenu->addSeparator();

    auto* rampMenu = new QMenu("Ramp", speedMenu);
    for (const RampTitle& ramp : kRamps) {
        const std::string raw = SpeedCurvePresets::rawValue(ramp.preset);
        QAction* item = makeItem(*rampMenu, ramp.title, "setSpeedRamp:",
                                 QVariantMap{{"clipIds", targetIds}, {"preset", QString::fromStdString(raw)}});
        const bool everyTargetCarriesIt =
            targetClips.size() == targets.size() && std::all_of(targetClips.begin(), targetClips.end(), [&](const Clip* c) {
                return c->speedCurve && c->speedCurve->presetId == raw;
            });
        item->setCheckable(true);
        item->setChecked(everyTargetCarriesIt);
        rampMenu->addAction(item);
    }
    const bool anyCurve = std::any_of(targetClips.begin(), targetClips.end(),
                                      [](const Clip* c) { return c->speedCurve.has_value(); });
    if (anyCurve) {
        rampMenu->addSeparator();
        rampMenu->addAction(makeItem(*rampMenu, "Remove Ramp", "setSpeedRamp:", QVariantMap{{"clipIds", targetIds}}));
    }
    speedMenu->addMenu(rampMenu);
    speedMenu->addSeparator();

    QAction* ripple = makeItem(*speedMenu, "Ripple Later Clips", "toggleRetimeRipple:");
    ripple->setCheckable(true);
    ripple->setChecked(session().retimeRipple() == RetimeRipple::ripple);
    speedMenu->addAction(ripple);
    const bool anythingToReset = std::any_of(targetClips.begin(), targetClips.end(), [](const Clip* c) {
        return c->speedCurve.has_value() || std::abs(c->speed - 1) > 1e-9;
    });
    if (anythingToReset) speedMenu->addAction(makeItem(*speedMenu, "Reset to 1x", "resetClipSpeed:", targetIds));
    return {speedMenu->menuAction()};
}

void TimelineContextMenuCoordinator::setClipSpeed(const QAction* sender) {
    auto payload = readDictionary(payloadOf(sender));
    if (!payload) return;
    auto clipIds = stringsAt(*payload, "clipIds");
    auto speed = doubleAt(*payload, "speed");
    if (!clipIds || !speed) return;
    session().commitSpeedRate(*clipIds, *speed);
    redrawTimeline();
}

void TimelineContextMenuCoordinator::setSpeedRamp(const QAction* sender) {
    auto payload = readDictionary(payloadOf(sender));
    if (!payload) return;
    auto clipIds = stringsAt(*payload, "clipIds");
    if (!clipIds) return;
    std::optional<SpeedCurve> curve;
    if (auto name = stringAt(*payload, "preset"))
        if (auto preset = SpeedCurvePresets::fromRawValue(*name)) curve = SpeedCurvePresets::curve(*preset);
    if (curve) session().applySpeedRamp(*clipIds, curve->points, curve->presetId);
    else session().applySpeedRamp(*clipIds, std::nullopt, std::nullopt);
    redrawTimeline();
}

void TimelineContextMenuCoordinator::toggleRetimeRipple(const QAction*) {
    session().setRetimeRipple(session().retimeRipple() == RetimeRipple::ripple ? RetimeRipple::overwrite
                                                                                : RetimeRipple::ripple);
}

void TimelineContextMenuCoordinator::resetClipSpeed(const QAction* sender) {
    auto clipIds = readStrings(payloadOf(sender));
    if (!clipIds) return;
    session().commitSpeedReset(*clipIds);
    redrawTimeline();
}

}  // namespace klavora::editor
