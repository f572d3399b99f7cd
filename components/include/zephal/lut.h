// The LUT components of the Zephal plug-in: identifiers and interfaces that
// the plug-in and its clients (the LUT manager, the LUT helpers) share.
//
// Persisted buffers are little-endian byte records described by the kinds;
// `Save` hands out a buffer made with new[] that the caller frees with delete[].
#pragma once

#include <zmb/zmb.h>

#include <cstdint>

// Component identifiers (what clients create and what GetComponentID reports).
// {AB349107-23A2-4C5F-BBFF-1330BE390AFF}
DEFINE_ZMBUID(CID_1DLogLut, 0xAB349107, 0x23A2, 0x4C5F, 0xBB, 0xFF, 0x13, 0x30, 0xBE, 0x39, 0x0A, 0xFF);
// {3ED1B686-F759-4C3F-A8C2-D169F6A34CF2}
DEFINE_ZMBUID(CID_1DLinearLut, 0x3ED1B686, 0xF759, 0x4C3F, 0xA8, 0xC2, 0xD1, 0x69, 0xF6, 0xA3, 0x4C, 0xF2);
// {924FF54E-71A2-49AC-82CF-81B71B18CA33}
DEFINE_ZMBUID(CID_1DGammaLut, 0x924FF54E, 0x71A2, 0x49AC, 0x82, 0xCF, 0x81, 0xB7, 0x1B, 0x18, 0xCA, 0x33);
// {DF69F8E7-FCCD-411B-BE08-B6F8D864BED3}
DEFINE_ZMBUID(CID_1DCustomLut, 0xDF69F8E7, 0xFCCD, 0x411B, 0xBE, 0x08, 0xB6, 0xF8, 0xD8, 0x64, 0xBE, 0xD3);
// {08554722-4B36-4861-A23C-5A7DD037404E}
DEFINE_ZMBUID(CID_3DCustomLut, 0x08554722, 0x4B36, 0x4861, 0xA2, 0x3C, 0x5A, 0x7D, 0xD0, 0x37, 0x40, 0x4E);
// {EE138CA7-26F5-46C9-B173-6C37C9EE62F0}
DEFINE_ZMBUID(CID_1DGeneratedLut, 0xEE138CA7, 0x26F5, 0x46C9, 0xB1, 0x73, 0x6C, 0x37, 0xC9, 0xEE, 0x62, 0xF0);
// {0891A193-61CC-4F7C-ADFD-EC05A58D7911}
DEFINE_ZMBUID(CID_1DLutParser, 0x0891A193, 0x61CC, 0x4F7C, 0xAD, 0xFD, 0xEC, 0x05, 0xA5, 0x8D, 0x79, 0x11);
// {43813B61-51C6-4F67-A3D6-01DA153F48D8}
DEFINE_ZMBUID(CID_3DLutParser, 0x43813B61, 0x51C6, 0x4F67, 0xA3, 0xD6, 0x01, 0xDA, 0x15, 0x3F, 0x48, 0xD8);
// {9A7D2E92-1EF2-478F-BB77-A9E00962A2B9}
DEFINE_ZMBUID(CID_Kq1DLutParser, 0x9A7D2E92, 0x1EF2, 0x478F, 0xBB, 0x77, 0xA9, 0xE0, 0x09, 0x62, 0xA2, 0xB9);
// {3CDA8AFE-724E-473B-A026-164835B0DA7A}
DEFINE_ZMBUID(CID_Kq3DLutParser, 0x3CDA8AFE, 0x724E, 0x473B, 0xA0, 0x26, 0x16, 0x48, 0x35, 0xB0, 0xDA, 0x7A);

// The default RGBA LUTs: the kinds a generated LUT builds its curves by, under
// which the LUT manager, the LUT helpers and the hardware layer know them.
// {F7FB19F5-215C-467C-8F19-74B47B3B65DE}
DEFINE_GUID(LUTID_DefaultLinear, 0xF7FB19F5, 0x215C, 0x467C, 0x8F, 0x19, 0x74, 0xB4, 0x7B, 0x3B, 0x65, 0xDE);
// {61CF47DC-71AA-4E35-A32D-C470200E6121}
DEFINE_GUID(LUTID_DefaultVideoV1, 0x61CF47DC, 0x71AA, 0x4E35, 0xA3, 0x2D, 0xC4, 0x70, 0x20, 0x0E, 0x61, 0x21);
// {3E7B7877-F16E-4FE8-A185-8DBB243CE6A7}
DEFINE_GUID(LUTID_DefaultGraphicsV1, 0x3E7B7877, 0xF16E, 0x4FE8, 0xA1, 0x85, 0x8D, 0xBB, 0x24, 0x3C, 0xE6, 0xA7);
// {69A747BA-1210-4399-9F24-22B4BA0F66DD}
DEFINE_GUID(LUTID_DefaultVideoV2, 0x69A747BA, 0x1210, 0x4399, 0x9F, 0x24, 0x22, 0xB4, 0xBA, 0x0F, 0x66, 0xDD);
// {010412DD-AEB9-4C5B-A1FE-106D408A2222}
DEFINE_GUID(LUTID_DefaultGraphicsV2, 0x010412DD, 0xAEB9, 0x4C5B, 0xA1, 0xFE, 0x10, 0x6D, 0x40, 0x8A, 0x22, 0x22);
// {FDB3050F-2718-4BDC-AF2B-B8D713A7ACD3}
DEFINE_GUID(LUTID_DefaultVideoV3, 0xFDB3050F, 0x2718, 0x4BDC, 0xAF, 0x2B, 0xB8, 0xD7, 0x13, 0xA7, 0xAC, 0xD3);
// {E01EAE9F-15BD-4C05-B1CD-2E4D14034A3D}
DEFINE_GUID(LUTID_DefaultGraphicsV3, 0xE01EAE9F, 0x15BD, 0x4C05, 0xB1, 0xCD, 0x2E, 0x4D, 0x14, 0x03, 0x4A, 0x3D);

// Interface identifiers.
// {84404616-E73E-471C-B6BB-34B4BFEAA311}
DEFINE_ZMBUID(IID_ILUT, 0x84404616, 0xE73E, 0x471C, 0xB6, 0xBB, 0x34, 0xB4, 0xBF, 0xEA, 0xA3, 0x11);
// {B0CCE8FA-2318-4846-8E0C-5DE61A2F1858}
DEFINE_ZMBUID(IID_I1DLUT, 0xB0CCE8FA, 0x2318, 0x4846, 0x8E, 0x0C, 0x5D, 0xE6, 0x1A, 0x2F, 0x18, 0x58);
// {AEEC7D7E-EB82-4D23-8CAA-B9F2B101574C}
DEFINE_ZMBUID(IID_I3DLUT, 0xAEEC7D7E, 0xEB82, 0x4D23, 0x8C, 0xAA, 0xB9, 0xF2, 0xB1, 0x01, 0x57, 0x4C);
// {C811F73E-E849-40CA-835C-95A2135A76A8}
DEFINE_ZMBUID(IID_I1DCustomLUT, 0xC811F73E, 0xE849, 0x40CA, 0x83, 0x5C, 0x95, 0xA2, 0x13, 0x5A, 0x76, 0xA8);
// {11961DF7-FA90-4A2E-BF00-B89B0CB4D30B}
DEFINE_ZMBUID(IID_I3DCustomLUT, 0x11961DF7, 0xFA90, 0x4A2E, 0xBF, 0x00, 0xB8, 0x9B, 0x0C, 0xB4, 0xD3, 0x0B);
// {88AB09BD-AD66-4BE0-8084-36442E331436}
DEFINE_ZMBUID(IID_I1DGammaLUT, 0x88AB09BD, 0xAD66, 0x4BE0, 0x80, 0x84, 0x36, 0x44, 0x2E, 0x33, 0x14, 0x36);
// {1918D3F7-B000-4C68-839A-BC68F8C3C334}
DEFINE_ZMBUID(IID_I1DGeneratedLUT, 0x1918D3F7, 0xB000, 0x4C68, 0x83, 0x9A, 0xBC, 0x68, 0xF8, 0xC3, 0xC3, 0x34);
// {7F95AE1D-B8A4-41CF-B2F0-A6D6362EE60C}
DEFINE_ZMBUID(IID_I1DLinearLUT, 0x7F95AE1D, 0xB8A4, 0x41CF, 0xB2, 0xF0, 0xA6, 0xD6, 0x36, 0x2E, 0xE6, 0x0C);
// {717EE2D5-8529-44BF-9D01-AA32EA61D707}
DEFINE_ZMBUID(IID_I1DLogLUT, 0x717EE2D5, 0x8529, 0x44BF, 0x9D, 0x01, 0xAA, 0x32, 0xEA, 0x61, 0xD7, 0x07);
// {17EBB6BD-754E-4566-87A0-A8D0544696D5}
DEFINE_ZMBUID(IID_ILUTParser, 0x17EBB6BD, 0x754E, 0x4566, 0x87, 0xA0, 0xA8, 0xD0, 0x54, 0x46, 0x96, 0xD5);

// Further result codes of the LUT components.
constexpr zmbResult ZMB_E_NOTIMPL = static_cast<zmbResult>(0x80000001u);
constexpr zmbResult ZMB_E_NOAGGREGATION = static_cast<zmbResult>(0x80040110u);
constexpr zmbResult ZMB_E_CLASSNOTAVAILABLE = static_cast<zmbResult>(0x80040111u);
constexpr zmbResult ZEPHAL_E_NOTINITIALIZED = static_cast<zmbResult>(0xA0000068u);
constexpr zmbResult ZEPHAL_E_NOMARKER = static_cast<zmbResult>(0xA000006Bu);
constexpr zmbResult ZEPHAL_E_BADPATH = static_cast<zmbResult>(0x80004005u);

// Preset numbers, one space for every kind.
enum LutPreset : std::int32_t {
    kLutPresetItu601_709 = 0,
    kLutPresetSmpte240M = 1,
    kLutPresetPrintingDensity = 2,
    kLutPresetLinear = 3,
    kLutPresetSrgb = 4,
    kLutPresetGamma26 = 5,
    kLutPresetLinearVideo = 6,
    kLutPresetLegacyGraphic = 7,
    kLutPresetRedLog = 8,
    kLutPresetRedSpace = 9,
    kLutPresetRedGamma = 10,
};

constexpr std::uint32_t kLutForwardSamples = 1024;
constexpr std::uint32_t kLutReverseSamples = 32768;

struct ILUT : IZMBUnknown {
    // Both pointers are kept, not reference-counted; the component set stands
    // for the image library that applies the tables and is only checked for null.
    virtual zmbResult Initialize(IZMBUnknown* host, void* componentSet) = 0;
    // Writes the content identity; all zero when the LUT cannot be built.
    virtual void GetUID(zmbUID* uid) = 0;
    virtual zmbResult GetDimension(std::uint32_t* dimension) = 0;
    // Copies at most `length` characters, without a terminator when the name fills them.
    virtual zmbResult GetName(wchar_t* buffer, std::uint32_t length) = 0;
    virtual zmbResult SetName(const wchar_t* name) = 0;
    // `size` is the number of bytes readable at `buffer`; a short or corrupt
    // buffer gives ZMB_E_INVALIDARG and leaves the LUT as it was.
    virtual zmbResult Load(const std::uint8_t* buffer, std::uint32_t size) = 0;
    virtual zmbResult Save(std::uint8_t** buffer) = 0;
    virtual zmbResult Reserved(void** out) = 0;
    virtual zmbResult Clear() = 0;
    // 0 when applied, 1 for a number the kind has no preset for, ZMB_E_NOTIMPL
    // for a preset whose table this system does not carry.
    virtual zmbResult SetPreset(std::int32_t preset) = 0;
    virtual zmbResult GetPresetName(std::int32_t preset, wchar_t* buffer, std::uint32_t length) = 0;
    virtual zmbResult GetComponentID(zmbUID* id) = 0;
    virtual zmbResult CopyTo(ILUT* target) = 0;
    virtual bool IsLocked() = 0;
    virtual void SetLocked(bool locked) = 0;
    virtual std::int32_t GetTag() = 0;
    virtual void SetTag(std::int32_t tag) = 0;

protected:
    ~ILUT() = default;
};

struct I1DLUT : IZMBUnknown {
    // The image-processing library's data objects of the built tables, asked
    // for `iid` (alpha null when absent); 1 when there are none. The LUT must
    // have been initialised with the library's component set.
    virtual zmbResult GetForwardLUT(const zmbUID& iid, void** red, void** green, void** blue, void** alpha) = 0;
    virtual zmbResult GetReverseLUT(const zmbUID& iid, void** red, void** green, void** blue, void** alpha) = 0;
    // Sample pointers into the built tables (alpha null when absent); 1 when there are none.
    virtual zmbResult GetForwardArrays(float** red, float** green, float** blue, float** alpha) = 0;
    virtual zmbResult GetReverseArrays(float** red, float** green, float** blue, float** alpha) = 0;

protected:
    ~I1DLUT() = default;
};

struct I3DLUT : IZMBUnknown {
    // The image-processing library's data object of the table, asked for `iid`;
    // 1 and null when there is none.
    virtual zmbResult GetLUT(const zmbUID& iid, void** out) = 0;
    // The N*N*N*3 built samples and N; 1 when there are none.
    virtual zmbResult GetTable(float** samples, std::uint32_t* gridSize) = 0;

protected:
    ~I3DLUT() = default;
};

struct I1DCustomLUT : IZMBUnknown {
    virtual zmbResult SetChannelTable(bool forward, const std::uint32_t* channel, const float* samples,
                                      const wchar_t* description, const double* reverseMinimums,
                                      double reverseRange) = 0;
    virtual zmbResult GetChannelTable(bool forward, const std::uint32_t* channel, float** samples, wchar_t* description,
                                      std::uint32_t length) = 0;
    // minMax: red min, red max, green min, green max, blue min, blue max.
    virtual zmbResult GetClipRange(double* minMax, const double* low, const double* high) = 0;
    // One direction of the older core buffer's tables. `size` is the number of
    // bytes at `data`: the old form carries no length, and nothing past it is read.
    virtual zmbResult LoadOldTable(bool forward, const std::uint8_t* data, std::uint32_t size, std::uint32_t* count,
                                   std::uint16_t oldVersion) = 0;

protected:
    ~I1DCustomLUT() = default;
};

struct I3DCustomLUT : IZMBUnknown {
    virtual zmbResult SetTable(const float* samples, const std::uint32_t* gridSize, const wchar_t* description) = 0;
    virtual zmbResult GetTable(float** samples, std::uint32_t* gridSize, wchar_t* description,
                               std::uint32_t length) = 0;

protected:
    ~I3DCustomLUT() = default;
};

struct I1DGammaLUT : IZMBUnknown {
    virtual zmbResult SetChannel(std::uint32_t channel, double slope, double scale, double gamma, double black,
                                 double white, std::int32_t clip) = 0;
    virtual zmbResult GetChannel(std::uint32_t channel, double* slope, double* scale, double* gamma, double* black,
                                 double* white, std::int32_t* clip) = 0;

protected:
    ~I1DGammaLUT() = default;
};

struct I1DGeneratedLUT : IZMBUnknown {
    virtual zmbResult SetDefaultLutId(const GUID* id) = 0;
    virtual zmbResult GetDefaultLutId(GUID* id) = 0;

protected:
    ~I1DGeneratedLUT() = default;
};

struct I1DLinearLUT : IZMBUnknown {
    virtual zmbResult SetChannel(std::uint32_t channel, double black, double white, std::int32_t clip) = 0;
    virtual zmbResult GetChannel(std::uint32_t channel, double* black, double* white, std::int32_t* clip) = 0;

protected:
    ~I1DLinearLUT() = default;
};

struct I1DLogLUT : IZMBUnknown {
    virtual zmbResult SetChannel(std::uint32_t channel, double gamma, double filmGamma, double black, double white,
                                 double softClip, std::int32_t clip) = 0;
    virtual zmbResult GetChannel(std::uint32_t channel, double* gamma, double* filmGamma, double* black, double* white,
                                 double* softClip, std::int32_t* clip) = 0;

protected:
    ~I1DLogLUT() = default;
};

struct ILUTParser : IZMBUnknown {
    virtual zmbResult Open(const wchar_t* path) = 0;
    // `direction`: non-zero forward, zero reverse (1D kinds only).
    virtual zmbResult Transfer(const std::int32_t* direction, ILUT* lut) = 0;
    virtual zmbResult ParserReserved(std::uint32_t unused) = 0;

protected:
    ~ILUTParser() = default;
};
