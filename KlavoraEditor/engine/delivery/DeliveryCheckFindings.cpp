#include "KlavoraEditor/engine/delivery/DeliveryCheckFindings.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <map>

namespace klavora::editor {

namespace {

using Finding = DeliveryCheckFinding;
using Kind = Finding::Kind;
using Severity = Finding::Severity;

const char kLeftQuote[] = "\u201C";
const char kRightQuote[] = "\u201D";

int64_t planRate(int64_t fps) { return fps >= 2 ? fps : 1; }

double roundOneDecimal(double value) { return std::round(value * 10) / 10; }

std::string oneDecimal(double value) {
    if (value == 0) value = 0;  // never "-0.0"
    char text[64];
    std::snprintf(text, sizeof text, "%.1f", value);
    std::string out = text;
    if (out == "-0.0") out = "0.0";
    return out;
}

Finding make(Kind kind, Severity severity, int64_t start, int64_t end, std::string detail,
             std::vector<std::string> clipIds = {}, std::optional<std::string> mediaRef = std::nullopt) {
    Finding finding;
    finding.kind = kind;
    finding.severity = severity;
    finding.startFrame = start;
    finding.endFrame = end;
    finding.detail = std::move(detail);
    finding.clipIds = std::move(clipIds);
    finding.mediaRef = std::move(mediaRef);
    return finding;
}

int kindRank(Kind kind) { return static_cast<int>(kind); }

}  // namespace

std::string secondsText(int64_t frames, int64_t fps) {
    const double s = roundOneDecimal(static_cast<double>(frames) / static_cast<double>(planRate(fps)));
    std::string number;
    if (s != std::floor(s)) {
        number = oneDecimal(s);
    } else {
        number = std::to_string(static_cast<long long>(s));
    }
    return s == 1 ? "1 second" : number + " seconds";
}

std::string levelText(double level, const std::string& unit) {
    const double db = roundOneDecimal(20 * std::log10(std::max(level, 1e-9)));
    return std::string(db > 0 ? "+" : "") + oneDecimal(db) + " " + unit;
}

std::vector<DeliveryCheckPlan::Use> mergeUses(const std::vector<DeliveryCheckPlan::Use>& uses) {
    std::vector<DeliveryCheckPlan::Use> merged;
    for (const auto& use : uses) {
        auto found = std::find_if(merged.begin(), merged.end(), [&](const DeliveryCheckPlan::Use& m) {
            return m.startFrame == use.startFrame && m.endFrame == use.endFrame;
        });
        if (found == merged.end()) {
            merged.push_back({use.startFrame, use.endFrame, {}});
            found = merged.end() - 1;
        }
        for (const auto& id : use.clipIds)
            if (std::find(found->clipIds.begin(), found->clipIds.end(), id) == found->clipIds.end()) found->clipIds.push_back(id);
    }
    std::stable_sort(merged.begin(), merged.end(),
                     [](const DeliveryCheckPlan::Use& a, const DeliveryCheckPlan::Use& b) { return a.startFrame < b.startFrame; });
    return merged;
}

std::vector<Finding> structuralFindings(const DeliveryCheckPlan& plan, const std::set<std::string>& offlineMediaRefs,
                                        const std::set<std::string>& unprocessableMediaRefs) {
    std::set<std::string> offline = offlineMediaRefs;
    offline.insert(plan.missingMedia.begin(), plan.missingMedia.end());
    for (const auto& ref : plan.pendingMedia) offline.erase(ref);
    auto nameOf = [&](const std::string& ref) {
        const auto found = plan.mediaNames.find(ref);
        if (found == plan.mediaNames.end()) return std::string("Media");
        return kLeftQuote + found->second + kRightQuote;
    };
    auto usesOf = [&](const std::string& ref) {
        const auto found = plan.mediaUses.find(ref);
        return found == plan.mediaUses.end() ? std::vector<DeliveryCheckPlan::Use>{} : mergeUses(found->second);
    };
    std::vector<Finding> findings;
    std::set<std::string> missing = offline;
    missing.insert(plan.pendingMedia.begin(), plan.pendingMedia.end());
    for (const auto& ref : missing) {
        const std::string detail = plan.pendingMedia.count(ref)
                                       ? nameOf(ref) + " was still importing when the export started, so it is missing here."
                                       : nameOf(ref) + " is missing, so this part shows black or silence.";
        for (const auto& use : usesOf(ref))
            findings.push_back(make(Kind::offlineMedia, Severity::warning, use.startFrame, use.endFrame, detail, use.clipIds, ref));
    }
    for (const auto& ref : unprocessableMediaRefs) {
        if (offline.count(ref)) continue;
        const std::string detail = nameOf(ref) + " could not be decoded, so it is missing here.";
        for (const auto& use : usesOf(ref))
            findings.push_back(
                make(Kind::unprocessableMedia, Severity::warning, use.startFrame, use.endFrame, detail, use.clipIds, ref));
    }
    for (const auto& use : plan.missingTimelines)
        findings.push_back(make(Kind::missingTimeline, Severity::warning, use.startFrame, use.endFrame,
                                "The nested timeline is missing or empty, so this clip shows nothing.", use.clipIds));
    for (const auto& use : plan.gaps) {
        const int64_t length = use.endFrame - use.startFrame;
        const std::string detail = length == 1 ? "A one-frame gap flashes black here."
                                               : "Nothing is on screen for " + std::to_string(length) +
                                                     " frames, so the picture is black.";
        findings.push_back(make(Kind::gap, Severity::warning, use.startFrame, use.endFrame, detail, use.clipIds));
    }
    return findings;
}

std::vector<Finding> pictureFindings(const DeliveryCheckPlan& plan, const std::vector<Finding>& structural,
                                     const std::vector<OutputPictureSurvey::BlackRun>& blackRuns, double fileFramesPerSecond) {
    if ((plan.visible && plan.visible->empty()) || blackRuns.empty()) return {};
    const int64_t rate = planRate(plan.fps);
    const int64_t total = plan.totalFrames;
    const int64_t edge = std::llround(2.0 * static_cast<double>(rate));
    const CheckRangeList edges = normalise({{0, std::min(total, edge)}, {std::max<int64_t>(total - edge, 0), total}});
    CheckRangeList explained;
    for (const auto& finding : structural) {
        if (finding.kind == Kind::black) continue;
        if (finding.mediaRef) {
            const auto found = plan.pictureUses.find(*finding.mediaRef);
            if (found == plan.pictureUses.end()) continue;
            for (const auto& piece : intersect(normalise({{finding.startFrame, finding.endFrame}}), normalise(found->second)))
                explained.push_back(piece);
        } else {
            explained.push_back({finding.startFrame, finding.endFrame});
        }
    }
    explained = normalise(explained);
    const CheckRangeList dark = normalise(plan.intendedDark);
    const double scale = fileFramesPerSecond > 0 ? static_cast<double>(rate) / fileFramesPerSecond : 1.0;
    std::vector<Finding> findings;
    for (const auto& run : blackRuns) {
        const int64_t start = std::clamp<int64_t>(std::llround(static_cast<double>(run.startFrame) * scale), 0, total);
        const int64_t end = std::clamp<int64_t>(std::llround(static_cast<double>(run.endFrame) * scale), 0, total);
        const CheckRange range{start, std::max(start, end)};
        const int64_t length = range.upperBound - range.lowerBound;
        if (length < rate) continue;
        if (length - coveredLength(range, edges) < rate) continue;
        if (static_cast<double>(coveredLength(range, dark)) / static_cast<double>(length) >= 0.8) continue;
        if (static_cast<double>(coveredLength(range, explained)) / static_cast<double>(length) >= 0.8) continue;
        findings.push_back(make(Kind::black, Severity::warning, range.lowerBound, range.upperBound,
                                "The picture is black for " + secondsText(length, plan.fps) + "."));
    }
    return findings;
}

std::vector<Finding> audioFindings(const DeliveryCheckPlan& plan, const OutputAudioSurvey::Report& report) {
    if (plan.audible.empty()) return {};
    const int64_t total = plan.totalFrames;
    const double rate = static_cast<double>(planRate(plan.fps));
    if (!report.hasAudioTrack)
        return {make(Kind::noAudio, Severity::warning, 0, std::max<int64_t>(total, 1),
                     "The file has no sound, but the timeline has audio clips.")};
    std::vector<Finding> findings;
    const double window = report.windowSeconds;
    const int64_t minimumRun = window > 0 ? static_cast<int64_t>(std::ceil(4.0 / window - 1e-9))
                                          : std::numeric_limits<int64_t>::max();
    std::vector<float> powers = report.windowPower;
    powers.push_back(std::numeric_limits<float>::infinity());
    const CheckRangeList audible = normalise(plan.audible);
    int64_t silentFrom = -1;
    for (int64_t i = 0; i < static_cast<int64_t>(powers.size()); ++i) {
        const bool silent = powers[static_cast<std::size_t>(i)] < 1e-7f;
        if (silent) {
            if (silentFrom < 0) silentFrom = i;
            continue;
        }
        if (silentFrom >= 0 && i - silentFrom >= minimumRun) {
            const int64_t a = std::clamp<int64_t>(static_cast<int64_t>(std::floor(window * static_cast<double>(silentFrom) * rate)), 0, total);
            const int64_t b = std::clamp<int64_t>(static_cast<int64_t>(std::ceil(window * static_cast<double>(i) * rate)), 0, total);
            if (b > a && static_cast<double>(coveredLength({a, b}, audible)) / static_cast<double>(b - a) >= 0.5)
                findings.push_back(make(Kind::silence, Severity::warning, a, b,
                                        "The sound drops out for " + secondsText(b - a, plan.fps) +
                                            " while audio clips should be playing."));
        }
        silentFrom = -1;
    }
    for (const auto& span : report.clipSpans) {
        const int64_t l = std::clamp<int64_t>(static_cast<int64_t>(std::floor(span.startSeconds * rate)), 0, total);
        const int64_t m = std::clamp<int64_t>(static_cast<int64_t>(std::ceil(span.endSeconds * rate)), 0, total);
        if (l < total)
            findings.push_back(make(Kind::clipping, Severity::warning, l, std::min(std::max(l + 1, m), total),
                                    "The sound clips here (" + levelText(span.peak, "dB") +
                                        " peak), so it will be heard as distortion."));
    }
    if (report.truePeak >= 0.89125f && report.truePeak < 1.0f) {
        int64_t l = static_cast<int64_t>(std::floor(report.truePeakSeconds * rate));
        if (!(report.truePeakSeconds > 0)) l = 0;
        if (l < total)
            findings.push_back(make(Kind::truePeak, Severity::info, l, l + 1,
                                    "The loudest peak reaches " + levelText(report.truePeak, "dBTP") +
                                        ", above the -1 dBTP most platforms ask for."));
    }
    return findings;
}

std::vector<Finding> mergedFindings(std::vector<Finding> findings) {
    std::vector<Finding> out;
    for (const Kind kind : allFindingKinds()) {
        std::vector<Finding> group;
        for (const auto& finding : findings)
            if (finding.kind == kind) group.push_back(finding);
        std::stable_sort(group.begin(), group.end(), [](const Finding& a, const Finding& b) { return a.startFrame < b.startFrame; });
        if (group.size() > 50) {
            const std::size_t left = group.size() - 50;
            group.resize(50);
            group.back().detail += " " + std::to_string(left) + " more like this " + (left == 1 ? "is" : "are") + " not listed.";
            group.back().dismissed = false;
        }
        out.insert(out.end(), group.begin(), group.end());
    }
    return out;
}

std::vector<Finding> finalFindings(std::vector<Finding> findings) {
    std::stable_sort(findings.begin(), findings.end(), [](const Finding& a, const Finding& b) {
        if (a.startFrame != b.startFrame) return a.startFrame < b.startFrame;
        if (kindRank(a.kind) != kindRank(b.kind)) return kindRank(a.kind) < kindRank(b.kind);
        return a.endFrame < b.endFrame;
    });
    for (std::size_t i = 0; i < findings.size(); ++i) findings[i].id = "f" + std::to_string(i + 1);
    return findings;
}

}  // namespace klavora::editor
