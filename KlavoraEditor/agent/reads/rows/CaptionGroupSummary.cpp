#include "KlavoraEditor/agent/reads/rows/CaptionGroupSummary.h"

#include "KlavoraEditor/agent/catalogue/ToolReply.h"
#include "KlavoraEditor/core/model/UnicodeText.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <map>

namespace klavora::editor {
namespace {

using Json = nlohmann::json;

const char* const kRowKeys[] = {"captionGroupId", "frames", "id", "spokenWords", "text"};
const char* const kColumns = R"(["clipId", "startFrame", "endFrame", "text"])";

std::optional<double> numberAt(const Json& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end() || !it->is_number()) return std::nullopt;
    return it->get<double>();
}

std::int64_t frameAt(const Json& row, std::size_t index) {
    auto it = row.find("frames");
    if (it == row.end() || !it->is_array() || it->size() <= index || !(*it)[index].is_number()) return 0;
    const auto& value = (*it)[index];
    return value.is_number_integer() ? value.get<std::int64_t>() : static_cast<std::int64_t>(value.get<double>());
}

std::string sixDecimals(double value) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.6f", value);
    return buffer;
}

double roundedFour(double value) {
    const double scaled = value * 10000;
    return (scaled < 0 ? -std::round(-scaled) : std::round(scaled)) / 10000;
}

struct Candidate {
    std::string key;
    Json style;
};

std::string previewOf(const std::string& text) {
    if (userPerceivedLength(text) <= kCaptionPreviewCharacters) return text;
    return userPerceivedPrefix(text, kCaptionPreviewCharacters) + "…";
}

}  // namespace

Json captionStyle(const Json& row) {
    Json style = row;
    for (const char* key : kRowKeys) style.erase(key);
    if (auto transform = style.find("transform"); transform != style.end() && transform->is_object()) {
        for (const char* key : {"height", "width", "centerY"}) transform->erase(key);
        if (transform->empty()) style.erase(transform);
    }
    return style;
}

CaptionGroupSummary summariseCaptionGroup(const std::string& groupId, const std::vector<Json>& rows,
                                          const FrameWindow& window, bool includeCaptionRows) {
    // Pass 1: every row offers two candidate looks; the look most rows share wins, ties keep the
    // first leader, so when all agree on both the centerY candidate wins.
    std::vector<std::pair<Candidate, Candidate>> candidates;
    candidates.reserve(rows.size());
    std::map<std::string, std::size_t> tally;
    std::optional<std::string> bestKey;
    std::size_t bestCount = 0;
    Json shared = Json::object();
    for (const auto& row : rows) {
        const Json style = captionStyle(row);
        const std::string signature = compactJson(style);
        std::optional<double> centerY;
        double height = 1;
        if (auto transform = row.find("transform"); transform != row.end() && transform->is_object()) {
            centerY = numberAt(*transform, "centerY");
            height = numberAt(*transform, "height").value_or(1);
        }
        const double center = centerY.value_or(0.5);
        const double top = center - height / 2;
        std::string anchor;
        if (auto typography = row.find("typography"); typography != row.end() && typography->is_object())
            if (auto value = typography->find("verticalAnchor"); value != typography->end() && value->is_string())
                anchor = value->get<std::string>();
        const double positionY = anchor == "top" ? top : anchor == "bottom" ? top + height : center;

        Candidate byCenter{signature + "|centerY:" + sixDecimals(center), style};
        if (centerY) byCenter.style["transform"]["centerY"] = *centerY;
        Candidate byPosition{signature + "|positionY:" + sixDecimals(positionY), style};
        byPosition.style["positionY"] = roundedFour(positionY);
        for (const Candidate* candidate : {&byCenter, &byPosition}) {
            const std::size_t count = ++tally[candidate->key];
            if (!bestKey || count > bestCount) {
                bestKey = candidate->key;
                bestCount = count;
                shared = candidate->style;
            }
        }
        candidates.emplace_back(std::move(byCenter), std::move(byPosition));
    }

    // Pass 2: the frame range over all rows, and which rows follow the shared look.
    std::int64_t first = std::numeric_limits<std::int64_t>::max(), last = 0;
    std::vector<std::pair<Json, const Json*>> summarised;  // compact row, the row it came from
    CaptionGroupSummary out;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const auto& row = rows[i];
        const std::int64_t start = frameAt(row, 0), end = frameAt(row, 1);
        first = std::min(first, start);
        last = std::max(last, end);
        if (candidates[i].first.key == *bestKey || candidates[i].second.key == *bestKey) {
            auto id = row.find("id");
            auto text = row.find("text");
            summarised.emplace_back(Json::array({id != row.end() && id->is_string() ? *id : Json(""), start, end,
                                                 text != row.end() && text->is_string() ? *text : Json("")}),
                                    &row);
        } else {
            out.outliers.push_back(row);
        }
    }
    const std::size_t clipCount = summarised.size();
    std::vector<std::pair<Json, const Json*>> kept;
    for (auto& entry : summarised) {
        const auto start = entry.first[1].get<std::int64_t>(), end = entry.first[2].get<std::int64_t>();
        if (window && !(start < window->second && end > window->first)) continue;
        kept.push_back(std::move(entry));
    }
    std::stable_sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) {
        return a.first[1].template get<std::int64_t>() < b.first[1].template get<std::int64_t>();
    });

    Json summary = {{"captionGroupId", groupId},
                    {"clipCount", clipCount},
                    {"frameRange", {rows.empty() ? 0 : first, last}}};
    if (!shared.empty()) summary["shared"] = shared;
    if (includeCaptionRows) {
        const std::size_t shown = std::min(kept.size(), kCaptionDetailRowLimit);
        summary["clipFormat"] = {"clipId", "startFrame", "endFrame", "text"};
        Json listed = Json::array();
        for (std::size_t i = 0; i < shown; ++i) listed.push_back(kept[i].first);
        summary["clips"] = std::move(listed);
        if (shown < clipCount)
            summary["clipsNote"] = "Showing " + std::to_string(shown) + " of " + std::to_string(clipCount) +
                                   " caption clips. Window the read with startFrame and endFrame for the rest.";
    } else {
        if (!kept.empty()) {
            auto textOf = [](const Json& row) -> std::optional<std::string> {
                auto text = row.find("text");
                if (text == row.end() || !text->is_string()) return std::nullopt;
                return text->get<std::string>();
            };
            auto firstText = textOf(*kept.front().second), lastText = textOf(*kept.back().second);
            if (firstText && lastText)
                summary["textPreview"] = kept.size() == 1 ? previewOf(*firstText)
                                                          : previewOf(*firstText) + " … " + previewOf(*lastText);
        }
        summary["clipsNote"] = std::string("The group's caption clips are summarized, not listed. captionDetail:true "
                                           "lists them as ") +
                               kColumns + " rows; transcript_read has the spoken words.";
    }
    out.summary = std::move(summary);
    return out;
}

}  // namespace klavora::editor
