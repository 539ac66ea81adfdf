#pragma once
// A request to find or follow the subject of one clip, and what the analysis found.

#include "KlavoraEditor/core/model/Clip.h"
#include "KlavoraEditor/engine/session/SessionViewTypes.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace klavora::editor {

enum class SubjectDetect { automatic, face, body, saliency };
enum class SubjectKind { face, body, saliency, object };

// Fractions of the clip's own picture, origin top left.
struct SubjectBox {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    bool operator==(const SubjectBox&) const = default;
    bool isUsable() const;
};

struct ScoredSubjectBox {
    SubjectBox box;
    double confidence = 0;
    bool operator==(const ScoredSubjectBox&) const = default;
};

// What one analysed frame offers as its subject.
struct SubjectCandidates {
    std::vector<ScoredSubjectBox> faces;
    std::vector<ScoredSubjectBox> bodies;
    std::vector<ScoredSubjectBox> salient;
    std::optional<ScoredSubjectBox> attention;  // the one region that draws the eye
    std::optional<ScoredSubjectBox> tracked;    // a followed object
    bool operator==(const SubjectCandidates&) const = default;
};

struct SubjectSample {
    int64_t frame = 0;
    SubjectCandidates candidates;
    bool startsShot = false;
    bool operator==(const SubjectSample&) const = default;
};

struct SubjectAnalysisRequest {
    std::string clipId;
    std::optional<int64_t> startFrame;
    std::optional<int64_t> endFrame;  // exclusive
    SubjectDetect detect = SubjectDetect::automatic;
    std::optional<SubjectBox> box;    // present: follow this object
    std::optional<int64_t> atFrame;   // the frame the box was drawn on
    bool operator==(const SubjectAnalysisRequest&) const = default;
};

struct SubjectMoment {
    int64_t frame = 0;    // timeline frame
    double seconds = 0;   // source time of the middle of the frame shown there
    bool operator==(const SubjectMoment&) const = default;
};

struct SubjectFramingPath {
    SubjectKind kind = SubjectKind::object;
    std::vector<int64_t> frames;
    std::vector<std::optional<SubjectBox>> boxes;  // none where nothing was found
    std::vector<bool> cuts;                        // a new shot starts here
    bool operator==(const SubjectFramingPath&) const = default;
};

// Centre of the visible window at a clip frame, in fractions of the picture; `cut` marks the last
// centre of a shot that another shot follows.
struct SubjectFramingCenter {
    int64_t frame = 0;
    double x = 0.5;
    double y = 0.5;
    bool cut = false;
    bool operator==(const SubjectFramingCenter&) const = default;
};

struct SubjectAnalysisOutcome {
    Clip clip;           // as it was when the analysis started
    FrameRange frames;   // timeline frames analysed
    SubjectFramingPath path;
};

} // namespace klavora::editor
