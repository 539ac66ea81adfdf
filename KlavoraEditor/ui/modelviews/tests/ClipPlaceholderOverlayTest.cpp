#include "KlavoraEditor/ui/modelviews/ClipPlaceholderOverlay.h"
#include "KlavoraEditor/ui/modelviews/EditorAppearance.h"
#include "KlavoraEditor/ui/modelviews/InProgressVeil.h"

#include <QApplication>
#include <QImage>
#include <cstdlib>
#include <gtest/gtest.h>

namespace klavora::editor {
namespace {

QApplication& app() {
    static int argc = 1;
    static char name[] = "editor_tests";
    static char* argv[] = {name, nullptr};
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static QApplication instance(argc, argv);
    return instance;
}

QImage render(ClipPlaceholderOverlay& overlay) {
    QImage image(overlay.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    overlay.render(&image, QPoint(), QRegion(), QWidget::DrawWindowBackground | QWidget::DrawChildren);
    return image;
}

TEST(ClipPlaceholderOverlay, FollowsTheAppearanceWithoutRebuilding) {
    app();
    ClipPlaceholderOverlay overlay;
    overlay.resize(200, 60);
    EXPECT_EQ(overlay.veil()->label(), QString::fromUtf8("Generating\u2026"));
    EXPECT_EQ(overlay.veil()->veilSize(), InProgressVeil::Size::Thumbnail);

    EditorAppearance::setCurrent(Appearance::Dark);
    QImage dark = render(overlay);
    EditorAppearance::setCurrent(Appearance::Light);
    QImage light = render(overlay);
    EditorAppearance::setCurrent(Appearance::Dark);

    // Near the top-left corner the gradient shows its first colour: the surface colour.
    QColor darkCorner = dark.pixelColor(4, 4);
    QColor lightCorner = light.pixelColor(4, 4);
    EXPECT_LT(darkCorner.lightness(), 40);
    EXPECT_GT(lightCorner.lightness(), 150);
    // Towards the bottom-right both fade into the same dark end.
    EXPECT_NEAR(dark.pixelColor(196, 56).lightness(), light.pixelColor(196, 56).lightness(), 40);
    // Rounded corners leave the very corner pixel (mostly) uncovered.
    EXPECT_LT(dark.pixelColor(0, 0).alpha(), dark.pixelColor(4, 4).alpha());
}

}  // namespace
}  // namespace klavora::editor
