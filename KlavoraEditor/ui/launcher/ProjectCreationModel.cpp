#include "KlavoraEditor/ui/launcher/ProjectCreationModel.h"

#include "KlavoraEditor/core/foundation/SignedDecimal.h"

#include <cmath>

namespace klavora::editor {

CanvasShape ProjectCreationModel::shape(ProjectAspectPreset aspect) {
    switch (aspect) {
    case ProjectAspectPreset::widescreen: return CanvasShape::sixteenNine;
    case ProjectAspectPreset::vertical: return CanvasShape::nineSixteen;
    case ProjectAspectPreset::square: return CanvasShape::oneOne;
    case ProjectAspectPreset::portrait: return CanvasShape::fourFive;
    case ProjectAspectPreset::classic: return CanvasShape::fourThree;
    case ProjectAspectPreset::cinema: return CanvasShape::twoPointFourOne;
    }
    return CanvasShape::sixteenNine;
}

std::optional<CanvasResolution> ProjectCreationModel::canvasResolution(ProjectResolutionPreset resolution) {
    switch (resolution) {
    case ProjectResolutionPreset::hd720: return CanvasResolution::hd720;
    case ProjectResolutionPreset::fullHD: return CanvasResolution::fullHD;
    case ProjectResolutionPreset::twoK: return CanvasResolution::twoK;
    case ProjectResolutionPreset::fourK: return CanvasResolution::fourK;
    case ProjectResolutionPreset::custom: return std::nullopt;
    }
    return std::nullopt;
}

AspectInfo ProjectCreationModel::info(ProjectAspectPreset aspect) {
    const char* title = "Widescreen";
    switch (aspect) {
    case ProjectAspectPreset::widescreen: title = "Widescreen"; break;
    case ProjectAspectPreset::vertical: title = "Vertical"; break;
    case ProjectAspectPreset::square: title = "Square"; break;
    case ProjectAspectPreset::portrait: title = "Portrait"; break;
    case ProjectAspectPreset::classic: title = "Classic"; break;
    case ProjectAspectPreset::cinema: title = "Cinema"; break;
    }
    const CanvasShape canvas = shape(aspect);
    const auto [width, height] = CanvasShapes::referenceSize(canvas);
    return {title, CanvasShapes::label(canvas), {width, height}};
}

const char* ProjectCreationModel::title(ProjectResolutionPreset resolution) {
    auto step = canvasResolution(resolution);
    if (!step) return "Custom";
    switch (*step) {
    case CanvasResolution::hd720: return "720p";
    case CanvasResolution::fullHD: return "1080p";
    case CanvasResolution::twoK: return "1440p";
    case CanvasResolution::fourK: return "4K";
    }
    return "Custom";
}

std::optional<std::int64_t> ProjectCreationModel::shortSide(ProjectResolutionPreset resolution) {
    auto step = canvasResolution(resolution);
    if (!step) return std::nullopt;
    return CanvasResolutions::shortSide(*step);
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
