#include "KlavoraEditor/ui/grade/GradePane.h"

#include "KlavoraEditor/core/effects/HueQualifier.h"
#include "KlavoraEditor/core/effects/LUTReader.h"
#include "KlavoraEditor/core/foundation/EditorLog.h"
#include "KlavoraEditor/engine/session/EditorSession.h"
#include "KlavoraEditor/ui/grade/DockControls.h"
#include "KlavoraEditor/ui/grade/GradePalette.h"
#include "KlavoraEditor/ui/grade/GradingWheel.h"
#include "KlavoraEditor/ui/grade/HueCurvesView.h"
#include "KlavoraEditor/ui/grade/KeyColourSampling.h"
#include "KlavoraEditor/ui/grade/ToneCurveView.h"

#include <QEvent>
#include <QFileDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>
#include <filesystem>
#include <map>

namespace klavora::editor {

QWidget* makeGradePane(EditorSession& session, QWidget* parent) { return new gradeui::GradePane(session, parent); }
QWidget* makeEffectsPane(EditorSession& session, QWidget* parent) { return new gradeui::EffectsPane(session, parent); }

namespace gradeui {

namespace {

QString q(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

QLabel* styledLabel(const QString& text, const QFont& font, const QColor& colour, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
    return label;
}

QFrame* hairlineRule(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFixedHeight(1);
    line->setAutoFillBackground(true);
    QPalette palette = line->palette();
    palette.setColor(QPalette::Window, hairline());
    line->setPalette(palette);
    return line;
}

const std::set<std::string>& paletteEffectTypes() {
    static const std::set<std::string> types = [] {
        std::set<std::string> all;
        for (const GradeSection& section : effectSections()) all.insert(section.effectTypes.begin(), section.effectTypes.end());
        return all;
    }();
    return types;
}

bool mediaTabShown(EditorSession& session) {
    const auto tab = session.activePreviewTab();
    return tab && std::holds_alternative<StageTab::MediaAsset>(tab->content);
}

// The degrees shown for a key hue; none when it has no whole-number form.
std::optional<QString> degreeText(double hue) {
    if (!std::isfinite(hue) || std::fabs(hue) > 1e15) return std::nullopt;
    return formatNumber("%lld", hue) + QStringLiteral("°");
}

// A curve editor showing the first clip's curves; its edits go to every selected clip, each
// keeping the channels it was not edited in.
template <class View, class Curves, class Channel>
View* addCurveEditor(GradeContext& context, QVBoxLayout* layout, Curves (*read)(const std::vector<Effect>&),
                     void (*set)(std::vector<Effect>&, int, const std::vector<CurvePoint>&),
                     const std::string& actionName, void (View::*apply)(const Curves&)) {
    QVBoxLayout* content = nullptr;
    layout->addWidget(plainSection(8, &content));
    GradeContext* ctx = &context;
    auto first = [ctx, read] {
        const auto list = ctx->clips();
        return read(list.empty() ? std::vector<Effect>{} : list.front().effects.value_or(std::vector<Effect>{}));
    };
    auto edit = [set](Channel channel, std::vector<CurvePoint> points) {
        return GradeEdits::Mutation(
            [set, channel, points](std::vector<Effect>& e) { set(e, static_cast<int>(channel), points); });
    };
    auto* view = new View(
        context.session(), first(), [ctx, edit](Channel c, const std::vector<CurvePoint>& p) { ctx->preview(edit(c, p)); },
        [ctx, edit, actionName](Channel c, const std::vector<CurvePoint>& p) { ctx->commit(actionName, edit(c, p)); });
    content->addWidget(view);
    QPointer<View> guard(view);
    context.addUpdater([guard, first, apply] {
        if (guard) (guard.data()->*apply)(first());
    });
    return view;
}

}  // namespace

std::shared_ptr<GradeDockState> gradeDockStateFor(EditorSession& session) {
    static std::map<const EditorSession*, std::weak_ptr<GradeDockState>> states;
    std::erase_if(states, [](const auto& entry) { return entry.second.expired(); });
    auto& slot = states[&session];
    auto state = slot.lock();
    if (!state) {
        state = std::make_shared<GradeDockState>();
        slot = state;
    }
    return state;
}

// ---- Route

struct GradeRoute::Part {
    std::function<QString()> key;
    Build build;
    QWidget* host = nullptr;
    QVBoxLayout* layout = nullptr;
    std::unique_ptr<GradeContext> context;
    std::optional<QString> built;
};

GradeRoute::GradeRoute(EditorSession& session, QWidget* parent)
    : QWidget(parent), session_(session), sessionAlive_(session.lifetime()), state_(gradeDockStateFor(session)) {
    setAutoFillBackground(true);
    QPalette colours = palette();
    colours.setColor(QPalette::Window, surfaceBase());
    colours.setColor(QPalette::WindowText, inkStrong());
    colours.setColor(QPalette::Base, surfaceWell());
    colours.setColor(QPalette::Text, inkStrong());
    colours.setColor(QPalette::Button, surfaceWell());
    colours.setColor(QPalette::ButtonText, inkStrong());
    setPalette(colours);
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(0);
    column_->addStretch(1);
    observer_ = session.observation.addObserver([this](std::string_view property, ObservationRegistry::Phase phase) {
        if (phase != ObservationRegistry::Phase::didChange) return;
        static const std::set<std::string_view> watched{"timelineRenderRevision", "selectedClipIds",
                                                        "activeTimelineId",       "timelines",
                                                        "screenKeySamplingClipId", "activePreviewTabId",
                                                        "previewTabs"};
        if (watched.count(property) > 0) scheduleRefresh();
    });
    scheduleRefresh();
}

GradeRoute::~GradeRoute() {
    // The controls call into the parts' contexts: they go first.
    for (auto& part : parts_) delete part->host;
    if (!sessionAlive_.expired()) session_.observation.removeObserver(observer_);
}

std::vector<Clip> GradeRoute::clips() const { return GradeContext(session_).clips(); }

void GradeRoute::addPart(std::function<QString()> key, Build build) {
    auto part = std::make_unique<Part>();
    part->key = std::move(key);
    part->build = std::move(build);
    part->host = new QWidget(this);
    part->layout = new QVBoxLayout(part->host);
    part->layout->setContentsMargins(0, 0, 0, 0);
    part->layout->setSpacing(0);
    part->context = std::make_unique<GradeContext>(session_);
    column_->insertWidget(column_->count() - 1, part->host);
    parts_.push_back(std::move(part));
}

void GradeRoute::scheduleRefresh() {
    if (refreshPending_) return;
    refreshPending_ = true;
    QTimer::singleShot(0, this, [this] {
        if (refreshPending_) refreshNow();
    });
}

void GradeRoute::refreshNow() {
    refreshPending_ = false;
    for (auto& part : parts_) {
        const QString key = part->key();
        if (!part->built || (key != *part->built && !pointerHeld_)) {
            part->context->clearUpdaters();
            clearLayout(part->layout);
            part->build(*part->context, part->layout);
            part->built = key;
            watchGestures(part->host);
        } else {
            part->context->runUpdaters();
        }
    }
}

void GradeRoute::toggleSectionFold(const std::string& title) {
    auto& collapsed = state_->collapsed;
    if (!collapsed.erase(title)) collapsed.insert(title);
    scheduleRefresh();
}

void GradeRoute::watchGestures(QWidget* root) {
    for (QWidget* child : root->findChildren<QWidget*>()) child->installEventFilter(this);
}

bool GradeRoute::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::MouseButtonPress: pointerHeld_ = true; break;
    case QEvent::MouseButtonRelease:
        pointerHeld_ = false;
        scheduleRefresh();
        break;
    default: break;
    }
    return QWidget::eventFilter(watched, event);
}

// ---- Grade pane

GradePane::GradePane(EditorSession& session, QWidget* parent) : GradeRoute(session, parent) {
    setObjectName(QStringLiteral("GradePane"));
    addPart([this] { return headerKey(); }, [this](GradeContext& c, QVBoxLayout* l) { buildHeader(c, l); });
    addPart([this] { return bodyKey(); }, [this](GradeContext& c, QVBoxLayout* l) { buildBody(c, l); });
    refreshNow();
}

void GradePane::setCorrection(GradeCorrection correction) {
    dockState().correction = correction;
    scheduleRefresh();
}

QString GradePane::correctionFieldValue() const {
    const int n = appliedCorrectionCount(clips());
    const QString title = q(gradeCorrectionTitle(correction()));
    if (n == 0) return title + QStringLiteral(", no corrections applied");
    return title + QStringLiteral(", ") + QString::number(n) + QStringLiteral(" active");
}

QString GradePane::headerKey() const {
    const auto list = clips();
    QString key = q(gradeCorrectionRawValue(correction())) + "|" + QString::number(appliedCorrectionCount(list));
    for (GradeCorrection c : kAllGradeCorrections) key += hasEffectOfTypes(gradeCorrectionEffectTypes(c), list) ? "+" : "-";
    if (correction() != GradeCorrection::adjustments)
        key += sectionControlsKey(list, gradeCorrectionEffectTypes(correction()));
    return key;
}

void GradePane::buildHeader(GradeContext& context, QVBoxLayout* layout) {
    const auto list = context.clips();
    const GradeCorrection shown = correction();
    const int n = appliedCorrectionCount(list);
    auto* header = new QWidget;
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(14, 6, 14, 6);
    row->setSpacing(6);

    auto* field = new QToolButton(header);
    field->setObjectName(QStringLiteral("CorrectionField"));
    field->setText(q(gradeCorrectionTitle(shown)) + QStringLiteral("  ▾"));
    field->setFont(uiFont(12, QFont::DemiBold));
    field->setPopupMode(QToolButton::InstantPopup);
    field->setFixedHeight(22);
    field->setStyleSheet(QStringLiteral("QToolButton{border:1px solid %1;border-radius:6px;padding:0 6px;color:%2}"
                                        "QToolButton:hover{background:%3}QToolButton::menu-indicator{image:none}")
                             .arg(hairline().name(QColor::HexArgb), inkStrong().name(QColor::HexArgb),
                                  hoverFill().name(QColor::HexArgb)));
    field->setToolTip(QStringLiteral("Choose which correction to edit"));
    field->setAccessibleName(QStringLiteral("Color correction"));
    field->setAccessibleDescription(correctionFieldValue());
    auto* menu = new QMenu(field);
    for (GradeCorrection c : kAllGradeCorrections) {
        QString text = q(gradeCorrectionTitle(c));
        if (hasEffectOfTypes(gradeCorrectionEffectTypes(c), list)) text += QStringLiteral("    Applied");
        QAction* action = menu->addAction(text);
        action->setData(QString::fromUtf8(gradeCorrectionRawValue(c).data()));
        action->setCheckable(true);
        action->setChecked(c == shown);
        QObject::connect(action, &QAction::triggered, this, [this, c] { setCorrection(c); });
    }
    field->setMenu(menu);
    row->addWidget(field);
    row->addStretch(1);
    if (n >= 1) {
        auto* badge = styledLabel(QString::number(n) + QStringLiteral(" active"), uiFont(9.5, QFont::Medium),
                                  inkTertiary(), header);
        badge->setObjectName(QStringLiteral("AppliedBadge"));
        row->addWidget(badge);
    }
    if (shown != GradeCorrection::adjustments) {
        if (QWidget* controls = sectionControls(context, q(gradeCorrectionTitle(shown)), gradeCorrectionEffectTypes(shown)))
            row->addWidget(controls);
    }
    layout->addWidget(header);
    layout->addWidget(hairlineRule(nullptr));
}

QString GradePane::bodyKey() const {
    const GradeCorrection shown = correction();
    QString key = q(gradeCorrectionRawValue(shown));
    const auto list = clips();
    if (shown == GradeCorrection::adjustments) {
        for (const GradeSection& section : adjustmentSections()) {
            key += "|" + q(section.title) + (dockState().collapsed.count(section.title) ? "v" : "^");
            key += sectionControlsKey(list, section.effectTypes);
        }
    } else if (shown == GradeCorrection::luts) {
        key += lutPath(list) ? "|path" : "|none";
    }
    return key;
}

void GradePane::buildBody(GradeContext& context, QVBoxLayout* layout) {
    toneCurve_ = nullptr;
    hueCurves_ = nullptr;
    wheels_.clear();
    switch (correction()) {
    case GradeCorrection::adjustments: buildAdjustments(context, layout); break;
    case GradeCorrection::curves: buildCurves(context, layout); break;
    case GradeCorrection::wheels: buildWheels(context, layout); break;
    case GradeCorrection::hueCurves: buildHueCurves(context, layout); break;
    case GradeCorrection::luts: buildLuts(context, layout); break;
    }
}

void GradePane::buildAdjustments(GradeContext& context, QVBoxLayout* layout) {
    for (const GradeSection& section : adjustmentSections()) {
        const std::string title = section.title;
        auto* fold = new FoldSection(q(title), dockState().collapsed.count(title) == 0,
                                     [this, title] { toggleSectionFold(title); }, 4);
        fold->setObjectName(q(title));
        if (QWidget* controls = sectionControls(context, q(title), section.effectTypes))
            fold->controlsHost()->layout()->addWidget(controls);
        for (const GradeControl& control : section.rows)
            if (QWidget* row = gradeSliderRow(context, control)) fold->content()->addWidget(row);
        layout->addWidget(fold);
    }
}

void GradePane::buildCurves(GradeContext& context, QVBoxLayout* layout) {
    toneCurve_ = addCurveEditor<ToneCurveView, ToneCurve, ToneCurveEditor::Channel>(
        context, layout, toneCurveOfEffects, GradeEdits::setToneCurveChannel, "Edit Curves", &ToneCurveView::setCurve);
}

void GradePane::buildHueCurves(GradeContext& context, QVBoxLayout* layout) {
    hueCurves_ = addCurveEditor<HueCurvesView, HueQualifier, HueQualifier::Channel>(
        context, layout, HueQualifier::read, GradeEdits::setHueCurveChannel, "Edit Hue Curves",
        &HueCurvesView::setCurves);
}

void GradePane::buildWheels(GradeContext& context, QVBoxLayout* layout) {
    QVBoxLayout* content = nullptr;
    layout->addWidget(plainSection(10, &content));
    GradeContext* ctx = &context;
    for (std::size_t n = 0; n < GradeWheelMath::zones.size(); ++n) {
        const GradeWheelMath::Zone zone = GradeWheelMath::zones[n];
        if (n >= 1) content->addWidget(hairlineRule(nullptr));
        const std::string title = zone.title;
        const GradeControl brightness{"grade.wheels", zone.brightness, std::nullopt, std::nullopt};
        GradingWheel::Callbacks callbacks;
        callbacks.onPadChanged = [ctx, zone](double x, double y) {
            ctx->preview([&](std::vector<Effect>& e) { GradeEdits::setWheelPad(e, zone, x, y); });
        };
        callbacks.onPadCommit = [ctx, zone, title](double x, double y) {
            ctx->commit("Adjust " + title, [&](std::vector<Effect>& e) { GradeEdits::setWheelPad(e, zone, x, y); });
        };
        callbacks.onBrightnessChanged = [ctx, brightness](double v) {
            ctx->preview([&](std::vector<Effect>& e) { GradeEdits::setGradeParameter(e, brightness, v); });
        };
        callbacks.onBrightnessCommit = [ctx, brightness, title](double v) {
            ctx->commit("Adjust " + title + " Brightness",
                        [&](std::vector<Effect>& e) { GradeEdits::setGradeParameter(e, brightness, v); });
        };
        callbacks.onReset = [ctx, zone, title] {
            ctx->commit("Reset " + title, [&](std::vector<Effect>& e) { GradeEdits::resetWheelZone(e, zone); });
        };
        const auto list = context.clips();
        auto* wheel = new GradingWheel(zone, commonWheelValue(list, zone.padX), commonWheelValue(list, zone.padY),
                                       commonWheelValue(list, zone.brightness), std::move(callbacks));
        content->addWidget(wheel);
        wheels_.push_back(wheel);
        QPointer<GradingWheel> view(wheel);
        context.addUpdater([ctx, view, zone] {
            if (!view) return;
            const auto clips = ctx->clips();
            view->setValues(commonWheelValue(clips, zone.padX), commonWheelValue(clips, zone.padY),
                            commonWheelValue(clips, zone.brightness));
        });
    }
}

void GradePane::buildLuts(GradeContext& context, QVBoxLayout* layout) {
    QVBoxLayout* content = nullptr;
    layout->addWidget(plainSection(4, &content));
    auto* fileRow = new QWidget;
    auto* row = fixedRow(fileRow, 8);
    row->addWidget(rowLabel(QStringLiteral("File"), fileRow));
    auto* button = new QPushButton(fileRow);
    button->setObjectName(QStringLiteral("LutFileButton"));
    button->setFlat(true);
    button->setFont(uiFont(12));
    GradeContext* ctx = &context;
    QPointer<QPushButton> file(button);
    auto show = [ctx, file] {
        if (!file) return;
        const auto path = lutPath(ctx->clips());
        const QString name = path ? QString::fromStdString(std::filesystem::path(*path).filename().string())
                                  : QStringLiteral("Choose…");
        file->setText(QStringLiteral("▤  ") + name);
        file->setStyleSheet(QStringLiteral("QPushButton{text-align:left;border:none;border-radius:6px;padding:4px 8px;"
                                           "background:%1;color:%2}")
                                .arg(controlFill().name(QColor::HexArgb),
                                     (path ? inkStrong() : inkTertiary()).name(QColor::HexArgb)));
        file->setToolTip(path ? QString::fromStdString(*path) : QStringLiteral("Pick a .cube LUT file"));
        file->setAccessibleDescription(file->toolTip());
    };
    show();
    context.addUpdater(show);
    QObject::connect(button, &QPushButton::clicked, this, [this, ctx] { pickLutFile(ctx->clipIds()); });
    row->addWidget(button, 1);
    content->addWidget(fileRow);
    if (lutPath(context.clips())) {
        const GradeControl mix{"grade.lut", "mix", std::string("Mix"), std::nullopt};
        if (QWidget* mixRow = gradeSliderRow(context, mix, QStringLiteral("LUT Mix"), QStringLiteral("LUT Mix")))
            content->addWidget(mixRow);
    }
}

void GradePane::pickLutFile(const std::vector<std::string>& clipIds) {
    auto* dialog = new QFileDialog(this, QStringLiteral("Pick a .cube LUT file"));
    dialog->setObjectName(QStringLiteral("LutFileDialog"));
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setNameFilter(QStringLiteral("Look-up tables (*.cube)"));
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    QObject::connect(dialog, &QFileDialog::fileSelected, this,
                     [this, clipIds](const QString& path) { lutFileChosen(path.toStdString(), clipIds); });
    dialog->open();
}

void GradePane::lutFileChosen(const std::string& path, const std::vector<std::string>& clipIds) {
    const auto root = session().lutLibraryRoot();
    if (!root || path.empty()) return;
    try {
        const std::string stored = LUTReader::importToLibrary(path, session().projectId.get(), *root).string();
        GradeEdits::commitGradeEdit(session(), clipIds, "Apply LUT",
                                    [&](std::vector<Effect>& e) { GradeEdits::setLutPath(e, stored); });
    } catch (const std::exception& error) {
        EditorLog::warning("grade", std::string("the chosen LUT was not applied: ") + error.what());
    }
}

// ---- Effects pane

EffectsPane::EffectsPane(EditorSession& session, QWidget* parent) : GradeRoute(session, parent) {
    setObjectName(QStringLiteral("EffectsPane"));
    addPart([this] { return bodyKey(); }, [this](GradeContext& c, QVBoxLayout* l) { buildBody(c, l); });
    refreshNow();
}

QString EffectsPane::bodyKey() const {
    const auto list = clips();
    if (!hasEffectOfTypes(paletteEffectTypes(), list)) return QStringLiteral("empty");
    QString key;
    for (const GradeSection& section : effectSections()) {
        if (!hasEffectOfTypes(section.effectTypes, list)) continue;
        key += "|" + q(section.title) + (dockState().collapsed.count(section.title) ? "v" : "^");
        key += sectionControlsKey(list, section.effectTypes);
    }
    if (hasEffectOfTypes({"matte.chroma"}, list)) {
        const auto hue = commonScreenHue(list);
        key += "|hue:" + (hue ? degreeText(*hue).value_or("?") : QStringLiteral("none"));
        key += list.size() == 1 ? "|one:" + QString::fromStdString(list.front().id) : QStringLiteral("|many");
        key += session().screenKeySamplingClipId.get() ? "|picking:" + q(*session().screenKeySamplingClipId.get())
                                                       : QStringLiteral("|idle");
        key += mediaTabShown(session()) ? "|media" : "|timeline";
    }
    return key;
}

void EffectsPane::buildBody(GradeContext& context, QVBoxLayout* layout) {
    const auto list = context.clips();
    if (!hasEffectOfTypes(paletteEffectTypes(), list)) {
        auto* empty = new QWidget;
        empty->setObjectName(QStringLiteral("EffectsEmptyState"));
        auto* column = new QVBoxLayout(empty);
        column->setContentsMargins(20, 40, 20, 0);
        column->setSpacing(6);
        column->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
        QFont symbol = uiFont(18, QFont::Light);
        const QString lines[] = {QStringLiteral("✧"), QStringLiteral("No effects applied"),
                                 QStringLiteral("Choose one in Library › Effects, or drag an effect onto a timeline clip.")};
        const QFont fonts[] = {symbol, uiFont(12, QFont::DemiBold), uiFont(11.5)};
        const QColor colours[] = {inkQuaternary(), inkSecondary(), inkTertiary()};
        for (int i = 0; i < 3; ++i) {
            auto* label = styledLabel(lines[i], fonts[i], colours[i], empty);
            label->setAlignment(Qt::AlignHCenter);
            label->setWordWrap(true);
            column->addWidget(label);
        }
        layout->addWidget(empty);
        return;
    }
    for (const GradeSection& section : effectSections()) {
        if (!hasEffectOfTypes(section.effectTypes, list)) continue;
        const std::string title = section.title;
        auto* fold = new FoldSection(q(title), dockState().collapsed.count(title) == 0,
                                     [this, title] { toggleSectionFold(title); }, 8);
        fold->setObjectName(q(title));
        if (QWidget* controls = sectionControls(context, q(title), section.effectTypes))
            fold->controlsHost()->layout()->addWidget(controls);
        if (section.effectTypes.count("matte.chroma")) fold->content()->addWidget(keyColourRow(list));
        auto* rows = new QWidget;
        auto* rowColumn = new QVBoxLayout(rows);
        rowColumn->setContentsMargins(0, 0, 0, 0);
        rowColumn->setSpacing(4);
        for (const GradeControl& control : section.rows)
            if (QWidget* row = gradeSliderRow(context, control)) rowColumn->addWidget(row);
        fold->content()->addWidget(rows);
        layout->addWidget(fold);
    }
}

QWidget* EffectsPane::keyColourRow(const std::vector<Clip>& list) {
    auto* host = new QWidget;
    host->setObjectName(QStringLiteral("KeyColorRow"));
    auto* row = fixedRow(host, 8);
    row->addWidget(rowLabel(QStringLiteral("Key Color"), host));
    if (const auto hue = commonScreenHue(list); hue && std::isfinite(*hue)) {
        const auto rgb = GradeWheelMath::hueColor(*hue / 360);
        QPixmap dot(24, 24);
        dot.setDevicePixelRatio(2);
        dot.fill(Qt::transparent);
        {
            QPainter p(&dot);
            p.setRenderHint(QPainter::Antialiasing);
            p.setBrush(fromUnit(rgb[0], rgb[1], rgb[2]));
            p.setPen(QPen(trackFill(), 1));
            p.drawEllipse(QRectF(0.5, 0.5, 11, 11));
        }
        auto* swatch = new QLabel(host);
        swatch->setObjectName(QStringLiteral("KeyColorSwatch"));
        swatch->setPixmap(dot);
        swatch->setFixedSize(12, 12);
        row->addWidget(swatch);
        QFont font = uiFont(11.5, QFont::Medium);
        font.setStyleHint(QFont::Monospace);
        // A hue too large for whole degrees shows a dash.
        auto* degrees = styledLabel(degreeText(*hue).value_or(QStringLiteral("–")), font, inkSecondary(), host);
        degrees->setObjectName(QStringLiteral("KeyColorDegrees"));
        row->addWidget(degrees);
    }
    row->addStretch(1);
    if (list.size() == 1) {
        const std::string clipId = list.front().id;
        const bool picking = session().screenKeySamplingClipId.get() == clipId;
        auto* pick = new QPushButton(picking ? QStringLiteral("Click the canvas…") : QStringLiteral("Sample"), host);
        pick->setObjectName(QStringLiteral("KeyColorPick"));
        pick->setFlat(true);
        pick->setFont(uiFont(11.5, QFont::Medium));
        pick->setStyleSheet(QStringLiteral("QPushButton{border:none;border-radius:6px;padding:4px 8px;color:%1;%2}")
                                .arg((picking ? accentStrong() : inkSecondary()).name(QColor::HexArgb),
                                     picking ? "background:" + hoverFill().name(QColor::HexArgb) : QString()));
        pick->setToolTip(picking ? QStringLiteral("Stop picking the key color")
                                 : QStringLiteral("Pick the key color off the canvas"));
        pick->setAccessibleDescription(pick->toolTip());
        pick->setAccessibleName(picking ? QStringLiteral("Stop Picking Key Color") : QStringLiteral("Pick Key Color"));
        pick->setEnabled(!mediaTabShown(session()));
        QObject::connect(pick, &QPushButton::clicked, this,
                         [this, clipId] { toggleScreenKeySampling(session(), clipId); });
        row->addWidget(pick);
    } else {
        row->addWidget(styledLabel(QStringLiteral("Picking needs exactly one clip"), uiFont(11.5), inkTertiary(), host));
    }
    return host;
}

}  // namespace gradeui
}  // namespace klavora::editor
