#pragma once
// The text palette of the production drawer: the built-in title presets in three sections, each a
// thumbnail that adds the preset as a title at the playhead when clicked, plays its motion while
// the pointer moves over it, and drags onto the timeline as "klavora-title://" and its id.

#include "KlavoraEditor/core/text/TitlePresetCatalog.h"

#include <QWidget>

#include <optional>
#include <vector>

class QGridLayout;

namespace klavora::editor {

class EditorSession;

class TitlePresetButton : public QWidget {
public:
    TitlePresetButton(EditorSession& session, const TitlePreset& preset, QWidget* parent = nullptr);

    const TitlePreset& preset() const { return preset_; }
    bool hovering() const { return hovering_; }
    std::optional<int64_t> skimFrame() const { return skimFrame_; }
    // The frame pointed at x across a thumbnail of that width.
    static int64_t skimFrameAt(double x, double width, int frameCount);

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QRectF thumbnailRect() const;

    EditorSession& session_;
    const TitlePreset& preset_;
    bool hovering_ = false;
    std::optional<int64_t> skimFrame_;
    std::optional<QPointF> pressedAt_;
};

class TextPalette : public QWidget {
public:
    explicit TextPalette(EditorSession& session, QWidget* parent = nullptr);
    std::vector<TitlePresetButton*> buttons(const QString& section) const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void layOut();

    EditorSession& session_;
    std::vector<std::pair<QString, QGridLayout*>> sections_;
    std::vector<std::pair<QString, std::vector<TitlePresetButton*>>> buttons_;
    int columns_ = 0;
};

QWidget* makeTextPalette(EditorSession& session, QWidget* parent);

}  // namespace klavora::editor
