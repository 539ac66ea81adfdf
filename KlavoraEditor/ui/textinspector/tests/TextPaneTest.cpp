// The text pane's words over a real session: live edits per keystroke with the frame re-fitted, one
// undo step at the end, commits that follow the edited title when the selection moves, and the
// field's rules (no commit without typing, the caret's words left alone, Escape commits).
#include "KlavoraEditor/ui/textinspector/TextBodyField.h"
#include "KlavoraEditor/ui/textinspector/TextPane.h"

#include "KlavoraEditor/engine/session/EditorSession.h"
#include "KlavoraEditor/engine/session/tests/SessionTestSupport.h"
#include "KlavoraEditor/persistence/document/tests/DocumentTestSupport.h"

#include <QApplication>
#include <QKeyEvent>
#include <QTest>

#include <gtest/gtest.h>

namespace klavora::editor {
namespace {

using platform::textlayout::TextExtent;
using platform::textlayout::TextLayoutRequest;
using testing::SessionFixture;
using testing::makeClip;
using testing::makeTrack;

Clip title(const std::string& id, int64_t start, const std::string& words) {
    Clip clip = makeClip(id, start, 60, MediaKind::text);
    clip.textContent = words;
    clip.textStyle = TextStyle();
    return clip;
}

class TextPaneTest : public ::testing::Test {
protected:
    void SetUp() override {
        documenttest::ensureApplication();
        // Wider words measure wider: 40 pixels a character.
        session.textMeasurer = [](const TextLayoutRequest& r) {
            return TextExtent{40.0 * static_cast<double>(r.text.size()), 110};
        };
        Timeline timeline;
        timeline.id = "T";
        timeline.width = 1920;
        timeline.height = 1080;
        timeline.tracks = {makeTrack("v1", {title("one", 0, "Hi"), title("two", 100, "There")})};
        session.assignTimelines({timeline});
        session.assignActiveTimelineId("T");
        pane = std::make_unique<TextPane>(session);
        pane->show();
        QApplication::setActiveWindow(pane.get());
    }
    void select(std::set<std::string> ids) {
        session.selectedClipIds.set(std::move(ids));
        QApplication::processEvents();
    }
    void type(const QString& text) {
        auto* view = pane->bodyField()->textView();
        view->setFocus();
        QApplication::processEvents();
        QTest::keyClicks(view, text);
    }
    std::string words(const std::string& id) { return session.findClip(id)->textContent.value_or(""); }

    SessionFixture fixture;
    EditorSession& session = *fixture.session;
    std::unique_ptr<TextPane> pane;
};

TEST_F(TextPaneTest, TypingEditsLiveAndCommitsOneStep) {
    select({"one"});
    ASSERT_TRUE(pane->bodyField()->isVisibleTo(pane.get()));
    EXPECT_EQ(pane->bodyField()->textView()->toPlainText(), "Hi");
    pane->bodyField()->textView()->moveCursor(QTextCursor::End);
    type("!!!");
    EXPECT_EQ(words("one"), "Hi!!!");  // the model follows every keystroke
    // and the frame its words: five characters, the shadow's allowance and the margin
    EXPECT_DOUBLE_EQ(session.findClip("one")->transform.width, (40.0 * 5 + 24 + 4) / 1920);
    EXPECT_FALSE(fixture.undo->canUndo());

    QTest::keyClick(pane->bodyField()->textView(), Qt::Key_Escape);  // ends editing and commits
    EXPECT_FALSE(pane->bodyField()->hasPendingEdit());
    ASSERT_TRUE(fixture.undo->canUndo());
    EXPECT_EQ(fixture.undo->undoActionName(), "Edit Clip Property");
    EXPECT_EQ(words("one"), "Hi!!!");
    fixture.undo->undo();
    EXPECT_EQ(words("one"), "Hi");
}

TEST_F(TextPaneTest, MovingTheSelectionCommitsToTheTitleThatWasEdited) {
    select({"one"});
    pane->bodyField()->textView()->moveCursor(QTextCursor::End);
    type("?");
    select({"two"});
    EXPECT_EQ(words("one"), "Hi?");
    EXPECT_EQ(words("two"), "There");
    EXPECT_EQ(pane->bodyField()->textView()->toPlainText(), "There");
    EXPECT_FALSE(pane->bodyField()->textView()->hasFocus());
    EXPECT_TRUE(fixture.undo->canUndo());

    select({"one", "two"});
    EXPECT_FALSE(pane->bodyField()->isVisibleTo(pane.get()));
    pane->previewWords("one", "ignored");  // several titles: words are not edited
    EXPECT_EQ(words("one"), "Hi?");
}

TEST(TextBodyField, NoCommitWithoutTypingAndTheCaretsWordsStay) {
    documenttest::ensureApplication();
    TextBodyField field;
    field.show();
    QApplication::setActiveWindow(&field);
    std::vector<QString> edits, commits;
    TextBodyField::Binding b{"a", "abc", [&](const QString& t) { edits.push_back(t); },
                             [&](const QString& t) { commits.push_back(t); }, "Type text", true};
    field.update(b);
    field.textView()->setFocus();
    QApplication::processEvents();
    field.textView()->clearFocus();  // focus and leave without typing
    EXPECT_TRUE(commits.empty());

    field.textView()->setFocus();
    QApplication::processEvents();
    field.textView()->moveCursor(QTextCursor::End);
    QTest::keyClicks(field.textView(), "d");
    b.text = "ABCD";  // the model normalised the words while the user types
    field.update(b);
    EXPECT_EQ(field.textView()->toPlainText(), "abcd");
    b.enabled = false;  // disabling commits and shows the model's words
    field.update(b);
    EXPECT_EQ(commits, std::vector<QString>{"abcd"});
    EXPECT_EQ(field.textView()->toPlainText(), "ABCD");
    EXPECT_TRUE(field.textView()->isReadOnly());
}

}  // namespace
}  // namespace klavora::editor
