#include "KlavoraEditor/ui/timeline/cards/SequenceClipPainter.h"

#include "KlavoraEditor/engine/session/EditorSession.h"
#include "KlavoraEditor/persistence/package/ProjectFormat.h"
#include "KlavoraEditor/ui/timeline/cards/CardLabels.h"
#include "KlavoraEditor/ui/timeline/cards/SequenceWaveformPainter.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <set>

namespace klavora::editor {
namespace {

constexpr int kMaxTiles = 256;
constexpr double kCurveSteps = 12;

using End = SequenceCardAnatomy::End;

void fillEllipse(QPainter& p, QPointF centre, double diameter, const QColor& color) {
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawEllipse(centre, diameter / 2, diameter / 2);
}

// A node: a ringed disc with a dot at its centre.
void paintNode(QPainter& p, QPointF centre, double diameter, double dot, const CardInk& ink) {
    p.setPen(QPen(ink.nodeRing, 1.25));
    p.setBrush(ink.nodeFill);
    p.drawEllipse(centre, diameter / 2, diameter / 2);
    fillEllipse(p, centre, dot, ink.nodeRing);
}

template <class Series>
void collectFrames(const std::optional<Series>& series, int64_t duration, std::set<int64_t>& frames) {
    if (!series) return;
    for (const auto& key : series->keyframes)
        if (key.frame >= 0 && key.frame < duration) frames.insert(key.frame);
}

}  // namespace

std::vector<QPointF> fadeCurvePoints(Interpolation interpolation, QPointF from, QPointF to) {
    if (interpolation != Interpolation::smooth) return {to};
    std::vector<QPointF> points;
    points.reserve(static_cast<std::size_t>(kCurveSteps));
    for (int j = 1; j <= static_cast<int>(kCurveSteps); ++j) {
        const double t = j / kCurveSteps;
        points.emplace_back(from.x() + (to.x() - from.x()) * t, from.y() + (to.y() - from.y()) * smoothstep(t));
    }
    return points;
}

double transitionBlockWidth(const Clip& clip, const QRectF& card) {
    if (!clip.incomingTransition || clip.durationFrames <= 0) return 0;
    const double width = card.width() / static_cast<double>(clip.durationFrames) *
                         static_cast<double>(clip.incomingTransition->durationFrames);
    return std::isfinite(width) ? std::min(width, card.width()) : 0;
}

CardPaintJob CardPaintJob::make(const Clip& clip, const QRectF& rect, CardInk& ink, QPainter& context) {
    const SequenceCardAnatomy anatomy(rect);
    QPainterPath shape;
    shape.setFillRule(Qt::WindingFill);
    shape.addRoundedRect(anatomy.plate, anatomy.cornerRadius, anatomy.cornerRadius);
    return CardPaintJob{clip, clip.mediaType, anatomy, shape, ink, context};
}

QRectF CardPaintJob::band() const { return audioLane() ? anatomy.volumeBand() : anatomy.well; }

double CardPaintJob::xOfFrame(double frame) const {
    return anatomy.card.left() + anatomy.card.width() / static_cast<double>(clip.durationFrames) * frame;
}

void CardPaintJob::paint(const EditorSession& session, const Clip& storedClip) {
    std::string name = session.clipDisplayName(storedClip);
    if (name.empty()) name = storedClip.mediaRef;
    paintCard(QString::fromStdString(name));
}

void CardPaintJob::paintPreview() { paintCard(QString::fromStdString(clip.mediaRef)); }

void CardPaintJob::paintCard(const QString& displayName) {
    QPainter& p = context;
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    p.fillPath(plateShape, ink.laneColor(clip.sourceClipType));
    paintWell();
    paintFadesAndVolume();
    std::optional<double> transitionEdge;
    if (!audioLane() && clip.incomingTransition && clip.durationFrames > 0) transitionEdge = paintTransitionBlock();
    if (anatomy.nameBand) paintLabels(displayName, transitionEdge);
    if (!audioLane() && selected) paintKeyframeMarkers();
    paintStatus();
    paintHandles();
    p.restore();
}

// ---- The well ----

void CardPaintJob::paintWell() {
    const QRectF well = anatomy.well;
    if (well.height() < 4 || well.width() < 1) return;
    QPainter& p = context;
    if (clip.solidColorHex) {
        if (auto rgba = colorComponentsFromHex(*clip.solidColorHex)) {
            p.save();
            p.setClipPath(plateShape, Qt::IntersectClip);
            p.fillRect(well, QColor::fromRgbF(static_cast<float>((*rgba)[0]), static_cast<float>((*rgba)[1]),
                                              static_cast<float>((*rgba)[2]), static_cast<float>((*rgba)[3])));
            p.restore();
            return;
        }
    }
    switch (lane) {
        case MediaKind::image: {
            const QImage* still = cache ? cache->still(clip.mediaRef) : nullptr;
            if (!still || still->isNull()) return;
            const double height = still->height() < 2 ? 1 : still->height();
            const double tile = std::max(well.height() * still->width() / height, 1.0);
            paintTiles(well, tile, [still](double) { return still; });
            return;
        }
        case MediaKind::audio: {
            const WaveformPeaks* peaks = cache ? cache->waveform(clip.mediaRef) : nullptr;
            if (!peaks || peaks->empty()) return;
            p.save();
            p.setClipPath(plateShape, Qt::IntersectClip);
            SequenceWaveformPainter::paint(*peaks, clip, ink.waveform, p, well);
            p.restore();
            return;
        }
        case MediaKind::video: {
            QRectF picture = well;
            if (attachedAudio) {
                const double strip = std::max(std::round(well.height() * 0.4), 8.0);
                if (well.height() - strip >= 12) {
                    picture = QRectF(well.left(), well.top(), well.width(), well.height() - strip);
                    const WaveformPeaks* peaks = cache ? cache->waveform(attachedAudio->mediaRef) : nullptr;
                    if (peaks && !peaks->empty()) {
                        p.save();
                        p.setClipPath(plateShape, Qt::IntersectClip);
                        SequenceWaveformPainter::paint(*peaks, *attachedAudio, ink.waveform, p,
                                                       QRectF(well.left(), picture.bottom(), well.width(), strip));
                        p.restore();
                    }
                }
            }
            const Filmstrip* frames = cache ? cache->filmstrip(clip.mediaRef) : nullptr;
            if (frames && !frames->empty()) paintFilmstrip(*frames, picture);
            return;
        }
        default: return;
    }
}

void CardPaintJob::paintTiles(const QRectF& area, double tileWidth,
                              const std::function<const QImage*(double x)>& imageAt) {
    if (!(area.width() > 1) || !(area.height() > 4) || !(tileWidth > 0) || !std::isfinite(tileWidth)) return;
    QPainter& p = context;
    p.save();
    p.setClipPath(plateShape, Qt::IntersectClip);
    p.setClipRect(area, Qt::IntersectClip);
    const QRectF visible = paintableBounds(p).intersected(area);
    if (!visible.isEmpty()) {
        // Tiles keep their places on a grid from the area's left edge, whatever part is repainted.
        double x = area.left() + tileWidth * std::floor((visible.left() - area.left()) / tileWidth);
        for (int drawn = 0; x < visible.right() && drawn < kMaxTiles; ++drawn, x += tileWidth) {
            const QImage* image = imageAt(x);
            if (!image) break;
            p.drawImage(QRectF(x, area.top(), tileWidth, area.height()), *image);
        }
    }
    p.restore();
}

void CardPaintJob::paintFilmstrip(const Filmstrip& frames, const QRectF& area) {
    if (frames.empty()) return;
    const double rate = fps < 2 ? 1 : static_cast<double>(fps);
    const double spanSeconds = std::round(clip.speed * static_cast<double>(clip.durationFrames)) / rate;
    if (!(spanSeconds > 0) || !std::isfinite(spanSeconds)) return;
    const double t0 = frames.front().seconds;
    const double interval = frames.size() == 1 ? 2 : std::max(frames[1].seconds - t0, 0.5);
    const double tN = frames.back().seconds;
    const auto table = clip.speedCurveSamples(64);
    const QImage& first = frames.front().image;
    if (first.isNull()) return;
    const double height = first.height() < 2 ? 1 : first.height();
    const double tile = std::max(area.height() * first.width() / height, 1.0);
    const double trimSeconds = static_cast<double>(clip.trimStartFrame) / rate;
    paintTiles(area, tile, [&](double x) -> const QImage* {
        double fraction = (x - area.left()) / area.width();
        if (!(fraction > 0) || !std::isfinite(fraction)) fraction = 0;
        fraction = sampledProgress(table, std::min(fraction, 1.0));
        const double second = trimSeconds + spanSeconds * fraction;
        if (second > tN + interval) return nullptr;
        const double index = std::round((second - t0) / interval);
        const auto last = static_cast<double>(frames.size() - 1);
        return &frames[static_cast<std::size_t>(std::clamp(std::isfinite(index) ? index : 0.0, 0.0, last))].image;
    });
}

// ---- Fades and volume ----

void CardPaintJob::paintFadesAndVolume() {
    if (clip.durationFrames <= 0) return;
    QPainter& p = context;
    if (audioLane()) {
        p.save();
        p.setClipPath(plateShape, Qt::IntersectClip);
        if (anatomy.showsVolumeLine()) strokeLevelLine(volumeLinePath(), hovered || selected);
        paintFades();
        p.restore();
    } else if (selected || hovered || clip.fadeInFrames > 0 || clip.fadeOutFrames > 0) {
        p.save();
        p.setClipPath(plateShape, Qt::IntersectClip);
        paintFades();
        p.restore();
    }
}

QPainterPath CardPaintJob::volumeLinePath() const {
    QPainterPath path;
    const QRectF plate = anatomy.plate;
    std::vector<Keyframe<double>> keys;
    if (clip.volumeTrack)
        for (const auto& key : clip.volumeTrack->keyframes)
            if (key.frame <= clip.durationFrames) keys.push_back(key);
    if (keys.empty()) {
        const double gain = clip.volume <= 0 ? -60 : std::clamp(20 * std::log10(clip.volume), -60.0, 15.0);
        const double y = anatomy.volumeY(gain);
        path.moveTo(plate.left(), y);
        path.lineTo(plate.right(), y);
        return path;
    }
    const auto y = [this](double db) { return anatomy.volumeY(db); };
    path.moveTo(plate.left(), y(keys.front().value));
    path.lineTo(xOfFrame(static_cast<double>(keys.front().frame)), y(keys.front().value));
    for (std::size_t i = 1; i < keys.size(); ++i) {
        const auto& before = keys[i - 1];
        const auto& key = keys[i];
        const double x0 = xOfFrame(static_cast<double>(before.frame));
        const double x1 = xOfFrame(static_cast<double>(key.frame));
        switch (before.interpolationOut) {
            case Interpolation::linear: path.lineTo(x1, y(key.value)); break;
            case Interpolation::hold:
                path.lineTo(x1, y(before.value));
                path.lineTo(x1, y(key.value));
                break;
            case Interpolation::smooth:
                for (int j = 1; j <= static_cast<int>(kCurveSteps); ++j) {
                    const double t = j / kCurveSteps;
                    path.lineTo(x0 + (x1 - x0) * t, y(before.value + (key.value - before.value) * smoothstep(t)));
                }
                break;
        }
    }
    path.lineTo(plate.right(), y(keys.back().value));
    return path;
}

void CardPaintJob::strokeLevelLine(const QPainterPath& path, bool live) {
    QPainter& p = context;
    p.save();
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(ink.lineCasing, 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPath(path);
    p.setPen(QPen(live ? ink.lineLive : ink.lineAtRest, 1, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPath(path);
    p.restore();
}

void CardPaintJob::paintFades() {
    const double top = band().top();
    for (End end : {End::head, End::tail}) {
        const int64_t length = end == End::head ? clip.fadeInFrames : clip.fadeOutFrames;
        if (length <= 0) continue;
        const QPointF corner = anatomy.fadeCorner(end, audioLane());
        const double knee = anatomy.fadeKneeX(end, length, clip.durationFrames);
        const Interpolation shape = end == End::head ? clip.fadeInInterpolation : clip.fadeOutInterpolation;
        const std::vector<QPointF> curve = fadeCurvePoints(shape, corner, QPointF(knee, top));

        QPainterPath shade;
        shade.setFillRule(Qt::WindingFill);
        shade.moveTo(corner);
        shade.lineTo(corner.x(), top);
        shade.lineTo(knee, top);
        for (std::size_t i = curve.size() - 1; i-- > 0;) shade.lineTo(curve[i]);
        shade.closeSubpath();
        context.fillPath(shade, audioLane() ? ink.soundFadeShade : ink.pictureFadeShade);

        QPainterPath line;
        line.moveTo(corner);
        for (const QPointF& point : curve) line.lineTo(point);
        strokeLevelLine(line, hovered || selected);
    }
}

// ---- Transition ----

std::optional<double> CardPaintJob::paintTransitionBlock() {
    const double width = transitionBlockWidth(clip, anatomy.card);
    if (width <= 1.5) return std::nullopt;
    const QRectF plate = anatomy.plate;
    const QRectF block(anatomy.card.left(), plate.top() + 1, width, plate.height() - 2);
    QPainter& p = context;
    p.save();
    p.setClipPath(plateShape, Qt::IntersectClip);
    const double radius = std::min(width * 0.5, anatomy.cornerRadius);
    QPainterPath path;
    path.addRoundedRect(block, radius, radius);
    p.fillPath(path, ink.transitionBlock);
    p.setPen(QPen(ink.transitionEdge, 1));
    p.setBrush(Qt::NoBrush);
    p.drawPath(path);
    if (block.width() > 14 && block.height() > 10) {
        const double inset = std::min(block.width() * 0.2, 6.0);
        const QRectF glyph = block.adjusted(inset, 5, -inset, -5);
        const double mid = glyph.center().x();
        QPainterPath cross;
        cross.moveTo(glyph.topLeft());
        cross.cubicTo(QPointF(mid, glyph.top()), QPointF(mid, glyph.bottom()), glyph.bottomRight());
        cross.moveTo(glyph.bottomLeft());
        cross.cubicTo(QPointF(mid, glyph.bottom()), QPointF(mid, glyph.top()), glyph.topRight());
        p.setPen(QPen(ink.transitionGlyph, 1, Qt::SolidLine, Qt::RoundCap));
        p.drawPath(cross);
    }
    p.restore();
    return block.right();
}

// ---- Labels ----

void CardPaintJob::paintLabels(const QString& displayName, std::optional<double> transitionEdgeX) {
    if (!anatomy.nameBand) return;
    const QRectF band = *anatomy.nameBand;
    const double reach = anatomy.trimReach;
    double textStart = band.left() + reach + 4;
    if (transitionEdgeX) textStart = std::max(textStart, *transitionEdgeX + reach + 4);
    if (labelFloorX) textStart = std::max(textStart, *labelFloorX + 6);
    double rightLimit = band.right() - reach - 2;
    if (!(textStart < rightLimit)) return;

    const std::shared_ptr<CardLabels> held = ink.labels();
    CardLabels& labels = *held;
    struct Tag {
        QString text;
        bool alert;
    };
    std::vector<Tag> tags;
    if (syncOffset && *syncOffset != 0) {
        const QString count = QString::number(*syncOffset > 0 ? *syncOffset : -*syncOffset);
        tags.push_back({(*syncOffset > 0 ? QStringLiteral("+") : QStringLiteral("\u2212")) + count, true});
    }
    if (clip.speedCurve) {
        tags.push_back({QStringLiteral("~") + QString::fromStdString(formatDecimalTrimmed(clip.speed)), false});
    } else if (std::abs(clip.speed - 1) > 1e-9) {
        tags.push_back({QString::fromStdString(formatDecimalTrimmed(clip.speed)), false});
    }
    for (const Tag& tag : tags) {
        const CardTextStyle& style = tag.alert ? labels.alertTag : labels.tag;
        const double width = std::ceil(QFontMetricsF(style.font).horizontalAdvance(tag.text)) + 8;
        if (rightLimit - width < textStart) continue;
        paintTag(tag.text, tag.alert, rightLimit - width, width, band, labels);
        rightLimit -= width + 4;
    }

    const double available = rightLimit - textStart;
    if (available < 24) return;
    const QString title = cardTitle(displayName);
    if (title.isEmpty()) return;
    const CardTextStyle& style = clip.linkGroupId ? labels.linkedName : labels.name;
    const double top = band.top() + (band.height() - labels.nameLineHeight) / 2;
    QPainter& p = context;
    p.save();
    p.setFont(style.font);
    p.setPen(style.color);
    const double width = labels.nameWidth(title);
    if (width <= available) {
        p.drawText(QRectF(textStart, top, width + 1, labels.nameLineHeight), Qt::AlignLeft | Qt::AlignTop, title);
    } else {
        const QString shown = QFontMetricsF(style.font).elidedText(title, Qt::ElideRight, available);
        p.setClipRect(QRectF(textStart, top, available, labels.nameLineHeight), Qt::IntersectClip);
        p.drawText(QRectF(textStart, top, available, labels.nameLineHeight), Qt::AlignLeft | Qt::AlignTop, shown);
    }
    p.restore();
}

void CardPaintJob::paintTag(const QString& text, bool alert, double x, double width, const QRectF& band,
                            const CardLabels& labels) {
    const CardTextStyle& style = alert ? labels.alertTag : labels.tag;
    const QRectF rect = QRectF(x, band.top(), width, band.height()).adjusted(0, 2, 0, -2);
    QPainter& p = context;
    p.save();
    QPainterPath pill;
    pill.addRoundedRect(rect, 2, 2);
    p.fillPath(pill, alert ? ink.alertTagFill : ink.tagFill);
    p.setFont(style.font);
    p.setPen(style.color);
    const double top = rect.top() + (rect.height() - labels.tagLineHeight) / 2;
    p.drawText(QRectF(rect.left() + 4, top, rect.width(), labels.tagLineHeight), Qt::AlignLeft | Qt::AlignTop, text);
    p.restore();
}

// ---- Markers, status and handles ----

void CardPaintJob::paintKeyframeMarkers() {
    if (clip.durationFrames <= 0 || anatomy.plate.width() < 7) return;
    std::set<int64_t> frames;
    collectFrames(clip.opacityTrack, clip.durationFrames, frames);
    collectFrames(clip.positionTrack, clip.durationFrames, frames);
    collectFrames(clip.scaleTrack, clip.durationFrames, frames);
    collectFrames(clip.rotationTrack, clip.durationFrames, frames);
    collectFrames(clip.cropTrack, clip.durationFrames, frames);
    QPainter& p = context;
    p.save();
    const double y = anatomy.plate.bottom() - 6;
    for (int64_t frame : frames) paintNode(p, QPointF(xOfFrame(static_cast<double>(frame)), y), 7, 1.96, ink);
    p.restore();
}

void CardPaintJob::paintStatus() {
    bool missingOutline = false;
    if (generating) {
        context.fillPath(plateShape, ink.generatingWash);
    } else if (missing) {
        context.fillPath(plateShape, ink.missingWash);
        strokePlateOutline(ink.missing, 0, 1.5);
        missingOutline = true;
    }
    if (selected) strokePlateOutline(ink.selection, missingOutline ? 1.5 : 0, 2);
    if (trimEnd) paintTrimGrip(*trimEnd);
}

void CardPaintJob::strokePlateOutline(const QColor& color, double inset, double lineWidth) {
    const double in = inset + lineWidth / 2;
    const QRectF rect = anatomy.plate.adjusted(in, in, -in, -in);
    if (!(rect.width() > 0) || !(rect.height() > 0)) return;
    const double radius = std::max(anatomy.cornerRadius - inset - lineWidth / 2, 0.0);
    QPainter& p = context;
    p.save();
    p.setPen(QPen(color, lineWidth));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(rect, radius, radius);
    p.restore();
}

void CardPaintJob::paintTrimGrip(End end) {
    const QRectF plate = anatomy.plate;
    const double bar = std::min(plate.width() * 0.5, 3.0);
    if (!(bar > 0)) return;
    const double tick = std::min(plate.width() * 0.5, 5.0);
    const double barX = end == End::head ? plate.left() : plate.right() - bar;
    const double tickX = end == End::head ? plate.left() : plate.right() - tick;
    context.fillRect(QRectF(barX, plate.top(), bar, plate.height()), ink.selection);
    context.fillRect(QRectF(tickX, plate.top(), tick, 2), ink.selection);
    context.fillRect(QRectF(tickX, plate.bottom() - 2, tick, 2), ink.selection);
}

void CardPaintJob::paintHandles() {
    if (!(selected || hovered) || clip.durationFrames <= 0) return;
    QPainter& p = context;
    p.save();
    if (audioLane() && anatomy.showsVolumeLine() && clip.volumeTrack) {
        for (const auto& key : clip.volumeTrack->keyframes) {
            if (key.frame > clip.durationFrames) continue;
            paintNode(p, QPointF(xOfFrame(static_cast<double>(key.frame)), anatomy.volumeY(key.value)), 9, 2.52, ink);
        }
    }
    if (anatomy.card.width() >= anatomy.trimReach * 2 + 14) {
        const double top = band().top();
        for (End end : {End::head, End::tail}) {
            const int64_t length = end == End::head ? clip.fadeInFrames : clip.fadeOutFrames;
            const double x = anatomy.fadeKneeX(end, length, clip.durationFrames);
            p.save();
            p.setClipRect(QRectF(x - 6, top, 12, 6), Qt::IntersectClip);
            const QRectF disc(x - 5, top - 5, 10, 10);
            p.setPen(Qt::NoPen);
            p.setBrush(ink.gripFill);
            p.drawEllipse(disc);
            p.setPen(QPen(ink.lineCasing, 1));
            p.setBrush(Qt::NoBrush);
            p.drawEllipse(disc.adjusted(0.5, 0.5, -0.5, -0.5));
            p.restore();
            p.fillRect(QRectF(x - 5, top - 0.5, 10, 0.5), ink.lineCasing);
        }
    }
    if (!audioLane() && clip.incomingTransition) {
        const double width = transitionBlockWidth(clip, anatomy.card);
        if (width > 1.5) {
            const QRectF plate = anatomy.plate;
            const double height = std::min(std::max(plate.height() * 0.38, 8.0), 16.0);
            const double right = anatomy.card.left() + width;
            QPainterPath pill;
            pill.addRoundedRect(QRectF(right - 1.5, plate.center().y() - height / 2, 3, height), 1.5, 1.5);
            p.fillPath(pill, ink.transitionHandle);
        }
    }
    p.restore();
}

}  // namespace klavora::editor
