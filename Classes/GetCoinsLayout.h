#pragma once
// The coin store. (Interface first; the dialog itself lands with the economy work.)
#include "BaseLayer.h"

class GetCoinsLayout : public BaseLayer {
public:
    static GetCoinsLayout* getLayer();
    const char* getClassName() const override { return "GetCoinsLayout"; }
};
