/*
 * Drives the UI widgets with simulated touches and direct calls, then checks their state and the
 * callbacks they sent. Widgets that take touches join the fixture's scene first and are then
 * tapped at scene coordinates. Results gather in local containers, which the callbacks reach by
 * reference or through a delegate. Text limits and caret places count bytes, so the expected
 * numbers jump by three over a Chinese character. The caret's place on screen is tested with a
 * separate fixture that loads a real font.
 */
#include <filesystem>
#include <string>
#include <vector>

#include "Fixture.h"
#include "ui/ControlButton.h"
#include "ui/Menu.h"
#include "ui/ScrollView.h"

using namespace engine;

namespace {

using UiTest = StageTest;

// The callback holds hits by reference, so the vector must outlive any tap on the item. The cast
// relies on the sender being the item itself, and the tag then tells which item fired.
MenuItem* item(int tag, std::vector<int>& hits, Vec2 pos) {
    MenuItem* it = MenuItem::create([&hits](Ref* sender) { hits.push_back(static_cast<Node*>(sender)->getTag()); });
    it->setTag(tag);
    it->setContentSize(Size(40, 20));
    it->setPosition(pos);
    return it;
}

TEST_F(UiTest, MenuTapActivatesTheItemUnderTheTouchWithItselfAsSender) {
    std::vector<int> hits;
    Menu* menu = Menu::create();
    menu->addChild(item(0, hits, {100, 100}));
    MenuItem* off = item(1, hits, {200, 100});
    off->setEnabled(false);
    menu->addChild(off);
    scene->addChild(menu);
    tap(100, 100);  // on item 0
    tap(200, 100);  // disabled
    tap(150, 300);  // nothing
    EXPECT_EQ(hits, std::vector<int>{0});
    // Released away from where it began: no activation.
    auto& d = EventDispatcher::getInstance();
    // The touch starts on item 0 but is lifted 60 across and 200 along y from there, far outside
    // the 40 x 20 item.
    d.dispatchTouch(TouchPhase::Began, 1, {100, 100});
    d.dispatchTouch(TouchPhase::Moved, 1, {160, 300});
    d.dispatchTouch(TouchPhase::Ended, 1, {160, 300});
    EXPECT_EQ(hits, std::vector<int>{0});
    menu->setVisible(false);
    tap(100, 100);
    EXPECT_EQ(hits, std::vector<int>{0}) << "a hidden menu takes no touches";
}

TEST_F(UiTest, ControlButtonFiresOnTouchUpInsideOnlyWhileEnabled) {
    std::vector<ControlButton::EventType> events;
    ControlButton* b = ControlButton::create("ok", "Arial", 14);
    // Centred on (160, 240), the button covers x 120..200 and y 220..260: the first two taps land
    // inside, the one at y 300 misses.
    b->setPreferredSize(Size(80, 40));
    b->setPosition(160, 240);
    b->addTargetWithActionForControlEvents(
        [&](Ref* sender, ControlButton::EventType e) {
            EXPECT_EQ(sender, b);
            events.push_back(e);
        },
        ControlButton::EventType::TOUCH_UP_INSIDE);
    scene->addChild(b);
    tap(160, 240);
    tap(130, 225);  // inside, near a corner
    tap(160, 300);  // outside
    // The last tap repeats a spot that fired before, so only the disabled state can keep the count
    // at 2.
    b->setEnabled(false);
    tap(160, 240);
    EXPECT_EQ(events.size(), 2u);
    EXPECT_EQ(b->getState(), ControlButton::State::DISABLED);
}

TEST_F(UiTest, ControlButtonTitlesFallBackToTheNormalState) {
    ControlButton* b = ControlButton::create();
    b->setTitleForState("play", ControlButton::State::NORMAL);
    b->setTitleColorForState(Color3B(1, 2, 3), ControlButton::State::NORMAL);
    // HIGHLIGHTED and DISABLED have nothing of their own yet, so the getters return what NORMAL
    // holds. Once DISABLED gets "wait", that title wins and the label shows it when the button is
    // disabled.
    EXPECT_EQ(b->getTitleForState(ControlButton::State::HIGHLIGHTED), "play");
    EXPECT_EQ(b->getTitleColorForState(ControlButton::State::DISABLED), Color3B(1, 2, 3));
    b->setTitleForState("wait", ControlButton::State::DISABLED);
    b->setEnabled(false);
    EXPECT_EQ(b->getCurrentTitle(), "wait");
    ASSERT_NE(b->getTitleLabel(), nullptr);
    EXPECT_EQ(b->getTitleLabel()->getString(), "wait");
}

TEST_F(UiTest, ScrollViewOffsetsAndCanLeaveTouchesToItsOwner) {
    Node* strip = Node::create();
    // Five pages of 320 make 1600, so the lowest x offset is 320 - 1600 = -1280. The height equals
    // the view's, which leaves no vertical travel.
    strip->setContentSize(Size(320 * 5, 400));
    ScrollView* sv = ScrollView::create(Size(320, 400), strip);
    scene->addChild(sv);
    sv->setContentOffset(Vec2(-640, 0));
    EXPECT_EQ(sv->getContentOffset(), Vec2(-640, 0));
    sv->setContentOffsetInDuration(Vec2(-320, 0), 0.25f);
    // These frames have to cover the full 0.25 seconds, or the offset would still be on its way
    // from -640 to -320.
    for (int i = 0; i < 15; ++i) frame();
    EXPECT_EQ(sv->getContentOffset(), Vec2(-320, 0));
    EXPECT_EQ(sv->minContainerOffset(), Vec2(-1280, 0));

    // The same drag of 60 to the left runs twice: ignored with touch off, then moving the strip
    // from -320 to -380 with touch on. The second check comes before Ended, so the release plays
    // no part in the number.
    sv->setTouchEnabled(false);
    auto& d = EventDispatcher::getInstance();
    d.dispatchTouch(TouchPhase::Began, 1, {100, 100});
    d.dispatchTouch(TouchPhase::Moved, 1, {40, 100});
    d.dispatchTouch(TouchPhase::Ended, 1, {40, 100});
    EXPECT_EQ(sv->getContentOffset(), Vec2(-320, 0));
    sv->setTouchEnabled(true);
    d.dispatchTouch(TouchPhase::Began, 1, {100, 100});
    d.dispatchTouch(TouchPhase::Moved, 1, {40, 100});
    EXPECT_EQ(sv->getContentOffset(), Vec2(-380, 0));
    d.dispatchTouch(TouchPhase::Ended, 1, {40, 100});
}

// All callbacks write to one log, so a test can compare their order as well as their content. The
// field gets a plain pointer to this object, which must stay alive for as long as the field may
// call it.
struct Notes : TextFieldDelegate {
    std::vector<std::string> log;
    void editingDidBegin(TextField*) override { log.push_back("begin"); }
    void editingDidEnd(TextField*) override { log.push_back("end"); }
    void textChanged(TextField*, const std::string& t) override { log.push_back("text:" + t); }
    void editingReturn(TextField*) override { log.push_back("return"); }
};

TEST_F(UiTest, TextFieldKeepsItsLimitWithoutSplittingCharacters) {
    Notes notes;
    TextField* f = TextField::create(Size(200, 30));
    // The limit is in bytes: ABCD takes 4 and the first Chinese character makes 7. The second
    // would reach 10 and is dropped whole, while Z still fits as the eighth byte.
    f->setMaxLength(8);
    f->setDelegate(&notes);
    f->setPosition(160, 240);
    scene->addChild(f);
    tap(160, 240);
    EXPECT_EQ(TextField::getFocused(), f);
    f->insertText("ABCD");
    f->insertText("\xE4\xBD\xA0\xE5\xA5\xBD");  // two 3-byte characters: only one fits
    EXPECT_EQ(f->getText(), "ABCD\xE4\xBD\xA0");
    f->insertText("Z");
    EXPECT_EQ(f->getText(), "ABCD\xE4\xBD\xA0Z");
    f->insertText("Q");  // full
    // The first delete takes Z, the second all three bytes of the Chinese character.
    f->deleteBackward();
    f->deleteBackward();
    EXPECT_EQ(f->getText(), "ABCD");
    f->returnPressed();
    EXPECT_EQ(TextField::getFocused(), nullptr);
    // The refused Q leaves no entry. returnPressed reports the return first and then ends editing
    // by itself.
    EXPECT_EQ(notes.log, (std::vector<std::string>{"begin", "text:ABCD", "text:ABCD\xE4\xBD\xA0", "text:ABCD\xE4\xBD\xA0Z",
                                                   "text:ABCD\xE4\xBD\xA0", "text:ABCD", "return", "end"}));
    // setText obeys the limit too, keeping the first 8 of 10 bytes.
    f->setText("0123456789");
    EXPECT_EQ(f->getText(), "01234567");
}

// The caret is the field's one colour layer.
Node* caretOf(TextField* f) {
    // Returns the first match, or null if there is none, so another colour layer placed ahead of
    // the caret would be taken for it. The field keeps ownership.
    for (Node* c : f->getChildren())
        if (dynamic_cast<LayerColor*>(c)) return c;
    return nullptr;
}

TEST_F(UiTest, TextFieldTypesAndDeletesAtItsCaret) {
    Notes notes;
    TextField* f = TextField::create(Size(200, 30));
    f->setMaxLength(8);
    f->setUpperCase(true);
    f->setDelegate(&notes);
    f->setPosition(160, 240);
    scene->addChild(f);
    tap(160, 240);
    f->insertText("ab12");
    EXPECT_EQ(f->getText(), "AB12");
    EXPECT_EQ(f->getCursor(), 4u);
    f->setCursor(2);
    f->insertText("x");
    EXPECT_EQ(f->getText(), "ABX12");
    EXPECT_EQ(f->getCursor(), 3u);
    // From caret 3 the deletes take X and then B, leaving the caret just after A.
    f->deleteBackward();
    f->deleteBackward();
    EXPECT_EQ(f->getText(), "A12");
    EXPECT_EQ(f->getCursor(), 1u);
    f->setCursor(0);
    notes.log.clear();
    f->deleteBackward();  // nothing before the caret
    EXPECT_EQ(f->getText(), "A12");
    EXPECT_TRUE(notes.log.empty());

    // The limit leaves room for part of a paste in the middle; the caret never splits a character.
    const std::string ni = "\xE4\xBD\xA0";  // one character of three bytes
    // The text is 1 + 3 + 2 = 6 bytes, and setText puts the caret at its end.
    f->setText("A" + ni + "BC");
    EXPECT_EQ(f->getCursor(), 6u);
    // Offset 3 falls inside the Chinese character, which spans offsets 1 to 4, so the caret drops
    // back to 1.
    f->setCursor(3);
    EXPECT_EQ(f->getCursor(), 1u);
    // Two of the eight bytes are free, so x and y go in and the rest is dropped; the caret moves
    // from 1 to 3.
    f->insertText("xyz\xC3\xA9");
    EXPECT_EQ(f->getText(), "AXY" + ni + "BC");
    EXPECT_EQ(f->getCursor(), 3u);
    f->setCursor(100);
    EXPECT_EQ(f->getCursor(), 8u);
    // Caret keys step over whole characters.
    f->moveCursor(-3);
    // Three steps back from 8: over C to 7, over B to 6, over the three-byte character to 3.
    EXPECT_EQ(f->getCursor(), 3u);
    f->deleteForward();
    EXPECT_EQ(f->getText(), "AXYBC");
    f->moveCursor(-10);
    EXPECT_EQ(f->getCursor(), 0u);
    f->setText("A" + ni + "B");
    f->setCursor(1);
    f->moveCursor(1);
    EXPECT_EQ(f->getCursor(), 4u);
    f->moveCursor(5);
    f->deleteForward();  // nothing after the caret
    EXPECT_EQ(f->getText(), "A" + ni + "B");
    f->setDelegate(nullptr);  // the notes go before the scene
}

// Caret places need real glyph widths: a content root holding a system font.
class TextFieldTest : public UiTest {
protected:
    // Starts the platform on its own content root instead of calling the base SetUp. A skip
    // returns with root_ still empty, which TearDown relies on.
    void SetUp() override {
        const char* font = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
        if (!std::filesystem::exists(font)) GTEST_SKIP() << "the DejaVu font is not installed";
        // mkdtemp writes the final name over the X's, so this must be a writable array.
        char tmpl[] = "/tmp/ui-font-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root_ = tmpl;
        std::filesystem::create_directories(root_ + "/font");
        std::filesystem::copy_file(font, root_ + "/font/system.ttf");
        HeadlessOptions o;
        o.contentRoots = {root_};
        HeadlessPlatform::getInstance().start(o);
        // Label caches outlive a test, so they are emptied before any text is measured with this
        // font.
        Label::purgeCaches();
        scene = Scene::create();
        Director::getInstance().runWithScene(scene);
        frame();
    }
    void TearDown() override {
        // GoogleTest calls TearDown even after SetUp skips; an empty root_ means there is no
        // folder to remove.
        if (root_.empty()) return;
        UiTest::TearDown();
        Label::purgeCaches();
        std::filesystem::remove_all(root_);
    }
    std::string root_;
};

TEST_F(TextFieldTest, CaretFollowsTapsAndBlinksWhileEditing) {
    TextField* f = TextField::create(Size(200, 30));
    f->setPosition(160, 240);  // spans x 60..260
    scene->addChild(f);
    f->setText("WWWW");
    Node* caret = caretOf(f);
    ASSERT_NE(caret, nullptr);
    EXPECT_FALSE(caret->isVisible());
    tap(62, 240);  // the field's left edge: before the first letter
    EXPECT_EQ(f->getCursor(), 0u);
    EXPECT_TRUE(caret->isVisible());
    const float atStart = caret->getPositionX();
    tap(255, 240);  // right of the text
    EXPECT_EQ(f->getCursor(), 4u);
    const float atEnd = caret->getPositionX();
    EXPECT_GT(atEnd, atStart + 20);
    // Four equal letters put caret place 2 halfway between both ends, give or take a unit.
    f->setCursor(2);
    EXPECT_NEAR(caret->getPositionX(), (atStart + atEnd) / 2, 1);
    // Dark and lit in turn, half a second each; lit again at once after a key.
    HeadlessPlatform::getInstance().advance(0.55);
    EXPECT_FALSE(caret->isVisible());
    // Typing restarts the cycle: dark again 0.55 seconds later, lit at 1.05.
    f->insertText("I");
    EXPECT_TRUE(caret->isVisible());
    HeadlessPlatform::getInstance().advance(0.55);
    EXPECT_FALSE(caret->isVisible());
    HeadlessPlatform::getInstance().advance(0.5);
    EXPECT_TRUE(caret->isVisible());
    tap(10, 10);  // elsewhere: editing ends
    EXPECT_FALSE(caret->isVisible());
    // If blinking still ran, 1.25 seconds after a restart would fall in a lit half second (1.0 to
    // 1.5), so a dark caret shows that it stopped.
    HeadlessPlatform::getInstance().advance(1.25);
    EXPECT_FALSE(caret->isVisible());
}

}  // namespace
