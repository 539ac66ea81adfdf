#include "KlavoraEditor/persistence/document/ProjectPoster.h"

#include "KlavoraEditor/core/foundation/CanonicalJsonWriter.h"
#include "KlavoraEditor/persistence/package/ProjectFormat.h"

#include <QBuffer>
#include <QColor>
#include <QImageReader>
#include <QPainter>

#include "platform/media/media_error.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <map>
#include <random>

namespace klavora::editor {
namespace {

constexpr int kMaxNestingDepth = 8;

const Timeline* find(const std::vector<Timeline>* timelines, const std::string& id) {
    if (!timelines) return nullptr;
    for (const auto& t : *timelines)
        if (t.id == id) return &t;
    return nullptr;
}

// The picture a video or image clip shows at timeline `frame`, from its file; none when it cannot be had.
std::optional<QImage> mediaPicture(const Clip& clip, const std::filesystem::path& file, std::int64_t frame, std::int64_t fps,
                                   const MediaPictures& pictures) {
    if (clip.mediaType == MediaKind::image) {
        QImageReader reader(QString::fromStdString(file.string()));
        reader.setAutoTransform(true);
        QImage image = reader.read();
        if (image.isNull()) return std::nullopt;
        return image;
    }
    if (!pictures) return std::nullopt;
    try {
        namespace media = platform::media;
        auto asset = pictures.assets->load(file.string());
        auto tracks = asset->tracks(media::MediaType::video);
        if (tracks.empty()) return std::nullopt;
        const auto& track = *tracks.front();
        double seconds = clip.sourceFrameAt(frame) / static_cast<double>(std::max<std::int64_t>(1, fps));
        auto time = track.time_range().start() + media::MediaTime::from_seconds(seconds, 600);
        auto picture = pictures.frames()->frame(track, time);
        if (!picture || picture->width <= 0 || picture->height <= 0) return std::nullopt;
        QImage view(picture->pixels.data(), picture->width, picture->height, picture->stride, QImage::Format_ARGB32);
        return view.copy();  // the frame's pixels go with `picture`
    } catch (const platform::media::MediaError&) {
        return std::nullopt;
    }
}

bool textVisible(const Clip& clip) {
    if (!clip.textContent || clip.textContent->empty()) return false;
    if (clip.textStyle && clip.textStyle->background.enabled) return true;
    const auto& text = *clip.textContent;
    return std::any_of(text.begin(), text.end(), [](char c) { return !std::isspace(static_cast<unsigned char>(c)); });
}

bool opaqueAndSized(const Clip& clip) {
    if (clip.opacityTrack && !clip.opacityTrack->keyframes.empty()) {
        if (std::none_of(clip.opacityTrack->keyframes.begin(), clip.opacityTrack->keyframes.end(),
                         [](const auto& k) { return k.value > 0; }))
            return false;
    } else if (!(clip.opacity > 0)) {
        return false;
    }
    if (clip.scaleTrack && !clip.scaleTrack->keyframes.empty()) {
        const auto& keys = clip.scaleTrack->keyframes;
        return std::any_of(keys.begin(), keys.end(), [](const auto& k) { return k.value.a > 0; }) &&
               std::any_of(keys.begin(), keys.end(), [](const auto& k) { return k.value.b > 0; });
    }
    return clip.transform.width > 0 && clip.transform.height > 0;
}

// 64-bit FNV-1a over typed, length-prefixed inputs, seeded once per process.
class SignatureHash {
public:
    SignatureHash() : state_(seed()) {}
    void feed(std::string_view text) {
        feedRaw("s", 1);
        auto size = static_cast<std::uint64_t>(text.size());
        feedRaw(&size, sizeof size);
        feedRaw(text.data(), text.size());
    }
    void feed(std::int64_t value) {
        feedRaw("i", 1);
        feedRaw(&value, sizeof value);
    }
    void feed(double value) {
        if (value == 0) value = 0;  // both zeros alike
        feedRaw("d", 1);
        feedRaw(&value, sizeof value);
    }
    void feed(bool value) { feed(static_cast<std::int64_t>(value ? 1 : 0)); }
    std::int64_t finish() const { return static_cast<std::int64_t>(state_); }

private:
    static std::uint64_t seed() {
        static const std::uint64_t value = std::random_device{}() * 0x9E3779B97F4A7C15ull ^ 0xcbf29ce484222325ull;
        return value;
    }
    void feedRaw(const void* data, std::size_t size) {
        const auto* bytes = static_cast<const unsigned char*>(data);
        for (std::size_t i = 0; i < size; ++i) {
            state_ ^= bytes[i];
            state_ *= 0x100000001b3ull;
        }
    }
    std::uint64_t state_;
};

const char* kVisualKeys[] = {"crop",     "effects",       "mask",         "blendMode",    "textStyle",
                             "solidColorHex", "opacityTrack", "positionTrack", "scaleTrack", "rotationTrack",
                             "cropTrack", "textAnimation", "wordTimings", "incomingTransition", "fadeInFrames",
                             "fadeOutFrames", "fadeInInterpolation", "fadeOutInterpolation", "speedCurve"};

std::string visualState(const Clip& clip) {
    nlohmann::json full = clip;
    nlohmann::json state = nlohmann::json::object();
    for (const char* key : kVisualKeys)
        if (auto it = full.find(key); it != full.end()) state[key] = *it;
    state["fadeInInterpolation"] = clip.fadeInInterpolation;
    state["fadeOutInterpolation"] = clip.fadeOutInterpolation;
    return CanonicalJsonWriter::write(state);
}

std::string signatureAt(const Timeline& timeline, int depth, std::map<std::pair<std::string, int>, std::string>& memo,
                        const std::vector<Timeline>* timelines, const ProjectPoster::MediaSignature& mediaSignature) {
    auto key = std::make_pair(timeline.id, depth);
    if (auto it = memo.find(key); it != memo.end()) return it->second;
    SignatureHash hash;
    hash.feed(timeline.width);
    hash.feed(timeline.height);
    for (const auto& track : timeline.tracks) {
        if (track.type == MediaKind::audio) continue;
        hash.feed(track.hidden);
        for (const auto& clip : track.clips) {
            hash.feed(std::string_view(clip.mediaRef));
            if (clip.sourceClipType == MediaKind::sequence && depth <= 7)
                if (const auto* nested = find(timelines, clip.mediaRef))
                    hash.feed(std::string_view(signatureAt(*nested, depth + 1, memo, timelines, mediaSignature)));
            if (mediaSignature)
                if (auto media = mediaSignature(clip.mediaRef)) hash.feed(std::string_view(*media));
            hash.feed(nlohmann::json(clip.mediaType).get<std::string>());
            for (auto v : {clip.startFrame, clip.durationFrames, clip.trimStartFrame, clip.trimEndFrame}) hash.feed(v);
            for (double v : {clip.speed, clip.opacity, clip.transform.centerX, clip.transform.centerY,
                             clip.transform.width, clip.transform.height, clip.transform.rotation})
                hash.feed(v);
            hash.feed(clip.transform.flipHorizontal);
            hash.feed(clip.transform.flipVertical);
            hash.feed(static_cast<std::int64_t>(clip.textContent ? 1 : 0));
            if (clip.textContent) hash.feed(std::string_view(*clip.textContent));
            try {
                hash.feed(std::string_view(visualState(clip)));
            } catch (const std::exception&) {
            }
        }
    }
    auto text = std::to_string(hash.finish());
    memo[key] = text;
    return text;
}

struct VisibleClip {
    const Clip* clip;
    std::int64_t frame;
};

}  // namespace

bool ProjectPoster::hasVisibleContent(const Timeline& timeline, const std::vector<Timeline>* timelines) {
    return hasVisibleContent(timeline, timelines, 0, {}, std::nullopt);
}

bool ProjectPoster::hasVisibleContent(const Timeline& timeline, const std::vector<Timeline>* timelines, int depth,
                                      std::vector<std::string> visited, std::optional<FrameWindow> window) {
    for (const auto& track : timeline.tracks) {
        if (track.type == MediaKind::audio || track.hidden) continue;
        for (const auto& clip : track.clips) {
            if (clip.mediaType == MediaKind::audio || clip.durationFrames <= 0) continue;
            if (window) {
                std::int64_t end;
                bool overflow = __builtin_add_overflow(clip.startFrame, clip.durationFrames, &end);
                if (!(clip.startFrame < window->end) || !(overflow || end > window->start)) continue;
            }
            if (clip.mediaType == MediaKind::text && !textVisible(clip)) continue;
            if (!opaqueAndSized(clip)) continue;
            if (clip.mediaType != MediaKind::sequence || !timelines) return true;
            std::int64_t nestedEnd;
            const auto* nested = find(timelines, clip.mediaRef);
            if (depth >= kMaxNestingDepth || std::find(visited.begin(), visited.end(), clip.mediaRef) != visited.end() ||
                !nested || __builtin_add_overflow(clip.trimStartFrame, clip.durationFrames, &nestedEnd))
                continue;
            auto deeper = visited;
            deeper.push_back(clip.mediaRef);
            if (hasVisibleContent(*nested, timelines, depth + 1, deeper, FrameWindow{clip.trimStartFrame, nestedEnd}))
                return true;
        }
    }
    return false;
}

std::string ProjectPoster::thumbnailSignature(const Timeline& timeline, const std::vector<Timeline>* timelines,
                                              const MediaSignature& mediaSignature) {
    std::map<std::pair<std::string, int>, std::string> memo;
    return signatureAt(timeline, 0, memo, timelines, mediaSignature);
}

std::optional<QImage> ProjectPoster::render(const Timeline& timeline, const std::vector<Timeline>* timelines) {
    return render(timeline, timelines, nullptr, {}).image;
}

ProjectPoster::Rendered ProjectPoster::render(const Timeline& timeline, const std::vector<Timeline>* timelines,
                                              const MediaURL& mediaURL, const MediaPictures& pictures) {
    Rendered out;
    if (!hasVisibleContent(timeline, timelines)) return out;
    double scale = std::min(1.0, static_cast<double>(kMaxSize) / std::max(timeline.width, timeline.height));
    QImage image(std::max(1, static_cast<int>(timeline.width * scale)), std::max(1, static_cast<int>(timeline.height * scale)),
                 QImage::Format_RGB32);
    image.fill(Qt::black);
    // The first frame at which some clip shows.
    std::int64_t frame = INT64_MAX;
    for (const auto& track : timeline.tracks)
        if (track.type != MediaKind::audio && !track.hidden)
            for (const auto& clip : track.clips)
                if (clip.mediaType != MediaKind::audio && clip.durationFrames > 0) frame = std::min(frame, clip.startFrame);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // Later tracks lie below earlier ones: draw from the last.
    for (auto track = timeline.tracks.rbegin(); track != timeline.tracks.rend(); ++track) {
        if (track->type == MediaKind::audio || track->hidden) continue;
        for (const auto& clip : track->clips) {
            if (clip.mediaType == MediaKind::audio || frame < clip.startFrame || frame >= clip.startFrame + clip.durationFrames)
                continue;
            const auto& t = clip.transform;
            QRectF box((t.centerX - t.width / 2) * image.width(), (t.centerY - t.height / 2) * image.height(),
                       t.width * image.width(), t.height * image.height());
            painter.setOpacity(std::clamp(clip.opacity, 0.0, 1.0));
            QColor color(90, 96, 110);  // stands in for media whose picture cannot be had
            if (clip.solidColorHex)
                if (auto rgba = colorComponentsFromHex(*clip.solidColorHex))
                    color = QColor::fromRgbF((*rgba)[0], (*rgba)[1], (*rgba)[2], (*rgba)[3]);
            if (clip.mediaType == MediaKind::text) {
                painter.setPen(Qt::white);
                QFont font = painter.font();
                font.setPixelSize(std::max(8, static_cast<int>(box.height() / 3)));
                painter.setFont(font);
                painter.drawText(box, Qt::AlignCenter | Qt::TextWordWrap, QString::fromStdString(clip.textContent.value_or("")));
                continue;
            }
            bool hasPicture = (clip.mediaType == MediaKind::video || clip.mediaType == MediaKind::image) &&
                              !clip.solidColorHex && mediaURL;
            if (hasPicture) {
                // Media the library does not know stays a box; a known file that gives no picture is reported.
                if (auto file = mediaURL(clip.mediaRef)) {
                    if (auto picture = mediaPicture(clip, *file, frame, timeline.fps, pictures)) {
                        painter.drawImage(box, *picture);
                        continue;
                    }
                    out.unusableMediaRefs.insert(clip.mediaRef);
                }
            }
            painter.fillRect(box, color);
        }
    }
    painter.end();
    out.image = std::move(image);
    return out;
}

bool ProjectPoster::imageIsNonBlank(const QImage& image) {
    if (image.isNull()) return true;
    QImage grey = image.scaled(32, 32, Qt::IgnoreAspectRatio, Qt::FastTransformation).convertToFormat(QImage::Format_Grayscale8);
    if (grey.isNull()) return true;
    long sum = 0;
    int bright = 0;
    for (int y = 0; y < 32; ++y) {
        const uchar* row = grey.constScanLine(y);
        for (int x = 0; x < 32; ++x) {
            sum += row[x];
            if (row[x] >= 40) ++bright;
        }
    }
    return bright > 4 || sum >= 16384;
}

std::optional<std::string> ProjectPoster::jpegData(const QImage& image, int quality) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "JPEG", quality) || bytes.isEmpty()) return std::nullopt;
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

std::optional<QImage> ProjectPoster::thumbnailImage(const std::string& bytes, int maxSide) {
    QByteArray data(bytes.data(), static_cast<qsizetype>(bytes.size()));
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    auto size = reader.size();
    if (size.isValid() && std::max(size.width(), size.height()) > maxSide)
        reader.setScaledSize(size.scaled(maxSide, maxSide, Qt::KeepAspectRatio));
    QImage image = reader.read();
    if (image.isNull()) return std::nullopt;
    return image;
}

}  // namespace klavora::editor
