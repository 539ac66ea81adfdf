#include "platform/pasteboard/qt/qt_pasteboard.h"

#include <QByteArray>
#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QString>

namespace platform::pasteboard {

namespace {

QClipboard* systemClipboard() {
    return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) ? QGuiApplication::clipboard() : nullptr;
}

}  // namespace

void QtPasteboard::clearContents() {
    pending_.clear();
    if (QClipboard* clipboard = systemClipboard()) clipboard->clear();
}

bool QtPasteboard::publish() {
    QClipboard* clipboard = systemClipboard();
    if (!clipboard) return false;
    auto* mime = new QMimeData();
    for (const auto& [type, bytes] : pending_) {
        mime->setData(QString::fromStdString(type), QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())));
    }
    clipboard->setMimeData(mime);  // the clipboard owns it
    return true;
}

bool QtPasteboard::setString(const std::string& value, const std::string& type) { return setData(value, type); }

bool QtPasteboard::setData(const std::string& bytes, const std::string& type) {
    pending_[type] = bytes;
    return publish();
}

bool QtPasteboard::writeFileURLs(const std::vector<std::filesystem::path>& files) {
    if (files.empty()) return false;
    pending_[kFileURLType] += encodeFileURLs(files);
    return publish();
}

std::optional<std::string> QtPasteboard::string(const std::string& type) const { return data(type); }

std::optional<std::string> QtPasteboard::data(const std::string& type) const {
    QClipboard* clipboard = systemClipboard();
    if (!clipboard) return std::nullopt;
    const QMimeData* mime = clipboard->mimeData();
    const QString format = QString::fromStdString(type);
    if (!mime || !mime->hasFormat(format)) return std::nullopt;
    const QByteArray bytes = mime->data(format);
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

std::vector<std::filesystem::path> QtPasteboard::fileURLs() const {
    auto list = data(kFileURLType);
    return list ? decodeFileURLs(*list) : std::vector<std::filesystem::path>{};
}

std::vector<std::string> QtPasteboard::types() const {
    std::vector<std::string> out;
    QClipboard* clipboard = systemClipboard();
    if (!clipboard || !clipboard->mimeData()) return out;
    for (const QString& format : clipboard->mimeData()->formats()) out.push_back(format.toStdString());
    return out;
}

}  // namespace platform::pasteboard
