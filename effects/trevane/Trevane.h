// The effect this library registers.
#pragma once

#include "framework/FXBase.h"

class Trevane : public FXBase {
public:
    Trevane();
};
