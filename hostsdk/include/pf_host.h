// Declarations of the host's effect interface, exactly the names this effect uses.
// Everything the effect knows about the host comes through this header; see README.md
// in this folder for building against the host's own headers instead.
#pragma once

#include <cstddef>
#include <cstdint>

// Exactly 32 bits on every platform, unlike long, which has 64 on 64-bit Linux; the struct layouts
// below depend on these widths.
typedef int32_t A_long;
typedef uint32_t A_u_long;
typedef int16_t A_short;
typedef uint16_t A_u_short;
typedef uint8_t A_u_char;
typedef char A_char;
// A_Err, PF_Err and SPErr all come down to int32_t, so a thrown A_Err is also caught as a PF_Err,
// and overloads cannot tell them apart.
typedef int32_t A_Err;
typedef A_long PF_Err;
typedef int32_t SPErr;
typedef A_long PF_Cmd;
typedef A_long PF_ParamIndex;
typedef A_long PF_ParamType;
typedef A_long PF_ParamFlags;
typedef A_long PF_OutFlags;
typedef A_long PF_OutFlags2;
typedef A_long PF_PixelFormat;
typedef A_long PF_Field;
typedef A_long PF_ChannelMask;
typedef A_u_char PF_Boolean;

// Error codes.
enum : A_long {
    PF_Err_NONE = 0,
    PF_Err_BAD_CALLBACK_PARAM = 516,
};
enum : A_long { A_Err_MISSING_SUITE = 13 };

// Command selectors.
enum : A_long {
    // The selectors have gaps in their numbering, so they cannot serve as a dense table index.
    PF_Cmd_ABOUT = 0,
    PF_Cmd_GLOBAL_SETUP = 1,
    PF_Cmd_PARAMS_SETUP = 4,
    PF_Cmd_RENDER = 11,
    PF_Cmd_SMART_PRE_RENDER = 23,
    PF_Cmd_SMART_RENDER = 24,
};

// Global capability flags.
enum : A_long {
    // Single bits, combined with OR into PF_OutData::out_flags.
    PF_OutFlag_NON_PARAM_VARY = 0x4,
    PF_OutFlag_USE_OUTPUT_EXTENT = 0x40,
    PF_OutFlag_DISPLAY_ERROR_MESSAGE = 0x100,
    PF_OutFlag_PIX_INDEPENDENT = 0x400,
    PF_OutFlag_DEEP_COLOR_AWARE = 0x02000000,
};
enum : A_long {
    // The two flag sets reuse the same bits: 0x400 here is PF_OutFlag_PIX_INDEPENDENT in the first
    // set. These belong in out_flags2 only, and the compiler does not catch a mix-up.
    PF_OutFlag2_SUPPORTS_SMART_RENDER = 0x400,
    PF_OutFlag2_FLOAT_COLOR_AWARE = 0x1000,
    PF_OutFlag2_PPRO_DO_NOT_CLONE_SEQUENCE_DATA_FOR_RENDER = 0x8000,
    PF_OutFlag2_SUPPORTS_THREADED_RENDERING = 0x08000000,
};

// Version packing: build in bits 0-8, stage 9-10, bug-fix 11-14, sub-version 15-18,
// major in 19-21 (low three bits) and 26-29 (the rest).
enum : A_long { PF_Stage_DEVELOP = 0, PF_Stage_ALPHA = 1, PF_Stage_BETA = 2, PF_Stage_RELEASE = 3 };
// Each part is masked to its field, so too large a number wraps instead of spilling into its
// neighbour: build 512 becomes 0. PF_VERSION(1, 2, 3, PF_Stage_RELEASE, 4) is 524288 + 65536 +
// 6144 + 1536 + 4 = 597508. Major 9 splits into 1 at bit 26 and 1 at bit 19.
#define PF_VERSION(VERS, SUBVERS, BUGVERS, STAGE, BUILD)                                                  \
    ((A_u_long)(((((A_u_long)(VERS)) >> 3) & 0xF) << 26) | (A_u_long)((((A_u_long)(VERS)) & 0x7) << 19) | \
     (A_u_long)((((A_u_long)(SUBVERS)) & 0xF) << 15) | (A_u_long)((((A_u_long)(BUGVERS)) & 0xF) << 11) |  \
     (A_u_long)((((A_u_long)(STAGE)) & 0x3) << 9) | (A_u_long)(((A_u_long)(BUILD)) & 0x1FF))

// Parameter types and flags.
enum : A_long {
    PF_Param_LAYER = 0,
    PF_Param_SLIDER = 1,
    PF_Param_CHECKBOX = 4,
    PF_Param_COLOR = 5,
    PF_Param_POPUP = 7,
    PF_Param_GROUP_START = 13,
    PF_Param_GROUP_END = 14,
};
enum : A_long { PF_ParamFlag_START_COLLAPSED = 32 };

// Pixel format tags: the four tag bytes in memory order, read as a little-endian integer.
enum : A_long {
    // The constant names count bits per pixel and the tags "ae16" and "ae32" bits per channel:
    // four channels of 16 bits make ARGB64.
    PF_PixelFormat_ARGB32 = 0x62677261,   // "argb"
    PF_PixelFormat_ARGB64 = 0x36316561,   // "ae16"
    PF_PixelFormat_ARGB128 = 0x32336561,  // "ae32"
};

enum : A_long { PF_WorldFlag_DEEP = 1 };

// These lengths leave out the closing NUL, so the arrays below add 1: a parameter name has 31
// characters at most in 32 bytes.
enum { PF_MAX_EFFECT_MSG_LEN = 255, PF_MAX_EFFECT_PARAM_NAME_LEN = 31, PF_MAX_PARAM_VALUE_LEN = 31 };

// Pixels: premultiplied, channel order alpha, red, green, blue.
struct PF_Pixel {
    A_u_char alpha, red, green, blue;
};
typedef PF_Pixel PF_Pixel8;
struct PF_Pixel16 {
    A_u_short alpha, red, green, blue;
};
// The three pixel structs take 4, 8 and 16 bytes, so pointer steps along a row depend on choosing
// the right one.
struct PF_PixelFloat {
    float alpha, red, green, blue;
};

struct PF_LRect {
    A_long left, top, right, bottom;
};
typedef PF_LRect PF_Rect;

// A world: rows of pixels, row y at data + y * rowbytes (rowbytes may be negative).
struct PF_LayerDef {
    // Untyped because one struct serves all three depths; the pixel format decides which pixel
    // struct to cast to.
    void* data;
    // Counted in bytes, not pixels, so the row offset must be added to a byte pointer before
    // casting. A row may be longer than width times the pixel size.
    A_long rowbytes;
    A_long width;
    A_long height;
    A_long world_flags;
};
typedef PF_LayerDef PF_EffectWorld;

struct PF_SliderDef {
    A_long value;
    A_char value_str[PF_MAX_PARAM_VALUE_LEN + 1];
    A_char value_desc[PF_MAX_PARAM_VALUE_LEN + 1];
    // ApplyControls in the MLT filter clamps incoming values to this range, not to slider_min and
    // slider_max.
    A_long valid_min, valid_max;
    A_long slider_min, slider_max;
    A_long dephault;
};
struct PF_PopupDef {
    A_long value;
    A_short num_choices;
    // Narrower than value: copying the default into value always fits, but a value such as 40000
    // would not fit here.
    A_short dephault;
    // Only the pointer is held, so the text must stay alive for as long as the definition is in
    // use.
    const A_char* namesptr;
};
struct PF_CheckBoxDef {
    A_long value;
    A_long dephault;
    const A_char* nameptr;
};
struct PF_ColorDef {
    PF_Pixel value;
    PF_Pixel dephault;
};

// Carries no tag of its own: param_type in PF_ParamDef tells which member is in use, so check it
// before reading one.
union PF_ParamDefUnion {
    PF_LayerDef ld;
    PF_SliderDef sd;
    PF_PopupDef pd;
    PF_CheckBoxDef bd;
    PF_ColorDef cd;
};

struct PF_ParamDef {
    union {
        A_long id;
    } uu;
    A_short ui_flags;
    A_short ui_width;
    A_short ui_height;
    PF_ParamType param_type;
    // Stored inside the struct, so copying a PF_ParamDef copies the name too, while namesptr and
    // nameptr still point at the original text.
    A_char name[PF_MAX_EFFECT_PARAM_NAME_LEN + 1];
    PF_ParamFlags flags;
    PF_ParamDefUnion u;
};
typedef PF_ParamDef* PF_ParamList[];

// The host's handle for one effect instance; opaque to the effect.
struct PF_ProgressInfo;
// The struct is never defined here, so the effect can pass the pointer back to the host but not
// look inside.
typedef PF_ProgressInfo* PF_ProgPtr;

struct PF_InteractCallbacks {
    // Fills a PF_ParamDef that the caller provides. Each successful checkout is to be matched by a
    // checkin_param on the same definition.
    PF_Err (*checkout_param)(PF_ProgPtr effect_ref, PF_ParamIndex index, A_long what_time, A_long time_step,
                             A_u_long time_scale, PF_ParamDef* param);
    PF_Err (*checkin_param)(PF_ProgPtr effect_ref, PF_ParamDef* param);
    PF_Err (*add_param)(PF_ProgPtr effect_ref, PF_ParamIndex index, PF_ParamDef* def);
};

struct PF_ANSICallbacks {
    // Takes no buffer size, so the caller must keep the text short enough: return_msg has room for
    // 255 characters and the NUL.
    int (*sprintf)(A_char* buffer, const A_char* format, ...);
};
struct PF_UtilCallbacks {
    PF_ANSICallbacks ansi;
};

// Zero means success for both calls, and the suite itself comes back through the last argument. A
// release names the same suite and version as its acquire.
struct SPBasicSuite {
    SPErr (*AcquireSuite)(const char* name, A_long version, const void** suite);
    SPErr (*ReleaseSuite)(const char* name, A_long version);
};

struct PF_InData {
    PF_InteractCallbacks inter;
    PF_UtilCallbacks* utils;
    PF_ProgPtr effect_ref;
    A_long appl_id;
    // Counted in units of 1/time_scale second: 48 at a scale of 24 is two seconds.
    A_long current_time;
    A_long time_step;
    A_u_long time_scale;
    SPBasicSuite* pica_basicP;
};

struct PF_OutData {
    A_u_long my_version;
    A_char return_msg[PF_MAX_EFFECT_MSG_LEN + 1];
    PF_OutFlags out_flags;
    A_long num_params;
    PF_OutFlags2 out_flags2;
};

// These macros expand IN_DATA twice, so pass a plain pointer and not an expression with side
// effects.
#define PF_ADD_PARAM(IN_DATA, INDEX, DEF) ((IN_DATA)->inter.add_param((IN_DATA)->effect_ref, (INDEX), (DEF)))
#define PF_CHECKOUT_PARAM(IN_DATA, INDEX, TIME, STEP, SCALE, PARAM) \
    ((IN_DATA)->inter.checkout_param((IN_DATA)->effect_ref, (INDEX), (TIME), (STEP), (SCALE), (PARAM)))
#define PF_CHECKIN_PARAM(IN_DATA, PARAM) ((IN_DATA)->inter.checkin_param((IN_DATA)->effect_ref, (PARAM)))

// Smart render.
struct PF_RenderRequest {
    PF_LRect rect;
    PF_Field field;
    PF_ChannelMask channel_mask;
    PF_Boolean preserve_rgb_of_zero_alpha;
    // Fills the three bytes after the one-byte flag, so that reserved starts at offset 28, a
    // multiple of four.
    A_char unused[3];
    A_long reserved[4];
};
struct PF_PreRenderInput {
    PF_RenderRequest output_request;
};
struct PF_CheckoutResult {
    PF_LRect result_rect;
    PF_LRect max_result_rect;
};
struct PF_PreRenderOutput {
    PF_LRect result_rect;
    PF_LRect max_result_rect;
    A_long flags;
    void* pre_render_data;
};
struct PF_PreRenderCallbacks {
    PF_Err (*checkout_layer)(PF_ProgPtr effect_ref, A_long index, A_long checkout_idL,
                             const PF_RenderRequest* req, A_long what_time, A_long time_step,
                             A_u_long time_scale, PF_CheckoutResult* checkout_result);
};
struct PF_PreRenderExtra {
    // The effect reads the request from input and writes its rectangles to output.
    PF_PreRenderInput* input;
    PF_PreRenderOutput* output;
    PF_PreRenderCallbacks* cb;
};
struct PF_SmartRenderCallbacks {
    PF_Err (*checkout_output)(PF_ProgPtr effect_ref, PF_EffectWorld** output);
};
struct PF_SmartRenderExtra {
    PF_SmartRenderCallbacks* cb;
};

// Suites, obtained by name and version through SPBasicSuite.
#define kPFANSISuite "PF ANSI Suite"
#define kPFANSISuiteVersion1 1
struct PF_ANSICallbacksSuite1 {
    int (*sprintf)(A_char* buffer, const A_char* format, ...);
};

#define kPFWorldSuite "PF World Suite"
#define kPFWorldSuiteVersion2 2
// The way to learn a world's depth, since PF_LayerDef::data has no type.
struct PF_WorldSuite2 {
    PF_Err (*PF_GetPixelFormat)(const PF_EffectWorld* world, PF_PixelFormat* pixel_format);
};

// refcon is the pointer given to iterate, passed on untouched, so the callback must cast it back
// to the type the caller used.
typedef PF_Err (*PF_IteratePixel8Func)(void* refcon, A_long x, A_long y, PF_Pixel* in, PF_Pixel* out);
typedef PF_Err (*PF_IteratePixel16Func)(void* refcon, A_long x, A_long y, PF_Pixel16* in, PF_Pixel16* out);
typedef PF_Err (*PF_IteratePixelFloatFunc)(void* refcon, A_long x, A_long y, PF_PixelFloat* in,
                                           PF_PixelFloat* out);

// Suites are looked up by these exact strings. The capitals differ between "Iterate8" and
// "iterate16" and must stay that way.
#define kPFIterate8Suite "PF Iterate8 Suite"
#define kPFIterate8SuiteVersion1 1
struct PF_Iterate8Suite1 {
    PF_Err (*iterate)(PF_InData* in_data, A_long progress_base, A_long progress_final, PF_EffectWorld* src,
                      const PF_Rect* area, void* refcon, PF_IteratePixel8Func pix_fn, PF_EffectWorld* dst);
};
#define kPFIterate16Suite "PF iterate16 Suite"
#define kPFIterate16SuiteVersion1 1
struct PF_iterate16Suite1 {
    PF_Err (*iterate)(PF_InData* in_data, A_long progress_base, A_long progress_final, PF_EffectWorld* src,
                      const PF_Rect* area, void* refcon, PF_IteratePixel16Func pix_fn, PF_EffectWorld* dst);
};
#define kPFIterateFloatSuite "PF iterateFloat Suite"
#define kPFIterateFloatSuiteVersion2 2
struct PF_iterateFloatSuite2 {
    PF_Err (*iterate)(PF_InData* in_data, A_long progress_base, A_long progress_final, PF_EffectWorld* src,
                      const PF_Rect* area, void* refcon, PF_IteratePixelFloatFunc pix_fn,
                      PF_EffectWorld* dst);
};

// The entry point every effect module exports.
typedef PF_Err (*PF_EffectMainFunc)(PF_Cmd cmd, PF_InData* in_data, PF_OutData* out_data,
                                    PF_ParamDef* params[], PF_LayerDef* output, void* extra);

#if defined(_WIN32)
// C linkage keeps the exported name unmangled, so a host can look it up by its plain name.
#define PF_EXPORT extern "C" __declspec(dllexport)
#else
// Keeps the symbol exported even when the module is built with -fvisibility=hidden.
#define PF_EXPORT extern "C" __attribute__((visibility("default")))
#endif
