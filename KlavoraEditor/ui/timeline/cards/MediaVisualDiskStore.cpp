#include "KlavoraEditor/ui/timeline/cards/MediaVisualDiskStore.h"

#include "KlavoraEditor/engine/mediaservices/DerivedFileStore.h"
#include "KlavoraEditor/engine/mediaservices/DerivedFileUse.h"
#include "platform/fs/fs.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>

#include <nlohmann/json.hpp>

#include <sys/stat.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <map>
#include <mutex>

namespace klavora::editor {
namespace {

constexpr int kSheetColumns = 32;
constexpr int kStillSide = 120;
constexpr double kReferenceDateOffset = 978307200;  // 2001-01-01 00:00:00 UTC in Unix seconds

std::mutex& keysLock() {
    static std::mutex lock;
    return lock;
}
std::map<std::string, std::string>& diskKeysByAsset() {
    static std::map<std::string, std::string> keys;
    return keys;
}

// The shortest text that reads back to the same double, with at least one digit after the point.
std::string shortestDecimal(double value) {
    char buffer[64];
    auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
    if (error != std::errc()) return "0.0";
    std::string text(buffer, end);
    if (text.find_first_of(".eEn") == std::string::npos) text += ".0";
    return text;
}

std::optional<std::string> readAll(const std::filesystem::path& path) {
    try {
        return platform::fs::read_file(path);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

bool writeAll(const std::filesystem::path& path, std::string_view bytes) {
    try {
        platform::fs::atomic_write(path, bytes);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace

MediaVisualDiskStore::MediaVisualDiskStore(std::filesystem::path folder) : folder_(std::move(folder)) {}

MediaVisualDiskStore MediaVisualDiskStore::standard() {
    static const std::filesystem::path folder = DerivedFileStore::sequenceVisuals().directory;
    return MediaVisualDiskStore(folder);
}

bool MediaVisualDiskStore::ensureFolder() const {
    std::error_code error;
    std::filesystem::create_directories(folder_, error);
    return std::filesystem::is_directory(folder_, error);
}

std::filesystem::path MediaVisualDiskStore::file(const std::string& key, const char* suffix) const {
    return folder_ / (key + suffix);
}

std::optional<std::string> MediaVisualDiskStore::key(const std::filesystem::path& file) {
    struct stat info {};
    if (::stat(file.c_str(), &info) != 0) return std::nullopt;
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(file, error);
    if (error) return std::nullopt;
    const double modified = static_cast<double>(info.st_mtim.tv_sec) - kReferenceDateOffset +
                            static_cast<double>(info.st_mtim.tv_nsec) / 1e9;
    const std::string text = absolute.lexically_normal().string() + '\x1f' + std::to_string(info.st_size) + '\x1f' +
                             shortestDecimal(modified);
    const QByteArray digest = QCryptographicHash::hash(QByteArray::fromStdString(text), QCryptographicHash::Sha256);
    return digest.left(16).toHex().toStdString();
}

std::optional<WaveformPeaks> MediaVisualDiskStore::readWaveform(const std::string& key) const {
    if (!ensureFolder()) return std::nullopt;
    const std::filesystem::path path = file(key, ".waveform2");
    auto bytes = readAll(path);
    if (!bytes || bytes->empty() || bytes->size() % 4 != 0) return std::nullopt;
    WaveformPeaks peaks(bytes->size() / 4);
    // The file is little-endian, as is every processor this editor runs on.
    std::memcpy(peaks.data(), bytes->data(), bytes->size());
    DerivedFileUse::noteUse(path, DerivedFileUse::Clock::now());
    return peaks;
}

void MediaVisualDiskStore::writeWaveform(const WaveformPeaks& peaks, const std::string& key) const {
    if (peaks.empty() || !ensureFolder()) return;
    writeAll(file(key, ".waveform2"),
             std::string_view(reinterpret_cast<const char*>(peaks.data()), peaks.size() * sizeof(float)));
}

std::optional<Filmstrip> MediaVisualDiskStore::readFilmstrip(const std::string& key) const {
    if (!ensureFolder()) return std::nullopt;
    const std::filesystem::path recordPath = file(key, ".strip.json");
    const std::filesystem::path sheetPath = file(key, ".strip.jpg");
    auto recordText = readAll(recordPath);
    if (!recordText) return std::nullopt;
    int64_t width = 0, height = 0, columns = 0;
    std::vector<double> seconds;
    try {
        const nlohmann::json record = nlohmann::json::parse(*recordText);
        width = record.at("width").get<int64_t>();
        height = record.at("height").get<int64_t>();
        columns = record.at("columnCount").get<int64_t>();
        seconds = record.at("frameSeconds").get<std::vector<double>>();
    } catch (const std::exception&) {
        return std::nullopt;
    }
    if (width <= 0 || height <= 0 || columns <= 0 || seconds.empty() || width > 4096 || height > 4096) return std::nullopt;
    QImageReader reader(QString::fromStdString(sheetPath.string()), "jpg");
    const QImage sheet = reader.read();
    if (sheet.isNull()) return std::nullopt;
    const auto n = static_cast<int64_t>(seconds.size());
    const int64_t rows = (n + columns - 1) / columns;
    if (sheet.width() < width * std::min(n, columns) || sheet.height() < height * rows) return std::nullopt;
    Filmstrip frames;
    frames.reserve(seconds.size());
    for (int64_t i = 0; i < n; ++i) {
        const QRect cell(static_cast<int>(width * (i % columns)), static_cast<int>(height * (i / columns)),
                         static_cast<int>(width), static_cast<int>(height));
        QImage crop = sheet.copy(cell);
        if (crop.isNull()) return std::nullopt;
        frames.push_back({seconds[static_cast<std::size_t>(i)], std::move(crop)});
    }
    const auto now = DerivedFileUse::Clock::now();
    DerivedFileUse::noteUse(recordPath, now);
    DerivedFileUse::noteUse(sheetPath, now);
    return frames;
}

void MediaVisualDiskStore::writeFilmstrip(const Filmstrip& frames, const std::string& key) const {
    if (frames.empty() || !ensureFolder()) return;
    const int n = static_cast<int>(frames.size());
    const int columns = std::min(n, kSheetColumns);
    const int rows = (n + columns - 1) / columns;
    const int width = frames.front().image.width();
    const int height = frames.front().image.height();
    if (width <= 0 || height <= 0) return;
    QImage sheet(width * columns, height * rows, QImage::Format_RGB32);
    sheet.fill(Qt::black);
    {
        QPainter painter(&sheet);
        painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
        for (int i = 0; i < n; ++i) {
            const QRect cell(width * (i % columns), height * (i / columns), width, height);
            painter.drawImage(cell, frames[static_cast<std::size_t>(i)].image);
        }
    }
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpg");
    writer.setQuality(75);
    if (!writer.write(sheet)) return;
    if (!writeAll(file(key, ".strip.jpg"), std::string_view(jpeg.constData(), static_cast<std::size_t>(jpeg.size()))))
        return;
    nlohmann::ordered_json record;
    record["width"] = width;
    record["height"] = height;
    record["columnCount"] = columns;
    std::vector<double> seconds;
    seconds.reserve(frames.size());
    for (const FilmstripFrame& frame : frames) seconds.push_back(frame.seconds);
    record["frameSeconds"] = seconds;
    writeAll(file(key, ".strip.json"), record.dump());
}

std::optional<QImage> MediaVisualDiskStore::stillThumbnail(const std::filesystem::path& path) {
    QImageReader reader(QString::fromStdString(path.string()));
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    if (size.isValid() && size.width() > 0 && size.height() > 0) {
        QSize scaled = size;
        if (std::max(size.width(), size.height()) > kStillSide) scaled = size.scaled(kStillSide, kStillSide, Qt::KeepAspectRatio);
        reader.setScaledSize(scaled.expandedTo(QSize(1, 1)));
    }
    QImage image = reader.read();
    if (image.isNull()) return std::nullopt;
    // Orientation may have turned the picture; keep the longest side within bounds either way.
    if (std::max(image.width(), image.height()) > kStillSide)
        image = image.scaled(kStillSide, kStillSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

void MediaVisualDiskStore::recordDiskKey(const std::string& assetId, const std::string& key) {
    std::lock_guard lock(keysLock());
    diskKeysByAsset()[assetId] = key;
}

std::set<std::string> MediaVisualDiskStore::diskKeyPrefixes(const std::set<std::string>& assetIds) {
    std::set<std::string> prefixes;
    std::lock_guard lock(keysLock());
    for (const std::string& id : assetIds)
        if (auto it = diskKeysByAsset().find(id); it != diskKeysByAsset().end()) prefixes.insert(it->second + ".");
    return prefixes;
}

}  // namespace klavora::editor
