#pragma once
// Fixture levels (tiny maps and catalogue over a temporary root) laid over the real built
// content, so the end-of-level dialogs, banners and the tutorial load their real layouts and
// pictures. Host messages and analytics are recorded.
#include <map>
#include <string>
#include <vector>

#include "BoardFixture.h"
#include "HeadlessFixture.h"
#include "ui/ControlButton.h"

class EndTest : public BoardTest, protected HostRecorder {
protected:
    void SetUp() override;
    void TearDown() override;

    // A full board (producers on top) of the given pieces for `level`, intro played out.
    void play(int level, const std::vector<std::string>& candy, const LevelText& info, bool withGuide = false);
    void run(double seconds);

    template <class T>
    T* child() const {
        for (engine::Node* c : scene->getChildren())
            if (auto* t = dynamic_cast<T*>(c)) return t;
        return nullptr;
    }
    engine::ControlButton* propButton(int n) const;
    void tapPoint(engine::Vec2 p);
    void tapButton(engine::ControlButton* button);
    std::vector<AnalyticsCall> named(const std::string& name) const { return eventsNamed(name); }
};

// Level 1's opening board: swapping (2,1) up matches three colour-1 pieces in row 2.
extern const std::vector<std::string> kOneMatch;
