#include "KlavoraEditor/engine/composer/IntervalSchedule.h"

#include <algorithm>
#include <iterator>
#include <set>

namespace klavora::editor {

using platform::media::MediaTime;

void IntervalSchedule::sweep(const std::vector<Span>& entries, const MediaTime& windowStart, const MediaTime& windowEnd,
                             const Reserve& reserve, const Emit& emit) {
    if (!(windowStart < windowEnd)) {
        reserve(0);
        return;
    }
    struct Event {
        MediaTime time;
        std::size_t index;
        bool begins;
    };
    std::vector<Event> begins;
    std::vector<Event> ends;
    begins.reserve(entries.size());
    ends.reserve(entries.size());
    std::set<std::size_t> active;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const Span& e = entries[i];
        if (e.start < windowStart && e.end > windowStart) active.insert(i);
        if (windowStart <= e.start && e.start < windowEnd) begins.push_back({e.start, i, true});
        if (windowStart <= e.end && e.end < windowEnd) ends.push_back({e.end, i, false});
    }
    const auto earlier = [](const Event& a, const Event& b) {
        // Entries usually share one timescale; comparing values then needs no rational arithmetic.
        if (a.time.is_numeric() && b.time.is_numeric() && a.time.timescale() == b.time.timescale()) {
            if (a.time.value() != b.time.value()) return a.time.value() < b.time.value();
        } else if (a.time != b.time) {
            return a.time < b.time;
        }
        if (a.index != b.index) return a.index < b.index;
        return a.begins && !b.begins;
    };
    // Clips mostly come in time order, so their starts and their ends each are in order already, even
    // where clips overlap (a transition); then checking the order and merging is all the sorting needed.
    for (auto* side : {&begins, &ends})
        if (!std::is_sorted(side->begin(), side->end(), earlier)) std::sort(side->begin(), side->end(), earlier);
    std::vector<Event> events;
    events.reserve(begins.size() + ends.size());
    std::merge(begins.begin(), begins.end(), ends.begin(), ends.end(), std::back_inserter(events), earlier);
    std::size_t distinct = 0;
    for (std::size_t i = 0; i < events.size(); ++i)
        if (events[i].time > windowStart && (i == 0 || events[i].time != events[i - 1].time)) ++distinct;
    reserve(1 + distinct);

    std::vector<std::size_t> list(active.begin(), active.end());
    MediaTime cursor = windowStart;
    for (std::size_t i = 0; i < events.size();) {
        const MediaTime t = events[i].time;
        std::size_t j = i;
        while (j < events.size() && events[j].time == t) ++j;
        if (cursor < t) {
            list.assign(active.begin(), active.end());
            emit(cursor, t, list);
            cursor = t;
        }
        for (std::size_t k = i; k < j; ++k)
            if (!events[k].begins) active.erase(events[k].index);
        for (std::size_t k = i; k < j; ++k)
            if (events[k].begins) active.insert(events[k].index);
        i = j;
    }
    if (cursor < windowEnd) {
        list.assign(active.begin(), active.end());
        emit(cursor, windowEnd, list);
    }
}

}  // namespace klavora::editor
