#include "KlavoraEditor/core/foundation/EditorLog.h"

#include <cstdio>
#include <mutex>

namespace klavora::editor {
namespace {

std::mutex& sinkMutex() {
    static std::mutex mutex;
    return mutex;
}

EditorLog::Sink& currentSink() {
    static EditorLog::Sink sink;
    return sink;
}

}  // namespace

void EditorLog::write(Level level, std::string_view category, std::string_view message) {
    std::lock_guard lock(sinkMutex());
    if (currentSink()) {
        currentSink()(level, category, message);
        return;
    }
    std::fprintf(stderr, "[%d] %.*s: %.*s\n", static_cast<int>(level), static_cast<int>(category.size()),
                 category.data(), static_cast<int>(message.size()), message.data());
}

EditorLog::Sink EditorLog::setSink(Sink sink) {
    std::lock_guard lock(sinkMutex());
    Sink previous = std::move(currentSink());
    currentSink() = std::move(sink);
    return previous;
}

}  // namespace klavora::editor
