// The eight font files, included as read-only data by the assembler (paths come from the build).
#include "brand/EmbeddedFonts.h"

#if defined(_WIN32)
// The flags mark the section as initialized, read-only data.
#define QVX_RODATA ".section .rdata,\"dr\"\n"
#else
#define QVX_RODATA ".section .rodata\n"
#endif

// Places a file's bytes between two global symbols, so their difference is its size. The zero byte
// follows the end symbol and is not counted. The closing .text switches the assembler back, or the
// code after it would land in the data section.
#define QVX_INCBIN(sym, file)                                                                  \
    __asm__(QVX_RODATA ".balign 16\n"                                                          \
                       ".globl qvxFont_" #sym "\n"                                             \
                       "qvxFont_" #sym ":\n"                                                   \
                       ".incbin \"" file "\"\n"                                                \
                       ".globl qvxFont_" #sym "_end\n"                                         \
                       "qvxFont_" #sym "_end:\n"                                               \
                       ".byte 0\n"                                                             \
                       ".text\n");                                                             \
    extern "C" const unsigned char qvxFont_##sym[];                                            \
    extern "C" const unsigned char qvxFont_##sym##_end[];

// The font list, written once in CMakeLists.txt (QVX_FONTS).
#define QVX_FONT(sym, file, name) QVX_INCBIN(sym, file)
#include "EmbeddedFontList.h"
#undef QVX_FONT

namespace brand {

const EmbeddedFont* embeddedFonts(size_t& count) {
// The same list is expanded a second time, now as table entries, so symbols and table cannot drift
// apart.
#define QVX_FONT(sym, file, name) {name, qvxFont_##sym, size_t(qvxFont_##sym##_end - qvxFont_##sym)},
    static const EmbeddedFont fonts[] = {
#include "EmbeddedFontList.h"
    };
#undef QVX_FONT
    // Counted from the table itself, so a font added to the list needs no change here.
    count = sizeof(fonts) / sizeof(fonts[0]);
    return fonts;
}

}  // namespace brand
