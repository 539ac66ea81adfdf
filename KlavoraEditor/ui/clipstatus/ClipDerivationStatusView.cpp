#include "KlavoraEditor/ui/clipstatus/ClipDerivationStatusView.h"

#include "KlavoraEditor/engine/session/EditorSession.h"
#include "KlavoraEditor/ui/modelviews/EditorAppearance.h"
#include "KlavoraEditor/ui/modelviews/UiKitColors.h"

#include <QApplication>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QThread>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <set>
#include <string_view>

namespace klavora::editor {
namespace {

constexpr const char* kTransparencyKey = "klavoraWindowTransparency";

QColor pick(bool dark, QColor light, QColor darkColor) { return dark ? darkColor : light; }
bool isDark() { return EditorAppearance::current() == Appearance::Dark; }

QColor textPrimary() { return pick(isDark(), QColor(0x22, 0x22, 0x25), QColor(0xE8, 0xE8, 0xEA)); }
QColor textSecondary() { return pick(isDark(), QColor(0x67, 0x67, 0x69), QColor(0xA1, 0xA1, 0xA2)); }
QColor accent() { return pick(isDark(), QColor(0x7F, 0x3F, 0x98), QColor(0xA8, 0x7C, 0xB9)); }
QColor divider() { return pick(isDark(), QColor::fromRgbF(0, 0, 0, 0.18f), QColor::fromRgbF(1, 1, 1, 0.18f)); }
QColor bandFill() { return pick(isDark(), QColor(0xF5, 0xF5, 0xF5), QColor(0x1B, 0x1B, 0x1D)); }
// The band wash of a see-through window.
QColor bandWash() { return QColor::fromRgbF(0, 0, 0, isDark() ? 0.16f : 0.03f); }

void assertMainThread() { Q_ASSERT(!QCoreApplication::instance() || QThread::currentThread() == qApp->thread()); }

// round(progress x 100), halves away from zero.
int percentOf(double progress) { return static_cast<int>(std::round(progress * 100)); }

QFont interfaceFont() {
    QFont font = QApplication::font();
    font.setPointSizeF(12);
    font.setWeight(QFont::Normal);
    return font;
}

QString pillStyle() {
    return QString("QPushButton { color: %1; background: transparent; border: 1px solid %2; border-radius: 10px;"
                   " padding: 2px 10px; } QPushButton:disabled { color: %3; }")
        .arg(styleColor(textPrimary()), styleColor(divider()), styleColor(textSecondary()));
}

// The exclamation mark in a circle, drawn in the secondary text colour.
QPixmap exclamationCircle(int size) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(textSecondary(), 1.3));
    painter.drawEllipse(QRectF(1, 1, size - 2, size - 2));
    painter.setPen(QPen(textSecondary(), 1.6, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(QPointF(size / 2.0, size * 0.28), QPointF(size / 2.0, size * 0.56));
    painter.drawPoint(QPointF(size / 2.0, size * 0.72));
    return pixmap;
}

}  // namespace

ClipDerivationStatusView::ClipDerivationStatusView(ClipDerivationActivity& activity, std::shared_ptr<UserDefaults> defaults,
                                                   QWidget* parent)
    : QWidget(parent), activity_(activity), defaults_(std::move(defaults)) {
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    hairline_ = new QWidget(this);
    hairline_->setFixedHeight(1);
    hairline_->setAttribute(Qt::WA_StyledBackground);
    stack->addWidget(hairline_);
    plate_ = new QWidget(this);
    plate_->setObjectName("derivationPlate");
    plate_->setAttribute(Qt::WA_StyledBackground);
    plate_->setMinimumHeight(40);
    plate_->setFont(interfaceFont());
    stack->addWidget(plate_);

    auto* row = new QHBoxLayout(plate_);
    row->setContentsMargins(10, 6, 10, 6);
    row->setSpacing(8);

    running_ = new QWidget(plate_);
    auto* runningRow = new QHBoxLayout(running_);
    runningRow->setContentsMargins(0, 0, 0, 0);
    runningRow->setSpacing(8);
    auto* column = new QVBoxLayout;
    column->setSpacing(4);
    auto* lineRow = new QHBoxLayout;
    lineRow->setSpacing(0);
    line_ = new QLabel(running_);
    line_->setTextFormat(Qt::PlainText);
    line_->setWordWrap(false);
    line_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);  // one line, cut at the edge
    percent_ = new QLabel(running_);
    QFont digits = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    digits.setPointSizeF(12);
    percent_->setFont(digits);
    lineRow->addWidget(line_, 1);
    lineRow->addSpacing(6);
    lineRow->addWidget(percent_);
    column->addLayout(lineRow);
    bar_ = new QProgressBar(running_);
    bar_->setRange(0, 1000);
    bar_->setTextVisible(false);
    bar_->setFixedHeight(4);
    column->addWidget(bar_);
    runningRow->addLayout(column, 1);
    cancel_ = new QPushButton("Cancel", running_);
    connect(cancel_, &QPushButton::clicked, this, [this] {
        assertMainThread();
        activity_.cancel();
    });
    runningRow->addWidget(cancel_);
    row->addWidget(running_, 1);

    failure_ = new QWidget(plate_);
    auto* failureRow = new QHBoxLayout(failure_);
    failureRow->setContentsMargins(0, 0, 0, 0);
    failureRow->setSpacing(8);
    icon_ = new QLabel(failure_);
    icon_->setAccessibleName(QString());
    failureRow->addWidget(icon_);
    error_ = new QLabel(failure_);
    error_->setTextFormat(Qt::PlainText);
    error_->setWordWrap(true);
    failureRow->addWidget(error_, 1);
    dismiss_ = new QPushButton("Dismiss", failure_);
    connect(dismiss_, &QPushButton::clicked, this, [this] { dismissDerivationError(); });
    failureRow->addWidget(dismiss_);
    row->addWidget(failure_, 1);

    static const std::set<std::string_view> shown = {"isRunning", "label", "progress", "isCancelling", "lastError"};
    observer_ = activity_.observation.addObserver([this](std::string_view property, ObservationRegistry::Phase phase) {
        if (phase == ObservationRegistry::Phase::didChange && shown.count(property)) refresh();
    });
    refresh();
}

ClipDerivationStatusView::~ClipDerivationStatusView() { activity_.observation.removeObserver(observer_); }

void ClipDerivationStatusView::dismissDerivationError() {
    assertMainThread();
    activity_.lastError.set(std::nullopt);
}

void ClipDerivationStatusView::refresh() {
    assertMainThread();
    const bool running = activity_.isRunning();
    const std::optional<std::string> error = activity_.lastError();
    if (!running && !error) {
        setVisible(false);
        return;
    }
    const bool translucent = !defaults_ || defaults_->boolValue(kTransparencyKey).value_or(true);
    hairline_->setStyleSheet(QString("background: %1;").arg(styleColor(divider())));
    plate_->setStyleSheet(QString("QWidget#derivationPlate { background: %1; } QLabel { color: %2; }")
                              .arg(styleColor(translucent ? bandWash() : bandFill()), styleColor(textPrimary())));
    cancel_->setStyleSheet(pillStyle());
    dismiss_->setStyleSheet(pillStyle());

    running_->setVisible(running);
    failure_->setVisible(!running);
    if (running) {
        const QString label = QString::fromStdString(activity_.label());
        const int percent = percentOf(activity_.progress());
        line_->setText(activity_.isCancelling() ? QString::fromUtf8("Cancelling…") : label);
        percent_->setText(QString::number(percent) + "%");
        percent_->setStyleSheet(QString("color: %1;").arg(styleColor(textSecondary())));
        bar_->setValue(static_cast<int>(std::lround(std::clamp(activity_.progress(), 0.0, 1.0) * 1000)));
        bar_->setStyleSheet(QString("QProgressBar { background: %1; border: none; border-radius: 2px; }"
                                    " QProgressBar::chunk { background: %2; border-radius: 2px; }")
                                .arg(styleColor(divider()), styleColor(accent())));
        bar_->setAccessibleName(label);
        bar_->setAccessibleDescription(QString::number(percent) + " percent");
        cancel_->setEnabled(!activity_.isCancelling());
        cancel_->setAccessibleName("Cancel " + label.toLower());
    } else {
        const QString text = QString::fromStdString(*error);
        icon_->setPixmap(exclamationCircle(14));
        error_->setText(text);
        error_->setAccessibleDescription(text);
        error_->setMaximumHeight(2 * error_->fontMetrics().lineSpacing());  // two lines at most
    }
    setVisible(true);
}

QWidget* makeClipDerivationStatus(EditorSession& session, QWidget* parent) {
    return new ClipDerivationStatusView(session.clipDerivation, UserDefaults::standard(), parent);
}

}  // namespace klavora::editor
