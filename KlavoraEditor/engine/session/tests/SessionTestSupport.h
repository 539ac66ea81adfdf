#pragma once
// Helpers of the session tests: a hand-driven main-thread queue and a recorder of announcements.

#include "KlavoraEditor/engine/session/EditorSession.h"

#include "platform/foundation/undo_manager.h"
#include "testsupport/ffmpeg.h"

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace klavora::editor::test_support {

// Work scheduled "after a delay" waits here until the test advances the clock. Other threads may
// schedule work; it runs on the test's thread.
class ManualClock {
public:
    void install(EditorSession& session);
    void advance(double seconds);
    std::size_t pending() const;
    // Runs due work until `done` holds; false after a minute without it.
    bool pumpUntil(const std::function<bool()>& done);

private:
    struct Entry {
        double due;
        std::function<void()> work;
    };
    mutable std::mutex mutex_;
    double now_ = 0;
    std::vector<Entry> entries_;
};

// Counts did-change announcements per property.
class ChangeRecorder {
public:
    explicit ChangeRecorder(ObservationRegistry& registry);
    ~ChangeRecorder();
    int count(const std::string& property) const;
    int willCount(const std::string& property) const;
    void reset() { did_.clear(); will_.clear(); }

private:
    ObservationRegistry& registry_;
    int token_;
    std::map<std::string, int> did_;
    std::map<std::string, int> will_;
};

// A session with its own defaults and an undo manager, as a document would prepare it.
struct SessionFixture {
    SessionFixture();
    std::shared_ptr<MemoryUserDefaults> defaults = std::make_shared<MemoryUserDefaults>();
    std::shared_ptr<platform::foundation::UndoManager> undo = std::make_shared<platform::foundation::UndoManager>();
    ManualClock clock;  // outlives the session, whose media thread may still post to it
    std::unique_ptr<EditorSession> session;
};

// What a media operation handed to its completion.
template <class R>
struct Outcome {
    bool done = false;
    std::optional<R> result;
    std::exception_ptr error;

    EditorSession::Completion<R> capture() {
        return [this](std::optional<R> value, std::exception_ptr e) {
            done = true;
            result = std::move(value);
            error = e;
        };
    }
};

// The error's description, empty without one.
std::string messageOf(std::exception_ptr error);
// Runs the ffmpeg program quietly with these arguments; the test fails when it does.

Clip makeClip(const std::string& id, int64_t start, int64_t duration, MediaKind kind = MediaKind::video);
Track makeTrack(const std::string& id, std::vector<Clip> clips, MediaKind kind = MediaKind::video);

} // namespace klavora::editor::test_support
