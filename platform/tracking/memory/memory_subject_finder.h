#pragma once
// A scripted subject finder for session tests: answers with the candidates it was given, one set per
// moment (the last set repeats), marks the scripted shot starts, and records the requests.

#include "platform/tracking/subject_finder.h"

#include <set>

namespace platform::tracking {

class MemorySubjectFinder : public SubjectFinder {
public:
    std::vector<FoundCandidates> script;
    std::set<std::int64_t> shotStarts;  // moment frames that start a shot
    std::vector<FindRequest> requests;

    std::vector<FoundSample> find(const FindRequest& request, const Progress& progress,
                                  const std::atomic<bool>& cancelled) override;
};

} // namespace platform::tracking
