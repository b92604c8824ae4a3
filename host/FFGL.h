// Binary interface between an FFGL 2.1 host and this plug-in: function codes, constants and the
// structures that cross plugMain. Layouts are the x64 ones (natural alignment, no packing).
#pragma once

#include <cstdint>

#if defined(_WIN32)
// C linkage keeps the exported name unmangled, so a host can look it up by its plain name.
#define FF_EXPORT extern "C" __declspec(dllexport)
// The calling convention is part of the function pointer types below, so both sides must agree on
// it; x64 Windows has a single convention and ignores the keyword.
#define FF_CALL __stdcall
#else
// Default visibility keeps the symbol exported even when the library is built with hidden
// visibility.
#define FF_EXPORT extern "C" __attribute__((visibility("default")))
#define FF_CALL
#endif

// One eight-byte slot carries every argument and result. Which member is valid depends on the
// function code; nothing in the union records it.
typedef union FFMixed {
    uint32_t UIntValue;
    void* PointerValue;
} FFMixed;
// Pointers of four bytes would fail here, so the header builds for 64-bit targets only.
static_assert(sizeof(FFMixed) == 8, "FFMixed is 8 bytes");

typedef void(FF_CALL* PFNLog)(char* msg);

// Function codes.
enum : uint32_t {
    FF_GET_INFO = 0,
    FF_INITIALISE = 1,  // FreeFrame 1; refused
    FF_DEINITIALISE = 2,
    FF_PROCESSFRAME = 3,  // retired
    FF_GET_NUM_PARAMETERS = 4,
    FF_GET_PARAMETER_NAME = 5,
    FF_GET_PARAMETER_DEFAULT = 6,
    FF_GET_PARAMETER_DISPLAY = 7,
    FF_SET_PARAMETER = 8,
    FF_GET_PARAMETER = 9,
    FF_GET_PLUGIN_CAPS = 10,
    FF_INSTANTIATE = 11,    // retired
    FF_DEINSTANTIATE = 12,  // retired
    FF_GET_EXTENDED_INFO = 13,
    FF_PROCESSFRAMECOPY = 14,  // retired
    FF_GET_PARAMETER_TYPE = 15,
    FF_GET_INPUT_STATUS = 16,
    FF_PROCESS_OPENGL = 17,
    FF_INSTANTIATE_GL = 18,
    FF_DEINSTANTIATE_GL = 19,
    FF_SET_TIME = 20,
    FF_CONNECT = 21,
    FF_DISCONNECT = 22,
    FF_RESIZE = 23,
    // The numbering jumps from 23 to 31. Codes are part of the binary interface, so each is
    // written out and must not be renumbered to close the gap.
    FF_GET_NUM_PARAMETER_ELEMENTS = 31,
    FF_GET_PARAMETER_USAGE = 32,
    FF_GET_PLUGIN_SHORT_NAME = 33,
    FF_INITIALISE_V2 = 34,
    FF_GET_PARAMETER_ELEMENT_NAME = 35,
    FF_GET_PARAMETER_ELEMENT_VALUE = 36,
    FF_SET_PARAMETER_ELEMENT_VALUE = 37,
    FF_SET_BEATINFO = 38,
    FF_SET_HOSTINFO = 39,
    FF_SET_SAMPLERATE = 40,
    FF_GET_RANGE = 41,
    FF_GET_THUMBNAIL = 42,
    FF_GET_NUM_FILE_PARAMETER_EXTENSIONS = 43,
    FF_GET_FILE_PARAMETER_EXTENSION = 44,
    FF_GET_PARAMETER_VISIBILITY = 45,
    FF_GET_PARAMETER_EVENTS = 46,
    FF_GET_NUM_ELEMENT_SEPARATORS = 47,
    FF_GET_SEPARATOR_ELEMENT_INDEX = 48,
    FF_ENABLE_PLUGIN_CAP = 49,
    FF_GET_PARAM_GROUP = 50,
    FF_GET_PARAM_DISPLAY_NAME = 51,
};

// Results.
enum : uint32_t {
    // Success, false and unsupported share the value 0, and true and supported share 1, so a
    // result can only be read together with the code that was called.
    FF_SUCCESS = 0,
    // All 32 bits set. Sent through ffUInt, its PointerValue is 0xFFFFFFFF and not null, so a null
    // test does not detect it.
    FF_FAIL = 0xFFFFFFFFu,
    FF_TRUE = 1,
    FF_FALSE = 0,
    FF_SUPPORTED = 1,
    FF_UNSUPPORTED = 0,
};

// Plug-in types.
enum : uint32_t { FF_EFFECT = 0, FF_SOURCE = 1, FF_MIXER = 2 };

// Capabilities (code 10).
enum : uint32_t {
    FF_CAP_SET_TIME = 5,
    FF_CAP_MINIMUM_INPUT_FRAMES = 10,
    FF_CAP_MAXIMUM_INPUT_FRAMES = 11,
    FF_CAP_TOP_LEFT_TEXTURE_ORIENTATION = 16,
};

enum : uint32_t { FF_INPUT_NOTINUSE = 0, FF_INPUT_INUSE = 1 };
enum : uint32_t { FF_USAGE_STANDARD = 0, FF_USAGE_FFT = 1 };

// Parameter types.
enum : uint32_t {
    FF_TYPE_BOOLEAN = 0,
    FF_TYPE_EVENT = 1,
    FF_TYPE_RED = 2,
    FF_TYPE_GREEN = 3,
    FF_TYPE_BLUE = 4,
    FF_TYPE_XPOS = 5,
    FF_TYPE_YPOS = 6,
    FF_TYPE_STANDARD = 10,
    FF_TYPE_OPTION = 11,
    FF_TYPE_BUFFER = 12,
    FF_TYPE_INTEGER = 13,
    FF_TYPE_FILE = 14,
    FF_TYPE_TEXT = 100,
    FF_TYPE_HUE = 200,
    FF_TYPE_SATURATION = 201,
    FF_TYPE_BRIGHTNESS = 202,
    FF_TYPE_ALPHA = 203,
};

struct PluginInfoStruct {
    uint32_t APIMajorVersion;
    uint32_t APIMinorVersion;
    // Four characters fill the array and leave no room for a terminating zero; read it by length.
    char PluginUniqueID[4];
    char PluginName[16];
    uint32_t PluginType;
};

// Four bytes of padding follow FreeFrameExtendedDataSize to align the last pointer: 4 + 4 + 8 + 8
// + 4 + 4 + 8 = 40.
struct PluginExtendedInfoStruct {
    uint32_t PluginMajorVersion;
    uint32_t PluginMinorVersion;
    const char* Description;
    const char* About;
    uint32_t FreeFrameExtendedDataSize;
    void* FreeFrameExtendedDataBlock;
};

// The union is aligned to eight bytes, so it starts at offset 8, after four bytes of padding.
struct SetParameterStruct {
    uint32_t ParameterNumber;
    FFMixed NewParameterValue;
};

struct SetBeatinfoStruct {
    float bpm;
    float barPhase;
};

struct SetHostinfoStruct {
    const char* name;
    const char* version;
};

struct RangeStruct {
    float min;
    float max;
};

struct GetRangeStruct {
    uint32_t parameterNumber;
    RangeStruct range;
};

// The size is 16, not 12: the pointer's alignment adds four bytes at the end, which
// GetStringStruct inherits.
struct StringBufferStruct {
    char* address;
    uint32_t maxToWrite;
};

struct GetStringStruct {
    uint32_t parameterNumber;
    StringBufferStruct stringBuffer;
};

struct GetThumbnailStruct {
    uint32_t width;
    uint32_t height;
    void* rgbaPixelBuffer;
};

struct FFGLViewportStruct {
    uint32_t x, y, width, height;
};

struct FFGLTextureStruct {
    uint32_t Width;
    uint32_t Height;
    uint32_t HardwareWidth;
    uint32_t HardwareHeight;
    uint32_t Handle;
};

struct ProcessOpenGLStruct {
    uint32_t numInputTextures;
    // An array of pointers to textures, not an array of textures: each entry needs its own
    // dereference.
    FFGLTextureStruct** inputTextures;
    uint32_t HostFBO;
};

struct GetParameterElementNameStruct {
    uint32_t ParameterNumber;
    uint32_t ElementNumber;
};
// Asking for an element's value takes the same two indices as asking for its name, so both
// requests share one layout.
typedef GetParameterElementNameStruct GetParameterElementValueStruct;

struct SetParameterElementValueStruct {
    uint32_t ParameterNumber;
    uint32_t ElementNumber;
    FFMixed NewParameterValue;
};

struct GetSeparatorElementIndexStruct {
    uint32_t ParameterNumber;
    uint32_t SeparatorIndex;
};

struct GetFileParameterExtensionStruct {
    uint32_t ParameterNumber;
    uint32_t ExtensionNumber;
};

// The 64-bit flags start at offset 8, which makes the array stride in GetParamEventsStruct 16
// bytes.
struct ParamEventStruct {
    uint32_t ParameterNumber;
    uint64_t eventFlags;
};

struct GetParamEventsStruct {
    uint32_t numEvents;
    ParamEventStruct* events;
};

#if defined(__x86_64__) || defined(_M_X64)
// A field added or resized stops the build here instead of shifting what the other side reads.
// Swapping two fields of equal size leaves the total unchanged and passes.
static_assert(sizeof(PluginInfoStruct) == 32, "layout");
static_assert(sizeof(PluginExtendedInfoStruct) == 40, "layout");
static_assert(sizeof(SetParameterStruct) == 16, "layout");
static_assert(sizeof(GetRangeStruct) == 12, "layout");
static_assert(sizeof(GetStringStruct) == 24, "layout");
static_assert(sizeof(GetThumbnailStruct) == 16, "layout");
static_assert(sizeof(FFGLTextureStruct) == 20, "layout");
static_assert(sizeof(ProcessOpenGLStruct) == 24, "layout");
static_assert(sizeof(SetParameterElementValueStruct) == 16, "layout");
static_assert(sizeof(ParamEventStruct) == 16, "layout");
static_assert(sizeof(GetParamEventsStruct) == 16, "layout");
#endif

// Arguments are the function code, its input value and the instance the call is meant for.
typedef FFMixed(FF_CALL* FF_Main_FuncPtr)(uint32_t, FFMixed, void*);
typedef void(FF_CALL* FF_SetLogCallback_FuncPtr)(PFNLog);

// Helpers to move values in and out of FFMixed.
inline FFMixed ffUInt(uint32_t v) {
    FFMixed m;
    // UIntValue covers only four of the eight bytes. Clearing the whole slot first keeps the upper
    // half from carrying indeterminate bits to a reader of PointerValue.
    m.PointerValue = nullptr;
    m.UIntValue = v;
    return m;
}
// The slot has no const pointer member, so constness is dropped here; the receiver must still not
// write through a pointer to constant data.
inline FFMixed ffPtr(const void* p) {
    FFMixed m;
    m.PointerValue = const_cast<void*>(p);
    return m;
}
// Copies the bit pattern without converting the number: 1.0f becomes 0x3F800000, not 1. This is
// how a float fits into UIntValue.
inline uint32_t ffFloatBits(float f) {
    uint32_t u;
    static_assert(sizeof(u) == sizeof(f), "float is 32 bits");
    __builtin_memcpy(&u, &f, sizeof(u));
    return u;
}
// The inverse of ffFloatBits. Every pattern is accepted, NaN and infinities included, so range
// checks fall to the receiver.
inline float ffBitsFloat(uint32_t u) {
    float f;
    __builtin_memcpy(&f, &u, sizeof(f));
    return f;
}
