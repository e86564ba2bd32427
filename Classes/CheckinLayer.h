#pragma once
// The daily check-in: 25 coins once a calendar day, the day decided by the web service's clock
// in the device's time zone. Players past the first levels with a life left are asked to rate.
#include <cstdint>
#include <optional>
#include <string>

#include "BaseLayer.h"
#include "io/HttpClient.h"
#include "layout/LayoutReader.h"
#include "scene/Label.h"
#include "scene/Sprite.h"

class CheckinLayer : public BaseLayer,
                     public engine::MemberAssigner,
                     public engine::SelectorResolver,
                     public engine::LoadListener {
public:
    static constexpr int kReward = 25;
    static constexpr const char* kDayKey = "checkin";

    static CheckinLayer* getLayer();
    const char* getClassName() const override { return "CheckinLayer"; }

    // (year - 1900) * 10000 + month index * 100 + day of month, in local time.
    static int dayCode(int64_t unixTime);
    // The service's clock in a check-in reply, or nothing when the reply is not one.
    static std::optional<int64_t> readServiceTime(const std::string& reply);

    bool onAssignMember(engine::Ref* target, const char* memberName, engine::Node* node) override;
    engine::ControlButton::Callback onResolveControlSelector(engine::Ref* target, const char* selectorName) override;
    void onNodeLoaded(engine::Node* node, engine::NodeLoader* loader) override;
    void onButtonClicked(engine::Ref* sender, engine::ControlButton::EventType event);

    void checkin();
    void onHttpRequestCompleted(engine::HttpClient* client, engine::HttpResponse* response);
    void setButtonEnable(bool enabled);

    engine::RefPtr<engine::Node> nodes;
    engine::RefPtr<engine::Label> lbTitle;
    engine::RefPtr<engine::Label> lbInfo;
    engine::RefPtr<engine::Label> lbCheckInfo;
    engine::RefPtr<engine::Label> lbRateInfo;
    // The panel, a nine-slice picture so that it can end below the last block shown.
    engine::RefPtr<engine::Scale9Sprite> spritePanel;

private:
    void refreshMapCoins();
};

using CheckinLayerLoader = engine::LayerLoaderOf<CheckinLayer>;
