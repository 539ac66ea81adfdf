#include "KlavoraEditor/ui/workbench/tests/WorkbenchTestSupport.h"

#include "KlavoraEditor/core/model/tests/TestSession.h"
#include "KlavoraEditor/persistence/package/ProjectPackageStore.h"

#include <QApplication>
#include <QLabel>
#include <QSettings>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace klavora::editor::workbenchtest {

using test_support::makeClip;

Timeline sampleTimeline() {
    Timeline timeline;
    timeline.id = "T1";
    timeline.name = "Main";
    timeline.settingsConfigured = true;
    Clip v1 = makeClip("v1", 0, 30);
    Clip a1 = makeClip("a1", 0, 30, MediaKind::audio);
    v1.linkGroupId = a1.linkGroupId = "L1";
    timeline.tracks = {Track{"V1", MediaKind::video, false, false, true, {v1, makeClip("v2", 30, 30)}, 60},
                       Track{"V2", MediaKind::video, false, false, false, {}, 60},
                       Track{"A1", MediaKind::audio, false, false, false, {a1}, 46}};
    return timeline;
}

WorkbenchFixture::WorkbenchFixture(std::vector<Timeline> timelines) {
    QSettings().remove(WorkbenchWindow::kSavedFrameName);
    const auto package = home / "Workbench.klproject";
    ProjectFormat project;
    project.timelines = std::move(timelines);
    PackageSnapshot snapshot;
    snapshot.timeline = ProjectFormat::encode(project);
    ProjectPackageStore::save(snapshot, package);

    document = std::make_unique<ProjectDocument>(std::make_unique<EditorSession>(false, std::make_shared<MemoryUserDefaults>()));
    std::exception_ptr error;
    EXPECT_TRUE(document->readFromURL(package, &error));
    document->materializeForEditing();

    window = std::make_unique<QWidget>();
    auto* layout = new QVBoxLayout(window.get());
    for (const char* name : {"drawerRegion", "stageRegion", "dockRegion", "sequenceRegion"}) {
        auto* host = new QWidget(window.get());
        host->setObjectName(name);
        auto* inner = new QVBoxLayout(host);
        auto* child = new QLabel(QString(name) + " content", host);
        child->setObjectName(QString(name) + "Child");
        child->setMinimumHeight(40);
        inner->addWidget(child);
        layout->addWidget(host);
    }
    controller = new WorkbenchWindow(
        window.get(), session(), pasteboard, WorkbenchWindow::kSavedFrameName, [this] { return overlay; },
        [this] {
            ++overlayDismissals;
            overlay = false;
        },
        [this](EditorSession&) { ++libraryDeletions; });
    controller->restoreSavedFrame();
    controller->installDividerHoldObservers(window.get());
    controller->installEventMonitors();
}

WorkbenchFixture::~WorkbenchFixture() {
    window.reset();
    QSettings().remove(WorkbenchWindow::kSavedFrameName);
}

QWidget* WorkbenchFixture::regionChild(const char* region) const {
    return window->findChild<QWidget*>(QString(region) + "Child");
}

void click(QWidget* widget) {
    const QPointF local = QRectF(widget->rect()).center();
    const QPointF inWindow = widget->mapTo(widget->window(), local);
    const QPointF global = widget->mapToGlobal(local);
    QMouseEvent down(QEvent::MouseButtonPress, local, inWindow, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &down);
    QMouseEvent up(QEvent::MouseButtonRelease, local, inWindow, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &up);
}

void press(QWidget* window, int key, Qt::KeyboardModifiers modifiers, const QString& text) {
    QWidget* focus = QApplication::focusWidget();
    QWidget* receiver = focus && focus->window() == window ? focus : window;
    QKeyEvent override(QEvent::ShortcutOverride, key, modifiers, text);
    override.ignore();
    QApplication::sendEvent(receiver, &override);
    QKeyEvent down(QEvent::KeyPress, key, modifiers, text);
    QApplication::sendEvent(receiver, &down);
    QKeyEvent up(QEvent::KeyRelease, key, modifiers, text);
    QApplication::sendEvent(receiver, &up);
}

void type(QWidget* window, const QString& text) {
    for (QChar c : text) {
        const int key = c == ' ' ? int(Qt::Key_Space) : int(Qt::Key_A) + (c.toLower().unicode() - 'a');
        press(window, key, Qt::NoModifier, QString(c));
    }
}

bool waitUntilActive(QWidget* window) {
    window->show();
    window->activateWindow();
    return documenttest::spinUntil([window] { return window->isActiveWindow(); }, std::chrono::seconds(10));
}

void WorkbenchFixture::activate() { EXPECT_TRUE(waitUntilActive(window.get())); }

std::vector<std::string> WorkbenchFixture::clipIds(std::size_t track) {
    std::vector<std::string> ids;
    for (const Clip& clip : session().activeTimeline().tracks.at(track).clips) ids.push_back(clip.id);
    return ids;
}

}  // namespace klavora::editor::workbenchtest
