#pragma once
// The base of every dialog: while on the stage it takes every touch that reaches it, so the
// screen below cannot be used; its own controls, drawn above it, still get theirs.
//
// How dialogs stack, on every screen: a dialog is shown with showDialog, at kDialogZOrder on
// the screen that opens it (or on the running scene). That is above every control of the
// screen and above the tutorial overlay (z 1000), so the dialog's touch listener comes before
// theirs and nothing beneath it acts; a later dialog stacks on top of an earlier one. The Back
// key goes to the topmost dialog first, which closes as its close button would.
#include <string>
#include <vector>

#include "scene/Scene.h"

class BaseLayer : public engine::Layer {
public:
    static constexpr int kTutorialZOrder = 1000;
    static constexpr int kDialogZOrder = 1100;

    BaseLayer();
    const char* getClassName() const override { return "BaseLayer"; }
    // A dialog drawn over another one keeps the screen as dark as the first made it: its own
    // dimming layer stays hidden for as long as the one beneath is shown.
    void visit(engine::Renderer& renderer, const engine::AffineTransform& parentTransform, bool parentDirty) override;

    // Adds `dialog` over `screen` by the stacking rule above; false (nothing added) without either.
    static bool showDialog(engine::Node* screen, BaseLayer* dialog);
    // The topmost dialog on the running scene that is shown, or null.
    static BaseLayer* topmostDialog();

    // Back while this dialog is the topmost: presses its close button (getBackButtonTag), or,
    // when it has none that can be pressed, removes the dialog.
    virtual void onBackKey();

    // The toast goes on the dialog's parent, so it outlives a dialog that closes right after.
    void showToast(const std::string& text, float seconds);
    static void onToastDismiss(engine::Node* toast);

protected:
    // True when a shown dialog is drawn before this one (beneath it).
    bool dialogDrawnBefore() const;
    void dimOnlyWhenLowest();

    // The tag of the button that Back presses.
    virtual int getBackButtonTag() const { return 0; }

private:
    // The full-screen dims this dialog hid because another dialog lies beneath.
    std::vector<engine::RefPtr<engine::Node>> hiddenDims_;
};
