#pragma once
// The invitation dialog: the player's own code (issued once by the web service), a share
// button to invite friends, and a field to redeem a friend's code or a coupon for coins.
#include <optional>
#include <string>

#include "BaseLayer.h"
#include "io/HttpClient.h"
#include "layout/LayoutReader.h"
#include "scene/Label.h"
#include "scene/Scene.h"
#include "ui/ScrollView.h"

class EditBoxDialog : public BaseLayer,
                      public engine::MemberAssigner,
                      public engine::SelectorResolver,
                      public engine::LoadListener,
                      public engine::TextFieldDelegate {
public:
    static constexpr const char* kAppId = "org.quillon.sproutle";
    static constexpr const char* kOwnCodeKey = "mycode";
    static constexpr int kInviteReward = 50;
    static constexpr int kInviteLimit = 10;
    static constexpr size_t kCodeLength = 8;
    // Redemptions worth this much may also remove the ads.
    static constexpr int kAdRemoveCoins = 1380;

    // The coins a redemption reply is worth, or nothing when the reply is not one.
    static std::optional<int> readRedeemReply(const std::string& reply);
    // Whether a reply to the issue request is a code the service could have issued.
    static bool isIssuedCodeReply(const std::string& reply);

    static EditBoxDialog* getLayer();
    const char* getClassName() const override { return "EditBoxDialog"; }

    bool onAssignMember(engine::Ref* target, const char* memberName, engine::Node* node) override;
    engine::ControlButton::Callback onResolveControlSelector(engine::Ref* target, const char* selectorName) override;
    void onNodeLoaded(engine::Node* node, engine::NodeLoader* loader) override;
    void onButtonClicked(engine::Ref* sender, engine::ControlButton::EventType event);

    void getCoupon();
    void useCoupon(const std::string& code);
    void updateLabel(const std::string& text);
    void onHttpRequestCompleted(engine::HttpClient* client, engine::HttpResponse* response);

    engine::TextField* getTextField() const { return textField_.get(); }
    // A redemption is in flight (the redeem button is disabled until its reply).
    bool isRedeeming() const;

    engine::RefPtr<engine::Layer> rootSprite;
    engine::RefPtr<engine::Label> lbTitle;

private:
    template <class T>
    T* rootChild(int tag) const;
    void updateInviteLine();
    void send(const std::string& query, const char* tag);
    void setRedeemEnabled(bool enabled);

    engine::RefPtr<engine::TextField> textField_;
    std::string redeemingCode_;  // the code whose redemption is in flight
};

using EditBoxDialogLoader = engine::LayerLoaderOf<EditBoxDialog>;
