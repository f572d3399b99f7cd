// Video formats of the HAL and the project: their display texts, the search of
// the HAL's format list, the working resolutions a HAL offers, the film-raster
// and levels rules, and the up-, down- and cross-conversion codes. Functions
// that take a video control use it, or the process's video control when null.
#pragma once

#include <corbel/hal_records.h>

// Conversion types.
enum lhConversionType : LONG { lhCT_None = 0, lhCT_Cross = 1, lhCT_Down = 2, lhCT_Up = 3, lhCT_Other = 4 };

// The name sits in the record itself, so copying the struct copies the text and nothing has to be
// freed; it holds at most 31 characters and the terminator.
struct tagKQHwConversionInfo {
    LONG code;
    // LONG is also the underlying type of lhConversionType, so a value of that enum fits here
    // unchanged.
    LONG type;
    wchar_t szName[32];
};

// Match flags of KQHWFindVideoFormat.
constexpr DWORD KQHWMATCH_CONFIG = 0x1;
// Each criterion has its own bit, so a search combines them with OR: width and height together are
// 0x4 | 0x8 = 0xC.
constexpr DWORD KQHWMATCH_RATE = 0x2;
constexpr DWORD KQHWMATCH_WIDTH = 0x4;
constexpr DWORD KQHWMATCH_HEIGHT = 0x8;
constexpr DWORD KQHWMATCH_DOMINANCE = 0x10;
constexpr DWORD KQHWMATCH_FORMAT = 0x20;
// A bit of its own, so setting KQHWMATCH_FORMAT alone does not set this one; a caller wanting both
// passes 0x20 | 0x40 = 0x60.
constexpr DWORD KQHWMATCH_FORMAT_ALPHA = 0x40;
constexpr DWORD KQHWMATCH_ASPECT_NUM = 0x80;
constexpr DWORD KQHWMATCH_ASPECT_DEN = 0x100;
constexpr DWORD KQHWMATCH_ATTRIBUTES = 0x200;
constexpr DWORD KQHWMATCH_FILM_RASTER = 0x400;
// Highest bit in use: all the criteria together make 0xFFF, and a further one would start at
// 0x1000.
constexpr DWORD KQHWMATCH_REDUCED = 0x800;

// The name of a film raster code, or null.
const wchar_t* KQHWGetFilmRasterName(DWORD code);

void KQCreateFormatString(wchar_t* text, ULONG size, const tagKQHwVideoFormat* format, const tagKQHwVideoFormat* host);
void KQCreateShortFormatString(wchar_t* text, ULONG size, const tagKQHwVideoFormat* format);

HRESULT KQContentGetCurrentVideoFormat(tagKQHwVideoFormat* format);
HRESULT KQContentGetCurrentVideoStorageFormat(tagKQHwVideoStorageFormat* format);

// Ambiguity is reported through its own output, apart from the HRESULT, so a caller that needs a
// unique match has to look at both.
HRESULT KQHWFindVideoFormat(const tagKQHwVideoFormat* pattern, DWORD flags, tagKQHwVideoFormat* format, BOOL* ambiguous,
                            IKQHwVideoControl* control);
HRESULT KQHWGetDefaultVideoFormat(tagKQHwVideoFormat* format, IKQHwVideoControl* control);
HRESULT KQHWIsVideoFormatSupported(const tagKQHwVideoFormat* format, DWORD* attributes, IKQHwVideoControl* control);

HRESULT KQHWGetMaxWorkingResVideoFormat(const tagKQHwVideoFormat* format, tagKQHwVideoFormat* out,
                                        IKQHwVideoControl* control);
HRESULT KQHWGetMaxWorkingResVideoFormatFromContent(tagKQHwVideoFormat* out);
HRESULT KQHWGetMaxWorkingResCompatibleFormat(const tagKQHwVideoFormat* format, tagKQHwVideoFormat* out,
                                             IKQHwVideoControl* control);
HRESULT KQHWGetMaxWorkingResVideoFormatWithHWSupport(const tagKQHwVideoFormat* format, tagKQHwVideoFormat* out,
                                                     IKQHwVideoControl* control);
// Unlike the neighbouring queries this one takes no video control, so a caller cannot choose which
// one is meant.
HRESULT KQHWGetMaxWorkingRes(const tagKQHwVideoFormat* format, tagKQRESOLUTION* resolution);
HRESULT KQHWGetClosestWorkingRes(const tagKQHwVideoFormat* format, double width, double height, double factorX,
                                 double factorY, tagKQRESOLUTION* resolution, IKQHwVideoControl* control);
HRESULT KQHWGetExactWorkingResVideoStorageFormat(const tagKQHwVideoStorageFormat* storage, LONG width, LONG height,
                                                 tagKQHwVideoStorageFormat* out, IKQHwVideoControl* control);
HRESULT KQHWIsWorkingResSupported(LONG width, LONG height, IKQHwVideoControl* control);
HRESULT KQHWIsHdtvHostResSupported(LONG width, LONG height, IKQHwVideoControl* control);

// The result is a reference and may refer to an argument, so copy it before a or b goes out of
// scope, above all when either is a temporary.
const tagKQHwVideoFormat& KQHWFindHigherWorkingResFormat(const tagKQHwVideoFormat& a, const tagKQHwVideoFormat& b,
                                                         GUID hint);
BOOL KQHWIsFilmWorkingRes(DWORD attributes, DWORD rasterCode, const GUID& format);
BOOL KQHWAreDefaultLevelsVideo(LONG videoConfig);
BOOL KQHWAreDefaultLevelsVideo(const tagKQHwVideoFormat* format, BOOL useAsIs, IKQHwVideoControl* control);
GUID KQHWGetParentImageFormat();

// These tests take a conversion code, not a conversion type. lhConversionType is unscoped and
// turns into LONG silently, so passing lhCT_Up here compiles but asks about code 3.
BOOL KQHWIsUpConversion(LONG code);
BOOL KQHWIsDownConversion(LONG code);
BOOL KQHWIsCrossConversion(LONG code);
BOOL KQHWIsSDColorspaceConvertion(LONG code);
BOOL KQHWIsHDColorspaceConversion(LONG code);
BOOL KQHWIsColorspaceConversion(LONG code);
BOOL KQHWIsNTSCProxyConversion(LONG code);
BOOL KQHWIsPALProxyConversion(LONG code);
BOOL KQHWIsSDProxyConversion(LONG code);
BOOL KQHWIs1080pProxyConversion(LONG code);
BOOL KQHWIs1080iProxyConversion(LONG code);
BOOL KQHWIsHDProxyConversion(LONG code);
BOOL KQHWIsProxyConversion(LONG code);
// lhCT_None is zero and lhCT_Other is not, so a plain truth test of the result also accepts
// conversions that are neither cross, down nor up.
lhConversionType KQHWGetConversionType(LONG code);
HRESULT KQHWFillConversionInfo(LONG code, BOOL alternate, tagKQHwConversionInfo* info);
// Sizes come in as float while scales and offsets go out as double, one pair per axis, so
// horizontal and vertical results can differ.
HRESULT KQHWComputeScalingParams(float sourceWidth, float sourceHeight, float destinationWidth, float destinationHeight,
                                 LONG code, double pixelAspect, double* scaleX, double* scaleY, double* offsetX,
                                 double* offsetY);
