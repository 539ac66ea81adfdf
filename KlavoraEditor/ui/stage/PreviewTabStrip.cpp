#include "KlavoraEditor/ui/stage/PreviewTabStrip.h"

#include "KlavoraEditor/engine/session/EditorSession.h"
#include "KlavoraEditor/ui/modelviews/EditorPalette.h"
#include "KlavoraEditor/ui/modelviews/UiKitColors.h"

#include <QEnterEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QToolButton>

#include <string_view>

namespace klavora::editor {
namespace {

bool isDark() { return EditorAppearance::current() == Appearance::Dark; }
QColor hoverFill() { return isDark() ? QColor::fromRgbF(1, 1, 1, 0.08f) : QColor::fromRgbF(0, 0, 0, 0.06f); }

// Stand-ins for the symbol images, drawn as text.
QString symbolGlyph(std::string_view symbol) {
    if (symbol == "movieclapper") return QString::fromUtf8("\u2394");
    if (symbol == "waveform") return QString::fromUtf8("\u223f");
    if (symbol == "photo") return QString::fromUtf8("\u25a3");
    return QString::fromUtf8("\u25b6");
}

bool isMediaTab(const StageTab& tab) { return std::holds_alternative<StageTab::MediaAsset>(tab.content); }

// One tab: symbol, title (tail-truncated at 180 points) and, for media, a close button.
class PreviewTabChip : public QWidget {
public:
    PreviewTabChip(PreviewTabStrip& strip, EditorSession& session, StageTab tab, QWidget* parent)
        : QWidget(parent), strip_(strip), session_(session), tab_(std::move(tab)), id_(tab_.id()) {
        setObjectName(QString::fromStdString("previewTab:" + id_));
        setFixedHeight(44);
        setAttribute(Qt::WA_Hover);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(8, 5, 8, 5);
        row->setSpacing(4);
        const bool active = session_.activePreviewTabId.get() == id_;
        symbol_ = new QLabel(symbolGlyph(previewTabSymbol(tab_)), this);
        const QString title = previewTabTitle(session_, tab_);
        title_ = new QLabel(this);
        QFont font = title_->font();
        font.setPointSizeF(11.5);
        font.setWeight(active ? QFont::DemiBold : QFont::Medium);
        title_->setFont(font);
        title_->setText(QFontMetrics(font).elidedText(title, Qt::ElideRight, 180));
        title_->setToolTip(title);
        title_->setAccessibleDescription(title);
        row->addWidget(symbol_);
        row->addWidget(title_);
        if (isMediaTab(tab_)) {
            auto* close = new QToolButton(this);
            close->setObjectName("closeTab");
            close->setText(QString::fromUtf8("\u2715"));
            close->setAutoRaise(true);
            close->setToolTip("Close " + title);
            connect(close, &QToolButton::clicked, this, [this] { session_.closePreviewTab(id_); });
            row->addWidget(close);
        }
        setAccessibleName(title + " preview tab");
        restyle();
    }

    void restyle() {
        const bool active = session_.activePreviewTabId.get() == id_;
        const bool pointed = strip_.pointerTabId() == id_;
        const QString colour = styleColor(active || pointed ? primaryTextColor() : subtleTextColor());
        symbol_->setStyleSheet("color: " + colour + ";");
        title_->setStyleSheet("color: " + colour + ";");
        update();
    }

protected:
    void enterEvent(QEnterEvent*) override { strip_.pointerEntered(id_); }
    void leaveEvent(QEvent*) override { strip_.pointerExited(id_); }
    void mouseReleaseEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
            session_.selectPreviewTab(id_);
    }
    void contextMenuEvent(QContextMenuEvent* event) override {
        QMenu* menu = strip_.menuForTab(tab_, this);
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(event->globalPos());
    }
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF plate(0, 5, width(), 34);
        if (strip_.pointerTabId() == id_) {
            QPainterPath path;
            path.addRoundedRect(plate, 6, 6);
            p.fillPath(path, hoverFill());
        }
        if (session_.activePreviewTabId.get() == id_) {
            QPainterPath capsule;
            capsule.addRoundedRect(QRectF(0, height() - 2, width(), 2), 1, 1);
            p.fillPath(capsule, EditorPalette::violet());
        }
    }

private:
    PreviewTabStrip& strip_;
    EditorSession& session_;
    StageTab tab_;
    std::string id_;
    QLabel* symbol_ = nullptr;
    QLabel* title_ = nullptr;
};

}  // namespace

const char* previewTabSymbol(const StageTab& tab) {
    const auto* media = std::get_if<StageTab::MediaAsset>(&tab.content);
    if (!media) return "movieclapper";
    switch (media->type) {
    case MediaKind::audio: return "waveform";
    case MediaKind::image: return "photo";
    default: return "film";
    }
}

QString previewTabTitle(const EditorSession& session, const StageTab& tab) {
    if (const auto* media = std::get_if<StageTab::MediaAsset>(&tab.content)) return QString::fromStdString(media->name);
    return QString::fromStdString(session.activeTimeline().name);
}

void closePreviewTabs(EditorSession& session, const std::vector<std::string>& tabIds) {
    for (const auto& id : tabIds) session.closePreviewTab(id);
}

std::vector<PreviewTabMenuItem> previewTabMenu(EditorSession& session, const StageTab& tab) {
    const std::vector<StageTab> tabs = session.previewTabs.get();
    const std::string id = tab.id();
    std::size_t position = 0;
    for (std::size_t i = 0; i < tabs.size(); ++i)
        if (tabs[i].id() == id) {
            position = i;
            break;
        }
    std::vector<PreviewTabMenuItem> items;
    auto group = [&](QString title, std::vector<std::string> ids) {
        const bool any = !ids.empty();
        items.push_back({std::move(title), any, [&session, ids = std::move(ids)] { closePreviewTabs(session, ids); }});
    };
    if (isMediaTab(tab)) {
        std::vector<std::string> others, left, right;
        for (std::size_t i = 0; i < tabs.size(); ++i) {
            if (!isMediaTab(tabs[i])) continue;
            const std::string other = tabs[i].id();
            if (other != id) others.push_back(other);
            if (i < position) left.push_back(other);
            if (i > position) right.push_back(other);
        }
        group("Close Tab", {id});
        group("Close Other Tabs", std::move(others));
        group("Close Tabs to the Left", std::move(left));
        group("Close Tabs to the Right", std::move(right));
        items.push_back({QString(), false, {}});
    }
    items.push_back({"Close All Tabs", tabs.size() >= 2, [&session] { session.resetPreviewTabs(); }});
    return items;
}

PreviewTabStrip::PreviewTabStrip(EditorSession& session, QWidget* parent) : QWidget(parent), session_(session) {
    setObjectName("previewTabStrip");
    row_ = new QHBoxLayout(this);
    row_->setContentsMargins(4, 0, 4, 0);
    row_->setSpacing(2);
    row_->addStretch(1);
    rebuild();
    observer_ = session_.observation.addObserver([this](std::string_view property, ObservationRegistry::Phase phase) {
        if (phase != ObservationRegistry::Phase::didChange) return;
        if (property != "previewTabs" && property != "activePreviewTabId" && property != "timelines")
            return;
        // Several properties change in one operation: rebuild once afterwards.
        if (rebuildQueued_) return;
        rebuildQueued_ = true;
        QTimer::singleShot(0, this, [this] {
            rebuildQueued_ = false;
            rebuild();
        });
    });
}

PreviewTabStrip::~PreviewTabStrip() { session_.observation.removeObserver(observer_); }

void PreviewTabStrip::rebuild() {
    while (row_->count() > 1) {
        QLayoutItem* item = row_->takeAt(0);
        delete item->widget();  // rebuilds run queued, never inside a chip's own handler
        delete item;
    }
    int at = 0;
    for (const StageTab& tab : session_.previewTabs.get())
        row_->insertWidget(at++, new PreviewTabChip(*this, session_, tab, this));
}

void PreviewTabStrip::restyle() {
    for (auto* chip : findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        if (chip->objectName().startsWith("previewTab:")) static_cast<PreviewTabChip*>(chip)->restyle();
}

void PreviewTabStrip::pointerEntered(const std::string& tabId) {
    pointerTabId_ = tabId;
    restyle();
}

void PreviewTabStrip::pointerExited(const std::string& tabId) {
    if (pointerTabId_ != tabId) return;
    pointerTabId_.reset();
    restyle();
}

QMenu* PreviewTabStrip::menuForTab(const StageTab& tab, QWidget* parent) {
    auto* menu = new QMenu(parent);
    for (auto& item : previewTabMenu(session_, tab)) {
        if (item.title.isEmpty()) {
            menu->addSeparator();
            continue;
        }
        QAction* action = menu->addAction(item.title);
        action->setEnabled(item.enabled);
        QObject::connect(action, &QAction::triggered, menu, [run = std::move(item.run)] {
            if (run) run();
        });
    }
    return menu;
}

}  // namespace klavora::editor
