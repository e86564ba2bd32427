// Broken layouts and broken service replies: one clear line, nothing lost, no crash.
#include <filesystem>
#include <fstream>

#include "CheckinLayer.h"
#include "DialogStyle.h"
#include "EconomyFixture.h"
#include "EditBoxDialog.h"
#include "GameData.h"
#include "GameHelpers.h"
#include "GetCoinsLayout.h"
#include "MessageLayer.h"
#include "NoCoinsLayout.h"
#include "ShopLayer.h"
#include "app/Director.h"
#include "base/Log.h"
#include "io/Store.h"

using namespace engine;

namespace {
// A temporary content root that is deleted with the object. Pass `root` to startPlatform and keep
// the object alive as long as the platform may read from it.
class Overrides {
public:
    Overrides() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "sproutle-economy-content-XXXXXX").string();
        std::vector<char> buf(tmpl.begin(), tmpl.end());
        buf.push_back('\0');
        if (mkdtemp(buf.data())) root = buf.data();
        std::filesystem::create_directories(root + "/layouts");
    }
    ~Overrides() {
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }
    // The stream is a temporary, closed at the end of this statement, so the text is on disk
    // before the next line runs. Writing the same name again replaces the file.
    void write(const std::string& name, const std::string& text) { std::ofstream(root + "/layouts/" + name) << text; }
    std::string root;
};

// Collects log lines as "tag: text" while it lives and puts the previous sink back afterwards. The
// sink holds `this`, so the object must stay where it was built, and nested captures must end in
// reverse order.
struct LogCapture {
    LogCapture() {
        previous =
            setLogSink([this](LogLevel, const std::string& tag, const std::string& text) { lines.push_back(tag + ": " + text); });
    }
    ~LogCapture() { setLogSink(previous); }
    bool has(const std::string& part) const {
        for (const std::string& l : lines)
            if (l.find(part) != std::string::npos) return true;
        return false;
    }
    LogSink previous;
    std::vector<std::string> lines;
};
}  // namespace

// Three kinds of damage: a file that cannot be parsed, one that parses but gives members the wrong
// type, and one that is valid but empty. They are written before startPlatform, so the platform
// boots with them in place.
class BrokenContentTest : public EconomyTest {
protected:
    void SetUp() override {
        // The text stops inside a tag, so the whole layout is unreadable and getLayer is expected
        // to give null.
        content.write("CheckinLayer.xml", "<layout><Layer class=\"CheckinLayer\"><Label member=\"lbTitle\"");
        // Members of the wrong kind, and a shop without its buttons' container.
        content.write("ShopLayer.xml",
                      "<layout><Layer class=\"ShopLayer\" size=\"100%,100%\">"
                      "<Sprite member=\"lbTitle\" image=\"images/icon_coin.png\"/><Node member=\"layerRoot\"/>"
                      "</Layer></layout>");
        content.write("EditBoxDialog.xml", "<layout><Layer class=\"EditBoxDialog\" size=\"100%,100%\"/></layout>");
        startPlatform(480, content.root);
    }
    Overrides content;
};

TEST_F(BrokenContentTest, DialogsWithBrokenLayoutsShowLessButNeverCrash) {
    LogCapture log;
    LevelLayer* map = openMap();
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(CheckinLayer::getLayer(), nullptr);
    EXPECT_TRUE(log.has("CheckinLayer.ccbi")) << "the fault names the file";

    // The coin road ends in nothing rather than in a half-built dialog.
    std::vector<Node*> before = map->getChildren();
    // The coins layout is added like any other child, and one frame later the map must hold
    // exactly the same children in the same order as before.
    map->addChild(NoCoinsLayout::getLayer(), 100);
    frame();
    EXPECT_EQ(map->getChildren(), before);

    ShopLayer* shop = ShopLayer::getLayer();
    ASSERT_NE(shop, nullptr);
    // The layout names a Sprite for lbTitle and a plain Node for layerRoot. Each member must stay
    // null instead of pointing at an object of another type.
    EXPECT_EQ(shop->lbTitle.get(), nullptr);
    EXPECT_EQ(shop->layerRoot.get(), nullptr);
    EXPECT_TRUE(log.has("function:onAssignMember line:"));
    map->addChild(shop, 50);
    GameData::getInstance()->setCoinsCount(1000);
    // A null sender is the harshest click a shop without buttons can get. The balance of 1000 set
    // just before shows that nothing was bought or credited.
    shop->onButtonClicked(nullptr, ControlButton::EventType::TOUCH_UP_INSIDE);
    EXPECT_EQ(GameData::getInstance()->getCoinsCount(), 1000);

    // Without its root the invitation dialog has no field: a redeem only says the code is too short.
    Store::get().setString("mycode", "OWNCODE1");
    EditBoxDialog* invite = EditBoxDialog::getLayer();
    ASSERT_NE(invite, nullptr);
    map->addChild(invite, 60);
    EXPECT_EQ(invite->getTextField(), nullptr);
    advance(2);
    {
        // The empty layout offers no button to tap, so one is made here, and its tag 2 is what
        // tells the dialog that this is a redeem. The block ends its life before the toasts are
        // checked.
        ControlButton redeem;
        redeem.setTag(2);
        invite->onButtonClicked(&redeem, ControlButton::EventType::TOUCH_UP_INSIDE);
    }
    EXPECT_EQ(toastsOn(map), std::vector<std::string>{localizedText("code_length_invalid")});
}

// Both the map and the title have unreadable layouts, one cut off inside a tag and one with its
// root never closed, so going back from one broken screen lands on another.
class BrokenScreensTest : public EconomyTest {
protected:
    void SetUp() override {
        content.write("MainScene.xml", "<layout><Layer class=\"MainScene\"");
        content.write("LevelLayer.xml", "<layout>");
        startPlatform(480, content.root);
    }
    Overrides content;
    // Looks only at the first child of the running scene. Null means no scene, an empty one, or a
    // first child of another type, so callers check it before use.
    MessageLayer* message() {
        Scene* s = Director::getInstance().getRunningScene();
        return s && !s->getChildren().empty() ? dynamic_cast<MessageLayer*>(s->getChildren().front()) : nullptr;
    }
    // Sends press and release as a real key would, then runs a frame so that a scene change asked
    // for by the handler can take effect.
    void back() {
        EventDispatcher::getInstance().dispatchKey(KeyCode::BACK, true);
        EventDispatcher::getInstance().dispatchKey(KeyCode::BACK, false);
        frame();
    }
};

// A screen whose layout cannot be read says so in a plain message, and Back does what it does
// there: the map's leads to the title, the title's ends the game.
TEST_F(BrokenScreensTest, ABrokenScreenShowsAMessageOnWhichBackWorks) {
    Director::getInstance().replaceScene(LevelLayer::scene());
    frame();
    ASSERT_NE(message(), nullptr);
    // The message names the layout with the .ccbi ending the game asks for, although the file
    // written above ends in .xml.
    EXPECT_EQ(message()->getText(), formatText(localizedText("screen_broken"), std::string("LevelLayer.ccbi")));
    back();
    ASSERT_NE(message(), nullptr);
    // The text now names MainScene, which proves that Back changed the screen and did not merely
    // leave the first message standing.
    EXPECT_EQ(message()->getText(), formatText(localizedText("screen_broken"), std::string("MainScene.ccbi")));
    EXPECT_FALSE(Director::getInstance().isEnded());
    back();
    EXPECT_TRUE(Director::getInstance().isEnded());
}

TEST_F(EconomyTest, CheckinRepliesThatAreNoTimeAreTheNetworkFailing) {
    // The rows run in order against one store, so the last ones depend on the success before them.
    // 1797724800 is 20 December 2026, 00:00 UTC, recorded as 1261120: year 126 counted from 1900,
    // month 11 counted from 0, day 20. One second later is the same day, hence "checkin_had". The
    // 20-digit row is beyond a 64-bit integer, and "1" is a plain number but far before 2020.
    struct Case {
        const char* body;
        std::string toast;
        int recorded;  // "checkin" afterwards, 0 for none
    } cases[] = {
        // Anything but a plain number of seconds from 2020 on (a captive portal's page, an empty
        // body, "0", a number with more after it, one beyond any calendar) is the network
        // failing: nothing recorded or credited, however often it comes.
        {"hello", localizedText("checkin_network_fail"), 0},
        {"hello", localizedText("checkin_network_fail"), 0},
        {"<html><head><meta http-equiv=\"refresh\" content=\"0;url=/login\"></head></html>",
         localizedText("checkin_network_fail"), 0},
        {"", localizedText("checkin_network_fail"), 0},
        {"0", localizedText("checkin_network_fail"), 0},
        {"1", localizedText("checkin_network_fail"), 0},
        {"1797724800abc", localizedText("checkin_network_fail"), 0},
        {"-1797724800", localizedText("checkin_network_fail"), 0},
        {"+1797724800", localizedText("checkin_network_fail"), 0},
        {"1e9", localizedText("checkin_network_fail"), 0},
        {"99999999999999999999", localizedText("checkin_network_fail"), 0},
        {"1797724800\n", localizedText("checkin_success"), 1261120},
        {"hello", localizedText("checkin_network_fail"), 1261120},
        {"1797724801", localizedText("checkin_had"), 1261120},
    };
    LevelLayer* map = openMap();
    ASSERT_NE(map, nullptr);
    CheckinLayer* dialog = CheckinLayer::getLayer();
    ASSERT_NE(dialog, nullptr);
    map->addChild(dialog, 200);
    // Each row's transport keeps references to these two, so they are declared outside the loop
    // and gather the addresses of all rows.
    std::vector<std::string> urls;
    std::mutex m;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        HttpClient::getInstance().setTransport(std::make_unique<CannedTransport>(c.body, urls, m));
        // Read afresh for each row, because the check below is on the difference: 25 for the
        // success row and 0 for the others.
        int coins = GameData::getInstance()->getCoinsCount();
        // Lets the previous row's toast go, since the check below accepts exactly one toast on the
        // map.
        advance(2);
        tapButton(buttonIn(dialog->nodes.get(), 1));
        ASSERT_TRUE(waitForReplies());
        EXPECT_EQ(toastsOn(map), std::vector<std::string>{c.toast});
        EXPECT_EQ(Store::get().getInt("checkin"), c.recorded);
        EXPECT_EQ(GameData::getInstance()->getCoinsCount() - coins, c.toast == localizedText("checkin_success") ? 25 : 0);
        // The button must come back after failures as well as successes, or the next row could not
        // tap it.
        EXPECT_TRUE(buttonIn(dialog->nodes.get(), 1)->isEnabled());
    }
    // The transport appends under this mutex, so the list is read under it too.
    std::lock_guard<std::mutex> lock(m);
    ASSERT_FALSE(urls.empty());
    // The address is the base set by startPlatform plus the script's name. Nothing has to listen
    // there, because the canned transport answers in place of the network.
    EXPECT_EQ(urls[0], "http://127.0.0.1:9/checkin.php");
}
