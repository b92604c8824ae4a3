/*
 * Reads a fixed series of OpenGL state values into a list of names and integers, and compares two
 * such lists entry by entry. Take one capture before the code under test and one after it, with
 * the same context current, since entries are matched by position and not by name. Capturing
 * changes the active texture unit while it walks the units and puts it back before it goes on.
 */
#include "tools/GLState.h"

#include <cmath>

namespace fxhost {

// A query the context rejects leaves v at 0, so such an entry reads alike in both captures instead
// of holding a random value.
static long long geti(GLenum e) {
    GLint v = 0;
    glGetIntegerv(e, &v);
    return v;
}

GLStateSnapshot GLStateSnapshot::capture() {
    GLStateSnapshot s;
    auto add = [&](const std::string& name, long long v) { s.values.emplace_back(name, v); };
    add("program", geti(GL_CURRENT_PROGRAM));
    add("active texture", geti(GL_ACTIVE_TEXTURE));
    GLint units = 0;
    glGetIntegerv(GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS, &units);
    // Bounds the walk, as each unit costs nine queries: 48 units already make 432 entries.
    // Bindings on higher units are not compared.
    if (units > 48) units = 48;
    GLint active = 0;
    glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
    static const std::pair<GLenum, const char*> targets[] = {
        {GL_TEXTURE_BINDING_1D, "1D"},          {GL_TEXTURE_BINDING_2D, "2D"},
        {GL_TEXTURE_BINDING_3D, "3D"},          {GL_TEXTURE_BINDING_1D_ARRAY, "1D array"},
        {GL_TEXTURE_BINDING_2D_ARRAY, "2D array"}, {GL_TEXTURE_BINDING_RECTANGLE, "rect"},
        {GL_TEXTURE_BINDING_CUBE_MAP, "cube"},  {GL_TEXTURE_BINDING_BUFFER, "buffer"},
        {GL_TEXTURE_BINDING_2D_MULTISAMPLE, "2D MS"},
    };
    // A texture binding query answers for the active unit only, so each unit has to be made active
    // first.
    for (GLint u = 0; u < units; ++u) {
        glActiveTexture(GLenum(GL_TEXTURE0 + u));
        for (const auto& t : targets) add("unit " + std::to_string(u) + " " + t.second, geti(t.first));
    }
    // Without this the capture itself would leave the last unit active, and later texture binds
    // would land there.
    glActiveTexture(GLenum(active));
    add("array buffer", geti(GL_ARRAY_BUFFER_BINDING));
    // This binding is part of the vertex array object, so a changed vertex array can show up here
    // as well as in its own entry.
    add("element array buffer", geti(GL_ELEMENT_ARRAY_BUFFER_BINDING));
    add("uniform buffer", geti(GL_UNIFORM_BUFFER_BINDING));
    add("pixel pack buffer", geti(GL_PIXEL_PACK_BUFFER_BINDING));
    add("pixel unpack buffer", geti(GL_PIXEL_UNPACK_BUFFER_BINDING));
    add("draw indirect buffer", geti(GL_DRAW_INDIRECT_BUFFER_BINDING));
    add("transform feedback buffer", geti(GL_TRANSFORM_FEEDBACK_BUFFER_BINDING));
    add("vertex array", geti(GL_VERTEX_ARRAY_BINDING));
    // Room for two values, because some drivers return front and back modes separately; a single
    // integer would be overrun.
    GLint poly[2] = {0, 0};
    glGetIntegerv(GL_POLYGON_MODE, poly);
    add("polygon mode", poly[0]);
    add("cull face", glIsEnabled(GL_CULL_FACE));
    add("front face", geti(GL_FRONT_FACE));
    add("blend", glIsEnabled(GL_BLEND));
    add("blend equation rgb", geti(GL_BLEND_EQUATION_RGB));
    add("blend equation alpha", geti(GL_BLEND_EQUATION_ALPHA));
    add("blend src rgb", geti(GL_BLEND_SRC_RGB));
    add("blend dst rgb", geti(GL_BLEND_DST_RGB));
    add("blend src alpha", geti(GL_BLEND_SRC_ALPHA));
    add("blend dst alpha", geti(GL_BLEND_DST_ALPHA));
    add("depth test", glIsEnabled(GL_DEPTH_TEST));
    GLboolean depthMask = GL_TRUE;
    glGetBooleanv(GL_DEPTH_WRITEMASK, &depthMask);
    add("depth write mask", depthMask);
    add("depth func", geti(GL_DEPTH_FUNC));
    GLboolean cm[4] = {GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE};
    glGetBooleanv(GL_COLOR_WRITEMASK, cm);
    // Packs the four channels into one number: all writable gives 15, and alpha alone switched off
    // gives 7.
    add("colour mask", cm[0] + 2 * cm[1] + 4 * cm[2] + 8 * cm[3]);
    GLfloat clearColour[4] = {0, 0, 0, 0};
    glGetFloatv(GL_COLOR_CLEAR_VALUE, clearColour);
    // Stored in thousandths to fit the integer list: 0.5 becomes 500, while 0.2501 and 0.2504 both
    // become 250 and count as equal.
    for (int k = 0; k < 4; ++k) add("clear colour " + std::to_string(k), std::lround(clearColour[k] * 1000.0f));
    add("scissor test", glIsEnabled(GL_SCISSOR_TEST));
    const auto addBox = [&](const std::string& name, const GLint (&box)[4]) {
        add(name + "x", box[0]);
        add(name + "y", box[1]);
        add(name + "width", box[2]);
        add(name + "height", box[3]);
    };
    // The plain scissor switch sets every slot at once, so turning it on can show up in all of
    // these entries besides the one above.
    for (GLuint slot = 0; slot < 16; ++slot) {  // the viewport slots a geometry stage can draw into
        const std::string name = "slot " + std::to_string(slot) + " scissor ";
        GLint box[4] = {0, 0, 0, 0};
        glGetIntegeri_v(GL_SCISSOR_BOX, slot, box);
        add(name + "test", glIsEnabledi(GL_SCISSOR_TEST, slot));
        addBox(name, box);
    }
    add("stencil test", glIsEnabled(GL_STENCIL_TEST));
    add("draw framebuffer", geti(GL_DRAW_FRAMEBUFFER_BINDING));
    add("read framebuffer", geti(GL_READ_FRAMEBUFFER_BINDING));
    GLint vp[4] = {0, 0, 0, 0};
    glGetIntegerv(GL_VIEWPORT, vp);
    addBox("viewport ", vp);
    add("unpack alignment", geti(GL_UNPACK_ALIGNMENT));
    add("unpack row length", geti(GL_UNPACK_ROW_LENGTH));
    add("unpack image height", geti(GL_UNPACK_IMAGE_HEIGHT));
    add("unpack skip rows", geti(GL_UNPACK_SKIP_ROWS));
    add("unpack skip pixels", geti(GL_UNPACK_SKIP_PIXELS));
    add("unpack skip images", geti(GL_UNPACK_SKIP_IMAGES));
    add("unpack swap bytes", geti(GL_UNPACK_SWAP_BYTES));
    add("unpack lsb first", geti(GL_UNPACK_LSB_FIRST));
    add("pack alignment", geti(GL_PACK_ALIGNMENT));
    return s;
}

// Gives one line for each changed value, such as "blend: 0 -> 1". When the lengths differ, only
// the common part is compared and a closing line says so, so the result is not empty in that case.
std::string describeDifferences(const GLStateSnapshot& before, const GLStateSnapshot& after) {
    std::string out;
    for (size_t i = 0; i < before.values.size() && i < after.values.size(); ++i) {
        if (before.values[i].second == after.values[i].second) continue;
        out += before.values[i].first + ": " + std::to_string(before.values[i].second) + " -> " +
               std::to_string(after.values[i].second) + "\n";
    }
    if (before.values.size() != after.values.size()) out += "snapshot sizes differ\n";
    return out;
}

}  // namespace fxhost
