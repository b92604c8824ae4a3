// The branding layer: everything an effect that shows text needs.
#pragma once

#include "brand/BrandAtlas.h"
#include "brand/BrandText.h"
#include "brand/Branded.h"
#include "brand/FontCatalogue.h"
#include "brand/Logo.h"
#include "brand/TextRaster.h"
