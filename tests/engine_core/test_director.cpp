/*
 * Drives the director frame by frame and checks what surrounds it: the order of steps in a frame,
 * scene changes, draw batching, screen scaling, audio, plugins, the headless platform and HTTP
 * replies. Tests built on Stage use its running scene, its shared log and frames(), which steps
 * the director; the rest build their own objects or start the headless platform. The director,
 * view, plugin manager and HTTP client are single shared instances, so several tests undo their
 * settings at the end. Order is mostly checked by letting callbacks and probes write to one log
 * and comparing the result.
 */
#include <algorithm>
#include <chrono>
#include <thread>

#include "Fixture.h"
#include "action/Action.h"
#include "app/Application.h"
#include "app/Audio.h"
#include "app/PluginManager.h"
#include "app/View.h"
#include "base/Random.h"
#include "io/HttpClient.h"
#include "render/Renderer.h"
#include "scene/Sprite.h"
#include "scene/Texture.h"

using namespace engine;
using coretest::Probe;
using coretest::Stage;

namespace {
// Logs its own destruction: shows when the pool drains.
struct Marker : Ref {
    explicit Marker(std::vector<std::string>* log) : log_(log) {}
    ~Marker() override { log_->push_back("drain"); }
    std::vector<std::string>* log_;
};

// A null renderer that keeps what it was sent.
class CapturingRenderer : public NullRenderer {
public:
    struct Batch {
        Texture2D* texture;
        BlendMode blend;
        std::vector<Quad> quads;
    };
    std::vector<Batch> batches;

protected:
    void submitBatch(Texture2D* t, BlendMode b, const Quad* q, size_t n) override {
        // Copies the quads, so a batch can be inspected later without relying on the caller's
        // buffer. Batches pile up over frames and are not cleared by beginFrame.
        batches.push_back({t, b, std::vector<Quad>(q, q + n)});
    }
};

// Sets only the bottom-left corner and leaves the others zero. x acts as a label by which a test
// can recognise the quad in a batch.
Quad quadAt(float x) { return Quad{{x, 0, 0, 0, 255, 255, 255, 255}, {}, {}, {}}; }
}  // namespace

TEST_F(Stage, OneFrameRunsTasksTimersActionsSceneSwitchDrawAndDrainInThatOrder) {
    Director& d = Director::getInstance();
    Probe* drawn = Probe::create("old", &log);
    scene->addChild(drawn);
    // Drops whatever adding the probe to the running scene has logged, so the list below holds
    // this one frame only.
    log.clear();
    scene->scheduleOnce([&](float) { log.push_back("timer"); }, 0, "t");
    scene->runAction(CallFunc::create([&] {
        log.push_back("action");
        Scene* next = Scene::create();
        next->addChild(Probe::create("new", &log));
        // Only asks for the change. The switch comes after the actions but before drawing, so the
        // old probe exits without being drawn and the new one is drawn in the same frame.
        d.replaceScene(next);
        (new Marker(&log))->autorelease();
    }));
    // Queued last yet expected first: the order comes from the steps of the frame, not from the
    // order of these calls.
    d.runOnGameThread([&] { log.push_back("task"); });
    frames(1);
    // The old probe leaves the tree at the switch but is destroyed only after the draw, ahead of
    // the marker that went into the pool later.
    const std::vector<std::string> want = {"task",      "timer",    "action",   "old:exit", "old:cleanup",
                                           "new:enter", "new:draw", "old:gone", "drain"};
    EXPECT_EQ(log, want);
    EXPECT_NE(d.getRunningScene(), scene);
    EXPECT_EQ(d.getTotalFrames(), 1u);
}

TEST_F(Stage, ReplaceSceneWaitsForTheNextFrameUnlessAppliedAtOnce) {
    Director& d = Director::getInstance();
    // The frame below destroys the fixture's scene, after which the plain scene pointer must not
    // be used; the weak handle can still be asked.
    WeakPtr<Scene> old(scene);
    Scene* second = Scene::create();
    d.replaceScene(second);
    EXPECT_EQ(d.getRunningScene(), scene);
    EXPECT_TRUE(scene->isRunning());
    EXPECT_FALSE(second->isRunning());
    frames(1);
    EXPECT_EQ(d.getRunningScene(), second);
    EXPECT_TRUE(second->isRunning());
    EXPECT_TRUE(old.expired());

    WeakPtr<Scene> weakSecond(second);
    Scene* third = Scene::create();
    d.replaceScene(third);
    // Makes the switch without running a frame, so third is current and second is released before
    // the next line.
    d.applyPendingScene();
    EXPECT_EQ(d.getRunningScene(), third);
    EXPECT_TRUE(weakSecond.expired());  // nothing else held it: gone at once
}

TEST_F(Stage, EndStopsFramesAndStoppedAnimationSkipsThem) {
    Director& d = Director::getInstance();
    int ticks = 0;
    // An interval of 0 fires once per frame, so ticks counts the frames that really ran.
    scene->schedule([&](float) { ++ticks; }, 0, "t");
    d.stopAnimation();
    frames(3);
    EXPECT_EQ(ticks, 0);
    d.startAnimation();
    // The three frames skipped while stopped are not made up for: two frames give exactly two
    // ticks.
    frames(2);
    EXPECT_EQ(ticks, 2);
    d.end();
    EXPECT_TRUE(d.isEnded());
    frames(3);
    EXPECT_EQ(ticks, 2);
    // end() holds until reset(), which also lets go of the running scene; the fixture's scene
    // pointer is no longer to be relied on.
    d.reset();
    EXPECT_FALSE(d.isEnded());
    EXPECT_EQ(d.getRunningScene(), nullptr);
}

TEST(Renderer, BatchesConsecutiveQuadsOfOneTextureAndBlend) {
    CapturingRenderer r;
    auto* texA = reinterpret_cast<Texture2D*>(0x10);  // identity only; never read
    auto* texB = reinterpret_cast<Texture2D*>(0x20);
    Quad q[3] = {quadAt(0), quadAt(1), quadAt(2)};
    r.beginFrame(640, 960, 2, Color4F::BLACK);
    r.drawQuads(texA, BlendMode::Normal, q, 2);
    r.drawQuads(texA, BlendMode::Normal, q + 2, 1);  // joins the batch
    r.drawQuads(texB, BlendMode::Normal, q, 1);      // texture change
    r.drawQuads(texB, BlendMode::Additive, q, 1);    // blend change, same texture
    r.drawQuads(texA, BlendMode::Normal, q, 0);      // nothing
    r.drawQuads(texA, BlendMode::Normal, q, 1);
    // A batch is counted when it is sent. The A batch of three quads and the two B batches are
    // out; the last A quad waits until endFrame makes it four.
    EXPECT_EQ(r.currentFrame().drawCalls, 3u);  // the last batch is still open
    r.endFrame();
    const FrameCounters& f = r.lastFrame();
    EXPECT_EQ(f.drawCalls, 4u);
    EXPECT_EQ(f.quads, 6u);
    EXPECT_EQ(f.textureSwitches, 3u);  // A, B, (B again), A
    ASSERT_EQ(r.batches.size(), 4u);
    EXPECT_EQ(r.batches[0].quads.size(), 3u);
    // Joined quads keep their drawing order: the one labelled 2 was added by the second call and
    // comes third.
    EXPECT_EQ(r.batches[0].quads[2].bl.x, 2);
    EXPECT_EQ(r.batches[2].blend, BlendMode::Additive);
    // An empty frame must report zero, so the counters start afresh with each frame.
    r.beginFrame(640, 960, 2, Color4F::BLACK);
    r.endFrame();
    EXPECT_EQ(r.lastFrame().drawCalls, 0u);
}

TEST(Renderer, StencilAndScissorFlushAndNest) {
    CapturingRenderer r;
    Quad q = quadAt(0);
    r.beginFrame(640, 960, 2, Color4F::BLACK);
    r.drawQuads(nullptr, BlendMode::Normal, &q, 1);
    r.beginStencil(false, 0.5f);
    EXPECT_EQ(r.batches.size(), 1u);  // what came before went out first
    EXPECT_TRUE(r.isWritingStencil());
    r.drawQuads(nullptr, BlendMode::Normal, &q, 1);
    r.endStencil();
    EXPECT_FALSE(r.isWritingStencil());
    // The depth tells how many finished masks are in force. The second mask nests inside the first
    // and makes it 2, and each pop takes one away.
    EXPECT_EQ(r.getStencilDepth(), 1);
    r.beginStencil(true, 1);
    r.endStencil();
    EXPECT_EQ(r.getStencilDepth(), 2);
    r.popStencil();
    r.popStencil();
    r.popStencil();  // one too many is harmless
    EXPECT_EQ(r.getStencilDepth(), 0);
    Rect s;
    EXPECT_FALSE(r.getScissor(s));
    r.pushScissor(Rect(0, 0, 100, 100));
    // A nested scissor can only narrow the outer one: x 50 to 100 and y 80 to 100 are common to
    // both, which leaves 50 by 20. The pop brings back the full 100 by 100.
    r.pushScissor(Rect(50, 80, 100, 100));
    ASSERT_TRUE(r.getScissor(s));
    EXPECT_EQ(s.origin, Vec2(50, 80));
    EXPECT_EQ(s.size, Size(50, 20));
    r.popScissor();
    ASSERT_TRUE(r.getScissor(s));
    EXPECT_EQ(s.size, Size(100, 100));
    r.endFrame();
    EXPECT_EQ(r.lastFrame().stencilOps, 7u);
    EXPECT_EQ(r.lastFrame().drawCalls, 2u);
    // Two scissors were pushed and one popped; the end of the frame drops the one left over.
    EXPECT_FALSE(r.getScissor(s));
}

TEST_F(Stage, LayerColorDrawsOnePremultipliedQuadOverItsArea) {
    auto cap = std::make_unique<CapturingRenderer>();
    CapturingRenderer* r = cap.get();
    // The director owns the renderer from here on; r stays usable only as long as the director
    // keeps it.
    Director::getInstance().setRenderer(std::move(cap));
    LayerColor* layer = LayerColor::create(Color4B(200, 100, 0, 128), 100, 50);
    layer->setPosition(10, 20);
    scene->addChild(layer);
    Director::getInstance().drawScene();
    ASSERT_EQ(r->batches.size(), 1u);
    ASSERT_EQ(r->batches[0].quads.size(), 1u);
    EXPECT_EQ(r->batches[0].texture, nullptr);  // the white texture
    const Quad& q = r->batches[0].quads[0];
    EXPECT_EQ(Vec2(q.bl.x, q.bl.y), Vec2(10, 20));
    EXPECT_EQ(Vec2(q.tr.x, q.tr.y), Vec2(110, 70));
    // Colour is multiplied by alpha before it is sent and alpha itself is left alone. Green
    // becomes 100 * 128 / 255, about 50.2, stored as 50.
    EXPECT_EQ(q.bl.r, 100);  // 200 * 128 / 255
    EXPECT_EQ(q.bl.g, 50);
    EXPECT_EQ(q.bl.a, 128);
    EXPECT_EQ(r->lastFrame().quads, 1u);
    // A layer made without a size covers the visible screen and ignores its anchor.
    Layer* full = Layer::create();
    EXPECT_EQ(full->getContentSize(), Director::getInstance().getVisibleSize());
    EXPECT_EQ(full->convertToWorldSpace(Vec2::ZERO), Vec2::ZERO);
}

TEST(View, FixedWidthKeepsTheDesignWidthAndFollowsTheAspectRatio) {
    struct Case {
        float w, h, scale, visibleHeight;
    };
    // The scale is the frame width over 320, and the visible height is the frame height over that
    // scale. For 750 by 1334 this is 750 / 320 = 2.34375 and 1334 / 2.34375, about 569.17.
    const Case cases[] = {{640, 960, 2, 480},
                          {640, 1136, 2, 568},
                          {750, 1334, 2.34375f, 569.17334f},
                          {320, 480, 1, 480},
                          {1080, 1920, 3.375f, 568.8889f}};
    View& v = View::getInstance();
    for (const auto& c : cases) {
        v.setFrameSize(c.w, c.h);
        v.setDesignResolutionSize(320, 480, ResolutionPolicy::FIXED_WIDTH);
        EXPECT_FLOAT_EQ(v.getScaleX(), c.scale);
        EXPECT_FLOAT_EQ(v.getScaleY(), c.scale);
        EXPECT_FLOAT_EQ(v.getVisibleSize().width, 320);
        EXPECT_NEAR(v.getVisibleSize().height, c.visibleHeight, 1e-3);
        EXPECT_EQ(Scene::getVisibleRect().size, v.getVisibleSize());  // new scenes take this size
        // Window pixels start top-left; design points start bottom-left.
        Vec2 topLeft = v.pixelsToDesign(0, 0);
        EXPECT_NEAR(topLeft.x, 0, 1e-3);
        EXPECT_NEAR(topLeft.y, c.visibleHeight, 1e-3);
        Vec2 mid = v.pixelsToDesign(c.w / 2, c.h / 2);
        EXPECT_NEAR(mid.x, 160, 1e-3);
        EXPECT_NEAR(mid.y, c.visibleHeight / 2, 1e-3);
    }
    // The view is shared, so the frame size goes back to 640 by 960 for the tests that follow.
    v.setFrameSize(640, 960);
}

TEST(View, OutsideTheHeightRangeTheGameIsLetterboxedInTheMiddleOfTheFrame) {
    struct Case {
        float w, h;
        float scale, visibleHeight;
        Rect viewport;  // pixels from the frame's bottom-left corner
    };
    // At 1200 by 700 the full width would leave a height of about 187, below 480. So the height is
    // held at 480, the scale is 700 / 480, and 320 points take 466 whole pixels, centred at (1200
    // - 466) / 2 = 367. At 360 by 800 the height would be about 711, above 700, so 700 * 1.125 =
    // 787.5 is cut to 787 and starts at 6.
    const Case cases[] = {
        {1200, 700, 700.f / 480, 480, Rect(367, 0, 466, 700)},  // too wide: bands left and right
        {900, 900, 1.875f, 480, Rect(150, 0, 600, 900)},
        {640, 960, 2, 480, Rect(0, 0, 640, 960)},  // in range: the whole frame
        {640, 1136, 2, 568, Rect(0, 0, 640, 1136)},
        {640, 1400, 2, 700, Rect(0, 0, 640, 1400)},         // the longest shape kept
        {360, 800, 1.125f, 700, Rect(0, 6, 360, 787)},      // too long: bands above and below
        {300, 1000, 0.9375f, 700, Rect(0, 172, 300, 656)},  // below the design width
    };
    View& v = View::getInstance();
    v.setDesignResolutionSize(320, 480, ResolutionPolicy::FIXED_WIDTH);
    v.setVisibleHeightRange(480, 700);
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << " x " << c.h);
        v.setFrameSize(c.w, c.h);
        EXPECT_FLOAT_EQ(v.getScaleX(), c.scale);
        EXPECT_FLOAT_EQ(v.getScaleY(), c.scale);
        EXPECT_EQ(v.getVisibleSize(), Size(320, c.visibleHeight));
        EXPECT_EQ(Scene::getVisibleRect().size, v.getVisibleSize());
        const Rect r = v.getViewportRect();
        EXPECT_EQ(r.origin, c.viewport.origin);
        EXPECT_EQ(r.size, c.viewport.size);
        // Touches: the viewport's top-left pixel is the top-left design point, its centre the
        // screen's centre (within the pixel the viewport was rounded to); a band lies outside.
        const float pixel = 1 / c.scale;
        // The viewport is measured from the bottom of the frame but pixelsToDesign counts from the
        // top, so y has to be turned round.
        const Vec2 topLeft = v.pixelsToDesign(r.getMinX(), c.h - r.getMaxY());
        EXPECT_NEAR(topLeft.x, 0, pixel);
        EXPECT_NEAR(topLeft.y, c.visibleHeight, pixel);
        const Vec2 mid = v.pixelsToDesign(r.getMidX(), c.h - r.getMidY());
        EXPECT_NEAR(mid.x, 160, pixel);
        EXPECT_NEAR(mid.y, c.visibleHeight / 2, pixel);
        // The middle of the left band must map to a negative x, so a touch there can't be taken
        // for one on the screen.
        if (r.getMinX() > 0) {
            EXPECT_LT(v.pixelsToDesign(r.getMinX() / 2, c.h / 2).x, 0);
        }
        if (r.getMinY() > 0) {
            // This pixel lies in the band at the top of the frame, so it must map above the
            // visible height.
            EXPECT_GT(v.pixelsToDesign(c.w / 2, r.getMinY() / 2).y, c.visibleHeight);
        }
    }
    // A range of 0 to 0 switches the limits off. A 900 by 900 frame then gives 320 by 320 points
    // and fills the whole frame, and later tests see no leftover range.
    v.setVisibleHeightRange(0, 0);
    v.setFrameSize(900, 900);
    EXPECT_EQ(v.getVisibleSize(), Size(320, 320)) << "without a range the height follows the frame";
    EXPECT_EQ(v.getViewportRect().size, Size(900, 900));
    v.setFrameSize(640, 960);
}

TEST(Audio, RecordingEngineKeepsWhatWasAsked) {
    RecordingAudioEngine a;
    a.playBackgroundMusic("sounds/bg.mp3", true);
    EXPECT_TRUE(a.isBackgroundMusicPlaying());
    a.pauseBackgroundMusic();
    // Paused music counts as not playing; isMusicPaused tells it apart from stopped music.
    EXPECT_FALSE(a.isBackgroundMusicPlaying());
    EXPECT_TRUE(a.isMusicPaused());
    a.resumeBackgroundMusic();
    a.stopBackgroundMusic();
    a.stopBackgroundMusic();  // not playing: not logged again
    EXPECT_EQ(a.currentMusic(), "");
    EXPECT_EQ(a.musicLog(), (std::vector<std::string>{"play sounds/bg.mp3 loop", "pause", "resume", "stop"}));
    unsigned id1 = a.playEffect("a.mp3", false, 1, 0, 1);
    unsigned id2 = a.playEffect("b.mp3", true, 1.5f, 0, 0.5f);
    EXPECT_NE(id1, id2);
    // Taking the effects also empties the list, so a second call gets only what was played in
    // between, here nothing.
    auto fx = a.takeEffects();
    ASSERT_EQ(fx.size(), 2u);
    EXPECT_EQ(fx[1].file, "b.mp3");
    EXPECT_TRUE(fx[1].loop);
    EXPECT_TRUE(a.takeEffects().empty());
}

TEST(Plugins, LoadByNameGivesOneInstanceAndUnknownNamesGiveNull) {
    struct Echo : Plugin {
        std::string getPluginName() const override { return "Echo"; }
    };
    PluginManager& pm = PluginManager::getInstance();
    pm.unregisterAll();
    int made = 0;
    // The factory runs when the plugin is first loaded, not now. It refers to the local counter,
    // so it must be unregistered before the test returns.
    pm.registerPlugin("Echo", [&] {
        ++made;
        return std::make_unique<Echo>();
    });
    Plugin* p = pm.loadPlugin("Echo");
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->getPluginName(), "Echo");
    EXPECT_EQ(pm.loadPlugin("Echo"), p);
    EXPECT_EQ(made, 1);
    EXPECT_EQ(pm.loadPlugin("Nobody"), nullptr);
    // Unloading drops the instance but keeps the factory, so the next load builds a second one. p
    // must not be used after this.
    pm.unloadPlugin("Echo");
    pm.loadPlugin("Echo");
    EXPECT_EQ(made, 2);
    pm.unregisterAll();
}

TEST(Application, LanguageCodeFollowsTheLanguageUnlessGiven) {
    struct App : Application {
        bool applicationDidFinishLaunching() override { return true; }
        void applicationDidEnterBackground() override {}
        void applicationWillEnterForeground() override {}
    };
    {
        App app;
        EXPECT_EQ(Application::getInstance(), &app);
        app.setCurrentLanguage(LanguageType::CHINESE);
        EXPECT_EQ(app.getCurrentLanguageCode(), "zh");
        // The code given by the caller is the one reported.
        app.setCurrentLanguage(LanguageType::OTHER, "fr");
        EXPECT_EQ(app.getCurrentLanguageCode(), "fr");
    }
    EXPECT_EQ(Application::getInstance(), nullptr);
}

TEST(Headless, AdvanceRunsWholeFramesOnTheVirtualClock) {
    HeadlessPlatform& h = HeadlessPlatform::getInstance();
    HeadlessOptions o;
    o.epoch = 1000;
    o.seed = 5;
    h.start(o);
    struct Case {
        double seconds;
        unsigned frames;
    };
    // Time is rounded up to whole frames of 1/60 second: 0.01 s is 0.6 of a frame and runs one,
    // 0.31 s is 18.6 and runs 19. Zero and negative times run none.
    const Case cases[] = {{0.25, 15}, {1.0 / 60, 1}, {0.01, 1}, {0, 0}, {-1, 0}, {0.3, 18}, {0.31, 19}};
    unsigned total = 0;
    for (const auto& c : cases) {
        EXPECT_EQ(h.advance(c.seconds), c.frames) << c.seconds;
        total += c.frames;
    }
    // The clock moves by the frames run, not by the seconds asked for: 54 frames make 0.9 s. One
    // more second makes 1.9, which now() shows as 1001.
    EXPECT_NEAR(h.clock().gameTime(), total / 60.0, 1e-9);
    EXPECT_EQ(Director::getInstance().getTotalFrames(), total);
    h.advance(1);
    EXPECT_EQ(Clock::get().now(), 1001);
    EXPECT_EQ(&AudioEngine::get(), &h.audio());
    EXPECT_TRUE(Director::getInstance().getRenderer().isNull());
    EXPECT_EQ(Random::get().fixedSeed(), std::optional<uint64_t>(5));
    h.shutdown();
}

TEST(Headless, SameSeedSameRun) {
    auto run = [] {
        HeadlessPlatform& h = HeadlessPlatform::getInstance();
        h.start({});
        Scene* s = Scene::create();
        Director::getInstance().runWithScene(s);
        std::vector<long> seen;
        s->schedule(
            [&](float) {
                // Seeds from the clock, as well as drawing from both sources. XOR puts them into
                // one number, so a difference in either would most likely show in the list.
                Random::get().srand48(static_cast<long>(Clock::get().now()));
                seen.push_back(Random::get().lrand48() ^ Random::get().systemUniform(1000));
            },
            0.1f, "roll");
        h.advance(2);
        h.shutdown();
        return seen;
    };
    auto a = run();
    // Two seconds at one call every 0.1 s give 20 values; the count also guards against comparing
    // two empty lists.
    EXPECT_EQ(a.size(), 20u);
    EXPECT_EQ(a, run());
}

TEST_F(Stage, HttpRepliesArriveInTheTaskStepOfALaterFrame) {
    // Answers without any network, so the address in the request is never contacted.
    struct InstantTransport : HttpTransport {
        bool get(const std::string&, long, long, long& code, std::vector<char>& data, std::string&) override {
            code = 200;
            data = {'o', 'k'};
            return true;
        }
    };
    HttpClient& http = HttpClient::getInstance();
    http.setTransport(std::make_unique<InstantTransport>());
    std::thread::id gameThread = std::this_thread::get_id();
    bool onGameThread = false;
    HttpRequest* req = HttpRequest::create();
    req->setUrl("http://127.0.0.1:1/checkin.php");
    // The callback refers to locals of this test, so the loop below has to see the request
    // finished before the test goes on.
    req->setResponseCallback(scene, [&](HttpResponse* r) {
        onGameThread = std::this_thread::get_id() == gameThread;
        log.push_back(r->isSucceed() ? "reply " + r->getResponseString() : "failed");
    });
    // Logs once in each frame, which marks where the timer step falls relative to the reply.
    scene->schedule([&](float) { log.push_back("timer"); }, 0, "t");
    http.send(req);
    // The worker answers at once; wait on the wall clock for it, frame by frame.
    for (int i = 0; i < 2000 && http.pendingRequests() > 0; ++i) {
        frames(1);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_EQ(http.pendingRequests(), 0u);
    auto reply = std::find(log.begin(), log.end(), "reply ok");
    ASSERT_NE(reply, log.end());
    ASSERT_NE(reply + 1, log.end());
    EXPECT_EQ(*(reply + 1), "timer");  // before the timers of its frame
    EXPECT_TRUE(onGameThread);
    http.shutdown();
    // Takes the canned transport out of the shared client, so later requests are not answered by
    // it.
    http.setTransport(nullptr);
}

TEST_F(Stage, SpritesOfOneTextureGoOutInOneDrawCallPerRun) {
    Texture2D* white = TextureCache::getInstance().getWhiteTexture();
    Layer* layer = Layer::create();
    scene->addChild(layer);
    for (int i = 0; i < 10; ++i) layer->addChild(Sprite::createWithTexture(white));
    // A colour layer in the middle (the untextured white) splits the run in two.
    layer->addChild(LayerColor::create(Color4B(0, 0, 0, 128), 10, 10), 0);
    // Order 1 draws these five above the rest. The runs are ten sprites, one colour quad and five
    // sprites: 16 quads in 3 calls.
    for (int i = 0; i < 5; ++i) layer->addChild(Sprite::createWithTexture(white), 1);
    frames(1);
    const FrameCounters& f = Director::getInstance().getRenderer().lastFrame();
    EXPECT_EQ(f.quads, 16u);
    EXPECT_EQ(f.drawCalls, 3u);
}

TEST(Renderer, OverdrawCountsTheScreenAreaColourQuadsCover) {
    CapturingRenderer r;
    // Builds a rectangle in points with all four corners set, because the covered area is worked
    // out from them, unlike in the batching tests.
    auto rect = [](float x, float y, float w, float h) {
        Quad q{};
        q.bl = {x, y, 0, 0, 255, 255, 255, 255};
        q.br = {x + w, y, 1, 0, 255, 255, 255, 255};
        q.tl = {x, y + h, 0, 1, 255, 255, 255, 255};
        q.tr = {x + w, y + h, 1, 1, 255, 255, 255, 255};
        return q;
    };
    // A 320 x 480 point screen at two pixels a point.
    r.beginFrame(640, 960, 2, Color4F::BLACK);
    // On a 320 by 480 screen, half covers 0.5. off ends at x = -300 and covers nothing, while edge
    // runs from x = -160 to 160 and keeps half of its width.
    Quad screen = rect(0, 0, 320, 480), half = rect(0, 0, 320, 240), off = rect(-400, 0, 100, 100),
         edge = rect(-160, 0, 320, 480);
    r.drawQuads(nullptr, BlendMode::Normal, &screen, 1);
    r.drawQuads(nullptr, BlendMode::Normal, &half, 1);
    r.drawQuads(nullptr, BlendMode::Normal, &off, 1);   // off screen: nothing
    r.drawQuads(nullptr, BlendMode::Normal, &edge, 1);  // half of it on screen
    r.beginStencil(false, 0);
    r.drawQuads(nullptr, BlendMode::Normal, &screen, 1);  // the stencil takes no colour
    r.endStencil();
    r.pushScissor(Rect(0, 0, 160, 480));
    r.drawQuads(nullptr, BlendMode::Normal, &screen, 1);  // only the scissor's half
    r.popScissor();
    r.popStencil();
    r.endFrame();
    // Overdraw is covered area divided by screen area, summed over the colour quads: screen 1,
    // half 0.5, edge 0.5 and the scissored quad 160 / 320 = 0.5, together 2.5.
    EXPECT_NEAR(r.lastFrame().overdraw, 1 + 0.5 + 0.5 + 0.5, 1e-4);
}
