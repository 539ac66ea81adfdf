#include "KlavoraEditor/engine/session/tests/SessionTestSupport.h"

#include "KlavoraEditor/engine/session/backends/StandardSessionBackends.h"


#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

namespace klavora::editor::test_support {

void ManualClock::install(EditorSession& session) {
    session.scheduler = [this](double delay, std::function<void()> work) {
        std::lock_guard lock(mutex_);
        entries_.push_back({now_ + delay, std::move(work)});
    };
}

void ManualClock::advance(double seconds) {
    {
        std::lock_guard lock(mutex_);
        now_ += seconds;
    }
    for (;;) {
        std::function<void()> work;
        {
            std::lock_guard lock(mutex_);
            auto due = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.due <= now_ + 1e-9; });
            if (due == entries_.end()) return;
            work = std::move(due->work);
            entries_.erase(due);
        }
        work();
    }
}

std::size_t ManualClock::pending() const {
    std::lock_guard lock(mutex_);
    return entries_.size();
}

bool ManualClock::pumpUntil(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        advance(0);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

ChangeRecorder::ChangeRecorder(ObservationRegistry& registry) : registry_(registry) {
    token_ = registry_.addObserver([this](std::string_view property, ObservationRegistry::Phase phase) {
        auto& counts = phase == ObservationRegistry::Phase::didChange ? did_ : will_;
        ++counts[std::string(property)];
    });
}

ChangeRecorder::~ChangeRecorder() { registry_.removeObserver(token_); }

int ChangeRecorder::count(const std::string& property) const {
    auto it = did_.find(property);
    return it == did_.end() ? 0 : it->second;
}

int ChangeRecorder::willCount(const std::string& property) const {
    auto it = will_.find(property);
    return it == will_.end() ? 0 : it->second;
}

SessionFixture::SessionFixture() {
    session = std::make_unique<EditorSession>(false, defaults, standardSessionBackends());
    session->undoManager = undo;
    clock.install(*session);
}

std::string messageOf(std::exception_ptr error) {
    try {
        if (error) std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    }
    return {};
}

Clip makeClip(const std::string& id, int64_t start, int64_t duration, MediaKind kind) {
    Clip clip;
    clip.id = id;
    clip.mediaRef = "media-" + id;
    clip.mediaType = kind;
    clip.sourceClipType = kind;
    clip.startFrame = start;
    clip.durationFrames = duration;
    return clip;
}

Track makeTrack(const std::string& id, std::vector<Clip> clips, MediaKind kind) {
    Track track;
    track.id = id;
    track.type = kind;
    track.clips = std::move(clips);
    return track;
}

} // namespace klavora::editor::test_support
