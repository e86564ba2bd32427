#pragma once
// The invitation dialog. (Interface first; the dialog itself lands with the economy work.)
#include "BaseLayer.h"

class EditBoxDialog : public BaseLayer {
public:
    static EditBoxDialog* getLayer();
    const char* getClassName() const override { return "EditBoxDialog"; }
};
