#include "KlavoraEditor/engine/playback/Player.h"

#include "KlavoraEditor/core/foundation/EditorLog.h"
#include "KlavoraEditor/engine/audio/CompositionAudioMixer.h"

#include <cmath>
#include <vector>

#include <pthread.h>

namespace klavora::editor {

using platform::media::MediaTime;
using Clock = std::chrono::steady_clock;

double PlayerItem::duration() const { return composition ? composition->duration().seconds() : 0; }

MediaTime PlayerItem::frameDuration() const {
    if (videoComposition && videoComposition->frame_duration.is_numeric() &&
        videoComposition->frame_duration.seconds() > 0)
        return videoComposition->frame_duration;
    return MediaTime(1, 30);
}

std::shared_ptr<PlayerItem> PlayerItem::forAsset(const platform::media::Asset& asset) {
    auto composition = std::make_shared<platform::media::Composition>();
    auto video = std::make_shared<platform::media::VideoComposition>();
    for (platform::media::MediaType type : {platform::media::MediaType::video, platform::media::MediaType::audio}) {
        const auto tracks = asset.tracks(type);
        if (tracks.empty() || !tracks.front()->time_range().is_numeric()) continue;
        auto track = composition->add_track(type);
        try {
            track->insert_time_range(tracks.front()->time_range(), tracks.front(), MediaTime::zero());
        } catch (const std::exception& e) {
            EditorLog::warning("playback", std::string("media could not be shown: ") + e.what());
            composition->remove_track(*track);
            continue;
        }
        if (type == platform::media::MediaType::video) {
            const auto& source = *tracks.front();
            video->render_size = source.natural_size().value_or(platform::media::Size{1920, 1080});
            const double fps = source.nominal_frame_rate().value_or(30);
            video->frame_duration = source.description().min_frame_duration.value_or(
                MediaTime::from_seconds(1.0 / (fps > 0 ? fps : 30), 600000));
            auto pass = std::make_shared<platform::media::VideoCompositionInstruction>(track->time_range());
            pass->required_source_track_ids = {track->track_id()};
            pass->passthrough_track_id = track->track_id();
            video->instructions.push_back(pass);
        }
    }
    auto item = std::make_shared<PlayerItem>();
    item->composition = composition;
    if (!video->instructions.empty()) item->videoComposition = video;
    return item;
}

Player::Player(PlayerBackend backend) : backend_(std::move(backend)) {
    renderThread_ = std::thread([this] {
        pthread_setname_np(pthread_self(), "klavora-playback");
        renderLoop();
    });
    audioThread_ = std::thread([this] {
        pthread_setname_np(pthread_self(), "klavora-audio");
        audioLoop();
    });
}

Player::~Player() {
    *alive_ = false;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    audioWake_.notify_all();
    renderThread_.join();
    audioThread_.join();
    if (backend_.audioOut) backend_.audioOut->stop();
}

void Player::post(std::function<void()> work) {
    if (!backend_.postToMain) return;
    std::weak_ptr<std::atomic<bool>> alive = alive_;
    backend_.postToMain([alive, work = std::move(work)] {
        auto a = alive.lock();
        if (a && *a) work();
    });
}

double Player::clockLocked(Clock::time_point now) const {
    if (rate_ == 0) return anchorSeconds_;
    return anchorSeconds_ + std::chrono::duration<double>(now - anchorClock_).count() * rate_;
}

void Player::anchorLocked(double seconds, double rate) {
    anchorSeconds_ = seconds;
    anchorClock_ = Clock::now();
    rate_ = rate;
    ++audioEpoch_;
}

void Player::replaceItem(std::shared_ptr<PlayerItem> item) {
    std::function<void(bool)> superseded;
    {
        std::lock_guard lock(mutex_);
        item_ = std::move(item);
        anchorLocked(0, 0);
        forwardEnd_ = reverseEnd_ = -1;
        lastDrawnFrame_ = -1;
        lastFrame_.reset();
        if (seekPending_) superseded = std::move(seekCompletion_);
        seekPending_ = false;
        ++seekGeneration_;
        seekCompletion_ = nullptr;
    }
    if (superseded) post([superseded] { superseded(false); });
    wake_.notify_all();
    audioWake_.notify_all();
}

void Player::refreshItem(std::shared_ptr<PlayerItem> item) {
    {
        std::lock_guard lock(mutex_);
        item_ = std::move(item);
        lastDrawnFrame_ = -1;
        ++audioEpoch_;
        if (rate_ == 0 && !seekPending_) {
            seekPending_ = true;  // draw the frame under the playhead with the new look
            seekTarget_ = anchorSeconds_;
            ++seekGeneration_;
        }
    }
    wake_.notify_all();
    audioWake_.notify_all();
}

std::shared_ptr<PlayerItem> Player::currentItem() const {
    std::lock_guard lock(mutex_);
    return item_;
}

double Player::rate() const {
    std::lock_guard lock(mutex_);
    return rate_;
}

void Player::setRate(double rate) {
    {
        std::lock_guard lock(mutex_);
        if (!item_) rate = 0;
        anchorLocked(clockLocked(Clock::now()), rate);
    }
    wake_.notify_all();
    audioWake_.notify_all();
}

double Player::currentTime() const {
    std::lock_guard lock(mutex_);
    return clockLocked(Clock::now());
}

void Player::seek(double seconds, std::function<void(bool)> completion) {
    std::function<void(bool)> superseded;
    {
        std::lock_guard lock(mutex_);
        if (seekPending_) superseded = std::move(seekCompletion_);
        anchorLocked(std::max(seconds, 0.0), rate_);
        seekPending_ = true;
        seekTarget_ = anchorSeconds_;
        ++seekGeneration_;
        seekCompletion_ = std::move(completion);
    }
    if (superseded) post([superseded] { superseded(false); });
    wake_.notify_all();
    audioWake_.notify_all();
}

void Player::cancelPendingSeeks() {
    std::function<void(bool)> superseded;
    {
        std::lock_guard lock(mutex_);
        if (!seekPending_) return;
        superseded = std::move(seekCompletion_);
        seekCompletion_ = nullptr;
        ++seekGeneration_;
    }
    if (superseded) post([superseded] { superseded(false); });
}

void Player::setPlaybackEndTimes(double forward, double reverse) {
    std::lock_guard lock(mutex_);
    forwardEnd_ = forward;
    reverseEnd_ = reverse;
}

void Player::setPeriodicObserver(double interval, std::function<void(double)> observer) {
    std::lock_guard lock(mutex_);
    periodicInterval_ = interval;
    periodicObserver_ = std::move(observer);
    lastPeriodicTick_ = -1;
}

void Player::removePeriodicObserver() {
    std::lock_guard lock(mutex_);
    periodicObserver_ = nullptr;
}

void Player::setEndObserver(std::function<void(std::shared_ptr<PlayerItem>)> observer) {
    std::lock_guard lock(mutex_);
    endObserver_ = std::move(observer);
}

void Player::setFrameSink(FrameSink sink) {
    std::lock_guard lock(mutex_);
    frameSink_ = std::move(sink);
}

std::shared_ptr<const platform::media::VideoFrame> Player::lastFrame() const {
    std::lock_guard lock(mutex_);
    return lastFrame_;
}

void Player::draw(const std::shared_ptr<PlayerItem>& item, double seconds) {
    if (!item || !item->composition || !item->videoComposition || !backend_.compositor) return;
    const MediaTime period = item->frameDuration();
    const std::int64_t index = static_cast<std::int64_t>(std::floor(seconds / period.seconds() + 1e-9));
    const MediaTime at(index * period.value(), period.timescale());
    std::shared_ptr<const platform::media::VideoFrame> frame;
    try {
        auto request = platform::media::make_frame_request(*item->composition, *item->videoComposition, at,
                                                           backend_.frames.get());
        if (!request) return;
        frame = backend_.compositor->render(*request);
    } catch (const std::exception& e) {
        EditorLog::warning("playback", std::string("frame could not be drawn: ") + e.what());
        return;
    }
    FrameSink sink;
    {
        std::lock_guard lock(mutex_);
        if (item != item_) return;
        lastFrame_ = frame;
        lastDrawnFrame_ = index;
        sink = frameSink_;
    }
    ++framesDrawn_;
    if (sink) sink(frame, at.seconds());
}

void Player::renderLoop() {
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        if (seekPending_) {
            const auto item = item_;
            const double target = seekTarget_;
            const std::uint64_t generation = seekGeneration_;
            lock.unlock();
            draw(item, target);
            lock.lock();
            if (seekPending_ && generation == seekGeneration_) {
                seekPending_ = false;
                if (auto done = std::move(seekCompletion_)) {
                    seekCompletion_ = nullptr;
                    lock.unlock();
                    post([done] { done(true); });
                    lock.lock();
                }
            } else if (generation != seekGeneration_ && !seekCompletion_) {
                seekPending_ = seekPending_ && generation != seekGeneration_;
            }
            continue;
        }
        if (rate_ == 0 || !item_) {
            wake_.wait(lock);
            continue;
        }
        const auto item = item_;
        double now = clockLocked(Clock::now());
        const double forwardEnd = forwardEnd_ >= 0 ? std::min(forwardEnd_, item->duration()) : item->duration();
        const double reverseEnd = reverseEnd_ >= 0 ? reverseEnd_ : 0.0;
        bool ended = false;
        if (rate_ > 0 && now >= forwardEnd) {
            anchorLocked(forwardEnd, 0);
            now = forwardEnd;
            ended = true;
        } else if (rate_ < 0 && now <= reverseEnd) {
            anchorLocked(reverseEnd, 0);
            now = reverseEnd;
            ended = true;
        }
        const double period = item->frameDuration().seconds();
        const std::int64_t index = static_cast<std::int64_t>(std::floor(now / period + 1e-9));
        if (periodicObserver_ && periodicInterval_ > 0) {
            const std::int64_t tick = static_cast<std::int64_t>(std::floor(now / periodicInterval_ + 1e-9));
            if (tick != lastPeriodicTick_) {
                lastPeriodicTick_ = tick;
                lock.unlock();
                post([this, now] {
                    std::function<void(double)> observer;
                    {
                        std::lock_guard guard(mutex_);
                        observer = periodicObserver_;
                    }
                    if (observer) observer(now);
                });
                lock.lock();
            }
        }
        if (ended) {
            auto observer = endObserver_;
            lock.unlock();
            if (observer) post([observer, item] { observer(item); });
            lock.lock();
            continue;
        }
        if (index != lastDrawnFrame_) {
            lock.unlock();
            draw(item, now);
            lock.lock();
            continue;
        }
        // Sleep to the next frame boundary in the direction of play (or a periodic tick, if sooner).
        const double next = rate_ > 0 ? (index + 1) * period : index * period - 1e-6;
        const double wait = std::clamp((next - now) / std::fabs(rate_), 0.0005, 0.05);
        wake_.wait_for(lock, std::chrono::duration<double>(wait));
    }
}

void Player::audioLoop() {
    constexpr std::size_t kChunk = 1024;
    constexpr std::size_t kAhead = CompositionAudioMixer::kSampleRate / 8;  // 125 ms queued
    std::vector<float> buffer(kChunk * CompositionAudioMixer::kChannels);
    std::unique_ptr<CompositionAudioMixer> mixer;
    std::shared_ptr<PlayerItem> mixing;
    std::uint64_t epoch = 0;
    bool started = false;
    double cursor = 0;
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        const bool sounding = backend_.audioOut && item_ && item_->composition && rate_ == 1.0;
        if (!sounding) {
            if (started && epoch != audioEpoch_) {
                epoch = audioEpoch_;
                lock.unlock();
                backend_.audioOut->flush();
                lock.lock();
            }
            audioWake_.wait_for(lock, std::chrono::milliseconds(50));
            continue;
        }
        if (!started) {
            lock.unlock();
            try {
                backend_.audioOut->start(CompositionAudioMixer::kSampleRate, CompositionAudioMixer::kChannels);
                started = true;
            } catch (const std::exception& e) {
                EditorLog::warning("playback", std::string("no sound output: ") + e.what());
                lock.lock();
                audioWake_.wait_for(lock, std::chrono::seconds(1));
                continue;
            }
            lock.lock();
        }
        if (mixing != item_) {
            mixing = item_;
            mixer = std::make_unique<CompositionAudioMixer>(mixing->composition, mixing->audioMix, backend_.sound);
            epoch = audioEpoch_ - 1;
        }
        if (epoch != audioEpoch_) {
            epoch = audioEpoch_;
            cursor = clockLocked(Clock::now());
            lock.unlock();
            backend_.audioOut->flush();
            lock.lock();
            continue;
        }
        const double end = forwardEnd_ >= 0 ? std::min(forwardEnd_, mixing->duration()) : mixing->duration();
        lock.unlock();
        while (backend_.audioOut->buffered_frames() < kAhead && cursor < end) {
            mixer->mix(cursor, buffer.data(), kChunk);
            backend_.audioOut->write(buffer.data(), kChunk);
            cursor += static_cast<double>(kChunk) / CompositionAudioMixer::kSampleRate;
        }
        lock.lock();
        audioWake_.wait_for(lock, std::chrono::milliseconds(10));
    }
}

}  // namespace klavora::editor
