// The dialogs fit the screens the game runs on, with no control or text covering another.
#include <memory>
#include <tuple>

#include "CheckinLayer.h"
#include "EconomyFixture.h"
#include "EditBoxDialog.h"
#include "GameData.h"
#include "GameHelpers.h"
#include "ShopLayer.h"
#include "UpModeLockLayer.h"
#include "app/Application.h"
#include "app/Director.h"
#include "io/Store.h"
#include "scene/Label.h"
#include "TextBoxes.h"

using namespace engine;

namespace {
// One control or one text of a dialog. Two pieces may not overlap if at least one of them is a
// control; text against text is not compared.
struct Piece {
    std::string what;
    Rect box;  // screen points
    bool control;
};

// Converts two opposite corners to world space. Taking the minimum and the absolute difference
// keeps the size positive when a mirrored node swaps the corners.
Rect screenBox(const Node* n) {
    const Size& s = n->getContentSize();
    Vec2 a = n->convertToWorldSpace(Vec2(0, 0));
    Vec2 b = n->convertToWorldSpace(Vec2(s.width, s.height));
    return Rect(std::min(a.x, b.x), std::min(a.y, b.y), std::abs(b.x - a.x), std::abs(b.y - a.y));
}

bool overlap(const Rect& a, const Rect& b) {
    // Boxes may touch or share up to one point. With one box ending at x = 100, a neighbour
    // starting at 99 does not count as overlapping, while one starting at 98 does if they also
    // meet vertically.
    const float slack = 1;
    return a.getMinX() + slack < b.getMaxX() && b.getMinX() + slack < a.getMaxX() && a.getMinY() + slack < b.getMaxY() &&
           b.getMinY() + slack < a.getMaxY();
}

// Walks the tree depth first and adds to `out`. A hidden node is skipped together with everything
// below it.
void collect(const Node* n, std::vector<Piece>& out) {
    for (const Node* c : n->getChildren()) {
        if (!c->isVisible()) continue;
        if (dynamic_cast<const ControlButton*>(c) || dynamic_cast<const TextField*>(c)) {
            out.push_back({std::string(c->getClassName()) + " tag " + std::to_string(c->getTag()), screenBox(c), true});
            // A control counts as one piece. Going into it would list its own title as a text that
            // the control covers.
            continue;
        }
        // Empty labels draw nothing and are left out, but the children of a label are still
        // visited.
        if (auto* l = dynamic_cast<const Label*>(c); l && !l->getString().empty())
            out.push_back({"label \"" + l->getString() + "\"", screenBox(c), false});
        collect(c, out);
    }
}
}  // namespace

// Texts follow the device language, which is the application's.
class LanguageApp : public Application {
public:
    // These hooks do nothing: the tests need the object just to carry a language.
    bool applicationDidFinishLaunching() override { return true; }
    void applicationDidEnterBackground() override {}
    void applicationWillEnterForeground() override {}
};

// Screen height, and whether the texts are the Chinese ones.
class DialogFitTest : public EconomyTest, public ::testing::WithParamInterface<std::tuple<int, bool>> {
protected:
    void SetUp() override {
        // The language must be in place before the platform starts. In the other runs no
        // application object is made here and the texts are the default ones.
        if (std::get<1>(GetParam())) {
            app = std::make_unique<LanguageApp>();
            app->setCurrentLanguage(LanguageType::CHINESE, "zh");
        }
        startPlatform(std::get<0>(GetParam()));
    }
    void TearDown() override {
        // The platform is taken down while the application still exists. The texts are reset last,
        // so that the next test loads them in its own language.
        EconomyTest::TearDown();
        app.reset();
        resetLocalizedTexts();
    }
    std::unique_ptr<LanguageApp> app;
};

TEST_P(DialogFitTest, ControlsAndTextsStayOnScreenAndApart) {
    const int height = std::get<0>(GetParam());
    GameData::getInstance()->setMaxLevel(10);  // the rating line and buttons shown
    // A stored code puts a text of full length on the invite line and saves the dialog from asking
    // the service.
    Store::get().setString("mycode", "HW9SRBMA");
    GameData::getInstance()->setCoinsCount(99999);
    struct Dialog {
        const char* name;
        Node* (*make)();
    } dialogs[] = {
        {"CheckinLayer", [] { return static_cast<Node*>(CheckinLayer::getLayer()); }},
        // At level 6 or below the rating block is hidden: the panel must not keep its space.
        {"CheckinLayer without rating",
         [] {
             // The level is low just while the dialog is being built, then goes back to 10 for the
             // dialogs that follow.
             GameData::getInstance()->setMaxLevel(3);
             Node* d = CheckinLayer::getLayer();
             GameData::getInstance()->setMaxLevel(10);
             return d;
         }},
        {"ShopLayer", [] { return static_cast<Node*>(ShopLayer::getLayer()); }},
        {"EditBoxDialog", [] { return static_cast<Node*>(EditBoxDialog::getLayer()); }},
        {"UpModeLockLayer",
         [] {
             return static_cast<Node*>(
                 UpModeLockLayer::getLayer("A message from the host side of the app, long enough to take three lines."));
         }},
    };
    for (const Dialog& d : dialogs) {
        SCOPED_TRACE(d.name);
        Node* dialog = d.make();
        ASSERT_NE(dialog, nullptr);
        // The dialog goes on the stage before anything is measured, since the boxes are taken in
        // world coordinates.
        run(dialog);
        std::vector<Piece> pieces;
        collect(dialog, pieces);
        // Without this, a dialog in which nothing was found would pass the overlap checks below
        // unnoticed.
        EXPECT_GE(pieces.size(), 2u);
        for (const auto& fault : textsOutOfTheirBoxes(dialog)) ADD_FAILURE() << fault;
        for (const auto& fault : titlesOffTheirRibbon(dialog)) ADD_FAILURE() << fault;
        for (const auto& fault : buttonsAcrossTheDialogFrame(dialog)) ADD_FAILURE() << fault;
        // The check-in's calendar picture has clear margins: its band under the ribbon is held tighter.
        const bool checkin = std::string(d.name).rfind("CheckinLayer", 0) == 0;
        // rfind with position 0 tests for a prefix, so both check-in rows get the limit of 32 and
        // the other dialogs 40.
        for (const auto& fault : emptyBandsInTheDialog(dialog, checkin ? 32 : 40)) ADD_FAILURE() << fault;
        if (auto* invite = dynamic_cast<EditBoxDialog*>(dialog)) {
            // The ribbon's title is in the banner font: every character of it must be in the font.
            ASSERT_NE(invite->lbTitle, nullptr);
            EXPECT_EQ(invite->lbTitle->getString(), localizedText("invite_title"));
            // The string would be right even if the font had none of its characters, so the drawn
            // width is checked as well.
            EXPECT_GT(invite->lbTitle->getContentSize().width, 40.0f) << "the invite title draws no glyphs";
        }
        if (checkin)
            for (const auto& fault : emptySpaceInTheDialog(dialog, 40)) ADD_FAILURE() << fault;
        for (size_t i = 0; i < pieces.size(); ++i) {
            const Rect& r = pieces[i].box;
            // The screen is 320 points wide in each run; just the height varies.
            EXPECT_TRUE(r.getMinX() >= 0 && r.getMaxX() <= 320 && r.getMinY() >= 0 && r.getMaxY() <= height)
                << pieces[i].what << " leaves the screen";
            // Starting at i + 1 compares each pair once and no piece with itself.
            for (size_t j = i + 1; j < pieces.size(); ++j)
                if (pieces[i].control || pieces[j].control) {
                    EXPECT_FALSE(overlap(r, pieces[j].box)) << pieces[i].what << " covers " << pieces[j].what;
                }
        }
    }
}

// Three heights, each with default and Chinese texts, make six runs.
INSTANTIATE_TEST_SUITE_P(Economy, DialogFitTest, ::testing::Combine(::testing::Values(480, 568, 700), ::testing::Bool()));
