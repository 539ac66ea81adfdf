#include "KlavoraEditor/persistence/store/TimelineBook.h"

#include "KlavoraEditor/core/foundation/Uuid.h"

#include <algorithm>
#include <deque>
#include <map>
#include <unordered_map>

namespace klavora::editor {

namespace {

std::optional<std::size_t> indexOf(const std::vector<std::string>& ids, const std::string& id) {
    auto it = std::find(ids.begin(), ids.end(), id);
    if (it == ids.end()) return std::nullopt;
    return static_cast<std::size_t>(it - ids.begin());
}

std::optional<std::size_t> timelineIndex(const std::vector<Timeline>& timelines, const std::string& id) {
    for (std::size_t i = 0; i < timelines.size(); ++i)
        if (timelines[i].id == id) return i;
    return std::nullopt;
}

bool nameTaken(const std::vector<Timeline>& timelines, const std::string& name) {
    return std::any_of(timelines.begin(), timelines.end(), [&](const Timeline& t) { return t.name == name; });
}

bool isTrimmedSpace(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

std::string trimmed(const std::string& text) {
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && isTrimmedSpace(static_cast<unsigned char>(text[begin]))) ++begin;
    while (end > begin && isTrimmedSpace(static_cast<unsigned char>(text[end - 1]))) --end;
    return text.substr(begin, end - begin);
}

}  // namespace

const Timeline* TimelineBook::timelineNamed(const std::string& id, const std::vector<Timeline>& timelines) {
    for (const auto& timeline : timelines)
        if (timeline.id == id) return &timeline;
    return nullptr;
}

std::function<const Timeline*(const std::string&)> TimelineBook::timelineResolver(const std::vector<Timeline>& timelines) {
    auto map = std::make_shared<std::unordered_map<std::string, const Timeline*>>();
    for (const auto& timeline : timelines) map->emplace(timeline.id, &timeline);  // the first of equal ids wins
    return [map](const std::string& id) -> const Timeline* {
        auto found = map->find(id);
        return found == map->end() ? nullptr : found->second;
    };
}

std::string TimelineBook::uniqueNumberedName(const std::string& prefix, std::int64_t start,
                                             const std::vector<Timeline>& timelines) {
    for (std::int64_t n = start;; ++n) {
        auto candidate = prefix + std::to_string(n);
        if (!nameTaken(timelines, candidate)) return candidate;
    }
}

std::string TimelineBook::uniqueNestName(std::int64_t start, const std::vector<Timeline>& timelines) {
    return uniqueNumberedName("Nest ", start, timelines);
}

std::string TimelineBook::uniqueCopyName(const std::string& name, const std::vector<Timeline>& timelines) {
    auto candidate = name + " copy";
    for (std::int64_t n = 2; nameTaken(timelines, candidate); ++n) candidate = name + " copy " + std::to_string(n);
    return candidate;
}

bool TimelineBook::compositionIncludes(const std::string& timelineId, const std::string& rootId,
                                       const std::vector<Timeline>& timelines) {
    auto resolve = timelineResolver(timelines);
    const Timeline* root = resolve(rootId);
    if (!root) return false;
    if (root->id == timelineId) return true;
    std::set<std::string> visited{root->id};
    std::deque<const Timeline*> queue{root};
    while (!queue.empty()) {
        const Timeline* current = queue.front();
        queue.pop_front();
        for (const auto& track : current->tracks) {
            for (const auto& clip : track.clips) {
                if (clip.sourceClipType != MediaKind::sequence || !visited.insert(clip.mediaRef).second) continue;
                if (const Timeline* nested = resolve(clip.mediaRef)) {
                    if (nested->id == timelineId) return true;
                    queue.push_back(nested);
                }
            }
        }
    }
    return false;
}

std::optional<TimelineBook::ActivationPlan> TimelineBook::planActivation(const ProjectSequenceBook& book,
                                                                         const std::string& id) {
    if (id == book.activeTimelineId || !timelineNamed(id, book.timelines)) return std::nullopt;
    return ActivationPlan{book.activeTimelineId, id, !indexOf(book.openTimelineIds, id)};
}

TimelineBook::TimelineInsertion TimelineBook::insertTimeline(ProjectSequenceBook& book,
                                                             const std::optional<std::string>& name,
                                                             const std::string& newId) {
    const Timeline* active = timelineNamed(book.activeTimelineId, book.timelines);
    const Timeline* templ = active ? active : (book.timelines.empty() ? nullptr : &book.timelines.front());
    Timeline timeline;
    timeline.id = newId;
    timeline.name = name ? *name
                         : uniqueNumberedName("Timeline ", static_cast<std::int64_t>(book.timelines.size()) + 1,
                                              book.timelines);
    if (templ) {
        timeline.fps = templ->fps;
        timeline.width = templ->width;
        timeline.height = templ->height;
        timeline.settingsConfigured = templ->settingsConfigured;
    }
    std::size_t index = book.timelines.size();
    book.timelines.push_back(timeline);
    return TimelineInsertion{std::move(timeline), index};
}

std::optional<TimelineBook::TimelineInsertion> TimelineBook::duplicateTimeline(ProjectSequenceBook& book,
                                                                               const std::string& sourceId,
                                                                               const std::string& newId,
                                                                               std::int64_t playheadFrame,
                                                                               double zoomScale, double scrollOffsetX) {
    const Timeline* source = timelineNamed(sourceId, book.timelines);
    if (!source) return std::nullopt;
    Timeline copy = *source;
    copy.id = newId;
    copy.name = uniqueCopyName(source->name, book.timelines);
    regenerateIds(copy);
    book.timelines.push_back(copy);
    book.viewStates[book.activeTimelineId] = SequenceSurfaceState{playheadFrame, zoomScale, scrollOffsetX};
    auto state = book.viewStates.find(sourceId);
    book.viewStates[newId] = state == book.viewStates.end() ? defaultViewState() : state->second;
    return TimelineInsertion{std::move(copy), book.timelines.size() - 1};
}

std::optional<TimelineBook::Rename> TimelineBook::renameTimeline(ProjectSequenceBook& book, const std::string& id,
                                                                 const std::string& proposed) {
    auto index = timelineIndex(book.timelines, id);
    if (!index) return std::nullopt;
    auto name = trimmed(proposed);
    auto& timeline = book.timelines[*index];
    if (name.empty() || name == timeline.name) return std::nullopt;
    Rename rename{id, timeline.name, name};
    timeline.name = name;
    return rename;
}

std::optional<TimelineBook::TabClosePlan> TimelineBook::planTabClose(const ProjectSequenceBook& book,
                                                                     const std::string& id) {
    if (book.openTimelineIds.size() < 2) return std::nullopt;
    auto position = indexOf(book.openTimelineIds, id);
    if (!position) return std::nullopt;
    if (id != book.activeTimelineId) return TabClosePlan{id, std::nullopt};
    auto next = *position == 0 ? book.openTimelineIds[1] : book.openTimelineIds[*position - 1];
    return TabClosePlan{id, next};
}

std::optional<TimelineBook::CloseOthersPlan> TimelineBook::planCloseOtherTabs(const ProjectSequenceBook& book,
                                                                              const std::string& keptId) {
    if (!indexOf(book.openTimelineIds, keptId)) return std::nullopt;
    CloseOthersPlan plan{keptId, std::nullopt, {}};
    for (const auto& id : book.openTimelineIds)
        if (id != keptId) plan.closedIds.push_back(id);
    if (keptId != book.activeTimelineId) plan.activate = keptId;
    return plan;
}

TimelineBook::DeletionDecision TimelineBook::deletionDecision(const ProjectSequenceBook& book, const std::string& id) {
    auto index = timelineIndex(book.timelines, id);
    if (!index) return Missing{};
    if (book.timelines.size() == 1) return RefusedLastTimeline{};
    DeletionPlan plan;
    plan.timelineId = id;
    plan.timelineIndex = *index;
    plan.openIndex = indexOf(book.openTimelineIds, id);
    std::string root = book.activeTimelineId;
    if (id == book.activeTimelineId) {
        plan.wasActive = true;
        for (const auto& open : book.openTimelineIds) {
            if (open != id && timelineNamed(open, book.timelines)) {  // a stale tab is no fallback
                plan.fallbackTimelineId = open;
                break;
            }
        }
        if (!plan.fallbackTimelineId) {
            for (const auto& timeline : book.timelines) {
                if (timeline.id != id) {
                    plan.fallbackTimelineId = timeline.id;
                    break;
                }
            }
        }
        root = plan.fallbackTimelineId.value_or("");
    }
    plan.invalidatesActiveComposition = compositionIncludes(id, root, book.timelines);
    return plan;
}

std::optional<TimelineBook::RemovedTimeline> TimelineBook::removeTimeline(ProjectSequenceBook& book,
                                                                          const std::string& id) {
    if (id == book.activeTimelineId || book.timelines.size() < 2) return std::nullopt;
    auto index = timelineIndex(book.timelines, id);
    if (!index) return std::nullopt;
    RemovedTimeline removed;
    removed.timeline = book.timelines[*index];
    removed.timelineIndex = *index;
    auto state = book.viewStates.find(id);
    removed.viewState = state == book.viewStates.end() ? defaultViewState() : state->second;
    removed.openIndex = indexOf(book.openTimelineIds, id);
    book.timelines.erase(book.timelines.begin() + static_cast<std::ptrdiff_t>(*index));
    book.viewStates.erase(id);
    if (removed.openIndex)
        book.openTimelineIds.erase(book.openTimelineIds.begin() + static_cast<std::ptrdiff_t>(*removed.openIndex));
    return removed;
}

bool TimelineBook::RemovedTimeline::restore(ProjectSequenceBook& book) const {
    if (timelineNamed(timeline.id, book.timelines)) return false;
    auto at = std::min(timelineIndex, book.timelines.size());
    book.timelines.insert(book.timelines.begin() + static_cast<std::ptrdiff_t>(at), timeline);
    book.viewStates[timeline.id] = viewState;
    if (openIndex) {
        auto tab = std::min(*openIndex, book.openTimelineIds.size());
        book.openTimelineIds.insert(book.openTimelineIds.begin() + static_cast<std::ptrdiff_t>(tab), timeline.id);
    }
    return true;
}

std::pair<std::set<std::string>, std::set<std::string>> TimelineBook::removeClipsUsingMedia(
    ProjectSequenceBook& book, const std::set<std::string>& mediaRefs) {
    std::set<std::string> removedClips;
    std::set<std::string> removedTracks;
    for (auto& timeline : book.timelines) {
        Timeline before = timeline;
        std::set<std::string> emptied;
        bool changed = false;
        for (auto& track : timeline.tracks) {
            auto size = track.clips.size();
            std::erase_if(track.clips, [&](const Clip& clip) {
                if (!mediaRefs.count(clip.mediaRef)) return false;
                removedClips.insert(clip.id);
                return true;
            });
            if (track.clips.size() == size) continue;
            changed = true;
            if (track.clips.empty()) emptied.insert(track.id);
        }
        if (!changed) continue;
        std::erase_if(timeline.tracks, [&](const Track& track) {
            if (!emptied.count(track.id) || !track.clips.empty()) return false;
            removedTracks.insert(track.id);
            return true;
        });
        if (auto& reconcile = crossfadeReconciler()) {
            if (auto updated = reconcile(before, timeline)) timeline = std::move(*updated);
        }
    }
    return {removedClips, removedTracks};
}

std::vector<TimelineBook::FolderRepair> TimelineBook::repairFolders(ProjectSequenceBook& book,
                                                                    const std::set<std::string>& folderIds) {
    std::vector<FolderRepair> repairs;
    for (auto& timeline : book.timelines) {
        if (!timeline.folderId || folderIds.count(*timeline.folderId)) continue;
        repairs.push_back({timeline.id, *timeline.folderId});
        timeline.folderId.reset();
    }
    return repairs;
}

void TimelineBook::regenerateIds(Timeline& timeline) {
    std::map<std::string, std::string> groups;
    auto regroup = [&](std::optional<std::string>& group) {
        if (!group) return;
        auto [it, inserted] = groups.emplace(*group, "");
        if (inserted) it->second = Uuid::randomString();
        group = it->second;
    };
    for (auto& marker : timeline.markers) marker.id = Uuid::randomString();
    for (auto& track : timeline.tracks) {
        track.id = Uuid::randomString();
        for (auto& clip : track.clips) {
            clip.id = Uuid::randomString();
            regroup(clip.linkGroupId);
            regroup(clip.captionGroupId);
        }
    }
}

std::function<std::optional<Timeline>(const Timeline&, const Timeline&)>& TimelineBook::crossfadeReconciler() {
    static std::function<std::optional<Timeline>(const Timeline&, const Timeline&)> reconciler;
    return reconciler;
}

}  // namespace klavora::editor
