#include "KlavoraEditor/ui/launcher/ProjectCreationModel.h"

#include "KlavoraEditor/core/foundation/SignedDecimal.h"

#include <cmath>

namespace klavora::editor {

AspectInfo ProjectCreationModel::info(ProjectAspectPreset aspect) {
    switch (aspect) {
    case ProjectAspectPreset::widescreen: return {"Widescreen", "16:9", {1920, 1080}};
    case ProjectAspectPreset::vertical: return {"Vertical", "9:16", {1080, 1920}};
    case ProjectAspectPreset::square: return {"Square", "1:1", {1080, 1080}};
    case ProjectAspectPreset::portrait: return {"Portrait", "4:5", {1080, 1350}};
    case ProjectAspectPreset::classic: return {"Classic", "4:3", {1440, 1080}};
    case ProjectAspectPreset::cinema: return {"Cinema", "2.39:1", {2580, 1080}};
    }
    return {"Widescreen", "16:9", {1920, 1080}};
}

const char* ProjectCreationModel::title(ProjectResolutionPreset resolution) {
    switch (resolution) {
    case ProjectResolutionPreset::hd720: return "720p";
    case ProjectResolutionPreset::fullHD: return "1080p";
    case ProjectResolutionPreset::twoK: return "1440p";
    case ProjectResolutionPreset::fourK: return "4K";
    case ProjectResolutionPreset::custom: return "Custom";
    }
    return "Custom";
}

std::optional<std::int64_t> ProjectCreationModel::shortSide(ProjectResolutionPreset resolution) {
    switch (resolution) {
    case ProjectResolutionPreset::hd720: return 720;
    case ProjectResolutionPreset::fullHD: return 1080;
    case ProjectResolutionPreset::twoK: return 1440;
    case ProjectResolutionPreset::fourK: return 2160;
    case ProjectResolutionPreset::custom: return std::nullopt;
    }
    return std::nullopt;
}

CanvasSize ProjectCreationModel::fitDimensions(CanvasSize reference, std::int64_t side) {
    if (reference.width <= 0 || reference.height <= 0) return {1920, 1080};
    auto longSide = [&](double along, double across) {
        return std::max<std::int64_t>(2, 2 * static_cast<std::int64_t>(std::round(along * side / across * 0.5)));
    };
    if (reference.width > reference.height)
        return {longSide(static_cast<double>(reference.width), static_cast<double>(reference.height)), side};
    return {side, longSide(static_cast<double>(reference.height), static_cast<double>(reference.width))};
}

std::optional<CanvasSize> ProjectCreationModel::customDimensions() const {
    auto width = parseSignedDecimal(customWidth);
    auto height = parseSignedDecimal(customHeight);
    if (!width || !height || *width < 1 || *height < 1 || *width > kMaxProjectDimension || *height > kMaxProjectDimension)
        return std::nullopt;
    return CanvasSize{*width, *height};
}

CanvasSize ProjectCreationModel::reference() const {
    if (aspect) return info(*aspect).reference;
    return customDimensions().value_or(CanvasSize{1920, 1080});
}

std::optional<CanvasSize> ProjectCreationModel::dimensions(ProjectResolutionPreset preset) const {
    if (preset == ProjectResolutionPreset::custom) return customDimensions();
    return fitDimensions(reference(), *shortSide(preset));
}

std::optional<CanvasSize> ProjectCreationModel::resolvedDimensions() const { return dimensions(resolution); }

std::string ProjectCreationModel::menuText(ProjectResolutionPreset preset) const {
    auto size = dimensions(preset);
    if (!size) return title(preset);
    return std::string(title(preset)) + " \u00B7 " + std::to_string(size->width) + " \u00D7 " + std::to_string(size->height);
}

void ProjectCreationModel::selectAspect(ProjectAspectPreset chosen) {
    if (resolution == ProjectResolutionPreset::custom) {
        auto size = customDimensions().value_or(info(chosen).reference);
        auto fitted = fitDimensions(info(chosen).reference, std::min(size.width, size.height));
        customWidth = std::to_string(fitted.width);
        customHeight = std::to_string(fitted.height);
    }
    aspect = chosen;
}

void ProjectCreationModel::applyResolution(ProjectResolutionPreset chosen) {
    if (chosen == ProjectResolutionPreset::custom && resolution != ProjectResolutionPreset::custom) {
        if (auto size = resolvedDimensions()) {
            customWidth = std::to_string(size->width);
            customHeight = std::to_string(size->height);
        }
    }
    resolution = chosen;
}

void ProjectCreationModel::setCustomSize(std::string width, std::string height) {
    customWidth = std::move(width);
    customHeight = std::move(height);
    auto size = customDimensions();
    aspect.reset();
    if (!size) return;
    for (auto preset : kAspects) {
        auto reference = info(preset).reference;
        double presetRatio = static_cast<double>(reference.width) / static_cast<double>(reference.height);
        double customRatio = static_cast<double>(size->width) / static_cast<double>(size->height);
        if (std::abs(presetRatio - customRatio) < 0.0001) {
            aspect = preset;
            return;
        }
    }
}

}  // namespace klavora::editor
