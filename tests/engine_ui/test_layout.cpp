#include <cstring>
#include <string>
#include <vector>

#include "Fixture.h"
#include "base/Log.h"
#include "layout/LayoutReader.h"
#include "scene/Label.h"

using namespace engine;

namespace {

// A game-style layer with the three roles.
class Panel : public Layer, public MemberAssigner, public SelectorResolver, public LoadListener {
public:
    bool onAssignMember(Ref* target, const char* memberName, Node* node) override {
        if (target != this) return false;
        ENGINE_BIND_MEMBER("lbTitle", lbTitle);
        ENGINE_BIND_MEMBER("layerButtons", layerButtons);
        return false;
    }
    MenuItem::Callback onResolveMenuSelector(Ref* target, const char* name) override {
        if (target == this && std::strcmp(name, "onMenuClicked") == 0)
            return [this](Ref* s) { clicked.push_back(static_cast<Node*>(s)->getTag()); };
        return {};
    }
    void onNodeLoaded(Node*, NodeLoader*) override {
        loadedWithMembers = lbTitle && layerButtons;
        ++loads;
    }
    RefPtr<Label> lbTitle;
    RefPtr<Layer> layerButtons;
    std::vector<int> clicked;
    bool loadedWithMembers = false;
    int loads = 0;
};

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

Node* read(const std::string& xml, Panel*& panel) {
    NodeLoaderLibrary* lib = NodeLoaderLibrary::create();
    lib->registerNodeLoader("Panel", LayerLoaderOf<Panel>::loader());
    LayoutReader* reader = LayoutReader::create(lib);
    Node* n = reader->readNodeGraphFromString(xml, "Panel.xml", nullptr, Size(320, 560));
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
    ASSERT_NE(read(R"(<layout><Layer class="Panel"><Sprite member="lbTitle"/></Layer></layout>)", p), nullptr);
    EXPECT_FALSE(p->lbTitle);
    EXPECT_TRUE(log.has("function:onAssignMember line:"));
}

TEST_F(LayoutTest, UnknownMembersAndSelectorsAreRefusedAndNamed) {
    LogCapture log;
    Panel* p = nullptr;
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
        LogCapture log;
        Panel* p = nullptr;
        EXPECT_EQ(read(c.xml, p), nullptr) << c.xml;
        EXPECT_TRUE(log.has("Panel.xml") && log.has(c.fault)) << c.xml;
    }
}

TEST_F(LayoutTest, BadAttributesAreSkippedAndReported) {
    LogCapture log;
    Panel* p = nullptr;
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
    scene->addChild(p);
    tap(160, 280);
    EXPECT_EQ(p->clicked, std::vector<int>{4});
}

}  // namespace
