// The host's message box over whatever the game shows.
#include "EconomyFixture.h"
#include "NativeEntry.h"
#include "UpModeLockLayer.h"
#include "app/Director.h"
#include "platform/headless/Headless.h"

using namespace engine;

namespace {
// Calls the host's entry point from the test itself, with null for its first two arguments.
void showTopDialog(const char* text) { Java_org_quillon_game_MainActivity_showTopDialog(nullptr, nullptr, text); }

// Looks at the running scene's direct children in their order, so the dialog at the back comes
// first. The list is built anew on each call, because a press may have removed a dialog.
std::vector<UpModeLockLayer*> topDialogs() {
    std::vector<UpModeLockLayer*> out;
    Scene* scene = Director::getInstance().getRunningScene();
    if (!scene) return out;
    for (Node* c : scene->getChildren())
        if (auto* d = dynamic_cast<UpModeLockLayer*>(c)) out.push_back(d);
    return out;
}
}  // namespace

TEST_F(EconomyTest, HostMessagesStackOverTheSceneAndCloseOneByOne) {
    LevelLayer* map = openMap();
    ASSERT_NE(map, nullptr);

    // A null text opens no dialog, whereas the empty text further down does open one.
    showTopDialog(nullptr);
    frame();
    EXPECT_TRUE(topDialogs().empty());

    // Texts are shown as given, never looked up as text keys.
    showTopDialog("shop_title");
    showTopDialog("");
    frame();
    auto dialogs = topDialogs();
    ASSERT_EQ(dialogs.size(), 2u);
    EXPECT_EQ(dialogs[0]->getLocalZOrder(), BaseLayer::kDialogZOrder);
    EXPECT_EQ(dialogs[0]->lbContent->getString(), "shop_title");
    EXPECT_EQ(dialogs[1]->lbContent->getString(), "");

    // The press closes the front dialog only, and the map below gets nothing from it.
    HeadlessPlatform::getInstance().audio().takeEffects();
    ControlButton* ok = buttonIn(dialogs[1]->layerButtons.get(), 0);
    ASSERT_NE(ok, nullptr);
    int page = map->getCurrentPage();
    tapButton(ok);
    ASSERT_EQ(topDialogs().size(), 1u);
    EXPECT_EQ(topDialogs()[0]->lbContent->getString(), "shop_title");
    EXPECT_EQ(map->getCurrentPage(), page);
    // Earlier effects were taken out before the press, so the single one left belongs to this tap.
    EXPECT_EQ(HeadlessPlatform::getInstance().audio().takeEffects().size(), 1u);
    tapButton(buttonIn(topDialogs()[0]->layerButtons.get(), 0));
    EXPECT_TRUE(topDialogs().empty());
}

TEST_F(EconomyTest, HostMessageKeepsItsTextUntilItEntersTheStage) {
    std::string text = "Back soon";
    UpModeLockLayer* dialog = UpModeLockLayer::getLayer(text.c_str());
    ASSERT_NE(dialog, nullptr);
    // The caller's buffer changes before the dialog is on stage; showing "Back soon" later proves
    // that the dialog kept its own copy.
    text.assign("overwritten");
    EXPECT_EQ(dialog->lbContent->getString(), "");
    run(dialog);
    EXPECT_EQ(dialog->lbContent->getString(), "Back soon");
}
