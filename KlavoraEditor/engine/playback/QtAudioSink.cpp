#include "KlavoraEditor/engine/playback/QtAudioSink.h"

#include "platform/media/media_error.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QIODevice>
#include <QMediaDevices>
#include <QMetaObject>
#include <QThread>
#include <QTimer>

#include <deque>
#include <mutex>

namespace klavora::editor {

struct QtAudioSink::Device {
    std::unique_ptr<QThread> thread;
    QAudioSink* sink = nullptr;  // lives on `thread`
    QIODevice* io = nullptr;
    QTimer* feeder = nullptr;
    mutable std::mutex mutex;
    std::deque<float> queue;
    int channels = 2;
    int rate = 48000;

    // On the sink's thread: hand the device what it can take now.
    void feed() {
        if (!sink || !io) return;
        const qsizetype room = sink->bytesFree();
        std::lock_guard lock(mutex);
        const std::size_t floats = std::min<std::size_t>(queue.size(), static_cast<std::size_t>(room) / sizeof(float));
        if (floats == 0) return;
        std::vector<float> chunk(queue.begin(), queue.begin() + static_cast<std::ptrdiff_t>(floats));
        const qint64 taken = io->write(reinterpret_cast<const char*>(chunk.data()),
                                       static_cast<qint64>(floats * sizeof(float)));
        if (taken > 0) queue.erase(queue.begin(), queue.begin() + static_cast<std::ptrdiff_t>(taken / sizeof(float)));
    }
};

QtAudioSink::QtAudioSink() : device_(std::make_unique<Device>()) {}

QtAudioSink::~QtAudioSink() { stop(); }

void QtAudioSink::start(int sampleRate, int channels) {
    stop();
    const QAudioDevice output = QMediaDevices::defaultAudioOutput();
    if (output.isNull())
        throw platform::media::MediaError(platform::media::MediaError::Code::not_found,
                                          "No sound output device is available.");
    QAudioFormat format;
    format.setSampleRate(sampleRate);
    format.setChannelCount(channels);
    format.setSampleFormat(QAudioFormat::Float);
    if (!output.isFormatSupported(format))
        throw platform::media::MediaError(platform::media::MediaError::Code::unsupported_format,
                                          "The sound output device does not play 32-bit float sound.");
    device_->rate = sampleRate;
    device_->channels = channels;
    device_->thread = std::make_unique<QThread>();
    device_->thread->setObjectName("klavora-audio-out");
    device_->thread->start();
    Device* d = device_.get();
    auto* anchor = new QObject;
    anchor->moveToThread(d->thread.get());
    QMetaObject::invokeMethod(
        anchor,
        [d, output, format, anchor] {
            d->sink = new QAudioSink(output, format, anchor);
            d->sink->setBufferSize(d->rate / 5 * d->channels * static_cast<int>(sizeof(float)));
            d->io = d->sink->start();
            d->feeder = new QTimer(anchor);
            QObject::connect(d->feeder, &QTimer::timeout, anchor, [d] { d->feed(); });
            d->feeder->start(5);
        },
        Qt::BlockingQueuedConnection);
    QObject::connect(d->thread.get(), &QThread::finished, anchor, &QObject::deleteLater);
}

void QtAudioSink::write(const float* interleaved, std::size_t frames) {
    std::lock_guard lock(device_->mutex);
    device_->queue.insert(device_->queue.end(), interleaved,
                          interleaved + frames * static_cast<std::size_t>(device_->channels));
}

std::size_t QtAudioSink::buffered_frames() const {
    std::lock_guard lock(device_->mutex);
    return device_->queue.size() / static_cast<std::size_t>(device_->channels);
}

void QtAudioSink::flush() {
    std::lock_guard lock(device_->mutex);
    device_->queue.clear();
}

void QtAudioSink::stop() {
    flush();
    if (!device_->thread) return;
    Device* d = device_.get();
    if (d->sink) {
        QMetaObject::invokeMethod(
            d->sink,
            [d] {
                d->feeder->stop();
                d->sink->stop();
                d->sink = nullptr;
                d->io = nullptr;
            },
            Qt::BlockingQueuedConnection);
    }
    d->thread->quit();
    d->thread->wait();
    d->thread.reset();
}

}  // namespace klavora::editor
