// The luma of a colour (Rec. 601 weights, summed in this order): the motion passes' measure of change.
float lum(vec3 c) { return 0.299 * c.r + 0.587 * c.g + 0.114 * c.b; }
