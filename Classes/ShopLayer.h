#pragma once
// The boost shop. (Interface first; the dialog itself lands with the economy work.)
#include "BaseLayer.h"

class ShopLayer : public BaseLayer {
public:
    static ShopLayer* getLayer();
    const char* getClassName() const override { return "ShopLayer"; }
};
