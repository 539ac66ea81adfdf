#pragma once
// The findings of a delivery check: those the check plan alone gives (missing and undecodable
// media, nested timelines that show nothing, gaps), those the surveys of the written file give
// (black picture, silence, clipping, a loud true peak), and the limiting, ordering and numbering of
// the whole list.

#include "KlavoraEditor/engine/delivery/DeliveryCheckPlan.h"
#include "KlavoraEditor/engine/delivery/DeliveryCheckValues.h"
#include "KlavoraEditor/engine/delivery/OutputSurveyReports.h"

#include <set>
#include <string>
#include <vector>

namespace klavora::editor {

// One use per distinct frame range, sorted by start, with the clip ids of every use of that range.
std::vector<DeliveryCheckPlan::Use> mergeUses(const std::vector<DeliveryCheckPlan::Use>& uses);

std::vector<DeliveryCheckFinding> structuralFindings(const DeliveryCheckPlan& plan, const std::set<std::string>& offlineMediaRefs,
                                                     const std::set<std::string>& unprocessableMediaRefs);
std::vector<DeliveryCheckFinding> pictureFindings(const DeliveryCheckPlan& plan,
                                                  const std::vector<DeliveryCheckFinding>& structural,
                                                  const std::vector<OutputPictureSurvey::BlackRun>& blackRuns,
                                                  double fileFramesPerSecond);
std::vector<DeliveryCheckFinding> audioFindings(const DeliveryCheckPlan& plan, const OutputAudioSurvey::Report& report);
// Grouped by kind in kind order, each sorted by start and capped at 50 (the last kept one says how
// many more are not listed).
std::vector<DeliveryCheckFinding> mergedFindings(std::vector<DeliveryCheckFinding> findings);
// Sorted by start, kind and end, and numbered "f1", "f2", ...
std::vector<DeliveryCheckFinding> finalFindings(std::vector<DeliveryCheckFinding> findings);

// "2.5 seconds", "1 second" of a frame count at the plan's rate (below 2 counts as 1).
std::string secondsText(int64_t frames, int64_t fps);
// "+1.2 dB", "-0.4 dBTP" of a linear level.
std::string levelText(double level, const std::string& unit);

}  // namespace klavora::editor
