#pragma once
// The choices of the project creation overlay and the rules that keep them consistent: aspect
// presets, resolution presets (or a typed custom size), frame rate, and the canvas size they give.

#include "KlavoraEditor/engine/canvas/CanvasPresets.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

namespace klavora::editor {

enum class ProjectAspectPreset { widescreen, vertical, square, portrait, classic, cinema };
enum class ProjectResolutionPreset { hd720, fullHD, twoK, fourK, custom };

struct AspectInfo {
    const char* title;
    std::string ratio;
    CanvasSize reference;
};

class ProjectCreationModel {
public:
    static constexpr std::int64_t kMaxProjectDimension = 16384;
    static constexpr std::array<int, 5> kFrameRates = {24, 25, 30, 50, 60};
    static constexpr std::array<ProjectAspectPreset, 6> kAspects = {
        ProjectAspectPreset::widescreen, ProjectAspectPreset::vertical, ProjectAspectPreset::square,
        ProjectAspectPreset::portrait, ProjectAspectPreset::classic, ProjectAspectPreset::cinema};
    static constexpr std::array<ProjectResolutionPreset, 5> kResolutions = {
        ProjectResolutionPreset::hd720, ProjectResolutionPreset::fullHD, ProjectResolutionPreset::twoK,
        ProjectResolutionPreset::fourK, ProjectResolutionPreset::custom};

    static AspectInfo info(ProjectAspectPreset aspect);
    // The canvas table's shape and quality step behind a tile and a resolution item.
    static CanvasShape shape(ProjectAspectPreset aspect);
    static std::optional<CanvasResolution> canvasResolution(ProjectResolutionPreset resolution);
    static const char* title(ProjectResolutionPreset resolution);
    static std::optional<std::int64_t> shortSide(ProjectResolutionPreset resolution);
    static CanvasSize fitDimensions(CanvasSize reference, std::int64_t shortSide);

    std::optional<CanvasSize> customDimensions() const;
    std::optional<CanvasSize> resolvedDimensions() const;
    // The size a resolution item gives, and its menu text ("1080p · 1920 × 1080").
    std::optional<CanvasSize> dimensions(ProjectResolutionPreset resolution) const;
    std::string menuText(ProjectResolutionPreset resolution) const;

    void selectAspect(ProjectAspectPreset aspect);
    void applyResolution(ProjectResolutionPreset resolution);
    void setCustomSize(std::string width, std::string height);

    std::string name = "Untitled Project";
    std::optional<ProjectAspectPreset> aspect = ProjectAspectPreset::widescreen;
    ProjectResolutionPreset resolution = ProjectResolutionPreset::fullHD;
    std::string customWidth = "1920";
    std::string customHeight = "1080";
    int fps = 30;

private:
    CanvasSize reference() const;
};

}  // namespace klavora::editor
