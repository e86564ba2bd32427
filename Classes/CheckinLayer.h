#pragma once
// The daily check-in dialog. (Interface first; the dialog itself lands with the economy work.)
#include "BaseLayer.h"

class CheckinLayer : public BaseLayer {
public:
    static CheckinLayer* getLayer();
    const char* getClassName() const override { return "CheckinLayer"; }
};
