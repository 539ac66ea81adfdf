#include "KlavoraEditor/engine/delivery/DeliveryCheckValues.h"

#include <array>

namespace klavora::editor {

namespace {

using Kind = DeliveryCheckFinding::Kind;

constexpr std::array<std::pair<Kind, const char*>, 9> kKinds{{
    {Kind::black, "black"},
    {Kind::gap, "gap"},
    {Kind::silence, "silence"},
    {Kind::noAudio, "noAudio"},
    {Kind::clipping, "clipping"},
    {Kind::truePeak, "truePeak"},
    {Kind::offlineMedia, "offlineMedia"},
    {Kind::unprocessableMedia, "unprocessableMedia"},
    {Kind::missingTimeline, "missingTimeline"},
}};

}  // namespace

std::string rawValue(Kind kind) {
    for (const auto& [value, text] : kKinds)
        if (value == kind) return text;
    return {};
}

std::optional<Kind> findingKind(const std::string& raw) {
    for (const auto& [value, text] : kKinds)
        if (raw == text) return value;
    return std::nullopt;
}

const std::vector<Kind>& allFindingKinds() {
    static const std::vector<Kind> all = [] {
        std::vector<Kind> kinds;
        for (const auto& entry : kKinds) kinds.push_back(entry.first);
        return kinds;
    }();
    return all;
}

std::string rawValue(DeliveryCheckFinding::Severity severity) {
    return severity == DeliveryCheckFinding::Severity::warning ? "warning" : "info";
}

std::optional<DeliveryCheckFinding::Severity> findingSeverity(const std::string& raw) {
    if (raw == "warning") return DeliveryCheckFinding::Severity::warning;
    if (raw == "info") return DeliveryCheckFinding::Severity::info;
    return std::nullopt;
}

std::vector<DeliveryCheckFinding> DeliveryCheckReport::activeFindings() const {
    std::vector<DeliveryCheckFinding> active;
    for (const auto& finding : findings)
        if (!finding.dismissed) active.push_back(finding);
    return active;
}

std::optional<DeliveryCheckFinding::Severity> worstSeverity(const std::vector<DeliveryCheckFinding>& findings) {
    if (findings.empty()) return std::nullopt;
    for (const auto& finding : findings)
        if (finding.severity == DeliveryCheckFinding::Severity::warning) return DeliveryCheckFinding::Severity::warning;
    return DeliveryCheckFinding::Severity::info;
}

}  // namespace klavora::editor
