#include "KlavoraEditor/engine/export/CompositionFramePump.h"

#include "KlavoraEditor/engine/audio/CompositionAudioMixer.h"

#include <algorithm>
#include <cmath>

namespace klavora::editor {

using platform::media::MediaTime;

std::int64_t CompositionRender::framesIn(double durationSeconds, const MediaTime& frameDuration) {
    const double period = frameDuration.seconds();
    if (!(durationSeconds > 0) || !(period > 0)) return 0;
    return static_cast<std::int64_t>(std::ceil(durationSeconds / period - 1e-6));
}

MediaTime CompositionRender::relativeTime(std::int64_t index) const {
    return MediaTime(index * frameDuration.value(), frameDuration.timescale());
}

MediaTime CompositionRender::compositionTime(std::int64_t index) const { return start + relativeTime(index); }

bool CompositionRender::hasSound() const {
    return composition && !composition->tracks(platform::media::MediaType::audio).empty();
}

std::int64_t CompositionRender::sampleAt(std::int64_t index) const {
    return std::llround(relativeTime(index).seconds() * CompositionAudioMixer::kSampleRate);
}

std::shared_ptr<const platform::media::VideoFrame> CompositionRender::black(int width, int height) {
    auto frame = std::make_shared<platform::media::VideoFrame>();
    frame->width = width;
    frame->height = height;
    frame->stride = width * 4;
    frame->pixels.assign(static_cast<std::size_t>(frame->stride) * static_cast<std::size_t>(height), 0);
    for (std::size_t i = 3; i < frame->pixels.size(); i += 4) frame->pixels[i] = 255;
    frame->color = platform::media::ColorDescription::bt709();
    return frame;
}

std::shared_ptr<platform::media::FrameRequest> CompositionRender::fetch(std::int64_t index) const {
    if (!composition || !videoComposition || !compositor) return nullptr;
    const MediaTime time = compositionTime(index);
    std::optional<std::int32_t> unchanged;
    if (planarSources && frames)
        if (const auto instruction = videoComposition->instruction_at(time))
            unchanged = compositor->unchanged_source_track(*instruction, time);
    if (!unchanged) return platform::media::make_frame_request(*composition, *videoComposition, time, frames.get());
    auto request = platform::media::make_frame_request(*composition, *videoComposition, time, nullptr);
    if (!request) return nullptr;
    for (auto& ref : request->sources) {
        if (!ref.source) continue;
        if (ref.track_id == *unchanged) {
            ref.frame = frames->planar_frame(*ref.source, ref.source_time);
            // Only a picture of the output's size goes out as it is; any other is drawn from BGRA.
            if (ref.frame && ref.frame->width == static_cast<int>(renderSize.width) &&
                ref.frame->height == static_cast<int>(renderSize.height))
                continue;
        }
        ref.frame = frames->frame(*ref.source, ref.source_time);
    }
    return request;
}

std::shared_ptr<const platform::media::VideoFrame> CompositionRender::draw(
    const std::shared_ptr<platform::media::FrameRequest>& request) const {
    const int width = static_cast<int>(renderSize.width);
    const int height = static_cast<int>(renderSize.height);
    if (request && compositor) {
        auto frame = compositor->render(*request);
        if (frame && frame->width == width && frame->height == height) return frame;
    }
    return black(width, height);
}

std::shared_ptr<const platform::media::VideoFrame> CompositionRender::draw(std::int64_t index) const { return draw(fetch(index)); }

std::vector<float> CompositionRender::mix(std::int64_t index) const {
    const std::int64_t count = sampleAt(index + 1) - sampleAt(index);
    std::vector<float> samples(static_cast<std::size_t>(std::max<std::int64_t>(count, 0)) * CompositionAudioMixer::kChannels, 0.0f);
    if (count <= 0 || !hasSound() || !sound) return samples;
    CompositionAudioMixer mixer(composition, audioMix, sound);
    const double from = start.seconds() + static_cast<double>(sampleAt(index)) / CompositionAudioMixer::kSampleRate;
    mixer.mix(from, samples.data(), static_cast<std::size_t>(count));
    return samples;
}

CompositionFramePump::CompositionFramePump(CompositionRender render, std::size_t depth)
    : render_(std::move(render)), depth_(std::max<std::size_t>(depth, 1)) {
    fetcher_ = std::thread([this] { fetchAll(); });
    drawer_ = std::thread([this] { drawAll(); });
}

CompositionFramePump::~CompositionFramePump() {
    cancel();
    if (fetcher_.joinable()) fetcher_.join();
    if (drawer_.joinable()) drawer_.join();
}

void CompositionFramePump::cancel() {
    {
        std::lock_guard lock(lock_);
        stopping_ = true;
    }
    changed_.notify_all();
}

void CompositionFramePump::fail(std::exception_ptr failure) {
    {
        std::lock_guard lock(lock_);
        if (!failure_) failure_ = std::move(failure);
        stopping_ = true;
        done_ = true;
    }
    changed_.notify_all();
}

void CompositionFramePump::fetchAll() {
    for (std::int64_t index = 0; index < render_.frameCount; ++index) {
        {
            std::unique_lock lock(lock_);
            changed_.wait(lock, [this] { return stopping_ || fetched_.size() < depth_; });
            if (stopping_) break;
        }
        Fetched fetched{index, nullptr};
        try {
            fetched.request = render_.fetch(index);
        } catch (...) {
            fail(std::current_exception());
            return;
        }
        {
            std::lock_guard lock(lock_);
            fetched_.push_back(std::move(fetched));
        }
        changed_.notify_all();
    }
    {
        std::lock_guard lock(lock_);
        fetchDone_ = true;
    }
    changed_.notify_all();
}

void CompositionFramePump::drawAll() {
    for (;;) {
        Fetched fetched;
        {
            std::unique_lock lock(lock_);
            changed_.wait(lock, [this] { return stopping_ || (!fetched_.empty() && ready_.size() < depth_) || (fetched_.empty() && fetchDone_); });
            if (stopping_ || fetched_.empty()) break;
            fetched = std::move(fetched_.front());
            fetched_.pop_front();
        }
        changed_.notify_all();
        Frame frame;
        frame.index = fetched.index;
        try {
            frame.picture = render_.draw(fetched.request);
        } catch (...) {
            fail(std::current_exception());
            return;
        }
        {
            std::lock_guard lock(lock_);
            ready_.push_back(std::move(frame));
        }
        changed_.notify_all();
    }
    {
        std::lock_guard lock(lock_);
        done_ = true;
    }
    changed_.notify_all();
}

std::optional<CompositionFramePump::Frame> CompositionFramePump::next() {
    std::unique_lock lock(lock_);
    changed_.wait(lock, [this] { return !ready_.empty() || done_ || stopping_; });
    if (!ready_.empty()) {
        Frame frame = std::move(ready_.front());
        ready_.pop_front();
        lock.unlock();
        changed_.notify_all();
        return frame;
    }
    if (failure_) std::rethrow_exception(failure_);
    return std::nullopt;
}

}  // namespace klavora::editor
