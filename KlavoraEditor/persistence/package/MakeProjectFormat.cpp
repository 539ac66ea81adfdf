#include "KlavoraEditor/persistence/package/MakeProjectFormat.h"

#include <algorithm>

namespace klavora::editor {

ProjectFormat makeProjectFormat(ProjectSequenceBook sequenceBook,
                                const std::map<std::string, std::string>& packagedLUTRelativeByLocalPath) {
    ProjectFormat project;
    project.klavoraFormat = 4;
    if (!packagedLUTRelativeByLocalPath.empty())
        for (auto& timeline : sequenceBook.timelines)
            for (auto& track : timeline.tracks)
                for (auto& clip : track.clips) {
                    if (!clip.effects) continue;
                    for (auto& effect : *clip.effects) {
                        if (effect.type != "grade.lut") continue;
                        auto setting = effect.params.find("path");
                        if (setting == effect.params.end() || !setting->second.string) continue;
                        auto packaged = packagedLUTRelativeByLocalPath.find(*setting->second.string);
                        if (packaged != packagedLUTRelativeByLocalPath.end()) setting->second.string = packaged->second;
                    }
                }
    auto exists = [&](const std::string& id) {
        return std::any_of(sequenceBook.timelines.begin(), sequenceBook.timelines.end(),
                           [&](const Timeline& timeline) { return timeline.id == id; });
    };
    std::map<std::string, SequenceSurfaceState> viewStates;
    for (auto& [id, state] : sequenceBook.viewStates)
        if (exists(id)) viewStates.emplace(id, std::move(state));
    project.timelines = std::move(sequenceBook.timelines);
    project.activeTimelineId = std::move(sequenceBook.activeTimelineId);
    project.openTimelineIds = std::move(sequenceBook.openTimelineIds);
    if (!viewStates.empty()) project.viewStates = std::move(viewStates);
    return project;
}

}  // namespace klavora::editor
