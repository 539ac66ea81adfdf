#include "KlavoraEditor/core/effects/TransitionCatalogue.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace klavora::editor {
namespace {

TEST(TransitionCatalogue, KindsAndParameters) {
    EXPECT_EQ(TransitionDescriptor::all().size(), 8u);
    const auto wipe = TransitionDescriptor::of(TransitionKind::linearWipe);
    ASSERT_EQ(wipe.params.size(), 2u);
    EXPECT_EQ(wipe.params[0].key, "direction");
    EXPECT_EQ(wipe.params[1].key, "feather");
    EXPECT_EQ(wipe.category, "Wipes");
    EXPECT_TRUE(TransitionDescriptor::of(TransitionKind::crossDissolve).params.empty());
    EXPECT_EQ(transitionDisplayName(TransitionKind::dipToWhite), "Dip to White");
    EXPECT_EQ(TransitionParamSpec::directionChoices()[2].label, "Up");

    EXPECT_EQ(resolvedTransitionParameters({TransitionKind::blurDissolve, 10, {{"blur", 120}}}).at("blur"), 80);
    EXPECT_EQ(resolvedTransitionParameters({TransitionKind::blurDissolve, 10, {}}).at("blur"), 28);
    EXPECT_EQ(resolvedTransitionParameters({TransitionKind::push, 10, {{"direction", 7}, {"extra", 1}}}),
              (std::map<std::string, double>{{"direction", 3}}));
    EXPECT_EQ(transitionDirectionIndex(1.5), 2);
    EXPECT_EQ(transitionDirectionIndex(-0.4), 0);
    EXPECT_EQ(transitionDirectionIndex(3.6), 3);
    EXPECT_EQ(transitionParamValue({}, "blur"), 0);
}

TEST(TransitionCatalogue, WhichClipsTakeTransitionsAndTheStoredForm) {
    Clip clip;
    for (MediaKind kind : {MediaKind::video, MediaKind::image, MediaKind::retiredAnimation}) {
        clip.mediaType = kind;
        EXPECT_TRUE(clipAcceptsTransition(clip));
    }
    for (MediaKind kind : {MediaKind::audio, MediaKind::text, MediaKind::sequence}) {
        clip.mediaType = kind;
        EXPECT_FALSE(clipAcceptsTransition(clip));
    }
    const Transition empty = nlohmann::json::object().get<Transition>();
    EXPECT_EQ(empty, (Transition{TransitionKind::crossDissolve, 1, {}}));
    EXPECT_EQ(nlohmann::json(empty).size(), 3u);
    EXPECT_EQ((Transition{TransitionKind::push, 3, {{"a", 1}, {"b", 2}}}), (Transition{TransitionKind::push, 3, {{"b", 2}, {"a", 1}}}));
}

} // namespace
} // namespace klavora::editor
