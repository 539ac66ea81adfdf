#include "KlavoraEditor/persistence/document/ProjectWindowContent.h"

#include "KlavoraEditor/persistence/document/DocumentSession.h"

#include <QApplication>
#include <QDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

namespace klavora::editor {
namespace {

constexpr const char* kRequestedMinimumProperty = "klavoraRequestedMinimumSize";
constexpr double kContentTracking = -0.07;

void applyContentStyle(QWidget* widget) {
    QFont font = widget->font();
    font.setPointSize(ProjectWindowContent::kContentFontPointSize);
    font.setWeight(QFont::Normal);
    font.setLetterSpacing(QFont::AbsoluteSpacing, kContentTracking);
    widget->setFont(font);
}

QWidget* placeholder(const QString& name, QWidget* parent) {
    auto* label = new QLabel(name, parent);
    label->setObjectName(name);
    return label;
}

QScreen* screenFor(QWidget* window, QScreen* screen) {
    if (screen) return screen;
    if (window && window->screen()) return window->screen();
    return QGuiApplication::primaryScreen();
}

}  // namespace

ProjectWindowContent::ViewFactory& ProjectWindowContent::workbenchFactory() {
    static ViewFactory factory;
    return factory;
}
ProjectWindowContent::ViewFactory& ProjectWindowContent::leadingAccessoryFactory() {
    static ViewFactory factory;
    return factory;
}
ProjectWindowContent::ViewFactory& ProjectWindowContent::trailingAccessoryFactory() {
    static ViewFactory factory;
    return factory;
}

ProjectWindowContent::SettingsSheetFactory& ProjectWindowContent::settingsSheetFactory() {
    static SettingsSheetFactory factory;
    return factory;
}

ProjectWindowContent::ProjectWindowContent(DocumentSession& session, QWidget* parent)
    : QWidget(parent), session_(session), alive_(std::make_shared<bool>(true)) {
    setObjectName(kWindowIdentifier);
    applyContentStyle(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    titleBar_ = new QWidget(this);
    titleBar_->setObjectName("titleBar");
    titleBar_->setFixedHeight(kAccessoryHeight);
    auto* bar = new QHBoxLayout(titleBar_);
    bar->setContentsMargins(0, 0, 0, 0);
    bar->setSpacing(0);
    bar->addStretch(1);
    layout->addWidget(titleBar_);

    auto* hairline = new QFrame(this);
    hairline->setObjectName("topHairline");
    hairline->setFixedHeight(1);
    hairline->setAttribute(Qt::WA_TransparentForMouseEvents);
    hairline->setFocusPolicy(Qt::NoFocus);
    hairline->setStyleSheet("background-color: palette(mid);");
    layout->addWidget(hairline);

    auto& makeWorkbench = workbenchFactory();
    auto* workbench = makeWorkbench ? makeWorkbench(session, this) : placeholder("workbench", this);
    workbench->setFocusPolicy(Qt::StrongFocus);
    layout->addWidget(workbench, 1);

    auto& makeLeading = leadingAccessoryFactory();
    installTitlebarAccessory(makeLeading ? makeLeading(session, this) : placeholder("leadingChrome", this),
                             AccessorySide::leading, kLeadingAccessoryWidth);
    auto& makeTrailing = trailingAccessoryFactory();
    installTitlebarAccessory(makeTrailing ? makeTrailing(session, this) : placeholder("trailingChrome", this),
                             AccessorySide::trailing, kTrailingAccessoryWidth);

    observerIndex_ = session_.pendingSettingsMismatchObservers.size();
    std::weak_ptr<bool> alive = alive_;
    session_.pendingSettingsMismatchObservers.push_back([this, alive] {
        if (alive.lock()) syncSettingsSheet();
    });
    syncSettingsSheet();
}

ProjectWindowContent::~ProjectWindowContent() {
    alive_.reset();
    if (observerIndex_ < session_.pendingSettingsMismatchObservers.size())
        session_.pendingSettingsMismatchObservers[observerIndex_] = nullptr;
}

void ProjectWindowContent::installTitlebarAccessory(QWidget* view, AccessorySide side, int width) {
    auto* wrapper = new QWidget(titleBar_);
    wrapper->setObjectName(side == AccessorySide::leading ? "leadingAccessory" : "trailingAccessory");
    wrapper->setFixedSize(width, kAccessoryHeight);
    applyContentStyle(view);
    auto* layout = new QHBoxLayout(wrapper);
    layout->setContentsMargins(0, 0, 0, 0);
    view->setParent(wrapper);
    layout->addWidget(view, 0, Qt::AlignVCenter);
    // The leading accessory's content may end short of the wrapper; the trailing one fills it.
    if (side == AccessorySide::leading) layout->addStretch(1);
    auto* bar = static_cast<QHBoxLayout*>(titleBar_->layout());
    if (side == AccessorySide::leading) {
        bar->insertWidget(0, wrapper);
    } else {
        bar->addWidget(wrapper);
    }
}

void ProjectWindowContent::syncSettingsSheet() {
    const auto& mismatch = session_.pendingSettingsMismatch();
    // A new offer replaces the shown one; hiding does not finish the dialog, so nothing resolves.
    if (settingsSheet_ && (!mismatch || mismatch->id != settingsSheetOfferId_)) {
        settingsSheet_->hide();
        settingsSheet_->deleteLater();
        settingsSheet_ = nullptr;
        settingsSheetOfferId_.clear();
    }
    if (!mismatch || settingsSheet_) return;
    settingsSheet_ = new QDialog(this);
    settingsSheet_->setObjectName("settingsConflictSheet");
    settingsSheet_->setWindowModality(Qt::WindowModal);
    settingsSheetOfferId_ = mismatch->id;
    auto* layout = new QVBoxLayout(settingsSheet_);
    layout->setContentsMargins(0, 0, 0, 0);
    auto& makeSheet = settingsSheetFactory();
    if (auto* sheet = makeSheet ? makeSheet(session_, *mismatch, settingsSheet_) : nullptr) {
        layout->addWidget(sheet);
    } else {
        auto* text = new QLabel(QString("This clip is %1×%2 at %3 fps, which differs from the project settings.")
                                    .arg(mismatch->clipWidth)
                                    .arg(mismatch->clipHeight)
                                    .arg(mismatch->clipFPS),
                                settingsSheet_);
        text->setObjectName("mismatch");
        text->setWordWrap(true);
        layout->addWidget(text);
        auto* close = new QPushButton("Keep Project Settings", settingsSheet_);
        layout->addWidget(close);
        connect(close, &QPushButton::clicked, settingsSheet_, &QDialog::reject);
        std::weak_ptr<bool> alive = alive_;
        connect(settingsSheet_, &QDialog::finished, this, [this, alive] {
            if (alive.lock()) session_.setPendingSettingsMismatch(std::nullopt);
        });
    }
    settingsSheet_->open();
}

QSize ProjectWindowContent::setWindowMinimumSize(QWidget* window, QSize requested, QScreen* screen) {
    window->setProperty(kRequestedMinimumProperty, requested);
    QSize applied = requested;
    if (auto* target = screenFor(window, screen)) {
        auto available = target->availableGeometry().size();
        applied = QSize(std::min(requested.width(), available.width()), std::min(requested.height(), available.height()));
    }
    window->setMinimumSize(applied);
    return applied;
}

void ProjectWindowContent::enforceWindowMinimumSize(QWidget* window, QSize requested, QScreen* screen) {
    auto minimum = setWindowMinimumSize(window, requested, screen);
    auto frame = window->geometry();
    if (frame.width() >= minimum.width() && frame.height() >= minimum.height()) return;
    // Grow keeping the top edge.
    QRect grown(frame.topLeft(), QSize(std::max(frame.width(), minimum.width()), std::max(frame.height(), minimum.height())));
    if (auto* target = screenFor(window, screen)) {
        auto available = target->availableGeometry();
        if (grown.right() > available.right()) grown.moveRight(available.right());
        if (grown.left() < available.left()) grown.moveLeft(available.left());
    }
    window->setGeometry(grown);
}

std::optional<QSize> ProjectWindowContent::windowMinimumSize(const QWidget* window) {
    auto value = window->property(kRequestedMinimumProperty);
    if (!value.isValid()) return std::nullopt;
    return value.toSize();
}

}  // namespace klavora::editor
