#pragma once
// The base of every dialog: while on the stage it takes every touch that reaches it, so the
// screen below cannot be used; its own controls, drawn above it, still get theirs.
#include <string>

#include "scene/Scene.h"

class BaseLayer : public engine::Layer {
public:
    BaseLayer();
    const char* getClassName() const override { return "BaseLayer"; }

    // The toast goes on the dialog's parent, so it outlives a dialog that closes right after.
    void showToast(const std::string& text, float seconds);
    static void onToastDismiss(engine::Node* toast);
};
