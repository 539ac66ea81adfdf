#include "platform/pasteboard/qt/qt_pasteboard.h"

#include <QByteArray>
#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QString>

namespace platform::pasteboard {

namespace {

QClipboard* system_clipboard() {
    return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) ? QGuiApplication::clipboard() : nullptr;
}

}  // namespace

void QtPasteboard::clear_contents() {
    pending_.clear();
    if (QClipboard* clipboard = system_clipboard()) clipboard->clear();
}

bool QtPasteboard::publish() {
    QClipboard* clipboard = system_clipboard();
    if (!clipboard) return false;
    auto* mime = new QMimeData();
    for (const auto& [type, bytes] : pending_) {
        mime->setData(QString::fromStdString(type), QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())));
    }
    clipboard->setMimeData(mime);  // the clipboard owns it
    return true;
}

bool QtPasteboard::set_string(const std::string& value, const std::string& type) { return set_data(value, type); }

bool QtPasteboard::set_data(const std::string& bytes, const std::string& type) {
    pending_[type] = bytes;
    return publish();
}

bool QtPasteboard::write_file_urls(const std::vector<std::filesystem::path>& files) {
    if (files.empty()) return false;
    pending_[kFileURLType] += encode_file_urls(files);
    return publish();
}

std::optional<std::string> QtPasteboard::string(const std::string& type) const { return data(type); }

std::optional<std::string> QtPasteboard::data(const std::string& type) const {
    QClipboard* clipboard = system_clipboard();
    if (!clipboard) return std::nullopt;
    const QMimeData* mime = clipboard->mimeData();
    const QString format = QString::fromStdString(type);
    if (!mime || !mime->hasFormat(format)) return std::nullopt;
    const QByteArray bytes = mime->data(format);
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

std::vector<std::filesystem::path> QtPasteboard::file_urls() const {
    auto list = data(kFileURLType);
    return list ? decode_file_urls(*list) : std::vector<std::filesystem::path>{};
}

std::vector<std::string> QtPasteboard::types() const {
    std::vector<std::string> out;
    QClipboard* clipboard = system_clipboard();
    if (!clipboard || !clipboard->mimeData()) return out;
    for (const QString& format : clipboard->mimeData()->formats()) out.push_back(format.toStdString());
    return out;
}

}  // namespace platform::pasteboard
