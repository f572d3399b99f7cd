// The framework's codec vocabulary: data formats (typed attributes that
// describe a compressed or uncompressed video format), the data-format
// enumerator that knows the formats of the installed codecs, buffer
// descriptors and codec channels. Codec plug-ins implement these components.
#pragma once

#include "zmb/zmb.h"

// The enumerations carry the framework's own values, which are bit masks so
// that a codec can state several in one attribute.
enum DF_ColorSpace_t : std::int32_t {
    DF_ColorSpace_Unknown = 0,
    DF_ColorSpace_Mono = 1,
    DF_ColorSpace_RGB = 2,
    DF_ColorSpace_YCbCr601 = 4,
    DF_ColorSpace_YCbCr709 = 8,
};

enum DF_ComponentType_t : std::int32_t {
    DF_ComponentType_Unknown = 0,
    DF_ComponentType_8Bit = 1,
    DF_ComponentType_16Bit = 4,
    DF_ComponentType_S2_14 = 8,
    DF_ComponentType_Float = 32,
    DF_ComponentType_10Bit = 1024, // 10-bit components packed three to 32 bits (v210)
    // 10-bit components one to a little-endian 16-bit word (the low ten bits), each
    // line its Y samples, then its Cb, then its Cr: three planes a line's bytes apart.
    DF_ComponentType_10BitLinePlanes = 2048,
};

enum DF_SignalStandard_t : std::int32_t {
    DF_SignalStandard_Unknown = 0,
    DF_SignalStandard_Other = 1,
    DF_SignalStandard_525 = 2,
    DF_SignalStandard_525p = 4,
    DF_SignalStandard_625 = 8,
    DF_SignalStandard_625p = 16,
    DF_SignalStandard_1080 = 32,
    DF_SignalStandard_1080p = 64,
    DF_SignalStandard_720 = 128,
};

enum DF_ChromaSubSampling_t : std::int32_t {
    DF_ChromaSubSampling_Unknown = 0,
    DF_ChromaSubSampling_422 = 1,
    DF_ChromaSubSampling_444 = 2,
    DF_ChromaSubSampling_4444 = 4,
    DF_ChromaSubSampling_420 = 8,
    DF_ChromaSubSampling_411 = 16,
    DF_ChromaSubSampling_Mono = 128,
};

// Component classes.
// {B2B0E4C9-D0A1-4EE1-8E13-0D3B1D0C3A58}
DEFINE_ZMBUID(CLSID_DataFormatEnumerator, 0xB2B0E4C9, 0xD0A1, 0x4EE1, 0x8E, 0x13, 0x0D, 0x3B, 0x1D, 0x0C, 0x3A, 0x58);
// {48DBC0F7-33D2-4634-91A8-35D1515DDB6F}
DEFINE_ZMBUID(CLSID_CompressedDataFormat, 0x48DBC0F7, 0x33D2, 0x4634, 0x91, 0xA8, 0x35, 0xD1, 0x51, 0x5D, 0xDB, 0x6F);
// {146C9635-C006-4605-8379-8CBBA4F1E9A7}
DEFINE_ZMBUID(CLSID_UncompressedDataFormat, 0x146C9635, 0xC006, 0x4605, 0x83, 0x79, 0x8C, 0xBB, 0xA4, 0xF1, 0xE9, 0xA7);
// {C7FAB4BC-95E1-4371-B098-5BF7B0FF43E1}
DEFINE_ZMBUID(CLSID_BufferDescriptor, 0xC7FAB4BC, 0x95E1, 0x4371, 0xB0, 0x98, 0x5B, 0xF7, 0xB0, 0xFF, 0x43, 0xE1);
// {1CDC5D42-3A8B-4723-8AB5-E400BFF98CF5}
DEFINE_ZMBUID(CLSID_CodecChannel, 0x1CDC5D42, 0x3A8B, 0x4723, 0x8A, 0xB5, 0xE4, 0x00, 0xBF, 0xF9, 0x8C, 0xF5);

// Interfaces.
// {280B4363-31E2-447D-ABDA-F5A23C8E6D35}
DEFINE_ZMBUID(IID_IDataFormatEnumerator, 0x280B4363, 0x31E2, 0x447D, 0xAB, 0xDA, 0xF5, 0xA2, 0x3C, 0x8E, 0x6D, 0x35);
// {4636557C-0AFD-464B-911D-9B1520343D9D}
DEFINE_ZMBUID(IID_IDataFormat, 0x4636557C, 0x0AFD, 0x464B, 0x91, 0x1D, 0x9B, 0x15, 0x20, 0x34, 0x3D, 0x9D);
// {E23B052E-E6F2-494C-95F5-630BC8BA2A4D}
DEFINE_ZMBUID(IID_IBufferDescriptor, 0xE23B052E, 0xE6F2, 0x494C, 0x95, 0xF5, 0x63, 0x0B, 0xC8, 0xBA, 0x2A, 0x4D);
// {622DBA48-F1A3-4875-B82F-75EFD8706747}
DEFINE_ZMBUID(IID_ICodecChannel, 0x622DBA48, 0xF1A3, 0x4875, 0xB8, 0x2F, 0x75, 0xEF, 0xD8, 0x70, 0x67, 0x47);
// {7DC13BE4-9C38-4A5A-A6CF-F66157AFB502}
DEFINE_ZMBUID(IID_ICodecErrorInfo, 0x7DC13BE4, 0x9C38, 0x4A5A, 0xA6, 0xCF, 0xF6, 0x61, 0x57, 0xAF, 0xB5, 0x02);

// Attribute keys of data formats.
// {9E6D6470-A514-4783-8C5C-5640CD8AFD93}: the format's compression identifier (unsigned 32-bit)
DEFINE_ZMBUID(DF_ATTR_VCID, 0x9E6D6470, 0xA514, 0x4783, 0x8C, 0x5C, 0x56, 0x40, 0xCD, 0x8A, 0xFD, 0x93);
// {3A980B17-2411-40FB-8256-9365955C761D}: compression family (8-bit)
DEFINE_ZMBUID(DF_ATTR_FAMILY, 0x3A980B17, 0x2411, 0x40FB, 0x82, 0x56, 0x93, 0x65, 0x95, 0x5C, 0x76, 0x1D);
// {9CD01D5B-4CC2-4CD3-B717-48CA81CDFB3A}: compression type (32-bit)
DEFINE_ZMBUID(DF_ATTR_TYPE, 0x9CD01D5B, 0x4CC2, 0x4CD3, 0xB7, 0x17, 0x48, 0xCA, 0x81, 0xCD, 0xFB, 0x3A);
// {34998FE6-6430-423B-87DA-8B61D5F0CE56}: rate control (32-bit); 4 is constant bit rate
DEFINE_ZMBUID(DF_ATTR_RATECONTROL, 0x34998FE6, 0x6430, 0x423B, 0x87, 0xDA, 0x8B, 0x61, 0xD5, 0xF0, 0xCE, 0x56);
// {4E1A0165-642D-433A-BBB5-A6718F8E1FB3}: compression ratio (unsigned 32-bit, 0 = none)
DEFINE_ZMBUID(DF_ATTR_RATIO, 0x4E1A0165, 0x642D, 0x433A, 0xBB, 0xB5, 0xA6, 0x71, 0x8F, 0x8E, 0x1F, 0xB3);
// {C802B519-4D11-43D8-AE95-95ED731A1081}: data rate in bits per second (unsigned 32-bit, 0 = none)
DEFINE_ZMBUID(DF_ATTR_DATARATE, 0xC802B519, 0x4D11, 0x43D8, 0xAE, 0x95, 0x95, 0xED, 0x73, 0x1A, 0x10, 0x81);
// {0FE33945-7CCE-47D3-9A46-66C76190D44D}: alternative data rate (unsigned 32-bit, 0 = none)
DEFINE_ZMBUID(DF_ATTR_ALTDATARATE, 0x0FE33945, 0x7CCE, 0x47D3, 0x9A, 0x46, 0x66, 0xC7, 0x61, 0x90, 0xD4, 0x4D);
// {D7DCEB23-F3EF-4CE7-92A3-C4B33EA38BB7}: largest compressed frame in bytes (unsigned 32-bit)
DEFINE_ZMBUID(DF_ATTR_MAXFRAMESIZE, 0xD7DCEB23, 0xF3EF, 0x4CE7, 0x92, 0xA3, 0xC4, 0xB3, 0x3E, 0xA3, 0x8B, 0xB7);
// {50C79019-90D3-4CC3-B86A-3BF9C73EB787}: colour space (DF_ColorSpace_t)
DEFINE_ZMBUID(DF_ATTR_COLORSPACE, 0x50C79019, 0x90D3, 0x4CC3, 0xB8, 0x6A, 0x3B, 0xF9, 0xC7, 0x3E, 0xB7, 0x87);
// {EA3E958F-23B2-4CB6-9D50-ED90985C8259}: component type (DF_ComponentType_t)
DEFINE_ZMBUID(DF_ATTR_COMPONENTTYPE, 0xEA3E958F, 0x23B2, 0x4CB6, 0x9D, 0x50, 0xED, 0x90, 0x98, 0x5C, 0x82, 0x59);
// {58917AEA-6B6B-4646-9A38-98C94A392330}: signal standard (DF_SignalStandard_t)
DEFINE_ZMBUID(DF_ATTR_SIGNALSTANDARD, 0x58917AEA, 0x6B6B, 0x4646, 0x9A, 0x38, 0x98, 0xC9, 0x4A, 0x39, 0x23, 0x30);
// {7B89C324-C6B6-46DF-B5BD-5980CC4029F9}: chroma subsampling (DF_ChromaSubSampling_t)
DEFINE_ZMBUID(DF_ATTR_CHROMASUBSAMPLING, 0x7B89C324, 0xC6B6, 0x46DF, 0xB5, 0xBD, 0x59, 0x80, 0xCC, 0x40, 0x29, 0xF9);
// {174C05E3-9072-45F6-974C-80ECEF815A5C}: most threads a codec channel can use (unsigned 32-bit)
DEFINE_ZMBUID(DF_ATTR_MAXTHREADS, 0x174C05E3, 0x9072, 0x45F6, 0x97, 0x4C, 0x80, 0xEC, 0xEF, 0x81, 0x5A, 0x5C);
// {C4D47A33-D369-4D5B-A79C-95D13D927A82}: threads a codec channel uses (unsigned 32-bit)
DEFINE_ZMBUID(DF_ATTR_THREADS, 0xC4D47A33, 0xD369, 0x4D5B, 0xA7, 0x9C, 0x95, 0xD1, 0x3D, 0x92, 0x7A, 0x82);

// {B8B83BA9-7866-42ED-9DE4-FC0D4FEC7A8B}: colour component order (unsigned 32-bit)
DEFINE_ZMBUID(DF_ATTR_COMPONENTORDER, 0xB8B83BA9, 0x7866, 0x42ED, 0x9D, 0xE4, 0xFC, 0x0D, 0x4F, 0xEC, 0x7A, 0x8B);
// {39464574-694D-4C3C-B134-0B638EFDD8AE}: resolution, 1 full, 2 half, 4 quarter (unsigned 32-bit)
DEFINE_ZMBUID(DF_ATTR_RESOLUTION, 0x39464574, 0x694D, 0x4C3C, 0xB1, 0x34, 0x0B, 0x63, 0x8E, 0xFD, 0xD8, 0xAE);
// {FB2DFB30-4717-4785-8976-F284687DA564}: buffer field order (unsigned 32-bit)
DEFINE_ZMBUID(DF_ATTR_FIELDORDER, 0xFB2DFB30, 0x4717, 0x4785, 0x89, 0x76, 0xF2, 0x84, 0x68, 0x7D, 0xA5, 0x64);
// {ACB31D13-4070-459B-8088-25A7FDE7D6A0}: height in lines (unsigned 32-bit)
DEFINE_ZMBUID(DF_ATTR_HEIGHT, 0xACB31D13, 0x4070, 0x459B, 0x80, 0x88, 0x25, 0xA7, 0xFD, 0xE7, 0xD6, 0xA0);
// {13D7BA76-D4B1-4F80-A88E-2C16A3A9B032}: width in pixels (unsigned 32-bit)
DEFINE_ZMBUID(DF_ATTR_WIDTH, 0x13D7BA76, 0xD4B1, 0x4F80, 0xA8, 0x8E, 0x2C, 0x16, 0xA3, 0xA9, 0xB0, 0x32);
// {7A51203B-CC11-487E-B99A-37DC3BB203F2} (unsigned 32-bit)
DEFINE_ZMBUID(DF_ATTR_LAYOUTKIND, 0x7A51203B, 0xCC11, 0x487E, 0xB9, 0x9A, 0x37, 0xDC, 0x3B, 0xB2, 0x03, 0xF2);
// {68EF843F-82CD-4299-B6E7-3B611AA30B9B}: the first line of the coded pictures' video line map
// (unsigned 32-bit; absent: the format names no line map)
DEFINE_ZMBUID(DF_ATTR_LINEMAPFIRST, 0x68EF843F, 0x82CD, 0x4299, 0xB6, 0xE7, 0x3B, 0x61, 0x1A, 0xA3, 0x0B, 0x9B);
// {A5D27A73-382A-4BB1-A075-BDE87FB315B6}: the second line of that map (unsigned 32-bit; absent: one line)
DEFINE_ZMBUID(DF_ATTR_LINEMAPSECOND, 0xA5D27A73, 0x382A, 0x4BB1, 0xA0, 0x75, 0xBD, 0xE8, 0x7F, 0xB3, 0x15, 0xB6);
// {6572968B-4D27-43DA-ADEA-C702D8230F5B}: alpha present (boolean)
DEFINE_ZMBUID(DF_ATTR_ALPHAPRESENT, 0x6572968B, 0x4D27, 0x43DA, 0xAD, 0xEA, 0xC7, 0x02, 0xD8, 0x23, 0x0F, 0x5B);
// {992D0C01-3E0B-43DD-A56B-0FFB1D820056}: 2 for mono and RGB layouts, else 1 (unsigned 32-bit)
DEFINE_ZMBUID(DF_ATTR_PACKING, 0x992D0C01, 0x3E0B, 0x43DD, 0xA5, 0x6B, 0x0F, 0xFB, 0x1D, 0x82, 0x00, 0x56);
// {A41EC2D9-ADC8-4060-971A-318BF8BC292C}: line orientation, 1 top down, 2 bottom up (unsigned 32-bit)
DEFINE_ZMBUID(DF_ATTR_LINEORIENTATION, 0xA41EC2D9, 0xADC8, 0x4060, 0x97, 0x1A, 0x31, 0x8B, 0xF8, 0xBC, 0x29, 0x2C);
// {57D0A982-B101-4B9E-BCBB-026F91FAFEC1}: buffer alignment in bytes (unsigned 32-bit)
DEFINE_ZMBUID(DF_ATTR_ALIGNMENT, 0x57D0A982, 0xB101, 0x4B9E, 0xBC, 0xBB, 0x02, 0x6F, 0x91, 0xFA, 0xFE, 0xC1);
// {53CFF8DB-99B1-4E01-BE8C-DFE319002B56}: alpha kept (boolean; 0x7FFFFFFF without alpha)
DEFINE_ZMBUID(DF_ATTR_ALPHAKEPT, 0x53CFF8DB, 0x99B1, 0x4E01, 0xBE, 0x8C, 0xDF, 0xE3, 0x19, 0x00, 0x2B, 0x56);
// {F40FD141-81E8-4307-A18A-176DA34163C2}: the buffer holds run-length coded lines (boolean)
DEFINE_ZMBUID(DF_ATTR_RLEBUFFER, 0xF40FD141, 0x81E8, 0x4307, 0xA1, 0x8A, 0x17, 0x6D, 0xA3, 0x41, 0x63, 0xC2);
// {3DB2537B-B20B-428B-A8E4-0A17039C4638}: decode flag of the caller (boolean)
DEFINE_ZMBUID(DF_ATTR_DECODEFLAG, 0x3DB2537B, 0xB20B, 0x428B, 0xA8, 0xE4, 0x0A, 0x17, 0x03, 0x9C, 0x46, 0x38);
// {0E211E18-E0CB-4BE3-A478-0E335961ED93}: where the coded data begins in the buffer (unsigned 32-bit)
DEFINE_ZMBUID(DF_ATTR_DATAOFFSET, 0x0E211E18, 0xE0CB, 0x4BE3, 0xA4, 0x78, 0x0E, 0x33, 0x59, 0x61, 0xED, 0x93);
// {2F1D275D-9932-4D57-8875-0E6A9D266BC7}: length of the coded data (unsigned 32-bit)
DEFINE_ZMBUID(DF_ATTR_DATALENGTH, 0x2F1D275D, 0x9932, 0x4D57, 0x88, 0x75, 0x0E, 0x6A, 0x9D, 0x26, 0x6B, 0xC7);
// {03390725-E23A-47FF-9210-58811A5600B4}: a further value of the coded buffer (unsigned 32-bit)
DEFINE_ZMBUID(DF_ATTR_DATAEXTRA, 0x03390725, 0xE23A, 0x47FF, 0x92, 0x10, 0x58, 0x81, 0x1A, 0x56, 0x00, 0xB4);
// {6BF07A06-5C6E-45D0-BE70-81E90623711C}: 1 when every coded frame has the same size (unsigned 32-bit)
DEFINE_ZMBUID(DF_ATTR_FIXEDSIZE, 0x6BF07A06, 0x5C6E, 0x45D0, 0xBE, 0x70, 0x81, 0xE9, 0x06, 0x23, 0x71, 0x1C);

// {054FA992-BF39-4D47-B76F-AC2240336951}: the codec's own name (8-bit string)
DEFINE_ZMBUID(DF_ATTR_CODECNAME, 0x054FA992, 0xBF39, 0x4D47, 0xB7, 0x6F, 0xAC, 0x22, 0x40, 0x33, 0x69, 0x51);
// {E76DD158-3E6D-4F6D-B292-BF5EFE7A8219}: the name shown to users (8-bit string)
DEFINE_ZMBUID(DF_ATTR_DISPLAYNAME, 0xE76DD158, 0x3E6D, 0x4F6D, 0xB2, 0x92, 0xBF, 0x5E, 0xFE, 0x7A, 0x82, 0x19);
// {0B61EEF4-89E4-49ED-87FB-2018EB4633CF}: 2 when the format's figure is its compression ratio (unsigned 32-bit)
DEFINE_ZMBUID(DF_ATTR_FIGUREKIND, 0x0B61EEF4, 0x89E4, 0x49ED, 0x87, 0xFB, 0x20, 0x18, 0xEB, 0x46, 0x33, 0xCF);

// Boolean of the framework: any value, nonzero is true.
using _zmbBool = std::int32_t;

// Typed attributes keyed by identifier. A getter fails and leaves the value as
// it was when the attribute is absent (ZMB_E_UNKNOWNATTRIBUTE) or was set with
// another type (ZMB_E_ATTRIBUTETYPE).
struct IDataAttributes : IZMBUnknown {
    virtual zmbResult SetUInt8(const _zmbUID& key, std::uint8_t value) = 0;
    virtual zmbResult GetUInt8(const _zmbUID& key, std::uint8_t* value) = 0;
    virtual zmbResult SetUInt32(const _zmbUID& key, std::uint32_t value) = 0;
    virtual zmbResult GetUInt32(const _zmbUID& key, std::uint32_t* value) = 0;
    virtual zmbResult SetComponentType(const _zmbUID& key, DF_ComponentType_t value) = 0;
    virtual zmbResult GetComponentType(const _zmbUID& key, DF_ComponentType_t* value) = 0;
    virtual zmbResult SetSignalStandard(const _zmbUID& key, DF_SignalStandard_t value) = 0;
    virtual zmbResult GetSignalStandard(const _zmbUID& key, DF_SignalStandard_t* value) = 0;
    virtual zmbResult SetChromaSubSampling(const _zmbUID& key, DF_ChromaSubSampling_t value) = 0;
    virtual zmbResult GetChromaSubSampling(const _zmbUID& key, DF_ChromaSubSampling_t* value) = 0;
    virtual zmbResult SetColorSpace(const _zmbUID& key, DF_ColorSpace_t value) = 0;
    virtual zmbResult GetColorSpace(const _zmbUID& key, DF_ColorSpace_t* value) = 0;
    virtual zmbResult SetBool(const _zmbUID& key, _zmbBool value) = 0;
    virtual zmbResult GetBool(const _zmbUID& key, _zmbBool* value) = 0;
    // Sets every attribute of this object on another one.
    virtual zmbResult CopyAttributesTo(IDataAttributes* target) = 0;
    // Zero-terminated 8-bit texts. The getter writes at most size bytes, the
    // terminating zero included, cutting a longer text; ZMB_E_POINTER for no
    // buffer or size 0.
    virtual zmbResult SetString(const _zmbUID& key, const char* value) = 0;
    virtual zmbResult GetString(const _zmbUID& key, char* buffer, std::uint32_t size) = 0;

protected:
    ~IDataAttributes() = default;
};

struct IDataFormat : IDataAttributes {
    // Makes a new object ready for use: every attribute cleared.
    virtual zmbResult Prepare() = 0;

protected:
    ~IDataFormat() = default;
};

// The formats the installed codecs know. The walking operations answer
// ZMB_OK while they fill a format and ZMB_FALSE at the end; a null format
// to fill restarts the walk.
struct IDataFormatEnumerator : IZMBUnknown {
    // Fills `format` with the compressed format of that identifier and signal standard.
    virtual zmbResult FindCompressedFormat(std::uint32_t vcid, DF_SignalStandard_t standard, IDataFormat* format) = 0;
    // The uncompressed formats the codec of `compressed` turns that format into
    // (direction 1: decoding); they carry the signal standard of `compressed`.
    virtual zmbResult NextUncompressedFormat(IDataFormat* compressed, IDataFormat* format, std::uint32_t direction) = 0;
    virtual zmbResult NextCompressedFormat(IDataFormat* format) = 0;

protected:
    ~IDataFormatEnumerator() = default;
};

// A frame buffer handed to a codec channel, with attributes of its own.
struct IBufferDescriptor : IDataAttributes {
    virtual zmbResult SetBuffer(void* data, std::uint32_t size, std::uint32_t flags) = 0;
    virtual zmbResult GetBuffer(void** data, std::uint32_t* size) = 0;
    // Bytes of the buffer that hold data (the whole buffer until set).
    virtual zmbResult SetDataSize(std::uint32_t size) = 0;
    virtual zmbResult GetDataSize(std::uint32_t* size) = 0;

protected:
    ~IBufferDescriptor() = default;
};

// One codec at work: set the input and output formats, then process one
// buffer per call.
struct ICodecChannel : IDataAttributes {
    virtual zmbResult SetFormats(IDataFormat* input, IDataFormat* output) = 0;
    virtual zmbResult Process(IBufferDescriptor* input, IBufferDescriptor* output) = 0;

protected:
    ~ICodecChannel() = default;
};

// The last error of a codec channel.
struct ICodecErrorInfo : IZMBUnknown {
    virtual zmbResult GetLastErrorCode(std::uint32_t* code) = 0;

protected:
    ~ICodecErrorInfo() = default;
};
