#pragma once
// The inspector dock's small building blocks the grading routes are made of: the borderless reset
// button, a foldable section with its header row, a fixed-width row label and the row layouts.

#include <QAbstractButton>
#include <QWidget>

#include <functional>

class QBoxLayout;
class QHBoxLayout;
class QLabel;
class QVBoxLayout;

namespace klavora::editor::gradeui {

// A 24 x 24 borderless button showing a backward turn arrow with a hover wash; `help` is its
// tooltip and spoken name.
class ResetButton : public QAbstractButton {
    Q_OBJECT

public:
    ResetButton(const QString& help, std::function<void()> action, QWidget* parent = nullptr);
    QSize sizeHint() const override { return {24, 24}; }

protected:
    void paintEvent(QPaintEvent*) override;
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;

private:
    bool hovering_ = false;
};

// A full-width section: a header row (the title folds and unfolds it, `controls` at the trailing
// end) and, while expanded, its content items `spacing` points apart.
class FoldSection : public QWidget {
    Q_OBJECT

public:
    FoldSection(const QString& title, bool expanded, std::function<void()> toggle, int spacing,
                QWidget* parent = nullptr);
    QWidget* controlsHost() const { return controls_; }
    QVBoxLayout* content() const { return content_; }
    bool expanded() const { return expanded_; }
    QAbstractButton* titleButton() const { return titleButton_; }

private:
    bool expanded_;
    QAbstractButton* titleButton_;
    QWidget* controls_;
    QWidget* body_;
    QVBoxLayout* content_;
};

// A section without a header, always expanded.
QWidget* plainSection(int spacing, QVBoxLayout** content, QWidget* parent = nullptr);

// The fixed 84-point label at the start of a row.
QLabel* rowLabel(const QString& text, QWidget* parent = nullptr);
// A row 22 points high, items centred and `spacing` apart.
QHBoxLayout* fixedRow(QWidget* host, int spacing, int height = 22);
// Removes and deletes every item of a layout (widgets included); never from a handler of one of them.
void clearLayout(QBoxLayout* layout);

}  // namespace klavora::editor::gradeui
