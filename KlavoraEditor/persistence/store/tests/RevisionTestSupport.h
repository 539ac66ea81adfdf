#pragma once
// Valid source snapshots over real files for the revision tests.

#include "KlavoraEditor/persistence/package/tests/ProjectSamples.h"
#include "KlavoraEditor/persistence/store/EditSourceSnapshot.h"

#include <filesystem>
#include <fstream>

namespace storetest {

inline void writeFile(const std::filesystem::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

inline nlohmann::json projectJson(const klavora::editor::ProjectFormat& project) {
    auto copy = project;
    copy.activeTimelineId.reset();
    copy.openTimelineIds.reset();
    copy.viewStates.reset();
    return nlohmann::json::parse(klavora::editor::ProjectFormat::encode(copy));
}

// A snapshot of the sample project whose one library entry points at `media`.
inline klavora::editor::EditSourceSnapshot sampleSnapshot(const std::filesystem::path& media) {
    using namespace klavora::editor;
    EditSourceSnapshot snapshot;
    snapshot.project = projectJson(packagetest::sampleProject());
    snapshot.library = {{"version", 2},
                        {"entries",
                         nlohmann::json::array({{{"id", "clip-1"},
                                                 {"name", "Clip"},
                                                 {"type", "video"},
                                                 {"source", {{"external", {{"absolutePath", media.string()}}}}}}})},
                        {"folders", nlohmann::json::array()}};
    snapshot.generationLog = R"({"entries":[],"version":1})";
    snapshot.mediaStamps["clip-1"] = SourceStamp::of(media);
    return snapshot;
}

// Adds a "grade.lut" effect with `path` to the first clip of the first timeline.
inline void addLut(klavora::editor::EditSourceSnapshot& snapshot, const std::string& path, bool enabled = true) {
    auto& clip = snapshot.project["timelines"][0]["tracks"][0]["clips"][0];
    clip["effects"] = nlohmann::json::array(
        {{{"id", "fx-1"}, {"type", "grade.lut"}, {"enabled", enabled}, {"params", {{"path", {{"string", path}}}}}, {"paramSchema", 1}}});
}

}  // namespace storetest
