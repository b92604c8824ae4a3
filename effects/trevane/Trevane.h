// The effect this library registers.
#pragma once

#include "host/Plugin.h"

class Trevane : public ffglqs::Effect {
public:
    Trevane();
};
