#include "platform/audiocapture/qt/qt_audio_capture.h"

#include <QAudioDevice>
#include <QAudioInput>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QMediaFormat>
#include <QMediaRecorder>
#include <QObject>
#include <QUrl>

#include <limits>
#include <unistd.h>

namespace platform::audiocapture {

struct QtAudioCapture::Parts {
    std::filesystem::path file;
    std::unique_ptr<QMediaCaptureSession> session;
    std::unique_ptr<QAudioInput> input;
    std::unique_ptr<QMediaRecorder> recorder;
};

QtAudioCapture::QtAudioCapture(std::filesystem::path file) : parts_(std::make_unique<Parts>()) {
    const auto folder = file.parent_path();
    if (!std::filesystem::is_directory(folder) || ::access(folder.c_str(), W_OK) != 0) {
        throw CaptureError("The recording cannot be written to " + folder.string() + ".");
    }
    parts_->file = std::move(file);
}

QtAudioCapture::~QtAudioCapture() {
    if (parts_->recorder) parts_->recorder->stop();
}

bool QtAudioCapture::prepare_to_record() {
    const QAudioDevice device = QMediaDevices::defaultAudioInput();
    if (device.isNull()) return false;
    parts_->session = std::make_unique<QMediaCaptureSession>();
    parts_->input = std::make_unique<QAudioInput>(device);
    parts_->recorder = std::make_unique<QMediaRecorder>();
    QMediaFormat format(QMediaFormat::Wave);
    format.setAudioCodec(QMediaFormat::AudioCodec::Wave);
    parts_->recorder->setMediaFormat(format);
    parts_->recorder->setAudioSampleRate(kSampleRate);
    parts_->recorder->setAudioChannelCount(kChannels);
    parts_->recorder->setEncodingMode(QMediaRecorder::ConstantQualityEncoding);
    parts_->recorder->setQuality(QMediaRecorder::VeryHighQuality);
    parts_->recorder->setOutputLocation(QUrl::fromLocalFile(QString::fromStdString(parts_->file.string())));
    parts_->session->setAudioInput(parts_->input.get());
    parts_->session->setRecorder(parts_->recorder.get());
    return parts_->recorder->error() == QMediaRecorder::NoError;
}

bool QtAudioCapture::record() {
    if (!parts_->recorder) return false;
    parts_->recorder->record();
    return parts_->recorder->error() == QMediaRecorder::NoError;
}

void QtAudioCapture::stop() {
    if (parts_->recorder) parts_->recorder->stop();
}

void QtAudioCapture::update_meters() {}

double QtAudioCapture::current_time() const {
    return parts_->recorder ? static_cast<double>(parts_->recorder->duration()) / 1000.0 : 0.0;
}

float QtAudioCapture::average_power(int /*channel*/) const { return -std::numeric_limits<float>::infinity(); }

bool QtAudioCapture::is_recording() const {
    return parts_->recorder && parts_->recorder->recorderState() == QMediaRecorder::RecordingState &&
           parts_->recorder->error() == QMediaRecorder::NoError;
}

CaptureFactory QtAudioCapture::factory() {
    return [](const std::filesystem::path& file) -> std::unique_ptr<AudioCapture> {
        return std::make_unique<QtAudioCapture>(file);
    };
}

bool microphone_access_granted() { return true; }

InputDeviceWatch default_input_watch() {
    return [](std::function<void()> changed) -> std::function<void()> {
        auto devices = std::make_shared<QMediaDevices>();
        auto current = std::make_shared<QByteArray>(QMediaDevices::defaultAudioInput().id());
        QObject::connect(devices.get(), &QMediaDevices::audioInputsChanged, devices.get(), [current, changed] {
            const QByteArray now = QMediaDevices::defaultAudioInput().id();
            if (now == *current) return;
            *current = now;
            changed();
        });
        return [devices]() mutable { devices.reset(); };
    };
}

}  // namespace platform::audiocapture
