#include "KlavoraEditor/ui/launcher/ProjectCreationModel.h"

#include <gtest/gtest.h>

using namespace klavora::editor;

TEST(ProjectCreationModel, PresetSizes) {
    ProjectCreationModel model;
    EXPECT_EQ(model.resolvedDimensions(), (CanvasSize{1920, 1080}));
    EXPECT_EQ(model.menuText(ProjectResolutionPreset::fullHD), "1080p \u00B7 1920 \u00D7 1080");
    model.selectAspect(ProjectAspectPreset::vertical);
    const std::pair<ProjectResolutionPreset, CanvasSize> vertical[] = {{ProjectResolutionPreset::hd720, {720, 1280}},
                                                                      {ProjectResolutionPreset::fullHD, {1080, 1920}},
                                                                      {ProjectResolutionPreset::twoK, {1440, 2560}},
                                                                      {ProjectResolutionPreset::fourK, {2160, 3840}}};
    for (auto [preset, size] : vertical) EXPECT_EQ(model.dimensions(preset), size);
    EXPECT_EQ(model.dimensions(ProjectResolutionPreset::custom), (CanvasSize{1920, 1080}));  // untouched fields
    EXPECT_EQ(ProjectCreationModel::fitDimensions({2580, 1080}, 2160), (CanvasSize{5160, 2160}));
    EXPECT_EQ(ProjectCreationModel::fitDimensions({1080, 1350}, 720), (CanvasSize{720, 900}));
    EXPECT_EQ(ProjectCreationModel::fitDimensions({0, 1080}, 720), (CanvasSize{1920, 1080}));
}

TEST(ProjectCreationModel, CustomSizesFollowAndSetTheAspect) {
    ProjectCreationModel model;
    model.selectAspect(ProjectAspectPreset::square);
    model.applyResolution(ProjectResolutionPreset::custom);  // starts from the size shown
    EXPECT_EQ(model.customWidth, "1080");
    EXPECT_EQ(model.customHeight, "1080");
    model.setCustomSize("1280", "720");
    EXPECT_EQ(model.aspect, ProjectAspectPreset::widescreen);
    model.setCustomSize("1000", "999");
    EXPECT_FALSE(model.aspect);
    model.setCustomSize("16385", "10");
    EXPECT_FALSE(model.resolvedDimensions());
    EXPECT_EQ(model.menuText(ProjectResolutionPreset::custom), "Custom");
    model.setCustomSize("+720", "720");
    EXPECT_EQ(model.resolvedDimensions(), (CanvasSize{720, 720}));
    model.setCustomSize("7 20", "720");
    EXPECT_FALSE(model.resolvedDimensions());
    model.setCustomSize("16384", "16384");
    model.selectAspect(ProjectAspectPreset::cinema);  // may exceed the bound: the hint turns red
    EXPECT_EQ(model.customWidth, "39140");
    EXPECT_FALSE(model.resolvedDimensions());
}
