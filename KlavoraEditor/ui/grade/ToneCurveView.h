#pragma once
// The tone-curve editor as the grade pane shows it: channel chips with a reset button, a square
// pad drawing the frame histogram, a grid, the reference diagonal, the curve and its handles, and
// a hint line. Its behaviour (drags, keys, channels, histogram sampling) is the ToneCurveEditor's.

#include "KlavoraEditor/core/grade/ToneCurveEditor.h"

#include <QWidget>

#include <array>
#include <memory>

class QLabel;
class QPainter;

namespace klavora::editor {
class EditorSession;
}

namespace klavora::editor::gradeui {

class CurveChannelChip;
class ResetButton;

class ToneCurveView : public QWidget {
    Q_OBJECT

public:
    ToneCurveView(EditorSession& session, const ToneCurve& curve, ToneCurveEditor::Report onChange,
                  ToneCurveEditor::Report onCommit, QWidget* parent = nullptr);

    void setCurve(const ToneCurve& curve);
    ToneCurveEditor& editor() { return editor_; }
    QWidget* pad() const { return pad_; }
    CurveChannelChip* chip(ToneCurveEditor::Channel channel) const { return chips_[std::size_t(channel)]; }
    ResetButton* resetButton() const { return reset_; }
    QString accessibilityValueText() const;
    // Asks for the histograms of the frame under the playhead (at most one request in flight).
    void refreshHistograms();
    // Number of curve segments drawn on a pad of this width.
    static int segmentsFor(double width);
    // Called after anything the editor shows has changed.
    void sync();

protected:
    void showEvent(QShowEvent*) override;

private:
    bool channelEdited(ToneCurveEditor::Channel channel) const;
    void paintPad(QPainter& p);

    EditorSession& session_;
    ToneCurve curve_;
    ToneCurveEditor editor_;
    std::array<CurveChannelChip*, 4> chips_{};
    ResetButton* reset_ = nullptr;
    QWidget* pad_ = nullptr;
};

}  // namespace klavora::editor::gradeui
