#include "KlavoraRodariraZuv/overlays/QtOverlays.h"

#include <QApplication>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScreen>
#include <QSocketNotifier>
#include <QTime>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include <cstdlib>

namespace rodarira::overlays {

namespace {

const QColor kPurple(175, 82, 222);

// The arrow of the agent pointer, tip at `tip` (y downwards).
void drawPointer(QPainter& p, QPointF tip, bool click) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    if (click) {
        QColor disc = kPurple;
        disc.setAlphaF(0.25);
        p.setPen(Qt::NoPen);
        p.setBrush(disc);
        p.drawEllipse(QRectF(tip.x() - 12, tip.y() - 12, 24, 24));
    }
    QPainterPath arrow;
    arrow.moveTo(tip);
    arrow.lineTo(tip.x(), tip.y() + 23);
    arrow.lineTo(tip.x() + 6, tip.y() + 17);
    arrow.lineTo(tip.x() + 11, tip.y() + 28);
    arrow.lineTo(tip.x() + 15, tip.y() + 26);
    arrow.lineTo(tip.x() + 10, tip.y() + 15);
    arrow.lineTo(tip.x() + 19, tip.y() + 15);
    arrow.closeSubpath();
    QPen pen(Qt::white, 3);
    pen.setJoinStyle(Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    p.drawPath(arrow);
    p.fillPath(arrow, kPurple);
    p.restore();
}

class PointerWidget final : public QWidget {
public:
    PointerWidget()
        : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                               Qt::WindowTransparentForInput | Qt::WindowDoesNotAcceptFocus |
                               Qt::X11BypassWindowManagerHint) {
        setAttribute(Qt::WA_TranslucentBackground);
        setAttribute(Qt::WA_ShowWithoutActivating);
        setFixedSize(48, 48);
    }
    bool click = false;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        drawPointer(p, QPointF(14, 14), click);
    }
};

class QtPointerWindow final : public platform::desktop::OverlayWindow {
public:
    void place_pointer(platform::desktop::Point tip, bool click) override {
        widget_.click = click;
        widget_.move(static_cast<int>(tip.x - 14), static_cast<int>(tip.y - 14));
        if (!widget_.isVisible()) widget_.show();
        widget_.raise();
        widget_.update();
    }
    void hide() override { widget_.hide(); }
    void close() override { widget_.close(); }
    std::optional<platform::desktop::WindowNumber> number() override {
        return static_cast<platform::desktop::WindowNumber>(widget_.winId());
    }

private:
    PointerWidget widget_;
};

// The card image with the agent pointer drawn over it.
class CardImage final : public QWidget {
public:
    void show(const PresentationView* view, bool live) {
        if (view && view->data != data_) {
            image_.loadFromData(reinterpret_cast<const uchar*>(view->data.data()), static_cast<int>(view->data.size()));
            data_ = view->data;
        }
        pointer_ = live && view ? view->pointer : std::nullopt;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), Qt::black);
        if (image_.isNull()) return;
        double scale = std::min(static_cast<double>(width()) / image_.width(), static_cast<double>(height()) / image_.height());
        QRectF drawn(0, 0, image_.width() * scale, image_.height() * scale);
        drawn.moveCenter(QRectF(rect()).center());
        p.drawImage(drawn, image_);
        if (pointer_ && QDateTime::currentMSecsSinceEpoch() < pointer_->expiresAt) {
            p.setClipRect(drawn);
            drawPointer(p, QPointF(drawn.left() + pointer_->x * drawn.width(), drawn.top() + pointer_->y * drawn.height()),
                        pointer_->kind == "click");
        }
    }

private:
    QImage image_;
    std::string data_;
    std::optional<AgentPointer> pointer_;
};

class QtPanel final : public QWidget, public PresentationPanel {
public:
    explicit QtPanel(Action action)
        : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus),
          action_(std::move(action)) {
        setWindowTitle("Live apps");
        setAttribute(Qt::WA_ShowWithoutActivating);
        setMinimumSize(400, 310);
        setMaximumSize(1100, 900);
        resize(460, 370);
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(8, 8, 8, 8);
        image_ = new CardImage;
        image_->setMinimumHeight(180);
        layout->addWidget(image_, 1);
        appLabel_ = new QLabel;
        badge_ = new QLabel;
        auto* labels = new QHBoxLayout;
        labels->addWidget(appLabel_, 1);
        labels->addWidget(badge_);
        layout->addLayout(labels);
        selector_ = new QComboBox;
        selector_->setAccessibleName("Choose live app");
        selector_->setFocusPolicy(Qt::NoFocus);
        layout->addWidget(selector_);
        caption_ = new QLabel;
        layout->addWidget(caption_);
        auto* buttons = new QHBoxLayout;
        auto button = [&](const char* text, const char* actionName) {
            auto* b = new QPushButton(text);
            b->setFocusPolicy(Qt::NoFocus);
            buttons->addWidget(b);
            QObject::connect(b, &QPushButton::clicked, this, [this, actionName] { send(actionName); });
            return b;
        };
        button("Open chat", "open_chat");
        takeButton_ = button("Take over", "take_over");
        stopButton_ = button("Stop task", "stop");
        auto* resize = new QPushButton("\u2922");
        resize->setToolTip("Expand or compact the live app stack");
        resize->setAccessibleName("Resize live apps");
        resize->setFocusPolicy(Qt::NoFocus);
        QObject::connect(resize, &QPushButton::clicked, this, [this] { toggleSize(); });
        buttons->addWidget(resize);
        auto* hideButton = button("\u2715", "hide_all");
        hideButton->setToolTip("Hide live apps. Tasks keep running.");
        hideButton->setAccessibleName("Hide live apps");
        layout->addLayout(buttons);
        QObject::connect(selector_, QOverload<int>::of(&QComboBox::activated), this, [this](int index) {
            const auto& cards = model_.cards();
            if (index >= 0 && index < static_cast<int>(cards.size())) {
                model_.select(cards[static_cast<std::size_t>(index)].key);
                draw();
            }
        });
        if (auto* screen = QGuiApplication::primaryScreen()) {
            auto area = screen->availableGeometry();
            move(area.right() - width() - 24, area.top() + 24);
        }
        freshness_.setInterval(500);
        QObject::connect(&freshness_, &QTimer::timeout, this, [this] {
            if (isVisible()) draw();
        });
        freshness_.start();
    }

    void render(const std::vector<PresentationCard>& cards) override {
        model_.merge(cards);
        draw();
    }
    const PanelModel& model() const override { return model_; }
    bool isVisible() const override { return QWidget::isVisible(); }
    void orderFrontRegardless() override {
        show();
        raise();
    }
    void orderOut() override { hide(); }
    std::optional<std::int64_t> windowNumber() const override { return static_cast<std::int64_t>(winId()); }
    platform::desktop::Size frameSize() const override {
        return {static_cast<double>(frameGeometry().width()), static_cast<double>(frameGeometry().height())};
    }
    void stopRefresh() override { freshness_.stop(); }

private:
    void send(const char* name) {
        std::string action = name;
        if (action == "take_over") {
            auto* exact = model_.selectedKey() ? model_.card(*model_.selectedKey()) : nullptr;
            if (exact && exact->controllable && exact->view && exact->view->windowID) action_(action, *exact);
            return;
        }
        if (auto* card = model_.selected()) action_(action, *card);
    }
    void toggleSize() {
        auto* screen = QGuiApplication::primaryScreen();
        if (!screen) return;
        auto area = screen->availableGeometry();
        QSize size = width() > 600 ? QSize(460, 370)
                                   : QSize(std::min(area.width() - 32, 820), std::min(area.height() - 32, 650));
        int right = geometry().right();
        int x = std::max(area.left() + 8, std::min(area.right() - size.width() - 8, right - size.width()));
        int y = std::max(area.top() + 8, std::min(area.bottom() - size.height() - 8, geometry().top()));
        setGeometry(x, y, size.width(), size.height());
    }
    void draw() {
        auto now = QDateTime::currentMSecsSinceEpoch();
        auto drawn = model_.draw(now, [](std::int64_t ms) {
            return QDateTime::fromMSecsSinceEpoch(ms).time().toString(Qt::TextDate).toStdString();
        });
        QStringList titles;
        for (const auto& t : drawn.selectorTitles) titles << QString::fromStdString(t);
        QStringList current;
        for (int i = 0; i < selector_->count(); ++i) current << selector_->itemText(i);
        if (titles != current) {
            selector_->clear();
            selector_->addItems(titles);
        }
        if (selector_->currentIndex() != drawn.selectedIndex) selector_->setCurrentIndex(drawn.selectedIndex);
        selector_->setVisible(drawn.selectorVisible);
        stopButton_->setEnabled(drawn.stopEnabled);
        takeButton_->setEnabled(drawn.takeEnabled);
        takeButton_->setToolTip(QString::fromStdString(drawn.takeTooltip));
        caption_->setText(QString::fromStdString(drawn.caption));
        caption_->setToolTip(drawn.captionTooltip ? QString::fromStdString(*drawn.captionTooltip) : QString());
        const auto* card = model_.selected();
        appLabel_->setText(card ? QString::fromStdString(card->app) : QString());
        badge_->setText(card ? QString::fromStdString(PanelModel::badge(*card, now)) : QString());
        image_->show(card && card->view ? &*card->view : nullptr, card && card->isLive(now));
    }

    Action action_;
    PanelModel model_;
    CardImage* image_ = nullptr;
    QLabel* appLabel_ = nullptr;
    QLabel* badge_ = nullptr;
    QComboBox* selector_ = nullptr;
    QLabel* caption_ = nullptr;
    QPushButton* takeButton_ = nullptr;
    QPushButton* stopButton_ = nullptr;
    QTimer freshness_;
};

class PanelHandle final : public PresentationPanel {
public:
    explicit PanelHandle(Action action) : panel_(new QtPanel(std::move(action))) {}
    ~PanelHandle() override { panel_->deleteLater(); }
    void render(const std::vector<PresentationCard>& cards) override { panel_->render(cards); }
    const PanelModel& model() const override { return panel_->model(); }
    bool isVisible() const override { return panel_->isVisible(); }
    void orderFrontRegardless() override { panel_->orderFrontRegardless(); }
    void orderOut() override { panel_->orderOut(); }
    std::optional<std::int64_t> windowNumber() const override { return panel_->windowNumber(); }
    platform::desktop::Size frameSize() const override { return panel_->frameSize(); }
    void stopRefresh() override { panel_->stopRefresh(); }

private:
    QtPanel* panel_;
};

}  // namespace

struct QtOverlays::Impl {
    runtime::Loop& loop;
    std::unique_ptr<QApplication> app;
};

std::unique_ptr<QtOverlays> QtOverlays::create(int& argc, char** argv, runtime::Loop& loop) {
    const char* display = std::getenv("DISPLAY");
    if (!display || !display[0]) return nullptr;
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    auto impl = std::make_unique<Impl>(Impl{loop, std::make_unique<QApplication>(argc, argv)});
    QApplication::setQuitOnLastWindowClosed(false);
    return std::unique_ptr<QtOverlays>(new QtOverlays(std::move(impl)));
}

QtOverlays::QtOverlays(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

QtOverlays::~QtOverlays() = default;

std::unique_ptr<platform::desktop::OverlayWindow> QtOverlays::make_pointer_window() {
    return std::make_unique<QtPointerWindow>();
}

PresentationPanelFactory QtOverlays::panelFactory() {
    return [](PresentationPanel::Action action) -> std::unique_ptr<PresentationPanel> {
        return std::make_unique<PanelHandle>(std::move(action));
    };
}

void QtOverlays::run() {
    auto& loop = impl_->loop;
    loop.adoptCurrentThread();
    QSocketNotifier notifier(loop.wakeFd(), QSocketNotifier::Read);
    QTimer timer;
    timer.setSingleShot(true);
    auto pump = [&loop, &timer] {
        auto wait = loop.runReady();
        if (loop.stopped()) {
            QCoreApplication::quit();
            return;
        }
        if (wait >= 0)
            timer.start(static_cast<int>((wait + 999'999) / 1'000'000));
        else
            timer.stop();
    };
    QObject::connect(&notifier, &QSocketNotifier::activated, pump);
    QObject::connect(&timer, &QTimer::timeout, pump);
    QTimer::singleShot(0, pump);
    QApplication::exec();
}

void QtOverlays::quit() { QCoreApplication::quit(); }

}  // namespace rodarira::overlays
