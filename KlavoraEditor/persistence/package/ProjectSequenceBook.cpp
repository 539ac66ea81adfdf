#include "KlavoraEditor/persistence/package/ProjectSequenceBook.h"

#include <algorithm>

namespace klavora::editor {

std::optional<ProjectSequenceBook> ProjectSequenceBook::make(
    std::vector<Timeline> timelines, const std::optional<std::string>& activeTimelineId,
    const std::optional<std::vector<std::string>>& openTimelineIds,
    const std::optional<std::map<std::string, SequenceSurfaceState>>& viewStates) {
    if (timelines.empty()) return std::nullopt;
    auto known = [&](const std::string& id) {
        return std::any_of(timelines.begin(), timelines.end(), [&](const Timeline& t) { return t.id == id; });
    };
    ProjectSequenceBook book;
    book.activeTimelineId = activeTimelineId && known(*activeTimelineId) ? *activeTimelineId : timelines.front().id;
    if (openTimelineIds)
        for (const auto& id : *openTimelineIds)
            if (known(id)) book.openTimelineIds.push_back(id);
    if (std::find(book.openTimelineIds.begin(), book.openTimelineIds.end(), book.activeTimelineId) ==
        book.openTimelineIds.end())
        book.openTimelineIds.push_back(book.activeTimelineId);
    if (viewStates) book.viewStates = *viewStates;
    book.timelines = std::move(timelines);
    return book;
}

}  // namespace klavora::editor
