#include "KlavoraEditor/ui/launcher/LauncherView.h"

#include "KlavoraEditor/ui/modelviews/UiKitColors.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QFileDialog>
#include <QDateTime>
#include <QHBoxLayout>
#include <QIcon>
#include <QPixmap>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QResizeEvent>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace klavora::editor {
namespace {

QPushButton* rowButton(const QString& text, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setFlat(true);
    button->setStyleSheet("text-align: left; padding: 6px 10px;");
    button->setToolTip(text);
    return button;
}

QLabel* label(const QString& text, int pointSize, bool bold, const QColor& color, QWidget* parent) {
    auto* made = new QLabel(text, parent);
    auto font = made->font();
    font.setPointSize(pointSize);
    font.setBold(bold);
    made->setFont(font);
    made->setStyleSheet("color: " + styleColor(color) + ";");
    return made;
}

QString projectName(const ProjectListing& entry) { return QString::fromStdString(entry.url.stem().string()); }

// Seconds since 2001-01-01 (the registry's clock) as a local date.
QString openedText(double seconds) {
    auto moment = QDateTime::fromSecsSinceEpoch(static_cast<qint64>(seconds) + 978307200);
    return "Opened " + moment.toString("d MMM yyyy, HH:mm");
}

QWidget* emptyPanel(const QString& title, const QString& message, QWidget* parent) {
    auto* panel = new QWidget(parent);
    panel->setObjectName("EmptyPanel");
    panel->setMinimumHeight(180);
    panel->setStyleSheet("#EmptyPanel { background: " + styleColor(insetFillColor()) + "; border: 1px solid " +
                         styleColor(hairlineColor()) + "; border-radius: 10px; }");
    auto* layout = new QVBoxLayout(panel);
    layout->setAlignment(Qt::AlignCenter);
    layout->addWidget(label(title, 14, true, primaryTextColor(), panel), 0, Qt::AlignHCenter);
    layout->addWidget(label(message, 12, false, mutedTextColor(), panel), 0, Qt::AlignHCenter);
    return panel;
}

}  // namespace

const char* agentCommandSnippet() {
    return "klavora-editor --headless &\n"
           "klavora-editor --status\n"
           "klavora-editor --show\n"
           "klavora-editor --hide\n"
           "klavora-editor --set-appearance dark\n"
           "klavora-editor --open-project ~/Film.klproject\n"
           "klavora-editor --shutdown";
}

std::size_t LauncherView::recentCount(double gridWidth, std::size_t available) {
    auto columns = std::max<std::size_t>(1, static_cast<std::size_t>((gridWidth + 28) / 236));
    return std::min(available, 2 * columns);
}

LauncherView::LauncherView(LauncherActions actions, QWidget* parent) : QWidget(parent), actions_(std::move(actions)) {
    setObjectName("LauncherView");
    setMinimumSize(884, 600);
    auto* root = new QHBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    root->addWidget(makeSidebar());
    pages_ = new QStackedWidget(this);
    pages_->setMinimumWidth(640);
    pages_->setStyleSheet("QStackedWidget { background: " + styleColor(panelBackgroundColor()) + "; }");
    pages_->addWidget(makeHomePage());
    pages_->addWidget(makeProjectsPage());
    root->addWidget(pages_, 1);
    creator_ = makeCreator();
    settings_ = makeSettings();
    reloadProjects();
}

QWidget* LauncherView::makeSidebar() {
    auto* sidebar = new QWidget(this);
    sidebar->setObjectName("LauncherSidebar");
    sidebar->setFixedWidth(244);
    sidebar->setStyleSheet("#LauncherSidebar { background: " + styleColor(insetFillColor()) +
                           "; border-right: 1px solid " + styleColor(hairlineColor()) + "; }");
    auto* layout = new QVBoxLayout(sidebar);
    layout->setContentsMargins(8, 30, 8, 6);
    auto* create = rowButton("New Project", sidebar);
    auto* home = rowButton("Home", sidebar);
    auto* projects = rowButton("Projects", sidebar);
    auto* settings = rowButton("Settings", sidebar);
    layout->addWidget(create);
    layout->addSpacing(10);
    layout->addWidget(home);
    layout->addWidget(projects);
    layout->addStretch(1);
    layout->addWidget(settings);
    connect(create, &QPushButton::clicked, this, [this] { showProjectCreator(); });
    connect(home, &QPushButton::clicked, this, [this] { showPage(HomePage::home); });
    connect(projects, &QPushButton::clicked, this, [this] { showPage(HomePage::projects); });
    connect(settings, &QPushButton::clicked, this, [this] { showSettings(); });
    return sidebar;
}

QWidget* LauncherView::makeHomePage() {
    auto* page = new QWidget(this);
    page->setObjectName("HomePage");
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(28, 28, 28, 24);
    layout->setSpacing(24);
    auto* titleRow = new QHBoxLayout();
    titleRow->setSpacing(8);
    titleRow->addWidget(label("Klavora", 34, true, primaryTextColor(), page), 0, Qt::AlignBottom);
    titleRow->addWidget(label("Editor", 20, true, mutedTextColor(), page), 0, Qt::AlignBottom);
    titleRow->addStretch(1);
    layout->addLayout(titleRow);
    layout->addWidget(label("Cut it yourself, or hand it to your agents.", 13, false, subtleTextColor(), page));
    auto* actionsRow = new QHBoxLayout();
    auto* create = new QPushButton("New Project", page);
    create->setObjectName("HomeNewProject");
    auto* open = new QPushButton("Open Project", page);
    actionsRow->addWidget(create);
    actionsRow->addWidget(open);
    actionsRow->addStretch(1);
    layout->addLayout(actionsRow);
    connect(create, &QPushButton::clicked, this, [this] { showProjectCreator(); });
    connect(open, &QPushButton::clicked, this, [this] {
        if (actions_.openProjectWithPanel) actions_.openProjectWithPanel();
    });

    auto* header = new QHBoxLayout();
    header->addWidget(label("Recent projects", 16, true, primaryTextColor(), page));
    header->addStretch(1);
    auto* seeAll = new QPushButton("See all ›", page);
    seeAll->setFlat(true);
    seeAll_ = seeAll;
    connect(seeAll, &QPushButton::clicked, this, [this] { showPage(HomePage::projects); });
    header->addWidget(seeAll);
    layout->addLayout(header);
    recentList_ = new QListWidget(page);
    recentList_->setObjectName("RecentProjects");
    recentList_->setViewMode(QListView::IconMode);
    recentList_->setGridSize(QSize(236, 150));
    recentList_->setIconSize(QSize(160, 90));
    recentList_->setResizeMode(QListView::Adjust);
    recentList_->setMovement(QListView::Static);
    recentList_->setWordWrap(true);
    layout->addWidget(recentList_, 1);
    recentEmpty_ = emptyPanel("No projects yet", "Projects you create or open appear here.", page);
    layout->addWidget(recentEmpty_);
    layout->addStretch(0);
    connect(recentList_, &QListWidget::itemActivated, this, [this](QListWidgetItem* item) {
        if (actions_.openProject) actions_.openProject(item->data(Qt::UserRole).toString().toStdString());
    });
    return page;
}

QWidget* LauncherView::makeProjectsPage() {
    auto* page = new QWidget(this);
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(28, 28, 28, 24);
    layout->addWidget(label("Projects", 22, true, primaryTextColor(), page));
    filter_ = new QLineEdit(page);
    filter_->setPlaceholderText("Filter by name");
    layout->addWidget(filter_);
    allList_ = new QListWidget(page);
    allList_->setObjectName("AllProjects");
    layout->addWidget(allList_, 1);
    connect(filter_, &QLineEdit::textChanged, this, [this] { reloadProjects(); });
    connect(allList_, &QListWidget::itemActivated, this, [this](QListWidgetItem* item) {
        if (actions_.openProject) actions_.openProject(item->data(Qt::UserRole).toString().toStdString());
    });
    return page;
}

QWidget* LauncherView::makeCreator() {
    auto* overlay = new QWidget(this);
    overlay->setObjectName("ProjectCreationOverlay");
    overlay->setStyleSheet("#ProjectCreationOverlay { background: rgba(0,0,0,90); }");
    auto* outer = new QVBoxLayout(overlay);
    outer->setAlignment(Qt::AlignCenter);
    auto* card = new QWidget(overlay);
    card->setObjectName("CreationCard");
    card->setFixedWidth(620);
    card->setStyleSheet("#CreationCard { background: " + styleColor(panelBackgroundColor()) +
                        "; border: 1px solid " + styleColor(hairlineColor()) + "; border-radius: 12px; }");
    auto* layout = new QVBoxLayout(card);
    layout->setContentsMargins(24, 18, 24, 18);
    layout->setSpacing(10);
    layout->addWidget(label("New Project", 16, true, primaryTextColor(), card));
    auto section = [&](const QString& title) { layout->addWidget(label(title, 10, true, mutedTextColor(), card)); };

    section("Project Name");
    creatorName_ = new QLineEdit(card);
    creatorName_->setObjectName("ProjectName");
    creatorName_->setPlaceholderText("Project Name");
    layout->addWidget(creatorName_);

    section("Aspect Ratio");
    auto* aspects = new QHBoxLayout();
    for (auto preset : ProjectCreationModel::kAspects) {
        auto info = ProjectCreationModel::info(preset);
        auto* tile = new QPushButton(QString("%1\n%2").arg(QString::fromUtf8(info.title), QString::fromStdString(info.ratio)), card);
        tile->setCheckable(true);
        aspects->addWidget(tile);
        aspectButtons_.push_back(tile);
        connect(tile, &QPushButton::clicked, this, [this, preset] {
            creation_.selectAspect(preset);
            refreshCreator();
        });
    }
    layout->addLayout(aspects);

    auto* menus = new QHBoxLayout();
    auto* resolutionColumn = new QVBoxLayout();
    resolutionColumn->addWidget(label("Resolution", 10, true, mutedTextColor(), card));
    resolutionMenu_ = new QComboBox(card);
    resolutionMenu_->setObjectName("ResolutionMenu");
    for (std::size_t i = 0; i < ProjectCreationModel::kResolutions.size(); ++i) resolutionMenu_->addItem("");
    resolutionColumn->addWidget(resolutionMenu_);
    auto* rateColumn = new QVBoxLayout();
    rateColumn->addWidget(label("Frame Rate", 10, true, mutedTextColor(), card));
    frameRateMenu_ = new QComboBox(card);
    frameRateMenu_->setObjectName("FrameRateMenu");
    for (int rate : ProjectCreationModel::kFrameRates) frameRateMenu_->addItem(QString("%1 fps").arg(rate), rate);
    rateColumn->addWidget(frameRateMenu_);
    menus->addLayout(resolutionColumn, 1);
    menus->addLayout(rateColumn, 1);
    layout->addLayout(menus);
    connect(resolutionMenu_, qOverload<int>(&QComboBox::activated), this, [this](int index) {
        creation_.applyResolution(ProjectCreationModel::kResolutions[static_cast<std::size_t>(index)]);
        refreshCreator();
    });
    connect(frameRateMenu_, qOverload<int>(&QComboBox::activated), this,
            [this](int index) { creation_.fps = frameRateMenu_->itemData(index).toInt(); });

    customSize_ = new QWidget(card);
    auto* customLayout = new QVBoxLayout(customSize_);
    customLayout->setContentsMargins(0, 0, 0, 0);
    customLayout->addWidget(label("Custom Size", 10, true, mutedTextColor(), customSize_));
    auto* customRow = new QHBoxLayout();
    customWidth_ = new QLineEdit(customSize_);
    customWidth_->setPlaceholderText("Width");
    customHeight_ = new QLineEdit(customSize_);
    customHeight_->setPlaceholderText("Height");
    customRow->addWidget(customWidth_);
    customRow->addWidget(label("\u00D7", 12, false, mutedTextColor(), customSize_));
    customRow->addWidget(customHeight_);
    customRow->addWidget(label("pixels", 11, false, mutedTextColor(), customSize_));
    customRow->addStretch(1);
    customLayout->addLayout(customRow);
    customHint_ = new QLabel(customSize_);
    customLayout->addWidget(customHint_);
    layout->addWidget(customSize_);
    auto customEdited = [this] {
        creation_.setCustomSize(customWidth_->text().toStdString(), customHeight_->text().toStdString());
        refreshCreator();
    };
    connect(customWidth_, &QLineEdit::textEdited, this, customEdited);
    connect(customHeight_, &QLineEdit::textEdited, this, customEdited);

    section("Save Location");
    auto* locationRow = new QHBoxLayout();
    creationLocation_ = label("", 12, false, subtleTextColor(), card);
    auto* choose = new QPushButton("Choose\u2026", card);
    locationRow->addWidget(creationLocation_, 1);
    locationRow->addWidget(choose);
    layout->addLayout(locationRow);
    connect(choose, &QPushButton::clicked, this, [this] {
        auto chosen = QFileDialog::getExistingDirectory(this, "Pick where Klavora should keep this project.",
                                                        QString::fromStdString(creationFolder_.string()));
        if (!chosen.isEmpty()) creationFolder_ = chosen.toStdString();
        refreshCreator();
    });

    creatorError_ = label("", 11, false, errorTextColor(), card);
    creatorError_->setWordWrap(true);
    creatorError_->hide();
    layout->addWidget(creatorError_);
    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    auto* cancel = new QPushButton("Cancel", card);
    createButton_ = new QPushButton("Create Project", card);
    createButton_->setDefault(true);
    buttons->addWidget(cancel);
    buttons->addWidget(createButton_);
    layout->addLayout(buttons);
    outer->addWidget(card);
    connect(cancel, &QPushButton::clicked, overlay, [this, overlay] {
        if (!creating_) overlay->hide();
    });
    connect(creatorName_, &QLineEdit::textEdited, this, [this](const QString& text) {
        creation_.name = text.toStdString();
        refreshCreator();
    });
    auto submit = [this, overlay] {
        if (creating_ || !actions_.createProject) return;
        auto name = creatorName_->text().trimmed().toStdString();
        if (name.empty()) return;
        auto size = creation_.resolvedDimensions();
        if (!size) {
            creatorError_->setText("Supply a valid project width and height.");
            creatorError_->show();
            return;
        }
        creating_ = true;
        creatorError_->hide();
        refreshCreator();
        actions_.createProject(name, creationFolder_, creation_.fps, *size,
                               [this, overlay](std::optional<std::string> error) {
                                   if (error) {
                                       creating_ = false;
                                       creatorError_->setText(QString::fromStdString(*error));
                                       creatorError_->show();
                                       refreshCreator();
                                       return;
                                   }
                                   overlay->hide();
                                   reloadProjects();
                               });
    };
    connect(createButton_, &QPushButton::clicked, this, submit);
    connect(creatorName_, &QLineEdit::returnPressed, this, submit);
    overlay->hide();
    return overlay;
}

void LauncherView::refreshCreator() {
    for (std::size_t i = 0; i < aspectButtons_.size(); ++i)
        aspectButtons_[i]->setChecked(creation_.aspect == ProjectCreationModel::kAspects[i]);
    for (std::size_t i = 0; i < ProjectCreationModel::kResolutions.size(); ++i)
        resolutionMenu_->setItemText(static_cast<int>(i),
                                     QString::fromStdString(creation_.menuText(ProjectCreationModel::kResolutions[i])));
    for (std::size_t i = 0; i < ProjectCreationModel::kResolutions.size(); ++i)
        if (ProjectCreationModel::kResolutions[i] == creation_.resolution) resolutionMenu_->setCurrentIndex(static_cast<int>(i));
    frameRateMenu_->setCurrentIndex(frameRateMenu_->findData(creation_.fps));
    bool custom = creation_.resolution == ProjectResolutionPreset::custom;
    customSize_->setVisible(custom);
    if (customWidth_->text().toStdString() != creation_.customWidth)
        customWidth_->setText(QString::fromStdString(creation_.customWidth));
    if (customHeight_->text().toStdString() != creation_.customHeight)
        customHeight_->setText(QString::fromStdString(creation_.customHeight));
    bool sized = creation_.customDimensions().has_value();
    customHint_->setText(sized ? "Custom dimensions define the aspect ratio themselves."
                               : QString("Use whole-number dimensions from 1 to %1.").arg(ProjectCreationModel::kMaxProjectDimension));
    customHint_->setStyleSheet("color: " + styleColor(sized ? mutedTextColor() : errorTextColor()) + ";");
    creationLocation_->setText(QString::fromStdString(creationFolder_.string()));
    bool named = !QString::fromStdString(creation_.name).trimmed().isEmpty();
    createButton_->setText(creating_ ? "Creating\u2026" : "Create Project");
    createButton_->setEnabled(!creating_ && named && creation_.resolvedDimensions().has_value());
}

QWidget* LauncherView::makeSettings() {
    auto* overlay = new QWidget(this);
    overlay->setObjectName("SettingsOverlay");
    overlay->setStyleSheet("#SettingsOverlay { background: rgba(0,0,0,90); }");
    auto* outer = new QVBoxLayout(overlay);
    outer->setAlignment(Qt::AlignCenter);
    auto* card = new QWidget(overlay);
    card->setObjectName("SettingsCard");
    card->setFixedWidth(720);
    card->setStyleSheet("#SettingsCard { background: " + styleColor(panelBackgroundColor()) +
                        "; border: 1px solid " + styleColor(hairlineColor()) + "; border-radius: 12px; }");
    auto* layout = new QVBoxLayout(card);
    auto* top = new QHBoxLayout();
    top->addWidget(label("Settings", 16, true, primaryTextColor(), card));
    top->addStretch(1);
    auto* close = new QPushButton("Done", card);
    top->addWidget(close);
    layout->addLayout(top);

    // Sections: a rail on the left, the chosen section's content on the right.
    auto* body = new QHBoxLayout();
    auto* rail = new QListWidget(card);
    rail->setObjectName("SettingsRail");
    rail->setFixedWidth(150);
    rail->addItem("General");
    rail->addItem("MCP & CLI");
    auto* sections = new QStackedWidget(card);
    sections->setObjectName("SettingsSections");
    body->addWidget(rail);
    body->addWidget(sections, 1);
    layout->addLayout(body);
    connect(rail, &QListWidget::currentRowChanged, sections, &QStackedWidget::setCurrentIndex);

    auto* general = new QWidget(card);
    auto* generalLayout = new QVBoxLayout(general);
    generalLayout->addWidget(label("Appearance", 13, true, primaryTextColor(), general));
    auto* appearanceRow = new QHBoxLayout();
    appearanceRow->addWidget(label("Editor appearance", 12, false, primaryTextColor(), general), 1);
    appearance_ = new QComboBox(general);
    appearance_->setObjectName("AppearanceMenu");
    appearance_->addItem("System", "system");
    appearance_->addItem("Light", "light");
    appearance_->addItem("Dark", "dark");
    appearanceRow->addWidget(appearance_);
    generalLayout->addLayout(appearanceRow);
    generalLayout->addStretch(1);
    sections->addWidget(general);
    connect(appearance_, qOverload<int>(&QComboBox::activated), this, [this](int index) {
        if (actions_.setAppearance) actions_.setAppearance(appearance_->itemData(index).toString().toStdString());
    });

    auto* automation = new QWidget(card);
    auto* automationLayout = new QVBoxLayout(automation);
    sections->addWidget(automation);
    // The agent connection pane: reads only, copies to the clipboard.
    automationLayout->addWidget(label("Connection", 13, true, primaryTextColor(), automation));
    auto* agentRow = new QHBoxLayout();
    auto* agentText = new QVBoxLayout();
    agentText->addWidget(label("Agent connection", 12, false, primaryTextColor(), automation));
    agentText->addWidget(label("Klavora's agents connect automatically whenever Klavora starts the editor.", 11, false,
                               subtleTextColor(), automation));
    agentRow->addLayout(agentText, 1);
    agentRow->addWidget(label("✓ Automatic", 10, false, subtleTextColor(), automation));
    automationLayout->addLayout(agentRow);
    auto* endpointRow = new QHBoxLayout();
    auto* endpointText = new QVBoxLayout();
    endpointText->addWidget(label("Local MCP endpoint", 12, false, primaryTextColor(), automation));
    endpointText->addWidget(label("Both the port and the authentication secret are new on every editor launch.", 11,
                                  false, subtleTextColor(), automation));
    endpointRow->addLayout(endpointText, 1);
    endpoint_ = label("Starting…", 10, false, mutedTextColor(), automation);
    endpoint_->setObjectName("McpEndpoint");
    endpoint_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    endpointRow->addWidget(endpoint_);
    auto* copyEndpoint = new QPushButton("Copy", automation);
    endpointRow->addWidget(copyEndpoint);
    automationLayout->addLayout(endpointRow);

    automationLayout->addWidget(label("Command line", 13, true, primaryTextColor(), automation));
    automationLayout->addWidget(label("Control the running editor from a Klavora terminal.", 11, false, subtleTextColor(), automation));
    automationLayout->addWidget(label("Launch with --headless to skip the window, then reach for these commands to inspect or "
                            "steer the running editor.",
                            11, false, subtleTextColor(), automation));
    auto* snippet = new QPlainTextEdit(QString::fromUtf8(agentCommandSnippet()), automation);
    snippet->setReadOnly(true);
    snippet->setFont(QFont("monospace", 10));
    snippet->setFixedHeight(150);
    automationLayout->addWidget(snippet);
    auto* copySnippet = new QPushButton("Copy", automation);
    automationLayout->addWidget(copySnippet, 0, Qt::AlignRight);
    outer->addWidget(card);

    auto copy = [](QPushButton* button, std::function<QString()> text) {
        QApplication::clipboard()->setText(text());
        button->setText("Copied");
        QTimer::singleShot(1400, button, [button] { button->setText("Copy"); });
    };
    connect(copyEndpoint, &QPushButton::clicked, this, [this, copy, copyEndpoint] {
        copy(copyEndpoint, [this] { return endpoint_->text(); });
    });
    connect(copySnippet, &QPushButton::clicked, this, [copy, copySnippet] {
        copy(copySnippet, [] { return QString::fromUtf8(agentCommandSnippet()); });
    });
    connect(close, &QPushButton::clicked, overlay, &QWidget::hide);
    // The endpoint follows the control service: it appears once the service listens.
    auto* refresh = new QTimer(overlay);
    connect(refresh, &QTimer::timeout, this, [this] { refreshEndpoint(); });
    refresh->start(500);
    overlay->hide();
    return overlay;
}

void LauncherView::fillList(QListWidget* list, const std::vector<ProjectListing>& entries) {
    list->clear();
    for (const auto& entry : entries) {
        std::error_code error;
        bool present = std::filesystem::exists(entry.url, error);
        auto* item = new QListWidgetItem(projectName(entry) + "\n" +
                                         (present ? openedText(entry.lastOpenedDate) : QString("Missing")));
        item->setData(Qt::UserRole, QString::fromStdString(entry.url.string()));
        // The package's poster (or its retired thumbnail), when there is one.
        for (const char* poster : {"poster.jpg", "thumbnail.jpg"}) {
            QPixmap picture;
            if (present && picture.load(QString::fromStdString((entry.url / poster).string()))) {
                item->setIcon(QIcon(picture.scaled(160, 90, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
                break;
            }
        }
        item->setToolTip(QString::fromStdString(entry.url.string()));
        list->addItem(item);
    }
}

void LauncherView::reloadProjects() {
    auto entries = actions_.projects ? actions_.projects() : std::vector<ProjectListing>{};
    auto shown = recentCount(recentList_->width() > 100 ? recentList_->width() : 1024, entries.size());
    fillList(recentList_, std::vector<ProjectListing>(entries.begin(), entries.begin() + static_cast<long>(shown)));
    recentList_->setVisible(shown > 0);
    recentEmpty_->setVisible(shown == 0);
    seeAll_->setVisible(shown < entries.size());
    auto needle = filter_->text().trimmed().toLower();
    std::vector<ProjectListing> filtered;
    for (const auto& entry : entries)
        if (needle.isEmpty() || projectName(entry).toLower().contains(needle)) filtered.push_back(entry);
    fillList(allList_, filtered);
}

void LauncherView::showPage(HomePage page) {
    page_ = page;
    pages_->setCurrentIndex(page == HomePage::home ? 0 : 1);
}

void LauncherView::showProjectCreator() {
    if (creator_->isVisible()) return;
    creation_ = ProjectCreationModel();
    creating_ = false;
    creationFolder_ = std::filesystem::path(qEnvironmentVariable("HOME").toStdString()) / "Documents" / "Klavora";
    if (actions_.projectsFolder) creationFolder_ = actions_.projectsFolder();
    creatorName_->setText(QString::fromStdString(creation_.name));
    creatorError_->hide();
    refreshCreator();
    placeOverlays();
    creator_->show();
    creator_->raise();
    creatorName_->setFocus();
}

void LauncherView::refreshEndpoint() {
    auto endpoint = actions_.mcpEndpoint ? actions_.mcpEndpoint() : std::nullopt;
    endpoint_->setText(endpoint ? QString::fromStdString(*endpoint) : QString("Starting\u2026"));
}

void LauncherView::showSettings(SettingsSection section) {
    refreshEndpoint();
    auto appearance = actions_.appearance ? actions_.appearance() : std::string("system");
    appearance_->setCurrentIndex(std::max(0, appearance_->findData(QString::fromStdString(appearance))));
    settings_->findChild<QListWidget*>("SettingsRail")->setCurrentRow(section == SettingsSection::automation ? 1 : 0);
    placeOverlays();
    settings_->show();
    settings_->raise();
}

bool LauncherView::projectCreatorShown() const { return creator_->isVisible(); }
bool LauncherView::settingsShown() const { return settings_->isVisible(); }

void LauncherView::placeOverlays() {
    creator_->setGeometry(rect());
    settings_->setGeometry(rect());
}

void LauncherView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeOverlays();
}

}  // namespace klavora::editor
