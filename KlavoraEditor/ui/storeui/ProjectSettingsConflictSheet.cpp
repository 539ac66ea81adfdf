#include "KlavoraEditor/ui/storeui/ProjectSettingsConflictSheet.h"

#include "KlavoraEditor/persistence/document/ProjectWindowContent.h"
#include "KlavoraEditor/ui/modelviews/UiKitColors.h"

#include <QApplication>
#include <QDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QKeyEvent>
#include <QVBoxLayout>

namespace klavora::editor {

namespace {

QLabel* label(const QString& text, double points, bool semibold, const QColor& color, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    QFont font = l->font();
    font.setPointSizeF(points);
    font.setWeight(semibold ? QFont::DemiBold : QFont::Normal);
    l->setFont(font);
    l->setStyleSheet("color: " + styleColor(color) + ";");
    l->setWordWrap(true);
    return l;
}

QWidget* card(const QString& title, QLabel*& size, QLabel*& rate, QWidget* parent) {
    auto* frame = new QFrame(parent);
    frame->setObjectName("card");
    frame->setStyleSheet("#card { background: " + styleColor(insetFillColor()) + "; border: 1px solid " +
                         styleColor(hairlineColor()) + "; border-radius: 6px; }");
    auto* layout = new QVBoxLayout(frame);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(8);
    layout->addWidget(label(title, 11.5, true, subtleTextColor(), frame));
    size = label("", 14, true, primaryTextColor(), frame);
    rate = label("", 12, false, mutedTextColor(), frame);
    layout->addWidget(size);
    layout->addWidget(rate);
    return frame;
}

}  // namespace

ProjectSettingsConflictSheet::ProjectSettingsConflictSheet(SettingsConflictSession& session, CanvasMismatch mismatch,
                                                           QWidget* parent)
    : QWidget(parent), session_(session), mismatch_(std::move(mismatch)) {
    setFixedWidth(520);
    setAutoFillBackground(true);
    setStyleSheet("ProjectSettingsConflictSheet { background: " + styleColor(panelBackgroundColor()) + "; }");
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    auto* header = new QVBoxLayout;
    header->setContentsMargins(24, 20, 24, 16);
    header->addWidget(label("Project Settings", 11.5, true, subtleTextColor(), this));
    header->addWidget(label("Clip settings do not match", 15, true, primaryTextColor(), this));
    header->addWidget(label("Keep the project's canvas, or switch it to match the first clip.", 12, false, mutedTextColor(), this));
    root->addLayout(header);
    auto* divider = new QFrame(this);
    divider->setFixedHeight(1);
    divider->setStyleSheet("background: " + styleColor(hairlineColor()) + ";");
    root->addWidget(divider);

    auto* body = new QVBoxLayout;
    body->setContentsMargins(24, 24, 24, 24);
    body->setSpacing(16);
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    row->addWidget(card("This project", projectSize_, projectRate_, this), 1);
    row->addWidget(label(QString::fromUtf8("\xE2\x86\x94"), 12, false, iconColor(), this));
    row->addWidget(card("First clip", clipSize_, clipRate_, this), 1);
    body->addLayout(row);
    body->addWidget(label("You can change the canvas and frame rate later.", 11.5, false, subtleTextColor(), this));
    message_ = label("", 12, false, errorTextColor(), this);
    message_->hide();
    body->addWidget(message_);
    root->addLayout(body);

    auto* footer = new QHBoxLayout;
    footer->setContentsMargins(24, 12, 24, 20);
    footer->addStretch();
    keep_ = new QPushButton("Keep Project", this);
    use_ = new QPushButton("Use Clip", this);
    use_->setDefault(true);
    footer->addWidget(keep_);
    footer->addWidget(use_);
    root->addLayout(footer);

    connect(keep_, &QPushButton::clicked, this, [this] { choose(false); });
    connect(use_, &QPushButton::clicked, this, [this] { choose(true); });
    clipSize_->setText(canvasText(mismatch_.clipWidth, mismatch_.clipHeight));
    clipRate_->setText(rateText(mismatch_.clipFPS));
    refresh();
}

QString ProjectSettingsConflictSheet::canvasText(std::int64_t width, std::int64_t height) {
    return QString::number(width) + QString::fromUtf8(" \xC3\x97 ") + QString::number(height);
}

QString ProjectSettingsConflictSheet::rateText(std::int64_t fps) { return QString::number(fps) + " fps"; }

void ProjectSettingsConflictSheet::refresh() {
    if (const Timeline* timeline = session_.activeTimeline()) {
        projectSize_->setText(canvasText(timeline->width, timeline->height));
        projectRate_->setText(rateText(timeline->fps));
    }
}

QStringList ProjectSettingsConflictSheet::projectCard() const {
    return {"This project", projectSize_->text(), projectRate_->text()};
}

QStringList ProjectSettingsConflictSheet::clipCard() const { return {"First clip", clipSize_->text(), clipRate_->text()}; }

std::optional<QString> ProjectSettingsConflictSheet::message() const {
    if (message_->isHidden()) return std::nullopt;
    return message_->text();
}

void ProjectSettingsConflictSheet::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Escape: choose(false); return;
    case Qt::Key_Return:
    case Qt::Key_Enter: choose(true); return;
    default: QWidget::keyPressEvent(event);
    }
}

void ProjectSettingsConflictSheet::install(std::function<SettingsConflictSession*(DocumentSession&)> conflictSessionOf) {
    ProjectWindowContent::settingsSheetFactory() = [conflictSessionOf = std::move(conflictSessionOf)](
                                                       DocumentSession& document, const CanvasMismatch& mismatch,
                                                       QDialog* host) -> QWidget* {
        auto* session = conflictSessionOf(document);
        if (!session) return nullptr;
        auto* sheet = new ProjectSettingsConflictSheet(*session, mismatch, host);
        connect(host, &QDialog::rejected, sheet, &ProjectSettingsConflictSheet::closeWithoutChoice);
        return sheet;
    };
}

void ProjectSettingsConflictSheet::closeWithoutChoice() {
    auto pending = session_.pendingSettingsMismatch();
    if (pending && pending->id == mismatch_.id) choose(false);
}

void ProjectSettingsConflictSheet::choose(bool useClip) {
    try {
        session_.resolveSettingsMismatch(mismatch_.id, useClip);
        return;
    } catch (const CanvasMismatchFailure& failure) {
        message_->setText(QString::fromStdString(failure.what()));
        message_->show();
        auto pending = session_.pendingSettingsMismatch();
        if (pending && pending->id == mismatch_.id) return;
        session_.mediaPanelToast(failure.what());
        QApplication::beep();
    }
}

}  // namespace klavora::editor
