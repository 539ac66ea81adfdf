#pragma once
// The inspector's two grading routes for the selected clips. The grade pane (colour route) shows
// a header naming the correction being edited, with its menu, the count of applied corrections and
// the correction's reset and on/off controls, above the correction's editor: the colour adjustment
// sections, the tone curves, the colour wheels, the hue curves or the LUT. The effects pane lists
// the palette effects the clips carry, with the chroma key's colour picker. Neither keeps grading
// data: every control edits the clips' effects, live without undo while it moves and as one named
// undo step when it is let go; the views follow the session's changes.

#include "KlavoraEditor/core/effects/GradeCorrections.h"
#include "KlavoraEditor/ui/grade/GradeContext.h"

#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

class QVBoxLayout;

namespace klavora::editor {

class EditorSession;

// The inspector's colour route for the selected clips.
QWidget* makeGradePane(EditorSession& session, QWidget* parent);
// The inspector's effects route for the selected clips.
QWidget* makeEffectsPane(EditorSession& session, QWidget* parent);

namespace gradeui {

class GradingWheel;
class HueCurvesView;
class ToneCurveView;

// What the dock remembers for its routes: the correction shown and the folded section titles.
struct GradeDockState {
    GradeCorrection correction = GradeCorrection::adjustments;
    std::set<std::string> collapsed;
};
// One state per session, shared by the routes of that session's dock.
std::shared_ptr<GradeDockState> gradeDockStateFor(EditorSession& session);

// A route: parts rebuilt when what they show changes shape (never while the pointer holds one of
// their controls), values pushed into the controls after every change.
class GradeRoute : public QWidget {
    Q_OBJECT

public:
    ~GradeRoute() override;
    // Brings the route up to date now (normally after the current event).
    void refreshNow();
    GradeDockState& dockState() const { return *state_; }
    void toggleSectionFold(const std::string& title);
    EditorSession& session() const { return session_; }

protected:
    GradeRoute(EditorSession& session, QWidget* parent);
    using Build = std::function<void(GradeContext&, QVBoxLayout*)>;
    void addPart(std::function<QString()> key, Build build);
    void scheduleRefresh();
    std::vector<Clip> clips() const;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Part;
    void watchGestures(QWidget* root);

    EditorSession& session_;
    std::weak_ptr<EditingSession*> sessionAlive_;
    std::shared_ptr<GradeDockState> state_;
    std::vector<std::unique_ptr<Part>> parts_;
    QVBoxLayout* column_;
    int observer_ = 0;
    bool refreshPending_ = false;
    bool pointerHeld_ = false;
};

class GradePane : public GradeRoute {
    Q_OBJECT

public:
    GradePane(EditorSession& session, QWidget* parent = nullptr);
    void setCorrection(GradeCorrection correction);
    GradeCorrection correction() const { return dockState().correction; }
    // The accessibility value of the correction field.
    QString correctionFieldValue() const;

    ToneCurveView* toneCurveView() const { return toneCurve_; }
    HueCurvesView* hueCurvesView() const { return hueCurves_; }
    GradingWheel* wheel(std::size_t zone) const { return zone < wheels_.size() ? wheels_[zone] : nullptr; }
    // What the LUT file dialog answered: the file is imported into the LUT library and applied to
    // the clips `clipIds`; nothing changes when it cannot be imported.
    void lutFileChosen(const std::string& path, const std::vector<std::string>& clipIds);

private:
    QString headerKey() const;
    QString bodyKey() const;
    void buildHeader(GradeContext& context, QVBoxLayout* layout);
    void buildBody(GradeContext& context, QVBoxLayout* layout);
    void buildAdjustments(GradeContext& context, QVBoxLayout* layout);
    void buildCurves(GradeContext& context, QVBoxLayout* layout);
    void buildWheels(GradeContext& context, QVBoxLayout* layout);
    void buildHueCurves(GradeContext& context, QVBoxLayout* layout);
    void buildLuts(GradeContext& context, QVBoxLayout* layout);
    void pickLutFile(const std::vector<std::string>& clipIds);

    ToneCurveView* toneCurve_ = nullptr;
    HueCurvesView* hueCurves_ = nullptr;
    std::vector<GradingWheel*> wheels_;
};

class EffectsPane : public GradeRoute {
    Q_OBJECT

public:
    EffectsPane(EditorSession& session, QWidget* parent = nullptr);

private:
    QString bodyKey() const;
    void buildBody(GradeContext& context, QVBoxLayout* layout);
    QWidget* keyColourRow(const std::vector<Clip>& clips);
};

}  // namespace gradeui
}  // namespace klavora::editor
