#pragma once
// The hue curves editor as the grade pane shows it: three channel chips with a reset button, the
// curve pad (hue histogram, grid, neutral line, hue spectrum strip, curve and handles) and a line
// of help. Its behaviour is the HueCurvesEditor's.

#include "KlavoraEditor/ui/grade/HueCurvesEditor.h"

#include <QWidget>

#include <array>

class QPainter;

namespace klavora::editor {
class EditorSession;
}

namespace klavora::editor::gradeui {

class CurveChannelChip;
class ResetButton;

class HueCurvesView : public QWidget {
    Q_OBJECT

public:
    HueCurvesView(EditorSession& session, const HueQualifier& curves, HueCurvesEditor::Report onChange,
                  HueCurvesEditor::Report onCommit, QWidget* parent = nullptr);

    void setCurves(const HueQualifier& curves);
    HueCurvesEditor& editor() { return editor_; }
    QWidget* pad() const { return pad_; }
    CurveChannelChip* chip(HueCurvesEditor::Channel channel) const { return chips_[std::size_t(channel)]; }
    ResetButton* resetButton() const { return reset_; }
    void refreshHueBins();
    static int segmentsFor(double width);
    void sync();

protected:
    void showEvent(QShowEvent*) override;

private:
    void paintPad(QPainter& p);

    EditorSession& session_;
    HueQualifier curves_;
    HueCurvesEditor editor_;
    std::array<CurveChannelChip*, 3> chips_{};
    ResetButton* reset_ = nullptr;
    QWidget* pad_ = nullptr;
};

}  // namespace klavora::editor::gradeui
