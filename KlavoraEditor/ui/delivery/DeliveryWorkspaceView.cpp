#include "KlavoraEditor/ui/delivery/DeliveryWorkspaceView.h"

#include "KlavoraEditor/engine/export/SessionExports.h"
#include "KlavoraEditor/engine/session/EditorSession.h"
#include "KlavoraEditor/engine/session/UserDefaults.h"
#include "KlavoraEditor/persistence/document/ProjectPoster.h"
#include "KlavoraEditor/ui/delivery/DeliveryPresentation.h"
#include "KlavoraEditor/ui/delivery/ExportSourceView.h"
#include "KlavoraEditor/ui/delivery/LayoutClearing.h"
#include "KlavoraEditor/ui/modelviews/UiKitColors.h"

#include <QApplication>
#include <QCheckBox>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QStyle>
#include <QStandardPaths>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <cstddef>
#include <set>

namespace klavora::editor {

namespace fs = std::filesystem;

namespace {

QString q(const std::string& text) { return QString::fromStdString(text); }

struct MenuItem {
    QString title;
    bool checked = false;
    std::function<void()> choose;
};

QFrame* divider(bool vertical) {
    auto* line = new QFrame;
    line->setFrameShape(vertical ? QFrame::VLine : QFrame::HLine);
    line->setStyleSheet("color: " + styleColor(hairlineColor()) + ";");
    return line;
}

QPushButton* menuField(const QString& accessibleName) {
    auto* field = new QPushButton;
    field->setAccessibleName(accessibleName);
    field->setMenu(new QMenu(field));
    field->setMinimumHeight(32);
    field->setStyleSheet("text-align: left; padding: 0 10px;");
    return field;
}

// The panel's small icon buttons, drawn with the platform style's standard icons.
QPushButton* iconButton(const std::string& symbol, const QString& text) {
    static const std::map<std::string, QStyle::StandardPixmap> icons{{"xmark", QStyle::SP_DialogCloseButton},
                                                                    {"stop.fill", QStyle::SP_MediaStop},
                                                                    {"folder", QStyle::SP_DirOpenIcon},
                                                                    {"trash", QStyle::SP_TrashIcon}};
    auto* button = new QPushButton;
    const auto found = icons.find(symbol);
    if (found != icons.end()) button->setIcon(QApplication::style()->standardIcon(found->second));
    button->setFlat(true);
    button->setFixedSize(32, 32);
    button->setToolTip(text);
    button->setAccessibleName(text);
    return button;
}

// A line of the job list that gives way (it is clipped) rather than widening the column.
QLabel* yielding(QLabel* label) {
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    label->setMinimumWidth(1);
    return label;
}

QColor tintColor(StatusTint tint) {
    switch (tint) {
    case StatusTint::tertiary: return mutedTextColor();
    case StatusTint::accent: return QColor(127, 63, 152);
    case StatusTint::success: return QColor(79, 184, 95);
    case StatusTint::error: return errorTextColor();
    case StatusTint::muted: return iconColor();
    }
    return mutedTextColor();
}

// Stand-ins for the symbol images, drawn as text.
QString glyph(const std::string& symbol) {
    static const std::map<std::string, QString> glyphs{
        {"clock", QString::fromUtf8("\u25f7")},          {"arrow.up.circle.fill", QString::fromUtf8("\u2b06")},
        {"checkmark.circle.fill", QString::fromUtf8("\u2714")}, {"exclamationmark.circle.fill", "!"},
        {"xmark.circle", QString::fromUtf8("\u2715")},   {"xmark", QString::fromUtf8("\u2715")},
        {"folder", QString::fromUtf8("\u2750")},        {"exclamationmark.triangle.fill", QString::fromUtf8("\u26a0")},
        {"info.circle", QString::fromUtf8("\u24d8")},    {"chevron.down", QString::fromUtf8("\u25be")},
        {"chevron.right", QString::fromUtf8("\u25b8")}};
    const auto found = glyphs.find(symbol);
    return found == glyphs.end() ? QString() : found->second;
}

QLabel* textLabel(const QString& text, double points, const QColor& color, bool wrap = false) {
    auto* label = new QLabel(text);
    QFont font = label->font();
    font.setPointSizeF(points);
    label->setFont(font);
    label->setStyleSheet("color: " + styleColor(color) + ";");
    label->setWordWrap(wrap);
    return label;
}

}  // namespace

DeliveryWorkspaceEnvironment programDeliveryEnvironment() {
    DeliveryWorkspaceEnvironment environment;
    environment.queue = DeliveryQueue::shared();
    environment.post = [](std::function<void()> work) {
        if (QCoreApplication* app = QCoreApplication::instance()) QMetaObject::invokeMethod(app, std::move(work), Qt::QueuedConnection);
    };
    environment.backend = SessionExports::installedBackend();
    environment.defaults = UserDefaults::standard();
    environment.home = QDir::homePath().toStdString();
    const auto place = [](QStandardPaths::StandardLocation location) -> std::optional<fs::path> {
        const QString path = QStandardPaths::writableLocation(location);
        if (path.isEmpty()) return std::nullopt;
        return fs::path(path.toStdString());
    };
    environment.movies = place(QStandardPaths::MoviesLocation);
    environment.desktop = place(QStandardPaths::DesktopLocation);
    return environment;
}

DeliveryWorkspaceView::DeliveryWorkspaceView(EditorSession& session, DeliveryWorkspaceEnvironment environment, bool renderPreview,
                                             std::optional<FrameRange> initialRange, QWidget* parent)
    : QWidget(parent),
      model_(std::make_unique<DeliveryWorkspaceModel>(session, std::move(environment), renderPreview, initialRange)) {
    setObjectName("DeliveryWorkspace");
    setFixedSize(764, 660);
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, panelBackgroundColor());
    setPalette(palette);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(buildHeader());
    layout->addWidget(divider(false));
    auto* body = new QHBoxLayout;
    body->setSpacing(0);
    body->addWidget(buildLeftColumn());
    body->addWidget(divider(true));
    body->addWidget(buildRightColumn(), 1);
    layout->addLayout(body, 1);
    layout->addWidget(divider(false));
    layout->addWidget(buildFooter());

    chooseExportFolder = [this] { openFolderPicker(); };
    model_->onChange = [this] { scheduleRefresh(); };
    sessionAlive_ = session.lifetime();
    observerToken_ = session.observation.addObserver([this](std::string_view, ObservationRegistry::Phase phase) {
        if (phase == ObservationRegistry::Phase::didChange) scheduleRefresh();
    });
    // The queue's ledger announces nothing; look at it while the panel is shown.
    ledgerTimer_ = new QTimer(this);
    ledgerTimer_->setInterval(250);
    connect(ledgerTimer_, &QTimer::timeout, this, [this] { refresh(); });
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(escape, &QShortcut::activated, this, [this] { dismissButton_->click(); });
    for (const auto key : {Qt::Key_Return, Qt::Key_Enter}) {
        auto* enter = new QShortcut(QKeySequence(key), this);
        connect(enter, &QShortcut::activated, this, [this] {
            if (exportButton_->isEnabled()) exportButton_->click();
        });
    }
    model_->open();
    opened_ = true;
    refresh();
}

DeliveryWorkspaceView::~DeliveryWorkspaceView() {
    *alive_ = false;
    if (!sessionAlive_.expired()) model_->session().observation.removeObserver(observerToken_);
    model_->onChange = nullptr;
    for (auto& thread : previewThreads_)
        if (thread.joinable()) thread.join();
}

void DeliveryWorkspaceView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    ledgerTimer_->start();
    refresh();
}

void DeliveryWorkspaceView::scheduleRefresh() {
    if (refreshScheduled_) return;
    refreshScheduled_ = true;
    QTimer::singleShot(0, this, [this] {
        refreshScheduled_ = false;
        refresh();
    });
}

QWidget* DeliveryWorkspaceView::row(const QString& label, QWidget* controlWidget) {
    auto* container = new QWidget;
    auto* layout = new QHBoxLayout(container);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    auto* title = textLabel(label, 13, subtleTextColor());
    title->setFixedWidth(118);
    layout->addWidget(title);
    layout->addWidget(controlWidget, 1);
    container->setMinimumHeight(32);
    return container;
}

QLabel* DeliveryWorkspaceView::note(bool warning) {
    auto* label = textLabel({}, 11.5, warning ? errorTextColor() : subtleTextColor(), true);
    label->setContentsMargins(138, 0, 0, 0);
    label->setProperty("warning", warning);
    return label;
}

QWidget* DeliveryWorkspaceView::addMenuRow(QVBoxLayout* layout, const QString& label, const QString& accessibleName,
                                           QPushButton*& field) {
    field = menuField(accessibleName);
    QWidget* added = row(label, field);
    layout->addWidget(added);
    return added;
}

QLabel* DeliveryWorkspaceView::addNote(QVBoxLayout* layout, bool warning, const QString& text) {
    QLabel* added = note(warning);
    added->setText(text);
    layout->addWidget(added);
    return added;
}

QWidget* DeliveryWorkspaceView::buildHeader() {
    auto* header = new QWidget;
    auto* layout = new QHBoxLayout(header);
    layout->setContentsMargins(24, 16, 24, 16);
    layout->setSpacing(10);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    auto* title = textLabel("Export", 22, primaryTextColor());
    QFont font = title->font();
    font.setWeight(QFont::DemiBold);
    title->setFont(font);
    titles->addWidget(title);
    projectName_ = textLabel({}, 12.5, subtleTextColor());
    titles->addWidget(projectName_);
    layout->addLayout(titles);
    layout->addStretch(1);
    auto* close = new QPushButton(glyph("xmark"));
    close->setFlat(true);
    close->setFixedSize(32, 32);
    close->setToolTip("Close");
    close->setAccessibleName("Dismiss export");
    close->setAccessibleDescription("Close");
    connect(close, &QPushButton::clicked, this, [this] { model_->dismiss(); });
    layout->addWidget(close);
    return header;
}

QWidget* DeliveryWorkspaceView::buildLeftColumn() {
    auto* column = new QWidget;
    column->setFixedWidth(300);
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(16);
    preview_ = new QLabel;
    preview_->setAlignment(Qt::AlignCenter);
    preview_->setStyleSheet("background: black; border: 1px solid " + styleColor(hairlineColor()) +
                            "; border-radius: 10px; color: " + styleColor(iconColor()) + ";");
    layout->addWidget(preview_);
    facts_ = new QWidget;
    factsLayout_ = new QVBoxLayout(facts_);
    factsLayout_->setContentsMargins(0, 0, 0, 0);
    factsLayout_->setSpacing(4);
    layout->addWidget(facts_);
    exportList_ = new QWidget;
    exportListLayout_ = new QVBoxLayout(exportList_);
    exportListLayout_->setContentsMargins(0, 0, 0, 0);
    exportListLayout_->setSpacing(8);
    layout->addWidget(exportList_, 1);
    layout->addStretch(0);
    return column;
}

QWidget* DeliveryWorkspaceView::buildRightColumn() {
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    rightContent_ = new QWidget;
    auto* layout = new QVBoxLayout(rightContent_);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(12);

    timelineRow_ = addMenuRow(layout, "Timeline", "Timeline to export", timelineMenu_);
    outputMenu_ = menuField("Export output");
    layout->addWidget(row("Output", outputMenu_));

    auto* nameBox = new QWidget;
    auto* nameLayout = new QHBoxLayout(nameBox);
    nameLayout->setContentsMargins(0, 0, 0, 0);
    nameLayout->setSpacing(4);
    nameField_ = new QLineEdit;
    nameField_->setPlaceholderText("File name");
    nameField_->setAccessibleName("Export name");
    connect(nameField_, &QLineEdit::textEdited, this, [this](const QString& text) { model_->setName(text.toStdString()); });
    nameLayout->addWidget(nameField_, 1);
    extensionLabel_ = textLabel({}, 13, subtleTextColor());
    nameLayout->addWidget(extensionLabel_);
    layout->addWidget(row("File name", nameBox));
    nameWarning_ = addNote(layout, true);

    locationButton_ = new QPushButton;
    locationButton_->setAccessibleName("Choose export folder");
    locationButton_->setMinimumHeight(32);
    locationButton_->setStyleSheet("text-align: left; padding: 0 10px;");
    connect(locationButton_, &QPushButton::clicked, this, [this] {
        if (chooseExportFolder) chooseExportFolder();
    });
    layout->addWidget(row("Location", locationButton_));
    collisionNote_ = addNote(layout, false);
    layout->addWidget(divider(false));

    sectionLabel_ = textLabel({}, 11, subtleTextColor());
    QFont sectionFont = sectionLabel_->font();
    sectionFont.setCapitalization(QFont::AllUppercase);
    sectionFont.setWeight(QFont::DemiBold);
    sectionLabel_->setFont(sectionFont);
    layout->addWidget(sectionLabel_);

    rangeRow_ = addMenuRow(layout, "Range", "Export range", rangeMenu_);
    const auto timecodeField = [this](const QString& accessibleName, bool start) {
        auto* field = new QLineEdit;
        field->setPlaceholderText("00:00:00:00");
        field->setAccessibleName(accessibleName);
        field->setToolTip("Hours:minutes:seconds:frames. Export stops at the End time.");
        connect(field, &QLineEdit::textEdited, this, [this, start](const QString& text) {
            (start ? model_->rangeDraft.start : model_->rangeDraft.end) = text.toStdString();
            scheduleRefresh();
        });
        return field;
    };
    startField_ = timecodeField("Export start timecode", true);
    startRow_ = row("Start", startField_);
    layout->addWidget(startRow_);
    endField_ = timecodeField("Export end timecode", false);
    endRow_ = row("End", endField_);
    layout->addWidget(endRow_);
    rangeNote_ = addNote(layout, false);
    rangeWarning_ = addNote(layout, true);

    resolutionRow_ = addMenuRow(layout, "Resolution", "Export resolution", resolutionMenu_);
    codecRow_ = addMenuRow(layout, "Codec", "Export codec", codecMenu_);
    checkOutput_ = new QCheckBox;
    checkOutput_->setAccessibleName("Check output");
    checkOutput_->setToolTip(
        "After the file is written, look through it for black picture, gaps, sound that drops out or clips, and missing media");
    checkOutput_->setAccessibleDescription(checkOutput_->toolTip());
    connect(checkOutput_, &QCheckBox::toggled, this, [this](bool on) {
        if (on != model_->checkOutput()) model_->setCheckOutput(on);
    });
    checkOutputRow_ = row("Check output", checkOutput_);
    layout->addWidget(checkOutputRow_);

    audioFormatRow_ = addMenuRow(layout, "Format", "Audio export format", audioFormatMenu_);
    audioNote_ = addNote(layout, false, "Exports the timeline's audio mix, including fades, volume changes and silence between clips.");

    timelineFormatRow_ = addMenuRow(layout, "Format", "Timeline export format", timelineFormatMenu_);
    importerRow_ = addMenuRow(layout, "For", "Timeline export application", importerMenu_);
    versionRow_ = addMenuRow(layout, "Version", "FCPXML version", versionMenu_);
    for (int i = 0; i < 3; ++i) {
        interchangeNotes_.push_back(note(false));
        layout->addWidget(interchangeNotes_.back());
    }

    packageMedia_ = textLabel({}, 13, primaryTextColor());
    packageMedia_->setAccessibleName("Media in the package");
    packageRow_ = row("Media", packageMedia_);
    layout->addWidget(packageRow_);
    packageNote_ = addNote(layout, false, "Copy all timelines and media into a portable project.");
    packageWarning_ = addNote(layout, true);

    captionFormatRow_ = addMenuRow(layout, "Format", "Caption file format", captionFormatMenu_);
    captionGroupRow_ = addMenuRow(layout, "Captions", "Captions to export", captionGroupMenu_);
    wordTiming_ = new QCheckBox;
    wordTiming_->setAccessibleName("Word timing");
    wordTiming_->setToolTip("Write when each word starts, where the captions carry word timing");
    wordTiming_->setAccessibleDescription(wordTiming_->toolTip());
    connect(wordTiming_, &QCheckBox::toggled, this, [this](bool on) {
        model_->output.wordTiming = on;
        scheduleRefresh();
    });
    wordTimingRow_ = row("Word timing", wordTiming_);
    layout->addWidget(wordTimingRow_);
    captionNote_ = addNote(layout, false, "Writes each caption's words and timing. Styling, position, and titles stay behind.");
    captionWarning_ = addNote(layout, false, "This timeline has no captions. Generate them or import a caption file in Captions.");

    gifNote_ = addNote(layout, false, "Writes the whole timeline at its own size as a looping GIF.");
    contentWarning_ = addNote(layout, true);

    errorLine_ = textLabel({}, 12, errorTextColor(), true);
    layout->addWidget(errorLine_);
    layout->addStretch(1);
    scroll->setWidget(rightContent_);
    return scroll;
}

QWidget* DeliveryWorkspaceView::buildFooter() {
    auto* footer = new QWidget;
    auto* layout = new QHBoxLayout(footer);
    layout->setContentsMargins(24, 16, 24, 16);
    summary_ = textLabel({}, 11.5, subtleTextColor());
    layout->addWidget(summary_);
    layout->addStretch(1);
    dismissButton_ = new QPushButton;
    connect(dismissButton_, &QPushButton::clicked, this, [this] { model_->dismiss(); });
    layout->addWidget(dismissButton_);
    exportButton_ = new QPushButton;
    exportButton_->setDefault(true);
    connect(exportButton_, &QPushButton::clicked, this, [this] {
        model_->queueExport();
        refresh();
    });
    layout->addWidget(exportButton_);
    return footer;
}

void DeliveryWorkspaceView::refresh() {
    if (!opened_) return;
    if (refreshing_) {
        refreshAgain_ = true;
        return;
    }
    refreshing_ = true;
    do {
        refreshAgain_ = false;
        model_->sync();
        refreshRightColumn();
        refreshLeftColumn();
        refreshFooter();
    } while (refreshAgain_);
    refreshing_ = false;
    if (isVisible() && !ledgerTimer_->isActive()) ledgerTimer_->start();
}

namespace {

// Fills a menu field when its items or its choice changed, so an open menu is never rebuilt under the user.
void fillMenu(QPushButton* field, std::map<QWidget*, std::string>& signatures, const QString& current,
              const std::vector<MenuItem>& items) {
    field->setText(current + "   " + glyph("chevron.down"));
    field->setAccessibleDescription(current);
    std::string signature = current.toStdString();
    for (const auto& item : items) signature += "|" + item.title.toStdString() + (item.checked ? "*" : "");
    if (signatures[field] == signature) return;
    signatures[field] = signature;
    QMenu* menu = field->menu();
    menu->clear();
    for (const auto& item : items) {
        QAction* action = menu->addAction(item.title);
        action->setCheckable(true);
        action->setChecked(item.checked);
        QObject::connect(action, &QAction::triggered, field, [choose = item.choose] { choose(); });
    }
}

template <class T>
std::vector<MenuItem> choiceItems(const std::vector<T>& values, const T& current, const std::function<std::string(const T&)>& title,
                                  const std::function<void(const T&)>& choose) {
    std::vector<MenuItem> items;
    for (const auto& value : values) items.push_back({q(title(value)), value == current, [choose, value] { choose(value); }});
    return items;
}

}  // namespace

void DeliveryWorkspaceView::refreshRightColumn() {
    DeliveryWorkspaceModel& m = *model_;
    const Timeline& timeline = m.selectedTimeline();
    const DeliveryArtifact destination = m.output.destination;
    rightContent_->setEnabled(!m.preparation.isPreparing());
    projectName_->setText(q(m.projectName()));
    projectName_->setToolTip(projectName_->text());

    const auto& timelines = m.session().timelines;
    timelineRow_->setVisible(timelines.size() >= 2 && destination != DeliveryArtifact::klavoraProject);
    std::vector<MenuItem> timelineItems;
    for (const auto& candidate : timelines)
        timelineItems.push_back({q(candidate.name), candidate.id == timeline.id, [this, id = candidate.id] {
                                     model_->selectTimeline(id);
                                     scheduleRefresh();
                                 }});
    fillMenu(timelineMenu_, menuSignatures_, q(timeline.name), timelineItems);

    const auto update = [this](auto change) {
        return [this, change](const auto& value) {
            change(model_->output, value);
            scheduleRefresh();
        };
    };
    fillMenu(outputMenu_, menuSignatures_, q(rawValue(destination)),
             choiceItems<DeliveryArtifact>(allArtifacts(), destination, [](const DeliveryArtifact& a) { return rawValue(a); },
                                           update([](DeliveryOutputChoices& o, DeliveryArtifact a) { o.destination = a; })));

    if (nameField_->text().toStdString() != m.nameDraft.value) nameField_->setText(q(m.nameDraft.value));
    extensionLabel_->setText("." + q(m.outputExtension()));
    extensionLabel_->setAccessibleName("File extension " + q(m.outputExtension()));
    nameWarning_->setText(QString::fromUtf8("\u26a0 ") + "Enter a file name.");
    nameWarning_->setVisible(m.nameWarningShown());
    locationButton_->setText(glyph("folder") + "  " + q(m.folderText()));
    locationButton_->setToolTip(q(m.destinationPathText()));
    locationButton_->setAccessibleDescription(q(m.destinationPathText()));
    const auto collision = m.collisionNote();
    collisionNote_->setText(q(collision.value_or("")));
    collisionNote_->setVisible(collision.has_value());
    sectionLabel_->setText(q(sectionTitle(destination)));

    const bool video = destination == DeliveryArtifact::video;
    const bool audio = destination == DeliveryArtifact::audio;
    const bool ranged = video || audio;
    rangeRow_->setVisible(ranged);
    fillMenu(rangeMenu_, menuSignatures_, q(rawValue(m.rangeChoice)),
             choiceItems<RangeChoice>(m.offeredRangeChoices(), m.rangeChoice, [](const RangeChoice& c) { return rawValue(c); },
                                      [this](const RangeChoice& c) {
                                          model_->rangeChoice = c;
                                          scheduleRefresh();
                                      }));
    const bool custom = ranged && m.rangeChoice == RangeChoice::custom;
    startRow_->setVisible(custom);
    endRow_->setVisible(custom);
    if (startField_->text().toStdString() != m.rangeDraft.start) startField_->setText(q(m.rangeDraft.start));
    if (endField_->text().toStdString() != m.rangeDraft.end) endField_->setText(q(m.rangeDraft.end));
    const auto rangeNote = ranged ? m.rangeNote() : std::nullopt;
    rangeNote_->setText(q(rangeNote.value_or("")));
    rangeNote_->setVisible(rangeNote.has_value());
    const auto rangeError = m.rangeError();
    rangeWarning_->setText(QString::fromUtf8("\u26a0 ") + q(rangeError.value_or("")));
    rangeWarning_->setVisible(rangeError.has_value());

    resolutionRow_->setVisible(video);
    fillMenu(resolutionMenu_, menuSignatures_, q(label(m.output.resolution)),
             choiceItems<DeliveryResolution>(allResolutions(), m.output.resolution, [](const DeliveryResolution& r) { return label(r); },
                                             update([](DeliveryOutputChoices& o, DeliveryResolution r) { o.resolution = r; })));
    codecRow_->setVisible(video);
    fillMenu(codecMenu_, menuSignatures_, q(rawValue(m.output.codec)),
             choiceItems<VideoCodec>(allVideoCodecs(), m.output.codec, [](const VideoCodec& c) { return rawValue(c); },
                                     update([](DeliveryOutputChoices& o, VideoCodec c) { o.codec = c; })));
    checkOutputRow_->setVisible(video);
    if (checkOutput_->isChecked() != m.checkOutput()) checkOutput_->setChecked(m.checkOutput());

    audioFormatRow_->setVisible(audio);
    audioNote_->setVisible(audio);
    fillMenu(audioFormatMenu_, menuSignatures_, q(title(m.output.audioFormat)),
             choiceItems<AudioDeliveryFormat>({AudioDeliveryFormat::wav, AudioDeliveryFormat::m4a}, m.output.audioFormat,
                                              [](const AudioDeliveryFormat& f) { return title(f); },
                                              update([](DeliveryOutputChoices& o, AudioDeliveryFormat f) { o.audioFormat = f; })));

    const bool interchange = destination == DeliveryArtifact::timeline;
    const bool fcpxml = interchange && m.output.timelineFormat == InterchangeFormat::fcpxml;
    timelineFormatRow_->setVisible(interchange);
    fillMenu(timelineFormatMenu_, menuSignatures_, q(title(m.output.timelineFormat)),
             choiceItems<InterchangeFormat>({InterchangeFormat::xmeml, InterchangeFormat::fcpxml}, m.output.timelineFormat,
                                            [](const InterchangeFormat& f) { return title(f); },
                                            update([](DeliveryOutputChoices& o, InterchangeFormat f) { o.timelineFormat = f; })));
    importerRow_->setVisible(fcpxml);
    fillMenu(importerMenu_, menuSignatures_, q(title(m.output.fcpxmlTarget)),
             choiceItems<FCPXMLImporter>({FCPXMLImporter::resolve, FCPXMLImporter::fcp}, m.output.fcpxmlTarget,
                                         [](const FCPXMLImporter& i) { return title(i); },
                                         update([](DeliveryOutputChoices& o, FCPXMLImporter i) { o.fcpxmlTarget = i; })));
    versionRow_->setVisible(fcpxml);
    fillMenu(versionMenu_, menuSignatures_, q(rawValue(m.output.fcpxmlVersion)),
             choiceItems<FCPXMLRevision>(allFCPXMLRevisions(), m.output.fcpxmlVersion, [](const FCPXMLRevision& r) { return rawValue(r); },
                                         update([](DeliveryOutputChoices& o, FCPXMLRevision r) { o.fcpxmlVersion = r; })));
    const auto notes = interchangeNotes(m.output.timelineFormat, m.output.fcpxmlVersion);
    for (std::size_t i = 0; i < interchangeNotes_.size(); ++i) {
        interchangeNotes_[i]->setText(i < notes.size() ? q(notes[i]) : QString());
        interchangeNotes_[i]->setVisible(interchange && i < notes.size());
    }

    const bool package = destination == DeliveryArtifact::klavoraProject;
    packageRow_->setVisible(package);
    packageNote_->setVisible(package);
    int64_t entryCount = 0;
    if (const auto& manifest = m.session().mediaManifest; manifest && manifest->contains("entries") && (*manifest)["entries"].is_array())
        entryCount = int64_t((*manifest)["entries"].size());
    packageMedia_->setText(q(packageMediaText(entryCount, m.klavoraSummary.bytes)));
    const auto missing = missingMediaWarning(m.klavoraSummary.missing);
    packageWarning_->setText(QString::fromUtf8("\u26a0 ") + q(missing.value_or("")));
    packageWarning_->setVisible(package && missing.has_value());

    const bool captions = destination == DeliveryArtifact::captions;
    const auto groups = m.captionGroups();
    const auto effective = m.effectiveCaptionGroup();
    captionFormatRow_->setVisible(captions);
    fillMenu(captionFormatMenu_, menuSignatures_, q(title(m.output.captionFormat)),
             choiceItems<CaptionFileFormat>({CaptionFileFormat::srt, CaptionFileFormat::webVTT}, m.output.captionFormat,
                                            [](const CaptionFileFormat& f) { return title(f); },
                                            update([](DeliveryOutputChoices& o, CaptionFileFormat f) { o.captionFormat = f; })));
    captionGroupRow_->setVisible(captions && groups.size() >= 2);
    std::vector<MenuItem> groupItems;
    for (const auto& group : groups)
        groupItems.push_back({q(captionGroupTitle(group.firstText, group.captionCount)), effective && effective->id == group.id,
                              [this, id = group.id] {
                                  model_->output.pickedCaptionGroupId = id;
                                  scheduleRefresh();
                              }});
    fillMenu(captionGroupMenu_, menuSignatures_, effective ? q(captionGroupTitle(effective->firstText, effective->captionCount)) : QString(),
             groupItems);
    wordTimingRow_->setVisible(captions && m.output.captionFormat == CaptionFileFormat::webVTT);
    if (wordTiming_->isChecked() != m.output.wordTiming) wordTiming_->setChecked(m.output.wordTiming);
    captionNote_->setVisible(captions && !groups.empty());
    captionWarning_->setVisible(captions && groups.empty());

    gifNote_->setVisible(destination == DeliveryArtifact::animatedGIF);
    const auto problem = m.contentProblem();
    contentWarning_->setText(QString::fromUtf8("\u26a0 ") + q(problem.value_or("")));
    contentWarning_->setVisible(problem.has_value());

    errorLine_->setText(QString::fromUtf8("\u26a0 ") + q(m.submissionError.value_or("")));
    errorLine_->setVisible(m.submissionError.has_value());
}

void DeliveryWorkspaceView::refreshLeftColumn() {
    DeliveryWorkspaceModel& m = *model_;
    const Timeline& timeline = m.selectedTimeline();
    preview_->setFixedSize(252, previewHeight(timeline.width, timeline.height));
    preview_->setAccessibleName("Timeline preview for " + q(timeline.name));
    refreshPreview();

    const auto lines = outputFactLines(timeline, m.output);
    std::string shown;
    for (const auto& line : lines) shown += line + "\n";
    if (shown != shownFacts_) {
        shownFacts_ = shown;
        clearLayout(factsLayout_);
        for (std::size_t i = 0; i < lines.size(); ++i) {
            auto* line = textLabel(q(lines[i]), i == 0 ? 12.5 : 11.5, i == 0 ? primaryTextColor() : subtleTextColor());
            if (i == 0) line->setToolTip(q(lines[i]));
            if (i == 2) line->setAccessibleName("Export color space");
            factsLayout_->addWidget(line);
            line->show();
        }
    }

    const std::string fingerprint = jobsFingerprint();
    if (fingerprint != shownJobs_) {
        shownJobs_ = fingerprint;
        rebuildJobList();
    }
}

void DeliveryWorkspaceView::refreshPreview() {
    DeliveryWorkspaceModel& m = *model_;
    const QString placeholder = m.output.destination == DeliveryArtifact::audio ? "waveform" : "film";
    const auto showPlaceholder = [&] {
        preview_->setPixmap({});
        preview_->setText(placeholder);
    };
    if (!m.renderPreview) {
        showPlaceholder();
        return;
    }
    const std::string signature = ProjectPoster::thumbnailSignature(m.selectedTimeline(), &m.session().timelines);
    if (signature != previewSignature_) {
        // The render works on copies, off the main thread.
        const Timeline timeline = m.selectedTimeline();
        const auto timelines = m.session().timelines;
        previewSignature_ = signature;
        previewImage_.reset();
        previewLoading_ = true;
        const auto files = m.session().deliverySources().resolver.fileURLs();
        QPointer<DeliveryWorkspaceView> self(this);
        std::weak_ptr<bool> alive = alive_;
        previewThreads_.emplace_back([self, alive, timeline, timelines, files, signature, pictures = m.session().mediaPictures] {
            const auto rendered = ProjectPoster::render(timeline, &timelines, [&files](const std::string& ref) -> std::optional<fs::path> {
                const auto found = files.find(ref);
                if (found == files.end()) return std::nullopt;
                return found->second;
            }, pictures);
            QCoreApplication* app = QCoreApplication::instance();
            if (!app) return;
            QMetaObject::invokeMethod(app, [self, alive, image = rendered.image, signature] {
                const auto live = alive.lock();
                if (!live || !*live || !self || self->previewSignature_ != signature) return;
                self->previewImage_ = image;
                self->previewLoading_ = false;
                self->refreshPreview();
            }, Qt::QueuedConnection);
        });
    }
    if (previewImage_) {
        preview_->setText({});
        preview_->setPixmap(QPixmap::fromImage(previewImage_->scaled(preview_->size() - QSize(2, 2), Qt::KeepAspectRatio, Qt::SmoothTransformation)));
    } else if (previewLoading_) {
        preview_->setPixmap({});
        preview_->setText(QString::fromUtf8("Loading preview\u2026"));
    } else {
        showPlaceholder();
    }
}

std::string DeliveryWorkspaceView::jobsFingerprint() const {
    std::string fingerprint;
    for (const auto& job : model_->projectJobs()) {
        fingerprint += job.id + ":" + rawValue(job.status) + ":" + std::to_string(int(job.progress * 100)) + ":" +
                       std::to_string(model_->expandedChecks.count(job.id)) + ":";
        if (job.check) {
            fingerprint += std::to_string(job.check->value.index());
            if (const auto* running = std::get_if<DeliveryCheckState::Running>(&job.check->value))
                fingerprint += std::to_string(int(running->progress * 100));
            if (const auto* finished = std::get_if<DeliveryCheckState::Finished>(&job.check->value))
                fingerprint += std::to_string(finished->report.activeFindings().size());
        }
        if (job.sourceRecord) fingerprint += job.sourceRecord->status;
        fingerprint += ";";
    }
    return fingerprint;
}

void DeliveryWorkspaceView::rebuildJobList() {
    clearLayout(exportListLayout_);
    const auto jobs = model_->projectJobs();
    exportList_->setVisible(!jobs.empty());
    if (jobs.empty()) return;
    const auto unfinished = std::count_if(jobs.begin(), jobs.end(), [](const DeliveryJob& job) { return isActive(job.status); });

    auto* header = new QWidget;
    auto* headerLayout = new QHBoxLayout(header);
    headerLayout->setContentsMargins(0, 0, 10, 0);
    headerLayout->setSpacing(6);
    auto* title = textLabel("EXPORTS", 11, subtleTextColor());
    headerLayout->addWidget(title);
    if (unfinished > 0) headerLayout->addWidget(textLabel(QString::number(unfinished), 10.5, subtleTextColor()));
    headerLayout->addStretch(1);
    auto* clear = iconButton("trash", "Clear Completed");
    clear->setEnabled(unfinished < std::ptrdiff_t(jobs.size()));
    connect(clear, &QPushButton::clicked, this, [this] {
        model_->clearCompleted();
        scheduleRefresh();
    });
    headerLayout->addWidget(clear);
    exportListLayout_->addWidget(header);
    if (unfinished > 0) exportListLayout_->addWidget(textLabel("Exports continue while you edit.", 11.5, subtleTextColor()));

    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* card = new QWidget;
    card->setObjectName("exportListCard");
    auto* cardLayout = new QVBoxLayout(card);
    cardLayout->setContentsMargins(0, 0, 0, 0);
    cardLayout->setSpacing(0);
    for (const auto& job : jobs) {
        auto* rowWidget = new QWidget;
        rowWidget->setObjectName("exportJobRow");
        auto* rowLayout = new QVBoxLayout(rowWidget);
        rowLayout->setContentsMargins(10, 8, 10, 8);
        rowLayout->setSpacing(0);
        rowLayout->addWidget(jobRow(job));
        if (job.status == DeliveryJobStatus::completed && job.check) rowLayout->addWidget(checkReport(*job.check, job));
        rowWidget->setToolTip(q(job.error.value_or(job.outputURL.string())));
        cardLayout->addWidget(rowWidget);
        cardLayout->addWidget(divider(false));
    }
    cardLayout->addStretch(1);
    scroll->setWidget(card);
    exportListLayout_->addWidget(scroll, 1);
    // Widgets added to a shown panel appear at once, not on the next turn of the event loop.
    for (int i = 0; i < exportListLayout_->count(); ++i)
        if (QWidget* widget = exportListLayout_->itemAt(i)->widget()) widget->show();
}

QWidget* DeliveryWorkspaceView::jobRow(const DeliveryJob& job) {
    auto* line = new QWidget;
    auto* layout = new QHBoxLayout(line);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    const auto appearance = jobStatusAppearance(job.status);
    auto* badge = textLabel(appearance.symbol ? glyph(*appearance.symbol) : QString::fromUtf8("\u2026"), 11.5, tintColor(appearance.tint));
    badge->setFixedSize(14, 14);
    badge->setAccessibleName(q(appearance.label));
    layout->addWidget(badge);

    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    auto* name = yielding(textLabel(q(job.filename), 11.5, primaryTextColor()));
    name->setObjectName("jobFilename");
    titles->addWidget(name);
    QStringList texts{q(job.filename)};
    if (job.status == DeliveryJobStatus::exporting) {
        auto* bar = new QProgressBar;
        bar->setRange(0, 1000);
        bar->setValue(int(job.progress * 1000));
        bar->setTextVisible(false);
        bar->setFixedHeight(3);
        titles->addWidget(bar);
    } else {
        titles->addWidget(textLabel(q(appearance.label), 10.5, mutedTextColor()));
        texts << q(appearance.label);
    }
    if (const auto media = jobMediaLine(job)) {
        titles->addWidget(yielding(textLabel(q(*media), 10.5, mutedTextColor())));
        texts << q(*media);
    }
    if (job.sourceRecord && job.sourceRecord->message) {
        titles->addWidget(textLabel(q(*job.sourceRecord->message), 10.5, subtleTextColor(), true));
        texts << q(*job.sourceRecord->message);
    }
    layout->addLayout(titles, 1);
    if (job.status == DeliveryJobStatus::exporting) {
        layout->addWidget(textLabel(q(jobPercentText(job.progress)), 10.5, subtleTextColor()));
        texts << q(jobPercentText(job.progress));
    }
    if (job.sourceRecord && job.sourceRecord->path) {
        auto* source = new QPushButton("Source");
        source->setAccessibleName("Inspect export source");
        source->setMaximumWidth(64);
        connect(source, &QPushButton::clicked, this, [this, path = *job.sourceRecord->path] {
            showExportSource(path, model_->session(), this);
        });
        layout->addWidget(source);
    }
    if (const auto action = jobAction(job.status)) {
        auto* button = iconButton(action->symbol, q(action->text));
        const std::string id = job.id;
        const fs::path output = job.outputURL;
        connect(button, &QPushButton::clicked, this, [this, kind = action->kind, id, output] {
            switch (kind) {
            case JobAction::Kind::cancel: model_->cancelJob(id); break;
            case JobAction::Kind::dismiss: model_->dismissJob(id); break;
            case JobAction::Kind::reveal:
                // The file manager opens the folder that holds the output.
                QDesktopServices::openUrl(QUrl::fromLocalFile(q(output.parent_path().string())));
                break;
            }
            scheduleRefresh();
        });
        layout->addWidget(button);
    } else {
        layout->addSpacing(32);
    }
    line->setAccessibleDescription(texts.join(" \u00b7 "));
    return line;
}

QWidget* DeliveryWorkspaceView::checkReport(const DeliveryCheckState& state, const DeliveryJob& job) {
    auto* report = new QWidget;
    auto* layout = new QVBoxLayout(report);
    layout->setContentsMargins(0, 4, 0, 0);
    layout->setSpacing(4);
    if (const auto line = checkStatusLine(state)) {
        layout->addWidget(textLabel(q(*line), 10.5, mutedTextColor(), true));
        return report;
    }
    const auto& findings = std::get<DeliveryCheckState::Finished>(state.value).report;
    const auto active = findings.activeFindings();
    const bool open = model_->expandedChecks.count(job.id) > 0;
    const bool warning = worstSeverity(active) == DeliveryCheckFinding::Severity::warning;
    const QString headerText = q(issueHeaderText(findings));
    auto* header = new QPushButton(glyph(open ? "chevron.down" : "chevron.right") + " " +
                                   glyph(warning ? "exclamationmark.triangle.fill" : "info.circle") + " " + headerText);
    header->setFlat(true);
    header->setStyleSheet("text-align: left;");
    header->setAccessibleName("Output check found " + headerText);
    header->setAccessibleDescription(open ? "Hides the issues" : "Shows the issues");
    connect(header, &QPushButton::clicked, this, [this, id = job.id] {
        model_->toggleExpanded(id);
        scheduleRefresh();
    });
    layout->addWidget(header);
    if (!open) return report;
    for (const auto& finding : active) {
        auto* issue = new QWidget;
        auto* issueLayout = new QHBoxLayout(issue);
        issueLayout->setContentsMargins(20, 0, 0, 0);
        issueLayout->setSpacing(6);
        const bool isWarning = finding.severity == DeliveryCheckFinding::Severity::warning;
        auto* symbol = textLabel(glyph(isWarning ? "exclamationmark.triangle.fill" : "info.circle"), 10.5,
                                 isWarning ? QColor(229, 164, 79) : mutedTextColor());
        symbol->setAccessibleName(isWarning ? "Warning" : "Note");
        issueLayout->addWidget(symbol);
        const QString place = q(issueRangeText(finding, findings.fps));
        auto* texts = new QVBoxLayout;
        texts->addWidget(textLabel(place, 10.5, subtleTextColor()));
        texts->addWidget(textLabel(q(finding.detail), 10.5, primaryTextColor(), true));
        issueLayout->addLayout(texts, 1);
        auto* dismiss = new QPushButton(glyph("xmark"));
        dismiss->setFlat(true);
        dismiss->setFixedSize(24, 24);
        dismiss->setToolTip("Dismiss");
        dismiss->setAccessibleName("Dismiss issue at " + place);
        connect(dismiss, &QPushButton::clicked, this, [this, id = job.id, findingId = finding.id] {
            model_->dismissFindings(id, std::set<std::string>{findingId});
            scheduleRefresh();
        });
        issueLayout->addWidget(dismiss);
        layout->addWidget(issue);
    }
    auto* all = new QPushButton("Dismiss All");
    all->setFlat(true);
    all->setAccessibleName("Dismiss all output check issues");
    connect(all, &QPushButton::clicked, this, [this, id = job.id] {
        model_->dismissFindings(id, std::nullopt);
        scheduleRefresh();
    });
    layout->addWidget(all);
    return report;
}

void DeliveryWorkspaceView::refreshFooter() {
    DeliveryWorkspaceModel& m = *model_;
    QStringList facts;
    for (const auto& fact : m.exportSummaryFacts()) facts << q(fact);
    summary_->setText(facts.join("    "));
    dismissButton_->setText(q(m.dismissTitle()));
    dismissButton_->setAccessibleName(q(m.dismissAccessibilityLabel()));
    exportButton_->setText(q(m.exportTitle()));
    exportButton_->setAccessibleName(q(m.exportAccessibilityLabel()));
    exportButton_->setToolTip(q(m.exportTooltip()));
    exportButton_->setEnabled(m.exportEnabled());
}

void DeliveryWorkspaceView::openFolderPicker() {
    auto* dialog = new QFileDialog(this, "Pick the folder to export into");
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly);
    dialog->setLabelText(QFileDialog::Accept, "Choose");
    if (model_->exportDirectory) dialog->setDirectory(q(model_->exportDirectory->string()));
    connect(dialog, &QFileDialog::fileSelected, this, [this](const QString& folder) {
        if (folder.isEmpty()) return;
        model_->rememberExportFolder(folder.toStdString());
    });
    dialog->open();
}

QWidget* DeliveryWorkspaceView::control(const QString& accessibleName) const {
    for (auto* widget : findChildren<QWidget*>())
        if (widget->accessibleName() == accessibleName) return widget;
    return nullptr;
}

bool DeliveryWorkspaceView::choose(const QString& accessibleName, const QString& itemTitle) {
    auto* field = qobject_cast<QPushButton*>(control(accessibleName));
    if (!field || !field->menu() || !field->isVisibleTo(this)) return false;
    for (QAction* action : field->menu()->actions()) {
        if (action->text() != itemTitle) continue;
        action->trigger();
        refresh();
        return true;
    }
    return false;
}

QStringList DeliveryWorkspaceView::visibleNotes() const {
    QStringList notes;
    for (auto* label : rightContent_->findChildren<QLabel*>())
        if (label->property("warning").isValid() && label->isVisibleTo(this) && !label->text().isEmpty()) notes << label->text();
    if (errorLine_->isVisibleTo(this)) notes << errorLine_->text();
    return notes;
}

QStringList DeliveryWorkspaceView::summaryFacts() const { return summary_->text().split("    "); }

QStringList DeliveryWorkspaceView::jobLines() const {
    QStringList lines;
    for (auto* row : exportList_->findChildren<QWidget*>("exportJobRow"))
        for (auto* child : row->findChildren<QWidget*>())
            if (!child->accessibleDescription().isEmpty() && child->findChild<QLabel*>("jobFilename")) lines << child->accessibleDescription();
    return lines;
}

}  // namespace klavora::editor
