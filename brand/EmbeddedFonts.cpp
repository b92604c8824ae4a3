// The eight font files, included as read-only data by the assembler (paths come from the build).
#include "brand/EmbeddedFonts.h"

#if defined(_WIN32)
#define QVX_RODATA ".section .rdata,\"dr\"\n"
#else
#define QVX_RODATA ".section .rodata\n"
#endif

#define QVX_STR2(x) #x
#define QVX_STR(x) QVX_STR2(x)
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

QVX_INCBIN(anton, QVX_STR(QVX_FONT_DIR) "/anton/400Regular/Anton_400Regular.ttf")
QVX_INCBIN(oswald, QVX_STR(QVX_FONT_DIR) "/oswald/400Regular/Oswald_400Regular.ttf")
QVX_INCBIN(bebas, QVX_STR(QVX_FONT_DIR) "/bebas-neue/400Regular/BebasNeue_400Regular.ttf")
QVX_INCBIN(vietnam, QVX_STR(QVX_FONT_DIR) "/be-vietnam-pro/900Black/BeVietnamPro_900Black.ttf")
QVX_INCBIN(archivo, QVX_STR(QVX_FONT_DIR) "/archivo-black/400Regular/ArchivoBlack_400Regular.ttf")
QVX_INCBIN(sharetech, QVX_STR(QVX_FONT_DIR) "/share-tech-mono/400Regular/ShareTechMono_400Regular.ttf")
QVX_INCBIN(vt323, QVX_STR(QVX_FONT_DIR) "/vt323/400Regular/VT323_400Regular.ttf")
QVX_INCBIN(pressstart, QVX_STR(QVX_FONT_DIR) "/press-start-2p/400Regular/PressStart2P_400Regular.ttf")

namespace brand {

const EmbeddedFont* embeddedFonts(size_t& count) {
#define QVX_ENTRY(name, sym) {name, qvxFont_##sym, size_t(qvxFont_##sym##_end - qvxFont_##sym)}
    static const EmbeddedFont fonts[] = {
        QVX_ENTRY("Anton (Qorvix)", anton),
        QVX_ENTRY("Oswald (Qorvix)", oswald),
        QVX_ENTRY("Bebas Neue (Qorvix)", bebas),
        QVX_ENTRY("Be Vietnam Pro Black (Qorvix)", vietnam),
        QVX_ENTRY("Archivo Black (Qorvix)", archivo),
        QVX_ENTRY("Share Tech Mono (Qorvix)", sharetech),
        QVX_ENTRY("VT323 (Qorvix)", vt323),
        QVX_ENTRY("Press Start 2P (Qorvix)", pressstart),
    };
#undef QVX_ENTRY
    count = sizeof(fonts) / sizeof(fonts[0]);
    return fonts;
}

}  // namespace brand
