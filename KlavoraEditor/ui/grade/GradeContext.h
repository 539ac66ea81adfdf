#pragma once
// What every view of the grading routes works with: the editing session, the clips of the current
// selection, and the two ways an edit reaches them (a live preview without undo, or one named undo
// step). Views register updaters that push fresh values into their controls after each change.

#include "KlavoraEditor/core/effects/GradeEdits.h"

#include <QString>

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

class QWidget;

namespace klavora::editor {
class EditorSession;
}

namespace klavora::editor::gradeui {

class GradeContext {
public:
    explicit GradeContext(EditorSession& session) : session_(session) {}

    EditorSession& session() const { return session_; }
    // The clips of the active timeline that the selection covers, in timeline order.
    std::vector<Clip> clips() const;
    std::vector<std::string> clipIds() const;

    void preview(const GradeEdits::Mutation& mutation) const;
    void commit(const std::string& actionName, const GradeEdits::Mutation& mutation) const;

    // Called after every change of the clips, for as long as the view that registered it lives.
    void addUpdater(std::function<void()> updater) { updaters_.push_back(std::move(updater)); }
    void clearUpdaters() { updaters_.clear(); }
    void runUpdaters() const;

private:
    EditorSession& session_;
    std::vector<std::function<void()>> updaters_;
};

// The row of one effect parameter: a grading slider and a number field bound to the value the
// clips share; nothing when the catalogue has no such knob.
QWidget* gradeSliderRow(GradeContext& context, const GradeControl& control,
                        const std::optional<QString>& accessibilityLabel = std::nullopt,
                        const std::optional<QString>& actionLabel = std::nullopt);

// The reset button and on/off checkbox of a correction or section; nothing when the clips carry no
// effect of those types.
QWidget* sectionControls(GradeContext& context, const QString& title, const std::set<std::string>& types);
// What decides whether the section controls must be rebuilt.
QString sectionControlsKey(const std::vector<Clip>& clips, const std::set<std::string>& types);

QString unitSuffix(const std::string& unit);
QString spokenValue(const EffectKnob& knob, double value);
QString knobFormat(const EffectKnob& knob);

}  // namespace klavora::editor::gradeui
