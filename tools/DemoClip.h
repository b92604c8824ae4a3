// The built-in input: a figure that walks and sways over a transparent background, with a soft
// alpha matte and a textured inside, so keying and motion have something to work on.
#pragma once

#include "tools/ImageIO.h"

namespace fxhost {

// Frame `index` of the clip at `fps`, premultiplied RGBA, rows bottom-up.
void renderDemoFrame(int index, double fps, int width, int height, Image& out);

}  // namespace fxhost
