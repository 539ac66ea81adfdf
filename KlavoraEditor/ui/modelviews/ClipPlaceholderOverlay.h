#pragma once
// The veil over a timeline clip whose media is still being generated: a gradient in the clip's
// shape, a hairline border and an in-progress badge labelled "Generating…". It fills the frame
// its host gives it and reads the appearance each time it paints.

#include <QWidget>

namespace klavora::editor {

class InProgressVeil;

class ClipPlaceholderOverlay : public QWidget {
    Q_OBJECT
public:
    explicit ClipPlaceholderOverlay(QWidget* parent = nullptr);

    InProgressVeil* veil() const { return veil_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    InProgressVeil* veil_;
};

}  // namespace klavora::editor
