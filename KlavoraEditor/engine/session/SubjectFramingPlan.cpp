#include "KlavoraEditor/engine/session/SubjectFramingPlan.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

namespace klavora::editor {

namespace {

double centreX(const SubjectBox& b) { return b.x + b.width / 2; }
double centreY(const SubjectBox& b) { return b.y + b.height / 2; }
double round5(double value) { return std::round(value * 100000.0) / 100000.0; }
bool cutAt(const std::vector<bool>& cuts, std::size_t i) { return i < cuts.size() && cuts[i]; }

struct Candidate {
    SubjectBox box;
    double score = 0;
    bool isFace = false;
};

double scoreOf(const ScoredSubjectBox& s, double factor = 1.0) {
    return s.confidence * std::sqrt(s.box.width * s.box.height) * factor;
}

// The face with the highest confidence that covers most of the smaller of it and the box.
std::optional<SubjectBox> faceInside(const SubjectBox& box, const std::vector<ScoredSubjectBox>& faces) {
    const ScoredSubjectBox* best = nullptr;
    for (const ScoredSubjectBox& face : faces) {
        const SubjectBox& f = face.box;
        const double ix = std::min(box.x + box.width, f.x + f.width) - std::max(box.x, f.x);
        const double iy = std::min(box.y + box.height, f.y + f.height) - std::max(box.y, f.y);
        if (!(ix > 0 && iy > 0)) continue;
        const double smaller = std::max(std::min(box.width * box.height, f.width * f.height), 1e-9);
        if (ix * iy / smaller > 0.8 && (!best || face.confidence > best->confidence)) best = &face;
    }
    if (!best) return std::nullopt;
    return best->box;
}

SubjectBox meanOf(const SubjectBox& a, const SubjectBox& b) {
    return {(a.x + b.x) / 2, (a.y + b.y) / 2, (a.width + b.width) / 2, (a.height + b.height) / 2};
}

double medianOf(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

SubjectFramingPlan::AxisFraming axisFraming(const std::vector<double>& times, const SubjectFramingPlan::Boxes& boxes,
                                            int64_t fps, double c, const std::function<double(const SubjectBox&)>& extent,
                                            const std::function<double(const SubjectBox&)>& target) {
    const std::size_t n = times.size();
    SubjectFramingPlan::AxisFraming out;
    if (std::isnan(c) || c >= 0.9999) {
        out.positions.assign(n, 0.5);
        out.corridors.assign(n, {0.5, 0.5});
        return out;
    }
    const double half = c / 2;
    std::vector<std::optional<SubjectFramingPlan::Corridor>> own(n);
    for (std::size_t i = 0; i < n; ++i) {
        if (i >= boxes.size() || !boxes[i]) continue;
        const double aim = target(*boxes[i]);
        const double margin = std::min(std::max(half - extent(*boxes[i]) / 2 - 0.04 * c, 0.02 * c), 0.15 * c);
        double low = std::max(aim - margin, half);
        double high = std::min(aim + margin, 1 - half);
        if (low > high) low = high = std::clamp(aim, half, 1 - half);
        own[i] = SubjectFramingPlan::Corridor{low, high};
    }
    auto first = std::find_if(own.begin(), own.end(), [](const auto& c) { return c.has_value(); });
    if (first == own.end()) {
        out.positions.assign(n, 0.5);
        out.corridors.assign(n, {half, 1 - half});
        return out;
    }
    std::vector<SubjectFramingPlan::Corridor> filled(n);
    std::optional<SubjectFramingPlan::Corridor> last;
    for (std::size_t i = 0; i < n; ++i) {
        if (own[i]) last = own[i];
        filled[i] = last ? *last : **first;
    }
    std::vector<double> lows;
    std::vector<double> highs;
    for (const auto& [low, high] : filled) {
        lows.push_back(low);
        highs.push_back(high);
    }
    const auto raw = SubjectFramingPlan::tautPath(times, lows, highs);
    const auto smooth = SubjectFramingPlan::gaussianSmoothed(raw, times, 0.3 * static_cast<double>(fps));
    std::vector<double> planned(n);
    for (std::size_t i = 0; i < n; ++i) {
        const auto [low, high] = filled[i];
        planned[i] = high - low <= 0.006 ? (low + high) / 2 : std::min(std::max(smooth[i], low + 0.003), high - 0.003);
    }

    out.positions = planned;
    out.corridors = filled;
    const double easeDuration = std::max(0.8 * static_cast<double>(fps), 1.0);
    const double jumpThreshold = std::max(0.3 * c, 0.08);
    auto ease = [&](std::size_t s, double hold) {
        for (std::size_t k = s; k < n && own[k] && times[k] - times[s] < easeDuration; ++k) {
            const double u = (times[k] - times[s]) / easeDuration;
            out.positions[k] = hold + u * u * (3 - 2 * u) * (planned[k] - hold);
            out.corridors[k] = {std::min(filled[k].first, hold), std::max(filled[k].second, hold)};
        }
    };
    std::size_t i = 0;
    while (i < n) {
        if (!own[i]) {
            std::size_t j = i + 1;
            while (j < n && !own[j]) ++j;
            const double hold = i > 0 ? out.positions[i - 1] : planned[std::min(j, n - 1)];
            for (std::size_t k = i; k < j; ++k) {
                out.positions[k] = hold;
                out.corridors[k] = {hold, hold};
            }
            if (i > 0 && j < n) ease(j, hold);
            i = j;
            continue;
        }
        if (i > 0 && i - 1 < boxes.size() && boxes[i - 1] && std::fabs(target(*boxes[i]) - target(*boxes[i - 1])) > jumpThreshold)
            ease(i, out.positions[i - 1]);
        ++i;
    }
    return out;
}

} // namespace

std::vector<std::pair<std::size_t, std::size_t>> SubjectFramingPlan::shotSegments(std::size_t count,
                                                                                  const std::vector<bool>& cuts) {
    std::vector<std::size_t> starts{0};
    for (std::size_t i = 1; i < count; ++i) {
        if (cutAt(cuts, i)) starts.push_back(i);
    }
    std::vector<std::pair<std::size_t, std::size_t>> shots;
    for (std::size_t k = 0; k < starts.size(); ++k) {
        const std::size_t end = k + 1 < starts.size() ? starts[k + 1] : count;
        if (starts[k] < end) shots.emplace_back(starts[k], end);
    }
    return shots;
}

double SubjectFramingPlan::foundFraction(const Boxes& boxes) {
    if (boxes.empty()) return 0;
    const auto found = std::count_if(boxes.begin(), boxes.end(), [](const auto& b) { return b.has_value(); });
    return static_cast<double>(found) / static_cast<double>(boxes.size());
}

std::optional<SubjectFramingPath> SubjectFramingPlan::planPath(const std::vector<SubjectSample>& samples,
                                                               SubjectDetect detect, int64_t fps) {
    if (samples.empty()) return std::nullopt;
    const std::size_t n = samples.size();
    std::vector<int64_t> frames;
    std::vector<bool> cuts;
    for (const SubjectSample& sample : samples) {
        frames.push_back(sample.frame);
        cuts.push_back(sample.startsShot);
    }
    Boxes boxes(n);

    if (std::any_of(samples.begin(), samples.end(), [](const auto& s) { return s.candidates.tracked.has_value(); })) {
        for (std::size_t i = 0; i < n; ++i) {
            if (samples[i].candidates.tracked) boxes[i] = samples[i].candidates.tracked->box;
        }
        return finishPath(SubjectKind::object, frames, std::move(boxes), cuts, fps, 1);
    }

    SubjectDetect mode = detect;
    if (mode == SubjectDetect::automatic) {
        const auto people = std::count_if(samples.begin(), samples.end(), [](const SubjectSample& s) {
            return !s.candidates.faces.empty() || !s.candidates.bodies.empty();
        });
        mode = static_cast<double>(people) / static_cast<double>(n) >= 0.25 ? SubjectDetect::face : SubjectDetect::saliency;
    }

    std::vector<bool> shotHasSalient(n, false);
    for (const auto& [s, e] : shotSegments(n, cuts)) {
        bool any = false;
        for (std::size_t i = s; i < e; ++i) any = any || !samples[i].candidates.salient.empty();
        for (std::size_t i = s; i < e; ++i) shotHasSalient[i] = any;
    }

    SubjectBox previous;
    bool noPrevious = true;
    int faceCount = 0;
    int otherCount = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const SubjectCandidates& found = samples[i].candidates;
        if (samples[i].startsShot) {
            previous = SubjectBox{};
            noPrevious = true;
        }
        std::vector<Candidate> candidates;
        if (mode == SubjectDetect::face) {
            for (const auto& face : found.faces) candidates.push_back({face.box, scoreOf(face), true});
            if (detect == SubjectDetect::automatic) {
                for (const auto& body : found.bodies) candidates.push_back({body.box, scoreOf(body, 0.6), false});
            }
        } else if (mode == SubjectDetect::body) {
            for (const auto& body : found.bodies) candidates.push_back({body.box, scoreOf(body), false});
        } else {
            for (const auto& region : found.salient) candidates.push_back({region.box, scoreOf(region), false});
            if (candidates.empty() && found.attention) {
                const SubjectBox& a = found.attention->box;
                const bool far = noPrevious || std::hypot(centreX(a) - centreX(previous), centreY(a) - centreY(previous)) > 0.12;
                if (!(far && shotHasSalient[i])) candidates.push_back({a, found.attention->confidence, false});
            }
        }
        if (candidates.empty()) continue;

        auto weighted = [&](const Candidate& c) {
            if (noPrevious) return c.score;
            const double dx = centreX(c.box) - centreX(previous);
            const double dy = centreY(c.box) - centreY(previous);
            const double d = std::sqrt(dx * dx + 0.25 * dy * dy);
            return c.score * (0.75 * std::exp(-d * d / 0.0288) + 0.25);
        };
        const Candidate* best = &candidates.front();
        double bestScore = weighted(*best);
        for (std::size_t k = 1; k < candidates.size(); ++k) {
            const double score = weighted(candidates[k]);
            if (score > bestScore) {
                best = &candidates[k];
                bestScore = score;
            }
        }
        SubjectBox chosen = best->box;
        if (best->isFace) {
            ++faceCount;
        } else if (mode == SubjectDetect::body) {
            ++otherCount;
        } else if (auto face = faceInside(chosen, found.faces)) {
            chosen = *face;
            ++faceCount;
        } else {
            ++otherCount;
        }
        boxes[i] = chosen;
        previous = chosen;
        noPrevious = false;
    }

    SubjectKind kind = SubjectKind::saliency;
    if (mode == SubjectDetect::body) kind = SubjectKind::body;
    if (mode == SubjectDetect::face) kind = faceCount < otherCount ? SubjectKind::body : SubjectKind::face;
    if (std::none_of(boxes.begin(), boxes.end(), [](const auto& b) { return b.has_value(); }))
        return SubjectFramingPath{kind, frames, boxes, cuts};
    return finishPath(kind, frames, std::move(boxes), cuts, fps, 2);
}

SubjectFramingPath SubjectFramingPlan::finishPath(SubjectKind kind, const std::vector<int64_t>& frames, Boxes boxes,
                                                  const std::vector<bool>& cuts, int64_t fps, int radius) {
    boxes.resize(frames.size());
    for (const auto& [s, e] : shotSegments(frames.size(), cuts)) {
        // A lone sample far off a steady line is a misdetection.
        if (e - s >= 3) {
            for (std::size_t k = s + 1; k + 1 < e; ++k) {
                if (!boxes[k - 1] || !boxes[k] || !boxes[k + 1]) continue;
                const SubjectBox mid = meanOf(*boxes[k - 1], *boxes[k + 1]);
                const double jump = std::fabs(centreX(*boxes[k]) - centreX(mid)) + std::fabs(centreY(*boxes[k]) - centreY(mid));
                const double spread = std::fabs(centreX(*boxes[k - 1]) - centreX(*boxes[k + 1])) +
                                      std::fabs(centreY(*boxes[k - 1]) - centreY(*boxes[k + 1]));
                if (jump > 0.15 && spread < 0.05) boxes[k] = mid;
            }
        }
        if (radius > 0) {
            const Boxes snapshot = boxes;
            const auto r = static_cast<std::size_t>(radius);
            for (std::size_t k = s; k < e; ++k) {
                if (!snapshot[k]) continue;
                std::vector<double> xs, ys, ws, hs;
                for (std::size_t j = (k >= s + r ? k - r : s); j <= std::min(e - 1, k + r); ++j) {
                    if (!snapshot[j]) continue;
                    xs.push_back(snapshot[j]->x);
                    ys.push_back(snapshot[j]->y);
                    ws.push_back(snapshot[j]->width);
                    hs.push_back(snapshot[j]->height);
                }
                if (xs.size() > 2) boxes[k] = SubjectBox{medianOf(xs), medianOf(ys), medianOf(ws), medianOf(hs)};
            }
        }
        std::optional<std::size_t> before;
        for (std::size_t k = s; k < e; ++k) {
            if (!boxes[k]) continue;
            if (before && k > *before + 1) {
                const double gap = static_cast<double>(frames[k] - frames[*before]);
                if (gap <= static_cast<double>(fps) / 2.0 + 1 && gap > 0) {
                    const SubjectBox a = *boxes[*before];
                    const SubjectBox b = *boxes[k];
                    for (std::size_t m = *before + 1; m < k; ++m) {
                        const double t = static_cast<double>(frames[m] - frames[*before]) / gap;
                        boxes[m] = SubjectBox{a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t,
                                              a.width + (b.width - a.width) * t, a.height + (b.height - a.height) * t};
                    }
                }
            }
            before = k;
        }
    }
    return SubjectFramingPath{kind, frames, std::move(boxes), cuts};
}

std::vector<double> SubjectFramingPlan::tautPath(const std::vector<double>& t, const std::vector<double>& lo,
                                                 const std::vector<double>& hi) {
    const std::size_t n = t.size();
    if (n == 0 || lo.size() != n || hi.size() != n) return {};
    std::vector<double> out(n, 0.0);
    double low = lo[0];
    double high = hi[0];
    std::size_t lowAt = 0;
    std::size_t highAt = 0;
    std::size_t stop = n;
    for (std::size_t j = 1; j < n; ++j) {
        if (std::max(low, lo[j]) > std::min(high, hi[j])) {
            stop = j;
            break;
        }
        if (hi[j] <= high) {
            high = hi[j];
            highAt = j;
        }
        if (lo[j] >= low) lowAt = j;
        low = std::max(low, lo[j]);
    }
    if (stop == n) {
        std::vector<double> mids;
        for (std::size_t i = 0; i < n; ++i) mids.push_back((lo[i] + hi[i]) / 2);
        const double level = std::min(std::max(medianOf(mids), low), high);
        std::fill(out.begin(), out.end(), level);
        return out;
    }
    const bool rises = lo[stop] > high;
    double v = rises ? high : low;
    std::size_t a = rises ? highAt : lowAt;
    for (std::size_t i = 0; i <= a; ++i) out[i] = v;

    auto fill = [&](std::size_t to, double slope) {
        for (std::size_t i = a + 1; i <= to; ++i) out[i] = v + slope * (t[i] - t[a]);
    };
    while (a + 1 < n) {
        const double ta = t[a];
        double maxLower = -std::numeric_limits<double>::infinity();
        double minUpper = std::numeric_limits<double>::infinity();
        std::size_t lowerPivot = a;
        std::size_t upperPivot = a;
        bool bent = false;
        for (std::size_t k = a + 1; k < n && !bent; ++k) {
            const double dt = t[k] - ta;
            if (dt <= 0) continue;
            const double sL = (lo[k] - v) / dt;
            if (minUpper < sL) {
                fill(upperPivot, minUpper);
                a = upperPivot;
                v = hi[upperPivot];
                bent = true;
                break;
            }
            const double sH = (hi[k] - v) / dt;
            if (sH < maxLower) {
                fill(lowerPivot, maxLower);
                a = lowerPivot;
                v = lo[lowerPivot];
                bent = true;
                break;
            }
            if (sH <= minUpper) {
                minUpper = sH;
                upperPivot = k;
            }
            if (sL >= maxLower) {
                maxLower = sL;
                lowerPivot = k;
            }
        }
        if (bent) continue;
        if (maxLower > 0) {
            fill(lowerPivot, maxLower);
            a = lowerPivot;
            v = lo[lowerPivot];
        } else if (minUpper < 0) {
            fill(upperPivot, minUpper);
            a = upperPivot;
            v = hi[upperPivot];
        } else {
            for (std::size_t i = a + 1; i < n; ++i) out[i] = v;
            break;
        }
    }
    return out;
}

std::vector<double> SubjectFramingPlan::gaussianSmoothed(const std::vector<double>& values,
                                                         const std::vector<double>& times, double sigma) {
    const std::size_t n = values.size();
    if (!(sigma > 0) || n < 3 || times.size() < n) return values;
    std::vector<double> out(n);
    const double reach = 3 * sigma;
    for (std::size_t i = 0; i < n; ++i) {
        std::size_t left = i;
        while (left > 0 && times[i] - times[left - 1] <= reach) --left;
        std::size_t right = i;
        while (right + 1 < n && times[right + 1] - times[i] <= reach) ++right;
        const std::size_t k = std::min(i - left, right - i);
        if (k < 1) {
            out[i] = values[i];
            continue;
        }
        double sum = 0;
        double weights = 0;
        for (std::size_t j = i - k; j <= i + k; ++j) {
            const double d = times[j] - times[i];
            const double w = std::exp(-d * d / (2 * sigma * sigma));
            sum += w * values[j];
            weights += w;
        }
        out[i] = sum / weights;
    }
    return out;
}

std::vector<std::size_t> SubjectFramingPlan::keyframeIndices(const std::vector<int64_t>& frames,
                                                             const std::vector<double>& xs, const std::vector<double>& ys,
                                                             const std::vector<Corridor>& xCorridors,
                                                             const std::vector<Corridor>& yCorridors) {
    const std::size_t n = frames.size();
    if (n < 2) return n == 1 ? std::vector<std::size_t>{0} : std::vector<std::size_t>{};
    bool still = true;
    for (std::size_t i = 1; i < n && still; ++i)
        still = std::fabs(xs[i] - xs[i - 1]) <= 0.000001 && std::fabs(ys[i] - ys[i - 1]) <= 0.000001;
    if (still) return {0};
    std::vector<std::size_t> keep{0, n - 1};
    std::vector<std::pair<std::size_t, std::size_t>> pending{{0, n - 1}};
    while (!pending.empty()) {
        const auto [lo, hi] = pending.back();
        pending.pop_back();
        if (hi - lo < 2) continue;
        const double span = static_cast<double>(frames[hi] - frames[lo]);
        std::optional<std::size_t> worst;
        double worstError = 0;
        for (std::size_t i = lo + 1; i < hi; ++i) {
            const double u = static_cast<double>(frames[i] - frames[lo]) / span;
            const double ix = xs[lo] + (xs[hi] - xs[lo]) * u;
            const double iy = ys[lo] + (ys[hi] - ys[lo]) * u;
            double error = std::max(std::fabs(ix - xs[i]), std::fabs(iy - ys[i]));
            if (ix < xCorridors[i].first || ix > xCorridors[i].second || iy < yCorridors[i].first ||
                iy > yCorridors[i].second)
                error = std::max(error, 0.006);
            if (error > worstError) {
                worstError = error;
                worst = i;
            }
        }
        if (worst && worstError > 0.003) {
            keep.push_back(*worst);
            pending.emplace_back(lo, *worst);
            pending.emplace_back(*worst, hi);
        }
    }
    std::sort(keep.begin(), keep.end());
    return keep;
}

SubjectFramingPlan::AxisFraming SubjectFramingPlan::horizontalFraming(const std::vector<double>& times,
                                                                      const Boxes& boxes, int64_t fps, double w) {
    return axisFraming(times, boxes, fps, w, [](const SubjectBox& b) { return b.width; }, centreX);
}

SubjectFramingPlan::AxisFraming SubjectFramingPlan::verticalFraming(const std::vector<double>& times,
                                                                    const Boxes& boxes, int64_t fps, SubjectKind kind,
                                                                    double h, double headroomHeight) {
    auto target = [kind, headroomHeight](const SubjectBox& b) {
        // Faces sit a third of the window below its top edge; people by the top of their box.
        if (kind == SubjectKind::face) return b.y + b.height / 2 + headroomHeight / 6;
        if (kind == SubjectKind::body) return b.y + 0.15 * b.height + headroomHeight / 6;
        return b.y + b.height / 2;
    };
    return axisFraming(times, boxes, fps, h, [](const SubjectBox& b) { return b.height; }, target);
}

std::optional<std::vector<SubjectFramingCenter>> SubjectFramingPlan::framingCenters(const SubjectFramingPath& path,
                                                                                    int64_t clipStart, int64_t duration,
                                                                                    int64_t fps, double w, double h) {
    struct Entry {
        int64_t frame;
        std::optional<SubjectBox> box;
        bool cut;
    };
    std::vector<Entry> entries;
    for (std::size_t i = 0; i < path.frames.size(); ++i) {
        const int64_t local = std::min(std::max<int64_t>(path.frames[i] - clipStart, 0), duration);
        const bool cut = cutAt(path.cuts, i);
        const std::optional<SubjectBox> box = i < path.boxes.size() ? path.boxes[i] : std::nullopt;
        if (entries.empty() || entries.back().frame != local) {
            entries.push_back({local, box, cut});
        } else if (cut) {
            entries.back().cut = true;
            entries.back().box = box;
        }
    }
    if (std::none_of(entries.begin(), entries.end(), [](const Entry& e) { return e.box.has_value(); }))
        return std::nullopt;

    std::vector<int64_t> frames;
    std::vector<bool> cuts;
    for (const Entry& e : entries) {
        frames.push_back(e.frame);
        cuts.push_back(e.cut);
    }
    std::vector<SubjectFramingCenter> centers;
    for (const auto& [s, e] : shotSegments(entries.size(), cuts)) {
        std::vector<SubjectFramingCenter> shot;
        std::vector<double> times;
        std::vector<int64_t> locals;
        Boxes boxes;
        for (std::size_t i = s; i < e; ++i) {
            times.push_back(static_cast<double>(entries[i].frame));
            locals.push_back(entries[i].frame);
            boxes.push_back(entries[i].box);
        }
        if (std::none_of(boxes.begin(), boxes.end(), [](const auto& b) { return b.has_value(); })) {
            shot.push_back({entries[s].frame, 0.5, 0.5, false});
        } else {
            const auto x = horizontalFraming(times, boxes, fps, w);
            const auto y = verticalFraming(times, boxes, fps, path.kind, h, h);
            for (std::size_t index : keyframeIndices(locals, x.positions, y.positions, x.corridors, y.corridors))
                shot.push_back({locals[index], round5(x.positions[index]), round5(y.positions[index]), false});
        }
        if (!centers.empty()) centers.back().cut = true;
        centers.insert(centers.end(), shot.begin(), shot.end());
    }
    return centers;
}

} // namespace klavora::editor
