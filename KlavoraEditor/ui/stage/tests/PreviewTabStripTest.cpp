// The stage's preview tabs over a real session: chips for the sequence and opened media, clicks and
// close buttons acting on the session, the group-closing menu and pointer tracking between chips.
#include "KlavoraEditor/ui/stage/PreviewTabStrip.h"

#include "KlavoraEditor/engine/session/EditorSession.h"
#include "KlavoraEditor/engine/session/UserDefaults.h"
#include "KlavoraEditor/persistence/document/tests/DocumentTestSupport.h"

#include <QApplication>
#include <QMouseEvent>
#include <QToolButton>

#include <gtest/gtest.h>

#include <memory>

namespace klavora::editor {
namespace {

LibraryAsset asset(const std::string& id, MediaKind kind) {
    LibraryAsset a;
    a.id = id;
    a.name = id + " clip";
    a.type = kind;
    return a;
}

class PreviewTabStripTest : public ::testing::Test {
protected:
    void SetUp() override { documenttest::ensureApplication(); }
    void open(const std::string& id, MediaKind kind = MediaKind::video) { session.openMediaPreviewTab(asset(id, kind), 0); }
    std::vector<std::string> tabIds() const {
        std::vector<std::string> ids;
        for (const auto& t : session.previewTabs.get()) ids.push_back(t.id());
        return ids;
    }
    StageTab tab(const std::string& id) const {
        for (const auto& t : session.previewTabs.get())
            if (t.id() == id) return t;
        return {};
    }
    static const PreviewTabMenuItem& item(const std::vector<PreviewTabMenuItem>& items, const char* title) {
        for (const auto& i : items)
            if (i.title == title) return i;
        throw std::runtime_error(title);
    }

    EditorSession session{false, std::make_shared<MemoryUserDefaults>()};
};

TEST_F(PreviewTabStripTest, MenusOfferOnlyWhatCanBeClosed) {
    auto sequenceMenu = previewTabMenu(session, tab("stage.sequence"));
    ASSERT_EQ(sequenceMenu.size(), 1u);
    EXPECT_EQ(sequenceMenu[0].title, "Close All Tabs");
    EXPECT_FALSE(sequenceMenu[0].enabled);

    open("A");
    auto lone = previewTabMenu(session, tab("media_A"));
    EXPECT_FALSE(item(lone, "Close Other Tabs").enabled);
    EXPECT_FALSE(item(lone, "Close Tabs to the Left").enabled);  // the sequence tab never counts
    EXPECT_FALSE(item(lone, "Close Tabs to the Right").enabled);
    EXPECT_TRUE(item(lone, "Close All Tabs").enabled);

    open("B");
    open("C");
    item(previewTabMenu(session, tab("media_B")), "Close Tabs to the Left").run();
    EXPECT_EQ(tabIds(), (std::vector<std::string>{"stage.sequence", "media_B", "media_C"}));
    item(previewTabMenu(session, tab("media_B")), "Close Other Tabs").run();
    EXPECT_EQ(tabIds(), (std::vector<std::string>{"stage.sequence", "media_B"}));
    item(previewTabMenu(session, tab("stage.sequence")), "Close All Tabs").run();
    EXPECT_EQ(tabIds(), (std::vector<std::string>{"stage.sequence"}));
}

TEST_F(PreviewTabStripTest, ChipsFollowTheSessionAndActOnIt) {
    PreviewTabStrip strip(session);
    strip.show();
    open("A", MediaKind::audio);
    open("I", MediaKind::image);
    QApplication::processEvents();
    auto* sequence = strip.findChild<QWidget*>("previewTab:stage.sequence");
    auto* audio = strip.findChild<QWidget*>("previewTab:media_A");
    ASSERT_TRUE(sequence && audio && strip.findChild<QWidget*>("previewTab:media_I"));
    EXPECT_EQ(sequence->findChild<QToolButton*>("closeTab"), nullptr);  // the sequence never closes
    EXPECT_STREQ(previewTabSymbol(tab("media_A")), "waveform");
    EXPECT_STREQ(previewTabSymbol(tab("media_I")), "photo");
    EXPECT_STREQ(previewTabSymbol(tab("stage.sequence")), "movieclapper");

    QMouseEvent press(QEvent::MouseButtonRelease, QPointF(5, 20), QPointF(5, 20), Qt::LeftButton, Qt::NoButton, {});
    QApplication::sendEvent(audio, &press);
    EXPECT_EQ(session.activePreviewTabId.get(), "media_A");

    audio->findChild<QToolButton*>("closeTab")->click();
    QApplication::processEvents();
    EXPECT_EQ(tabIds(), (std::vector<std::string>{"stage.sequence", "media_I"}));
    EXPECT_EQ(strip.findChild<QWidget*>("previewTab:media_A"), nullptr);
}

TEST_F(PreviewTabStripTest, ALateExitNeverClearsTheNeighbourAlreadyEntered) {
    PreviewTabStrip strip(session);
    strip.pointerEntered("media_A");
    strip.pointerEntered("media_B");
    strip.pointerExited("media_A");
    EXPECT_EQ(strip.pointerTabId(), "media_B");
    strip.pointerExited("media_B");
    EXPECT_FALSE(strip.pointerTabId());
}

}  // namespace
}  // namespace klavora::editor
