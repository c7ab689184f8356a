// Our own layer of the effect host's binary interface: the types, constants,
// callbacks and suites that the effect and the stand-in host exchange, under
// the host's names. Written to match the host's layout exactly on 64-bit
// Windows (LLP64) and 64-bit Linux/macOS (LP64); every size and offset either
// side touches is locked in with static_assert at the bottom of this file.
//
// A_long is always a 32-bit int32_t, never `long` (8 bytes on LP64).
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(_WIN32)
// C linkage keeps the name unmangled, so the host can look the entry point up by its plain name.
#define QB_EXPORT extern "C" __declspec(dllexport)
#else
// Default visibility keeps the symbol exported even when the build hides symbols by default.
#define QB_EXPORT extern "C" __attribute__((visibility("default")))
#endif

extern "C" {

// ---------------------------------------------------------------- scalars
typedef std::int32_t A_long;
typedef std::uint32_t A_u_long;
typedef std::int16_t A_short;
typedef std::uint16_t A_u_short;
typedef char A_char;
typedef std::uint8_t A_u_char;

// These aliases are all the same int32_t, so the compiler accepts a PF_Cmd where a PF_Err is
// expected, and overloads cannot tell them apart.
typedef A_long PF_Err;
typedef A_long PF_Cmd;
typedef A_long PF_ParamIndex;
typedef A_long PF_ParamValue;
typedef A_long PF_ParamType;
typedef A_long PF_OutFlags;
typedef A_long PF_OutFlags2;
typedef A_long PF_InFlags;
typedef A_long PF_ParamFlags;
typedef A_long PF_ParamUIFlags;
typedef A_long PF_ChangeFlags;
typedef A_long PF_WorldFlags;
typedef A_long PF_Quality;
typedef A_long PF_Field;
typedef A_long PF_PixelFormat;
// The value is the stored integer divided by 65536: 1.5 is stored as 98304. Whole parts run from
// -32768 to 32767.
typedef A_long PF_Fixed;  // 16.16 fixed point
typedef A_u_long PF_FSliderFlags;
// 16 bits wide, unlike the 32-bit flag types above; a wider type would move the fields that follow
// it in a record.
typedef A_short PF_ValueDisplayFlags;
#if defined(_WIN32)
// The two booleans differ in width here: PF_Boolean takes one byte and SPBoolean four. On the
// other platforms both take one byte.
typedef char PF_Boolean;
typedef std::int32_t SPBoolean;
#else
typedef unsigned char PF_Boolean;
typedef unsigned char SPBoolean;
#endif
typedef double PF_FpLong;
typedef float PF_FpShort;
typedef char** PF_Handle;
typedef std::int32_t SPErr;

// Declared but not defined in this header, so the effect can only hold such a pointer and hand it
// back to the host.
struct _PF_ProgressInfo;
typedef struct _PF_ProgressInfo* PF_ProgPtr;
struct PF_PluginData;
typedef struct PF_PluginData* PF_PluginDataPtr;

// ---------------------------------------------------------------- constants
enum : PF_Cmd {
  // The numbers are part of the binary interface and must not be renumbered. Dispatch acts on 0,
  // 1, 4 and 11 and answers PF_Err_NONE to the rest.
  PF_Cmd_ABOUT = 0,
  PF_Cmd_GLOBAL_SETUP = 1,
  PF_Cmd_UNUSED_0 = 2,
  PF_Cmd_GLOBAL_SETDOWN = 3,
  PF_Cmd_PARAMS_SETUP = 4,
  PF_Cmd_SEQUENCE_SETUP = 5,
  PF_Cmd_SEQUENCE_RESETUP = 6,
  PF_Cmd_SEQUENCE_FLATTEN = 7,
  PF_Cmd_SEQUENCE_SETDOWN = 8,
  PF_Cmd_DO_DIALOG = 9,
  PF_Cmd_FRAME_SETUP = 10,
  // Dispatch uses this value as its upper cut-off, so a handler for a later command also needs
  // that limit raised.
  PF_Cmd_RENDER = 11,
  PF_Cmd_FRAME_SETDOWN = 12,
  PF_Cmd_USER_CHANGED_PARAM = 13,
  PF_Cmd_UPDATE_PARAMS_UI = 14,
  PF_Cmd_EVENT = 15,
  PF_Cmd_NUM_CMDS = 34,  // commands run up to 33
};

enum : PF_Err {
  PF_Err_NONE = 0,
  PF_Err_OUT_OF_MEMORY = 4,
  PF_Err_INTERNAL_STRUCT_DAMAGED = 512,
  PF_Err_INVALID_INDEX = 513,
  PF_Err_UNRECOGNIZED_PARAM_TYPE = 514,
  PF_Err_INVALID_CALLBACK = 515,
  // Thrown by ScopedSuite when a suite cannot be had, and returned by RenderFrame for a deep world
  // of unknown format.
  PF_Err_BAD_CALLBACK_PARAM = 516,
  PF_Interrupt_CANCEL = 517,
};

enum : PF_OutFlags {
  PF_OutFlag_NONE = 0,
  // Each flag is a separate bit, so several can be joined with OR in one out_flags value.
  PF_OutFlag_NON_PARAM_VARY = 0x00000004,
  PF_OutFlag_DEEP_COLOR_AWARE = 0x02000000,
  PF_OutFlag_SEND_UPDATE_PARAMS_UI = 0x04000000,
};

enum : PF_OutFlags2 {
  PF_OutFlag2_NONE = 0,
  PF_OutFlag2_SUPPORTS_THREADED_RENDERING = 0x08000000,
};

// world_flags of a PF_EffectWorld. A deep world holds more than 8 bits per
// channel, whatever the pixel format suite says or fails to say.
enum : PF_WorldFlags {
  // RenderFrame tests this bit when the world suite gives no usable format: set, the frame fails;
  // clear, the world is taken as 8-bit.
  PF_WorldFlag_DEEP = 1L << 0,
  PF_WorldFlag_WRITEABLE = 1L << 1,
};

enum : PF_ParamType {
  // The negative value needs a signed underlying type. The numbering below also has gaps, so these
  // values cannot serve as dense array indices.
  PF_Param_RESERVED = -1,
  PF_Param_LAYER = 0,
  PF_Param_SLIDER = 1,
  PF_Param_FIX_SLIDER = 2,
  PF_Param_ANGLE = 3,
  PF_Param_CHECKBOX = 4,
  PF_Param_COLOR = 5,
  PF_Param_POINT = 6,
  PF_Param_POPUP = 7,
  PF_Param_NO_DATA = 9,
  PF_Param_FLOAT_SLIDER = 10,
  PF_Param_ARBITRARY_DATA = 11,
  PF_Param_PATH = 12,
  // Group markers are declared through add_param like the other kinds, so they take up parameter
  // indices although they carry no value.
  PF_Param_GROUP_START = 13,
  PF_Param_GROUP_END = 14,
  PF_Param_BUTTON = 15,
  PF_Param_POINT_3D = 18,
};

enum : PF_ValueDisplayFlags {
  PF_ValueDisplayFlag_NONE = 0,
  PF_ValueDisplayFlag_PERCENT = 1,
};

enum : A_long {
  PF_Stage_DEVELOP = 0,
  PF_Stage_ALPHA = 1,
  PF_Stage_BETA = 2,
  PF_Stage_RELEASE = 3,
};

// Full scale for 16-bit channels is 32768, not 65535, so half intensity is exactly 16384.
enum : A_long { PF_MAX_CHAN8 = 255, PF_MAX_CHAN16 = 32768 };
// Lengths without the terminating NUL: the matching buffers, name and return_msg, hold 32 and 256
// bytes.
enum : A_long { PF_MAX_EFFECT_PARAM_NAME_LEN = 31, PF_MAX_EFFECT_MSG_LEN = 255 };

// Pixel formats: four-character codes with the first character in the lowest byte.
enum : PF_PixelFormat {
  PF_PixelFormat_ARGB32 = 0x62677261,   // "argb"
  PF_PixelFormat_ARGB64 = 0x36316561,   // "ae16"
  PF_PixelFormat_ARGB128 = 0x32336561,  // "ae32"
  // QueryDepth starts from this value, which its switch maps to an unknown depth.
  PF_PixelFormat_INVALID = 0x66646162,  // "badf"
};

}  // extern "C"

// Codes passed as integers elsewhere (plug-in kind, application id, PiPL keys)
// carry the first character in the highest byte, as a multi-character literal
// would; spelled as a function to stay clear of implementation-defined literals.
constexpr A_long PF_FourCC(const char (&code)[5]) {
  // The array reference of size 5 admits four characters plus the NUL. Going through unsigned char
  // stops a character above 0x7F from sign-extending over its neighbours, and shifting as uint32_t
  // keeps the top byte clear of signed overflow.
  return static_cast<A_long>(
      (static_cast<std::uint32_t>(static_cast<unsigned char>(code[0])) << 24) |
      (static_cast<std::uint32_t>(static_cast<unsigned char>(code[1])) << 16) |
      (static_cast<std::uint32_t>(static_cast<unsigned char>(code[2])) << 8) |
      static_cast<std::uint32_t>(static_cast<unsigned char>(code[3])));
}

inline constexpr A_long PF_Kind_EFFECT = PF_FourCC("eFKT");           // 0x65464B54
// About compares appl_id with this code and leaves the message alone on a match.
inline constexpr A_long PF_ApplId_PREMIERE = PF_FourCC("PrMr");       // 0x50724D72
inline constexpr A_long PF_ApplId_AFTER_EFFECTS = PF_FourCC("FXTC");  // 0x46585443
// Checks the packing at compile time against the literal codes, so a reversed byte order in
// PF_FourCC would not build.
static_assert(PF_Kind_EFFECT == 0x65464B54 && PF_ApplId_PREMIERE == 0x50724D72 &&
              PF_ApplId_AFTER_EFFECTS == 0x46585443);

// The host's packed version: build bits 0-8, stage 9-10, bugfix 11-14,
// subversion 15-18, version low 3 bits in 19-21 and version >> 3 in 26-29.
constexpr A_u_long PF_VERSION(A_u_long vers, A_u_long subvers, A_u_long bugvers, A_u_long stage,
                              A_u_long build) {
  // The version is split over two fields: 9 gives 9 >> 3 = 1 at bit 26 and 9 & 7 = 1 at bit 19,
  // together 0x4080000. The masks drop excess bits silently, so subversion 16 becomes 0 and
  // versions above 127 wrap.
  return (((vers >> 3) & 0xFu) << 26) | ((vers & 0x7u) << 19) | ((subvers & 0xFu) << 15) |
         ((bugvers & 0xFu) << 11) | ((stage & 0x3u) << 9) | (build & 0x1FFu);
}

// Suites are requested by name and version together, and the version decides which struct the
// returned pointer may be cast to.
inline constexpr const char* kSPBasicSuite = "SP Basic Suite";
inline constexpr A_long kSPBasicSuiteVersion = 4;
inline constexpr const char* kPFWorldSuite = "PF World Suite";
inline constexpr A_long kPFWorldSuiteVersion2 = 2;
inline constexpr const char* kPFANSISuite = "PF ANSI Suite";
inline constexpr A_long kPFANSISuiteVersion1 = 1;

extern "C" {

// ---------------------------------------------------------------- small records
struct PF_RationalScale {
  // A signed numerator over an unsigned denominator: {1, 2} means one half. The type itself does
  // not rule out a zero denominator.
  A_long num;
  A_u_long den;
};
struct PF_Point {
  A_long h, v;
};
struct PF_Rect {
  A_long left, top, right, bottom;
};
typedef PF_Rect PF_UnionableRect;
// Alpha comes first in all three pixel types; code that expects red first would shift every
// channel by one.
struct PF_Pixel8 {
  A_u_char alpha, red, green, blue;
};
typedef PF_Pixel8 PF_Pixel;
struct PF_Pixel16 {
  A_u_short alpha, red, green, blue;
};
struct PF_PixelFloat {
  PF_FpShort alpha, red, green, blue;
};
typedef PF_PixelFloat PF_Pixel32;
struct PF_SpecVersion {
  A_short major;
  A_short minor;
};
// Audio is not used by this effect; only its size and alignment matter.
struct PF_SoundWorld {
  // Four pointers give 32 bytes at 8-byte alignment. Another size would move pica_basicP in
  // PF_InData and out_flags2 in PF_OutData.
  void* opaque[4];
};

// ---------------------------------------------------------------- worlds
struct PF_LayerDef {
  void* reserved0;
  void* reserved1;
  PF_WorldFlags world_flags;
  void* data;  // first row; pixels are alpha, red, green, blue
  // The distance in bytes from one row to the next, which can exceed width times pixel size. Rows
  // must be stepped by this value, not by the width.
  A_long rowbytes;
  A_long width;
  A_long height;
  PF_UnionableRect extent_hint;
  void* platform_ref;
  A_long reserved_long1;
  void* reserved_long4;
  PF_RationalScale pix_aspect_ratio;
  void* reserved_long2;
  A_long origin_x;
  A_long origin_y;
  A_long reserved_long3;
  A_long dephault;
};
typedef PF_LayerDef PF_EffectWorld;

// ---------------------------------------------------------------- parameters
struct PF_SliderDef {
  // IntValue reads this field; the text buffers that follow only keep the later limits at their
  // offsets.
  PF_ParamValue value;
  A_char value_str[32];
  A_char value_desc[32];
  PF_ParamValue valid_min, valid_max;
  PF_ParamValue slider_min, slider_max;
  PF_ParamValue dephault;
};

// The 16.16 counterpart of PF_SliderDef. The leading fields have the same offsets, and the two
// trailing 16-bit fields bring it to 92 bytes instead of 88.
struct PF_FixedSliderDef {
  PF_Fixed value;
  A_char value_str[32];
  A_char value_desc[32];
  PF_Fixed valid_min, valid_max;
  PF_Fixed slider_min, slider_max;
  PF_Fixed dephault;
  A_short precision;
  PF_ValueDisplayFlags display_flags;
};

struct PF_AngleDef {
  // One full turn is 360 * 65536 = 23592960, so the field has room for many turns in either
  // direction.
  PF_Fixed value;  // degrees, 16.16
  // ParamsSetup leaves this at the zero written by its memset, so angles start at 0 degrees.
  PF_Fixed dephault;
  PF_Fixed valid_min, valid_max;
};

struct PF_CheckBoxDef {
  // The current value takes four bytes but the default only one, so the two cannot be copied as if
  // they had the same layout.
  PF_ParamValue value;
  PF_Boolean dephault;
  // Together with reserved1 this fills bytes 5 to 7, which puts the pointer at offset 8 without
  // hidden padding.
  A_char reserved;
  A_short reserved1;
  union {
    const A_char* nameptr;  // label shown beside the box
  } u;
};

struct PF_ColorDef {
  // Colours here have 8-bit channels whatever the depth of the world being rendered.
  PF_Pixel8 value;
  PF_Pixel8 dephault;
};

struct PF_PointDef {
  // Value and default use different units. A default of 50 << 16 = 3276800 means 50 percent, while
  // the same number read here at render time means 50 pixels.
  PF_Fixed x_value;  // pixels at render time
  PF_Fixed y_value;
  // Three bytes put restrict_bounds at offset 11, so the next 32-bit field starts at 12.
  A_char reserved[3];
  PF_Boolean restrict_bounds;
  PF_Fixed x_dephault;  // percent of the layer's size
  PF_Fixed y_dephault;
};

struct PF_PopupDef {
  PF_ParamValue value;  // 1-based
  // Valid values run from 1 to this count, so 0 is not a choice. The count must agree with
  // namesptr: three items are written with two separators.
  A_short num_choices;
  A_short dephault;
  union {
    const A_char* namesptr;  // items separated by '|'
  } u;
};

struct PF_FloatSliderDef {
  // The value is a double but its limits are floats. A limit of 0.1f widens to about
  // 0.10000000149, so a comparison with the double 0.1 is not exact.
  PF_FpLong value;
  PF_FpLong phase;
  A_char value_desc[32];
  PF_FpShort valid_min, valid_max;
  PF_FpShort slider_min, slider_max;
  PF_FpShort dephault;
  A_short precision;
  A_short display_flags;
  PF_FSliderFlags fs_flags;
  PF_FpShort curve_tolerance;
  // One byte, followed by three of padding before exponent. FillDefinition clears the whole record
  // first, so the padding is zero as well.
  PF_Boolean useExponent;
  PF_FpShort exponent;
};

// All members start at the same address, and param_type tells which one is meaningful. The
// largest, PF_LayerDef, sets the size of 120 bytes for every parameter.
union PF_ParamDefUnion {
  PF_LayerDef ld;
  PF_SliderDef sd;
  PF_FixedSliderDef fd;
  PF_AngleDef ad;
  PF_CheckBoxDef bd;
  PF_ColorDef cd;
  PF_PointDef td;
  PF_PopupDef pd;
  PF_FloatSliderDef fs_d;
};

struct PF_ParamDef {
  union {
    // Shares its four bytes with change_flags, so writing either replaces the other.
    // FillDefinition stores the declaration's id here.
    A_long id;  // disk ID
    PF_ChangeFlags change_flags;
  } uu;
  PF_ParamUIFlags ui_flags;
  A_short ui_width;
  A_short ui_height;
  PF_ParamType param_type;
  // Room for 31 characters and the NUL; SetName forces the last byte to NUL after its raw copy.
  A_char name[32];
  PF_ParamFlags flags;
  A_long unused;
  // Starts at 56, a multiple of 8, as the pointers inside the union need.
  PF_ParamDefUnion u;
};
typedef PF_ParamDef** PF_ParamList;

// ---------------------------------------------------------------- callbacks
typedef void (*PF_UnusedCallback)(void);

// A table of function pointers reached by position, so even unused slots must stay. Except for
// add_param, the callbacks have a placeholder signature and must get their real one before they
// can be called.
struct PF_InteractCallbacks {
  PF_UnusedCallback checkout_param;
  PF_UnusedCallback checkin_param;
  // ParamsSetup passes index -1 to append. A result other than PF_Err_NONE ends its loop and is
  // returned to the host.
  PF_Err (*add_param)(PF_ProgPtr effect_ref, PF_ParamIndex index, PF_ParamDef* def);
  PF_UnusedCallback abort;
  PF_UnusedCallback progress;
  PF_UnusedCallback register_ui;
  PF_UnusedCallback checkout_layer_audio;
  PF_UnusedCallback checkin_layer_audio;
  PF_UnusedCallback get_audio_data;
  // The nine pointers above end at byte 72; these 3 and the next 10 bring the table to 176.
  void* reserved_str[3];
  void* reserved[10];
};

typedef double (*PF_AnsiMath1)(double);
typedef double (*PF_AnsiMath2)(double, double);
// Variadic, so the compiler does not convert arguments to suit the format: %d needs an int and %s
// a char pointer.
typedef int (*PF_AnsiSprintf)(A_char* dst, const A_char* fmt, ...);
typedef A_char* (*PF_AnsiStrcpy)(A_char* dst, const A_char* src);

// The ANSI block of the util callbacks and the "PF ANSI Suite" share this order.
#define QB_PF_ANSI_MEMBERS \
  PF_AnsiMath1 atan;       \
  PF_AnsiMath2 atan2;      \
  PF_AnsiMath1 ceil;       \
  PF_AnsiMath1 cos;        \
  PF_AnsiMath1 exp;        \
  PF_AnsiMath1 fabs;       \
  PF_AnsiMath1 floor;      \
  PF_AnsiMath2 fmod;       \
  PF_AnsiMath2 hypot;      \
  PF_AnsiMath1 log;        \
  PF_AnsiMath1 log10;      \
  PF_AnsiMath2 pow;        \
  PF_AnsiMath1 sin;        \
  PF_AnsiMath1 sqrt;       \
  PF_AnsiMath1 tan;        \
  PF_AnsiSprintf sprintf;  \
  PF_AnsiStrcpy strcpy;    \
  PF_AnsiMath1 asin;       \
  PF_AnsiMath1 acos;

// The macro's 19 pointers take 152 bytes. The trailing 32-bit array and its padding raise this
// form to 160.
struct PF_ANSICallbacks {
  QB_PF_ANSI_MEMBERS
  A_long ansi_procs[1];
};

// Has the same 19 entries without the trailing array. About calls sprintf through this suite,
// while SetName reaches strcpy through the util callbacks.
struct PF_ANSICallbacksSuite1 {
  QB_PF_ANSI_MEMBERS
};

struct PF_UtilCallbacks {
  // 26 pointers of 8 bytes put the ANSI block at offset 208; changing the count would make SetName
  // call the wrong function.
  void* reserved_head[26];  // slots this effect never calls
  PF_ANSICallbacks ansi;
  void* reserved_tail[23];
};

// ---------------------------------------------------------------- in/out data
struct SPBasicSuite;

// Carries the host's facts into a command. The effect reads just some of these fields, but the
// rest must stay to hold the offsets.
struct PF_InData {
  PF_InteractCallbacks inter;
  PF_UtilCallbacks* utils;
  // An opaque token that ParamsSetup hands back with each add_param call.
  PF_ProgPtr effect_ref;
  PF_Quality quality;
  PF_SpecVersion version;
  A_long serial_num;
  A_long appl_id;
  A_long num_params;
  A_long reserved;
  A_long what_cpu;
  A_long what_fpu;
  // Counted in units of 1/time_scale second: 45 at a scale of 30 is 1.5 seconds.
  A_long current_time;
  A_long time_step;
  A_long total_time;
  A_long local_time_step;
  A_u_long time_scale;
  PF_Field field;
  PF_Fixed shutter_angle;
  // Layer size as used by BuildRenderSettings; the output's size is taken from the output world
  // instead.
  A_long width;
  A_long height;
  PF_Rect extent_hint;
  A_long output_origin_x;
  A_long output_origin_y;
  PF_RationalScale downsample_x;
  PF_RationalScale downsample_y;
  PF_RationalScale pixel_aspect_ratio;
  PF_InFlags in_flags;
  PF_Handle global_data;
  PF_Handle sequence_data;
  PF_Handle frame_data;
  A_long start_sampL;
  A_long dur_sampL;
  A_long total_sampL;
  PF_SoundWorld src_snd;
  // The way to every suite the effect acquires. ScopedSuite tests it for null before use.
  SPBasicSuite* pica_basicP;
  A_long pre_effect_source_origin_x;
  A_long pre_effect_source_origin_y;
  PF_Fixed shutter_phase;
};

// Carries results back to the host, each command filling its own part: GlobalSetup the version and
// flags, ParamsSetup the count, About the message.
struct PF_OutData {
  A_u_long my_version;
  A_char name[32];
  PF_Handle global_data;
  // Written after the last add_param has succeeded, so a refused parameter leaves it untouched.
  A_long num_params;
  PF_Handle sequence_data;
  A_long flat_sdata_size;
  PF_Handle frame_data;
  A_long width;
  A_long height;
  PF_Point origin;
  PF_OutFlags out_flags;
  // About formats straight into this buffer with no length argument, so its text must fit in 255
  // characters plus the NUL.
  A_char return_msg[256];
  A_long start_sampL;
  A_long dur_sampL;
  PF_SoundWorld dest_snd;
  PF_OutFlags2 out_flags2;
};

// ---------------------------------------------------------------- suites
struct SPBasicSuite {
  // Zero means success. Each success needs one ReleaseSuite call with the same name and version,
  // which ScopedSuite makes when its scope ends.
  SPErr (*AcquireSuite)(const char* name, std::int32_t version, const void** suite);
  SPErr (*ReleaseSuite)(const char* name, std::int32_t version);
  SPBoolean (*IsEqual)(const char* token1, const char* token2);
  // The effect calls none of the block functions; they hold their places in the table.
  SPErr (*AllocateBlock)(std::size_t size, void** block);
  SPErr (*FreeBlock)(void* block);
  SPErr (*ReallocateBlock)(void* block, std::size_t new_size, void** new_block);
  SPErr (*Undefined)(void);
};

struct PF_WorldSuite2 {
  PF_Err (*PF_NewWorld)(PF_ProgPtr effect_ref, A_long width, A_long height, PF_Boolean clear_pix,
                        PF_PixelFormat pixel_format, PF_EffectWorld* world);
  PF_Err (*PF_DisposeWorld)(PF_ProgPtr effect_ref, PF_EffectWorld* world);
  // The format is meaningful only when the call returns PF_Err_NONE. QueryDepth also accepts a
  // null entry here and reports the depth as unknown.
  PF_Err (*PF_GetPixelFormat)(const PF_EffectWorld* world, PF_PixelFormat* pixel_format);
};

// ---------------------------------------------------------------- entry points
typedef A_long (*PF_PluginDataCB)(PF_PluginDataPtr inPtr, const A_u_char* name,
                                  const A_u_char* match_name, const A_u_char* category,
                                  const A_u_char* entry_point_name, A_long kind, A_long api_version,
                                  A_long api_subversion, A_long reserved_info);

// Pointer types for code that loads the module and looks its entry points up at run time. They
// must match the declarations in effect_entry.h, because a looked-up symbol carries no type to
// check.
typedef PF_Err (*PF_EffectMainFunc)(PF_Cmd cmd, PF_InData* in_data, PF_OutData* out_data,
                                    PF_ParamDef* params[], PF_LayerDef* output, void* extra);

typedef PF_Err (*PF_PluginDataEntryFunc)(PF_PluginDataPtr inPtr, PF_PluginDataCB cb,
                                         SPBasicSuite* basic, const char* host_name,
                                         const char* host_version);

}  // extern "C"

// ---------------------------------------------------------------- layout locks
#define QB_LAYOUT(type, size) static_assert(sizeof(type) == (size), #type " size")
// The # operator puts the type and field names into the message, so a failed build names the field
// that moved.
#define QB_OFFSET(type, field, off) \
  static_assert(offsetof(type, field) == (off), #type "." #field " offset")

// The offsets below count pointers as 8 bytes, so a 32-bit build stops here.
static_assert(sizeof(void*) == 8, "the host interface is 64-bit only");
static_assert(sizeof(A_long) == 4 && sizeof(PF_Fixed) == 4 && sizeof(A_short) == 2);
static_assert(sizeof(PF_Boolean) == 1 && sizeof(PF_FpLong) == 8 && sizeof(PF_FpShort) == 4);
#if defined(_WIN32)
static_assert(sizeof(SPBoolean) == 4);
#else
static_assert(sizeof(SPBoolean) == 1);
#endif

QB_LAYOUT(PF_RationalScale, 8);
QB_OFFSET(PF_RationalScale, num, 0);
QB_OFFSET(PF_RationalScale, den, 4);
QB_LAYOUT(PF_Point, 8);
QB_OFFSET(PF_Point, h, 0);
QB_OFFSET(PF_Point, v, 4);
QB_LAYOUT(PF_Rect, 16);
QB_OFFSET(PF_Rect, left, 0);
QB_OFFSET(PF_Rect, top, 4);
QB_OFFSET(PF_Rect, right, 8);
QB_OFFSET(PF_Rect, bottom, 12);
QB_LAYOUT(PF_Pixel8, 4);
QB_OFFSET(PF_Pixel8, alpha, 0);
QB_OFFSET(PF_Pixel8, red, 1);
QB_OFFSET(PF_Pixel8, green, 2);
QB_OFFSET(PF_Pixel8, blue, 3);
QB_LAYOUT(PF_Pixel16, 8);
QB_OFFSET(PF_Pixel16, alpha, 0);
QB_OFFSET(PF_Pixel16, red, 2);
QB_OFFSET(PF_Pixel16, green, 4);
QB_OFFSET(PF_Pixel16, blue, 6);
QB_LAYOUT(PF_PixelFloat, 16);
QB_OFFSET(PF_PixelFloat, alpha, 0);
QB_OFFSET(PF_PixelFloat, red, 4);
QB_OFFSET(PF_PixelFloat, green, 8);
QB_OFFSET(PF_PixelFloat, blue, 12);
QB_LAYOUT(PF_SpecVersion, 4);
QB_OFFSET(PF_SpecVersion, major, 0);
QB_OFFSET(PF_SpecVersion, minor, 2);
QB_LAYOUT(PF_SoundWorld, 32);
// Size alone would not show a change of alignment, which could move this record inside its
// containers.
static_assert(alignof(PF_SoundWorld) == 8);

QB_LAYOUT(PF_InteractCallbacks, 176);
QB_OFFSET(PF_InteractCallbacks, add_param, 16);
QB_OFFSET(PF_InteractCallbacks, get_audio_data, 64);
QB_OFFSET(PF_InteractCallbacks, reserved_str, 72);
QB_OFFSET(PF_InteractCallbacks, reserved, 96);

QB_LAYOUT(PF_ANSICallbacks, 160);
QB_LAYOUT(PF_ANSICallbacksSuite1, 152);
// One offset list applied to both ANSI types proves that their shared entries sit at the same
// places.
#define QB_ANSI_OFFSETS(type)    \
  QB_OFFSET(type, atan, 0);      \
  QB_OFFSET(type, atan2, 8);     \
  QB_OFFSET(type, ceil, 16);     \
  QB_OFFSET(type, cos, 24);      \
  QB_OFFSET(type, exp, 32);      \
  QB_OFFSET(type, fabs, 40);     \
  QB_OFFSET(type, floor, 48);    \
  QB_OFFSET(type, fmod, 56);     \
  QB_OFFSET(type, hypot, 64);    \
  QB_OFFSET(type, log, 72);      \
  QB_OFFSET(type, log10, 80);    \
  QB_OFFSET(type, pow, 88);      \
  QB_OFFSET(type, sin, 96);      \
  QB_OFFSET(type, sqrt, 104);    \
  QB_OFFSET(type, tan, 112);     \
  QB_OFFSET(type, sprintf, 120); \
  QB_OFFSET(type, strcpy, 128);  \
  QB_OFFSET(type, asin, 136);    \
  QB_OFFSET(type, acos, 144)
QB_ANSI_OFFSETS(PF_ANSICallbacks);
QB_ANSI_OFFSETS(PF_ANSICallbacksSuite1);
QB_OFFSET(PF_ANSICallbacks, ansi_procs, 152);

// 208 bytes of head, 160 of ANSI block and 23 * 8 = 184 of tail make 552.
QB_LAYOUT(PF_UtilCallbacks, 552);
static_assert(alignof(PF_UtilCallbacks) == 8);
QB_OFFSET(PF_UtilCallbacks, ansi, 208);

// The last field ends at 404, and 8-byte alignment rounds the size up to 408.
QB_LAYOUT(PF_InData, 408);
static_assert(alignof(PF_InData) == 8);
QB_OFFSET(PF_InData, inter, 0);
QB_OFFSET(PF_InData, utils, 176);
QB_OFFSET(PF_InData, effect_ref, 184);
QB_OFFSET(PF_InData, quality, 192);
QB_OFFSET(PF_InData, version, 196);
QB_OFFSET(PF_InData, serial_num, 200);
QB_OFFSET(PF_InData, appl_id, 204);
QB_OFFSET(PF_InData, num_params, 208);
QB_OFFSET(PF_InData, reserved, 212);
QB_OFFSET(PF_InData, what_cpu, 216);
QB_OFFSET(PF_InData, what_fpu, 220);
QB_OFFSET(PF_InData, current_time, 224);
QB_OFFSET(PF_InData, time_step, 228);
QB_OFFSET(PF_InData, total_time, 232);
QB_OFFSET(PF_InData, local_time_step, 236);
QB_OFFSET(PF_InData, time_scale, 240);
QB_OFFSET(PF_InData, field, 244);
QB_OFFSET(PF_InData, shutter_angle, 248);
QB_OFFSET(PF_InData, width, 252);
QB_OFFSET(PF_InData, height, 256);
QB_OFFSET(PF_InData, extent_hint, 260);
QB_OFFSET(PF_InData, output_origin_x, 276);
QB_OFFSET(PF_InData, output_origin_y, 280);
QB_OFFSET(PF_InData, downsample_x, 284);
QB_OFFSET(PF_InData, downsample_y, 292);
QB_OFFSET(PF_InData, pixel_aspect_ratio, 300);
QB_OFFSET(PF_InData, in_flags, 308);
QB_OFFSET(PF_InData, global_data, 312);
QB_OFFSET(PF_InData, sequence_data, 320);
QB_OFFSET(PF_InData, frame_data, 328);
QB_OFFSET(PF_InData, start_sampL, 336);
QB_OFFSET(PF_InData, dur_sampL, 340);
QB_OFFSET(PF_InData, total_sampL, 344);
// total_sampL ends at 348, so four bytes of padding come before this record.
QB_OFFSET(PF_InData, src_snd, 352);
QB_OFFSET(PF_InData, pica_basicP, 384);
QB_OFFSET(PF_InData, pre_effect_source_origin_x, 392);
QB_OFFSET(PF_InData, pre_effect_source_origin_y, 396);
QB_OFFSET(PF_InData, shutter_phase, 400);

QB_LAYOUT(PF_OutData, 408);
static_assert(alignof(PF_OutData) == 8);
QB_OFFSET(PF_OutData, my_version, 0);
QB_OFFSET(PF_OutData, name, 4);
// The name ends at 36, and the pointer's alignment moves this field to 40.
QB_OFFSET(PF_OutData, global_data, 40);
QB_OFFSET(PF_OutData, num_params, 48);
QB_OFFSET(PF_OutData, sequence_data, 56);
QB_OFFSET(PF_OutData, flat_sdata_size, 64);
QB_OFFSET(PF_OutData, frame_data, 72);
QB_OFFSET(PF_OutData, width, 80);
QB_OFFSET(PF_OutData, height, 84);
QB_OFFSET(PF_OutData, origin, 88);
QB_OFFSET(PF_OutData, out_flags, 96);
QB_OFFSET(PF_OutData, return_msg, 100);
QB_OFFSET(PF_OutData, start_sampL, 356);
QB_OFFSET(PF_OutData, dur_sampL, 360);
QB_OFFSET(PF_OutData, dest_snd, 368);
QB_OFFSET(PF_OutData, out_flags2, 400);

QB_LAYOUT(PF_LayerDef, 120);
static_assert(alignof(PF_LayerDef) == 8);
QB_OFFSET(PF_LayerDef, reserved0, 0);
QB_OFFSET(PF_LayerDef, reserved1, 8);
QB_OFFSET(PF_LayerDef, world_flags, 16);
// world_flags ends at 20, so the pointer begins at 24 after four bytes of padding.
QB_OFFSET(PF_LayerDef, data, 24);
QB_OFFSET(PF_LayerDef, rowbytes, 32);
QB_OFFSET(PF_LayerDef, width, 36);
QB_OFFSET(PF_LayerDef, height, 40);
QB_OFFSET(PF_LayerDef, extent_hint, 44);
QB_OFFSET(PF_LayerDef, platform_ref, 64);
QB_OFFSET(PF_LayerDef, reserved_long1, 72);
QB_OFFSET(PF_LayerDef, reserved_long4, 80);
QB_OFFSET(PF_LayerDef, pix_aspect_ratio, 88);
QB_OFFSET(PF_LayerDef, reserved_long2, 96);
QB_OFFSET(PF_LayerDef, origin_x, 104);
QB_OFFSET(PF_LayerDef, origin_y, 108);
QB_OFFSET(PF_LayerDef, reserved_long3, 112);
QB_OFFSET(PF_LayerDef, dephault, 116);

QB_LAYOUT(PF_SliderDef, 88);
QB_OFFSET(PF_SliderDef, value, 0);
QB_OFFSET(PF_SliderDef, value_str, 4);
QB_OFFSET(PF_SliderDef, value_desc, 36);
QB_OFFSET(PF_SliderDef, valid_min, 68);
QB_OFFSET(PF_SliderDef, valid_max, 72);
QB_OFFSET(PF_SliderDef, slider_min, 76);
QB_OFFSET(PF_SliderDef, slider_max, 80);
QB_OFFSET(PF_SliderDef, dephault, 84);

QB_LAYOUT(PF_FixedSliderDef, 92);
QB_OFFSET(PF_FixedSliderDef, value, 0);
QB_OFFSET(PF_FixedSliderDef, value_str, 4);
QB_OFFSET(PF_FixedSliderDef, value_desc, 36);
QB_OFFSET(PF_FixedSliderDef, valid_min, 68);
QB_OFFSET(PF_FixedSliderDef, valid_max, 72);
QB_OFFSET(PF_FixedSliderDef, slider_min, 76);
QB_OFFSET(PF_FixedSliderDef, slider_max, 80);
QB_OFFSET(PF_FixedSliderDef, dephault, 84);
QB_OFFSET(PF_FixedSliderDef, precision, 88);
QB_OFFSET(PF_FixedSliderDef, display_flags, 90);

QB_LAYOUT(PF_AngleDef, 16);
QB_OFFSET(PF_AngleDef, value, 0);
QB_OFFSET(PF_AngleDef, dephault, 4);
QB_OFFSET(PF_AngleDef, valid_min, 8);
QB_OFFSET(PF_AngleDef, valid_max, 12);

QB_LAYOUT(PF_CheckBoxDef, 16);
QB_OFFSET(PF_CheckBoxDef, value, 0);
QB_OFFSET(PF_CheckBoxDef, dephault, 4);
QB_OFFSET(PF_CheckBoxDef, reserved, 5);
QB_OFFSET(PF_CheckBoxDef, reserved1, 6);
QB_OFFSET(PF_CheckBoxDef, u, 8);

QB_LAYOUT(PF_ColorDef, 8);
QB_OFFSET(PF_ColorDef, value, 0);
QB_OFFSET(PF_ColorDef, dephault, 4);

QB_LAYOUT(PF_PointDef, 20);
QB_OFFSET(PF_PointDef, x_value, 0);
QB_OFFSET(PF_PointDef, y_value, 4);
QB_OFFSET(PF_PointDef, reserved, 8);
QB_OFFSET(PF_PointDef, restrict_bounds, 11);
QB_OFFSET(PF_PointDef, x_dephault, 12);
QB_OFFSET(PF_PointDef, y_dephault, 16);

QB_LAYOUT(PF_PopupDef, 16);
QB_OFFSET(PF_PopupDef, value, 0);
QB_OFFSET(PF_PopupDef, num_choices, 4);
QB_OFFSET(PF_PopupDef, dephault, 6);
// The 4-byte value and two 16-bit fields fill exactly 8 bytes, so the pointer needs no padding.
QB_OFFSET(PF_PopupDef, u, 8);

QB_LAYOUT(PF_FloatSliderDef, 88);
QB_OFFSET(PF_FloatSliderDef, value, 0);
QB_OFFSET(PF_FloatSliderDef, phase, 8);
QB_OFFSET(PF_FloatSliderDef, value_desc, 16);
QB_OFFSET(PF_FloatSliderDef, valid_min, 48);
QB_OFFSET(PF_FloatSliderDef, valid_max, 52);
QB_OFFSET(PF_FloatSliderDef, slider_min, 56);
QB_OFFSET(PF_FloatSliderDef, slider_max, 60);
QB_OFFSET(PF_FloatSliderDef, dephault, 64);
QB_OFFSET(PF_FloatSliderDef, precision, 68);
QB_OFFSET(PF_FloatSliderDef, display_flags, 70);
QB_OFFSET(PF_FloatSliderDef, fs_flags, 72);
QB_OFFSET(PF_FloatSliderDef, curve_tolerance, 76);
QB_OFFSET(PF_FloatSliderDef, useExponent, 80);
QB_OFFSET(PF_FloatSliderDef, exponent, 84);

QB_LAYOUT(PF_ParamDefUnion, 120);
static_assert(alignof(PF_ParamDefUnion) == 8);
// 56 bytes of header plus the 120-byte union. The host passes arrays of pointers to these records,
// but each side still relies on this size when clearing or copying one.
QB_LAYOUT(PF_ParamDef, 176);
static_assert(alignof(PF_ParamDef) == 8);
QB_OFFSET(PF_ParamDef, uu, 0);
QB_OFFSET(PF_ParamDef, ui_flags, 4);
QB_OFFSET(PF_ParamDef, ui_width, 8);
QB_OFFSET(PF_ParamDef, ui_height, 10);
QB_OFFSET(PF_ParamDef, param_type, 12);
QB_OFFSET(PF_ParamDef, name, 16);
QB_OFFSET(PF_ParamDef, flags, 48);
QB_OFFSET(PF_ParamDef, unused, 52);
QB_OFFSET(PF_ParamDef, u, 56);

QB_LAYOUT(SPBasicSuite, 56);
QB_OFFSET(SPBasicSuite, AcquireSuite, 0);
QB_OFFSET(SPBasicSuite, ReleaseSuite, 8);
QB_OFFSET(SPBasicSuite, IsEqual, 16);
QB_OFFSET(SPBasicSuite, AllocateBlock, 24);
QB_OFFSET(SPBasicSuite, FreeBlock, 32);
QB_OFFSET(SPBasicSuite, ReallocateBlock, 40);
QB_OFFSET(SPBasicSuite, Undefined, 48);

QB_LAYOUT(PF_WorldSuite2, 24);
QB_OFFSET(PF_WorldSuite2, PF_NewWorld, 0);
QB_OFFSET(PF_WorldSuite2, PF_DisposeWorld, 8);
QB_OFFSET(PF_WorldSuite2, PF_GetPixelFormat, 16);

// A worked check of the packing: version 1 gives 1 << 19 = 0x80000, and build 1 sets the lowest
// bit.
static_assert(PF_VERSION(1, 0, 0, PF_Stage_DEVELOP, 1) == 0x80001);

#undef QB_ANSI_OFFSETS
#undef QB_OFFSET
#undef QB_LAYOUT
