#pragma once
// The not-enough-coins prompt. (Interface first; the dialog itself lands with the economy work.)
#include "BaseLayer.h"

class NoCoinsLayout : public BaseLayer {
public:
    static NoCoinsLayout* getLayer();
    const char* getClassName() const override { return "NoCoinsLayout"; }
};
