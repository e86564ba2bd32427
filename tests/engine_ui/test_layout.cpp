/*
 * Builds node trees from small XML layouts and checks what comes out. read registers Panel with a
 * loader library and hands the text to the reader, which creates the nodes, asks the Panel to bind
 * members and menu callbacks by name, and tells it when loading is done. Faulty input is judged by
 * the log, caught by a LogCapture that has to be in place before read runs. The last test resizes
 * the screen and follows how corners, percentages and running moves adapt.
 */
#include <cstring>
#include <string>
#include <vector>

#include "Fixture.h"
#include "action/Action.h"
#include "app/View.h"
#include "base/Log.h"
#include "layout/LayoutReader.h"
#include "scene/Label.h"

using namespace engine;

namespace {

// A game-style layer with the three roles.
class Panel : public Layer, public MemberAssigner, public SelectorResolver, public LoadListener {
public:
    // Offers each known name with the member it belongs to. Returning false refuses the name, and
    // the reader then logs it as refused.
    bool onAssignMember(Ref* target, const char* memberName, Node* node) override {
        if (target != this) return false;
        ENGINE_BIND_MEMBER("lbTitle", lbTitle);
        ENGINE_BIND_MEMBER("layerButtons", layerButtons);
        return false;
    }
    // Hands out a callback that records the sender's tag. It holds this panel's address, so it
    // must not be called after the panel is gone. An empty callback refuses the name.
    MenuItem::Callback onResolveMenuSelector(Ref* target, const char* name) override {
        if (target == this && std::strcmp(name, "onMenuClicked") == 0)
            return [this](Ref* s) { clicked.push_back(static_cast<Node*>(s)->getTag()); };
        return {};
    }
    void onNodeLoaded(Node*, NodeLoader*) override {
        // Records whether the members were already bound at this moment, which is how a test can
        // see the order of the steps.
        loadedWithMembers = lbTitle && layerButtons;
        ++loads;
    }
    void onVisibleSizeChanged(const Size& before, const Size& now) override {
        told.push_back({before, now});
        // Keeps the title's position as it was during the call, which shows whether children had
        // been placed by then. Without a title it is -1.
        titleYWhenTold = lbTitle ? lbTitle->getPositionY() : -1;
    }
    std::vector<std::pair<Size, Size>> told;
    float titleYWhenTold = -1;
    RefPtr<Label> lbTitle;
    RefPtr<Layer> layerButtons;
    std::vector<int> clicked;
    bool loadedWithMembers = false;
    int loads = 0;
};

// Takes over the global log sink for its lifetime and puts the old one back at the end. The sink
// holds this object's address, so it must not be copied, and nested captures must end in reverse
// order.
struct LogCapture {
    std::vector<std::string> lines;
    LogSink old;
    LogCapture() {
        old = setLogSink([this](LogLevel, const std::string&, const std::string& t) { lines.push_back(t); });
    }
    ~LogCapture() { setLogSink(old); }
    bool has(const std::string& s) const {
        for (auto& l : lines)
            if (l.find(s) != std::string::npos) return true;
        return false;
    }
};

// Loads a layout under the name Panel.xml, which the log checks look for. panel becomes null when
// loading fails or when the root is of another class, so tests check it before use.
Node* read(const std::string& xml, Panel*& panel, const Size& parent = Size(320, 560)) {
    NodeLoaderLibrary* lib = NodeLoaderLibrary::create();
    lib->registerNodeLoader("Panel", LayerLoaderOf<Panel>::loader());
    LayoutReader* reader = LayoutReader::create(lib);
    Node* n = reader->readNodeGraphFromString(xml, "Panel.xml", nullptr, parent);
    panel = dynamic_cast<Panel*>(n);
    return n;
}

using LayoutTest = StageTest;

TEST_F(LayoutTest, BuildsTheTreeBindsMembersAndCallsTheLoadStepLast) {
    Panel* p = nullptr;
    Node* root = read(R"(<layout><Layer class="Panel" size="100%,100%">
        <Label member="lbTitle" text="hello" fontSize="20" corner="top" position="0,-30"/>
        <Layer member="layerButtons" size="200,50" corner="bottom" position="-100,10">
          <Menu><MenuItemImage tag="3" selector="onMenuClicked" position="20,20"/></Menu>
        </Layer>
        <Sprite tag="9" z="-2" anchor="0,1" scale="2" rotation="90" visible="false" opacity="128" color="10,20,30"/>
      </Layer></layout>)",
                      p);
    ASSERT_NE(root, nullptr);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->getContentSize(), Size(320, 560));
    EXPECT_TRUE(p->loadedWithMembers);
    EXPECT_EQ(p->loads, 1);
    // The top corner of a 320 x 560 parent is its top middle, (160, 560), and the offset of -30
    // gives 530. The button layer starts from the bottom middle, (160, 0), and (-100, 10) takes it
    // to (60, 10).
    EXPECT_EQ(p->lbTitle->getPosition(), Vec2(160, 530));
    EXPECT_EQ(p->lbTitle->getAnchorPoint(), Vec2(0.5f, 0.5f));
    EXPECT_EQ(p->layerButtons->getPosition(), Vec2(60, 10));
    Node* s = p->getChildByTag(9);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->getLocalZOrder(), -2);
    EXPECT_EQ(s->getAnchorPoint(), Vec2(0, 1));
    EXPECT_EQ(s->getScaleY(), 2);
    EXPECT_EQ(s->getRotation(), 90);
    EXPECT_FALSE(s->isVisible());
    EXPECT_EQ(s->getOpacity(), 128);
    EXPECT_EQ(s->getColor(), Color3B(10, 20, 30));
}

TEST_F(LayoutTest, WrongKindLeavesTheMemberEmptyWithTheAssertionLine) {
    LogCapture log;
    Panel* p = nullptr;
    // A Sprite does not fit a Label member. The layout still loads, with the member left empty.
    ASSERT_NE(read(R"(<layout><Layer class="Panel"><Sprite member="lbTitle"/></Layer></layout>)", p), nullptr);
    EXPECT_FALSE(p->lbTitle);
    EXPECT_TRUE(log.has("function:onAssignMember line:"));
}

TEST_F(LayoutTest, UnknownMembersAndSelectorsAreRefusedAndNamed) {
    LogCapture log;
    Panel* p = nullptr;
    // Refused names do not stop the load: the tree is returned and the log tells what was left
    // unbound.
    ASSERT_NE(read(R"(<layout><Layer class="Panel"><Label member="lbNope"/>
        <Menu><MenuItemImage selector="onNope"/></Menu></Layer></layout>)",
                   p),
              nullptr);
    EXPECT_TRUE(log.has("Panel.xml"));
    EXPECT_TRUE(log.has("member \"lbNope\" refused"));
    EXPECT_TRUE(log.has("selector \"onNope\" refused"));
}

TEST_F(LayoutTest, BrokenDocumentsFailWithTheFileAndTheFault) {
    struct Case {
        const char* xml;
        const char* fault;
    };
    const Case cases[] = {
        {"<layout><Layer class=\"Panel\">", "not well-formed"},
        {"garbage \x01\x02", "not well-formed"},
        {"<layout/>", "exactly one node element"},
        {"<layout><Layer/><Layer/></layout>", "exactly one node element"},
        {"<layout><Layer><Blob/></Layer></layout>", "unknown element <Blob>"},
        {"<layout><Layer class=\"Nobody\"/></layout>", "no loader registered"},
    };
    for (const auto& c : cases) {
        // A new capture for each case, so a line logged for an earlier one cannot satisfy the
        // check.
        LogCapture log;
        Panel* p = nullptr;
        EXPECT_EQ(read(c.xml, p), nullptr) << c.xml;
        EXPECT_TRUE(log.has("Panel.xml") && log.has(c.fault)) << c.xml;
    }
}

TEST_F(LayoutTest, BadAttributesAreSkippedAndReported) {
    LogCapture log;
    Panel* p = nullptr;
    // Three faults on one node, each to be named in the log: a tag that is no number, a position
    // with three parts and a scale in words. The node's faults do not cost the layout.
    Node* root = read(R"(<layout><Layer class="Panel"><Node tag="x" position="1,2,3" scale="big"/></Layer></layout>)", p);
    ASSERT_NE(root, nullptr);
    EXPECT_TRUE(log.has("bad tag"));
    EXPECT_TRUE(log.has("bad position"));
    EXPECT_TRUE(log.has("bad scale"));
}

TEST_F(LayoutTest, SelectorsFireThroughTheOwner) {
    Panel* p = nullptr;
    read(R"(<layout><Layer class="Panel" size="100%,100%"><Menu>
        <MenuItemImage tag="4" selector="onMenuClicked" size="60,30" corner="center"/></Menu></Layer></layout>)",
         p);
    ASSERT_NE(p, nullptr);
    // The panel has to be on the stage first, because listeners of nodes outside it are not
    // called.
    scene->addChild(p);
    // The middle of the 320 x 560 panel, where the centred item lies.
    tap(160, 280);
    EXPECT_EQ(p->clicked, std::vector<int>{4});
}

}  // namespace

TEST_F(LayoutTest, ANewScreenSizeMovesNodesWithTheirCornersAndGrowsTheirShares) {
    Panel* p = nullptr;
    // The negative parent size passed at the end makes the reader use the visible size, here 320 x
    // 480 points, as the size reported before the change confirms.
    Node* root = read(R"(<layout><Layer class="Panel" size="100%,100%">
        <LayerColor tag="1" color="0,0,0" opacity="150" size="100%,100%"/>
        <Sprite tag="2" corner="center" position="0,20"/>
        <Label member="lbTitle" text="hello" fontSize="20" corner="top" position="0,-30"/>
        <Layer member="layerButtons" size="200,50" corner="bottom" position="-100,10">
          <Menu><MenuItemImage tag="3" corner="topRight" position="-5,-5"/></Menu>
        </Layer>
        <Node tag="4" size="50%,25%" position="25%,75%"/>
      </Layer></layout>)",
                      p, Size(-1, -1));
    ASSERT_NE(p, nullptr);
    scene->addChild(root);
    Layer* dim = Layer::create();  // made by code the size of the screen
    scene->addChild(dim);
    Node* pinned = Node::create();  // made by code, kept to the middle
    pinned->setPosition(160, 240);
    // Ties the node to the parent's middle, from which it starts with no offset.
    pinned->setPlacement({Vec2(0.5f, 0.5f), Vec2::ZERO});
    scene->addChild(pinned);
    p->lbTitle->setPositionX(p->lbTitle->getPositionX() + 10);  // code's own adjustment
    Node* centre = p->getChildByTag(2);
    // Starts at (160, 260), 20 above the middle, and is halfway through its one second when the
    // screen changes.
    centre->runAction(MoveTo::create(1, Vec2(160, 300)));
    HeadlessPlatform::getInstance().advance(0.5);

    // The width stays at 640 pixels, or 320 points, so the changes below are in height alone.
    View::getInstance().setFrameSize(640, 1400);  // 480 -> 700 points high
    const Size now(320, 700);
    EXPECT_EQ(scene->getContentSize(), now);
    EXPECT_EQ(p->getContentSize(), now);
    EXPECT_EQ(p->getChildByTag(1)->getContentSize(), now) << "the dim layer covers the new screen";
    EXPECT_EQ(dim->getContentSize(), now);
    EXPECT_EQ(pinned->getPosition(), Vec2(160, 350));
    EXPECT_EQ(p->lbTitle->getPosition(), Vec2(170, 670)) << "still 30 below the top, the code's 10 kept";
    EXPECT_EQ(p->layerButtons->getPosition(), Vec2(60, 10));
    Node* item = p->layerButtons->getChildren().front()->getChildByTag(3);
    ASSERT_NE(item, nullptr);
    // The item sits 5 points in from the top-right corner of a 200 x 50 layer, and that size does
    // not depend on the screen.
    EXPECT_EQ(item->getPosition(), Vec2(195, 45)) << "inside a fixed-size parent nothing moves";
    Node* share = p->getChildByTag(4);
    // Percentages are taken again from the new size: 25% of 320 is 80 and 75% of 700 is 525, while
    // the share itself is 160 x 175.
    EXPECT_EQ(share->getPosition(), Vec2(80, 525));
    EXPECT_EQ(share->getContentSize(), Size(160, 175));
    ASSERT_EQ(p->told.size(), 1u);
    EXPECT_EQ(p->told[0], std::make_pair(Size(320, 480), now));
    EXPECT_EQ(p->titleYWhenTold, 670) << "the class is told after its children were placed";
    // A move under way ends where it meant to, shifted with the screen's centre.
    HeadlessPlatform::getInstance().advance(1);
    // The centre rose from 240 to 350, so the goal of 300 moves up by the same 110.
    EXPECT_EQ(centre->getPosition(), Vec2(160, 410));

    // A scene made for the old size and waiting to take over is placed for the new one.
    View::getInstance().setFrameSize(640, 960);
    Scene* next = Scene::create();
    Layer* full = Layer::create();
    next->addChild(full);
    // The new scene takes over in the next frame, so the resize below reaches it while it is still
    // waiting.
    Director::getInstance().replaceScene(next);
    View::getInstance().setFrameSize(640, 1136);
    frame();
    EXPECT_EQ(Director::getInstance().getRunningScene(), next);
    // The layer was made 480 points high, and 1136 pixels are 568 points.
    EXPECT_EQ(full->getContentSize(), Size(320, 568));
}
