#include "KlavoraEditor/ui/modelviews/InProgressVeil.h"

#include "KlavoraEditor/ui/modelviews/EditorAppearance.h"

#include <QPainter>
#include <algorithm>
#include <QTimer>

namespace klavora::editor {

InProgressVeil::InProgressVeil(QString label, Size size, std::optional<double> progress, QWidget* parent)
    : QWidget(parent), label_(std::move(label)), size_(size), progress_(progress) {
    setAttribute(Qt::WA_TranslucentBackground);
    if (!progress_) {
        spin_ = new QTimer(this);
        connect(spin_, &QTimer::timeout, this, [this] {
            if (EditorAppearance::reduceMotion()) return;
            angle_ = (angle_ + 12) % 360;
            update();
        });
        spin_->start(33);
    }
}

QSize InProgressVeil::sizeHint() const { return size_ == Size::Thumbnail ? QSize(120, 28) : QSize(220, 44); }

void InProgressVeil::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const int ring = size_ == Size::Thumbnail ? 12 : 20;
    QRect badge = rect().adjusted(1, 1, -1, -1);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 150));
    p.drawRoundedRect(badge, badge.height() / 2.0, badge.height() / 2.0);

    QRectF ringRect(badge.left() + 8, badge.center().y() - ring / 2.0, ring, ring);
    p.setPen(QPen(QColor(255, 255, 255, 70), 2));
    p.drawEllipse(ringRect);
    p.setPen(QPen(Qt::white, 2, Qt::SolidLine, Qt::RoundCap));
    if (progress_) {
        p.drawArc(ringRect, 90 * 16, -static_cast<int>(360 * 16 * std::clamp(*progress_, 0.0, 1.0)));
    } else {
        // A still quarter arc when motion is reduced.
        p.drawArc(ringRect, (90 - angle_) * 16, -90 * 16);
    }
    p.setPen(Qt::white);
    QRectF text(ringRect.right() + 8, badge.top(), badge.right() - ringRect.right() - 12, badge.height());
    p.drawText(text, Qt::AlignVCenter | Qt::AlignLeft, fontMetrics().elidedText(label_, Qt::ElideRight, int(text.width())));
}

}  // namespace klavora::editor
