#include "KlavoraEditor/persistence/store/MainThreadEnvironment.h"

#include <QCoreApplication>
#include <QThreadPool>
#include <QTimer>

namespace klavora::editor {

MainThreadEnvironment MainThreadEnvironment::qt() {
    MainThreadEnvironment environment;
    environment.runInBackground = [](Task task) { QThreadPool::globalInstance()->start(std::move(task)); };
    environment.runOnMain = [](Task task) {
        QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(task), Qt::QueuedConnection);
    };
    environment.runOnMainAfter = [](std::chrono::milliseconds delay, Task task) {
        QTimer::singleShot(delay, Qt::PreciseTimer, QCoreApplication::instance(), std::move(task));
    };
    return environment;
}

MainThreadEnvironment MainThreadEnvironment::immediate(std::function<void(std::chrono::milliseconds, Task)> delayed) {
    MainThreadEnvironment environment;
    environment.runInBackground = [](Task task) { task(); };
    environment.runOnMain = [](Task task) { task(); };
    environment.runOnMainAfter = std::move(delayed);
    return environment;
}

}  // namespace klavora::editor
