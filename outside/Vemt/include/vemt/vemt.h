// The image-processing library's vocabulary: data objects (images and LUT
// tables), processing units with their contexts of named parameters, the
// service object and the executor. Every object is a component of the
// component framework, created through the plug-in host (see README.md).
#pragma once

#include <zmb/zmb.h>

#include <cstdint>

namespace VEMT {

// The description of a data object: kind, library format code, memory domain
// and the image library's pixel format (null when absent). Passed by reference.
struct ACAttribute {
    _zmbUID kind;
    std::int32_t format; // -1 = any, when asking for support
    _zmbUID domain;
};
struct ACDataDescriptor : ACAttribute {
    _zmbUID pixelFormat;
};

// Types of named values.
enum ACParameterType : std::int32_t {
    AC_PARAM_NONE = 0,
    AC_PARAM_FLOAT = 1,
    AC_PARAM_DOUBLE = 2,
    AC_PARAM_UINT8 = 3,
    AC_PARAM_UINT16 = 4,
    AC_PARAM_INT16 = 5,
    AC_PARAM_UINT32 = 6,
    AC_PARAM_INT32 = 7,
    AC_PARAM_UINT64 = 8,
    AC_PARAM_INT64 = 9,
};

// Data kinds, domains, classes and interfaces.
// {5E09CDBC-27B7-48DE-B517-5F37909B3C5E}
DEFINE_ZMBUID(KIND_Image, 0x5E09CDBC, 0x27B7, 0x48DE, 0xB5, 0x17, 0x5F, 0x37, 0x90, 0x9B, 0x3C, 0x5E);
// {B647F9E6-3EBF-4DC6-B5B4-513C1DF1B6EC}
DEFINE_ZMBUID(KIND_LUT, 0xB647F9E6, 0x3EBF, 0x4DC6, 0xB5, 0xB4, 0x51, 0x3C, 0x1D, 0xF1, 0xB6, 0xEC);
// {8E502FCF-A347-435E-A2CE-40C3818BDDDC}
DEFINE_ZMBUID(DOMAIN_SystemMemory, 0x8E502FCF, 0xA347, 0x435E, 0xA2, 0xCE, 0x40, 0xC3, 0x81, 0x8B, 0xDD, 0xDC);
// {FC08B6CF-06E4-4457-9258-71D2A116BBC5}
DEFINE_ZMBUID(DOMAIN_GraphicsCard, 0xFC08B6CF, 0x06E4, 0x4457, 0x92, 0x58, 0x71, 0xD2, 0xA1, 0x16, 0xBB, 0xC5);
// {0B1CBDAF-CB95-41AE-A74D-84FABFE81CAF}
DEFINE_ZMBUID(DOMAIN_AllocFlags, 0x0B1CBDAF, 0xCB95, 0x41AE, 0xA7, 0x4D, 0x84, 0xFA, 0xBF, 0xE8, 0x1C, 0xAF);
// {C4CAB431-674F-41B3-8A0F-93D7B2CE88F6}
DEFINE_ZMBUID(CLSID_ACData, 0xC4CAB431, 0x674F, 0x41B3, 0x8A, 0x0F, 0x93, 0xD7, 0xB2, 0xCE, 0x88, 0xF6);
// {81F7EBD5-8751-4AA0-A505-05B9E5528B70}
DEFINE_ZMBUID(IID_IACData, 0x81F7EBD5, 0x8751, 0x4AA0, 0xA5, 0x05, 0x05, 0xB9, 0xE5, 0x52, 0x8B, 0x70);
// {3B2606B8-3BD7-450D-BC90-49E1B628B88B}
DEFINE_ZMBUID(IID_IACImageData, 0x3B2606B8, 0x3BD7, 0x450D, 0xBC, 0x90, 0x49, 0xE1, 0xB6, 0x28, 0xB8, 0x8B);
// {D2A7A613-0A89-4443-8A81-5867D7E0E5A6}
DEFINE_ZMBUID(IID_IACRawBuffer, 0xD2A7A613, 0x0A89, 0x4443, 0x8A, 0x81, 0x58, 0x67, 0xD7, 0xE0, 0xE5, 0xA6);
// {F1BD7F45-24F2-4633-A9F8-1D0736E9D62E}
DEFINE_ZMBUID(IID_IACCardImage, 0xF1BD7F45, 0x24F2, 0x4633, 0xA9, 0xF8, 0x1D, 0x07, 0x36, 0xE9, 0xD6, 0x2E);
// {76F69F01-3FEF-4215-B42E-760C6BC9DEFF}
DEFINE_ZMBUID(IID_IPU, 0x76F69F01, 0x3FEF, 0x4215, 0xB4, 0x2E, 0x76, 0x0C, 0x6B, 0xC9, 0xDE, 0xFF);
// {77027D54-0D08-4BBD-B38B-98A48F32EF03}
DEFINE_ZMBUID(IID_IACContextInitialize, 0x77027D54, 0x0D08, 0x4BBD, 0xB3, 0x8B, 0x98, 0xA4, 0x8F, 0x32, 0xEF, 0x03);
// {82414653-73A7-4F31-AD70-0157EFED7CD1}
DEFINE_ZMBUID(CLSID_VEMTHelper, 0x82414653, 0x73A7, 0x4F31, 0xAD, 0x70, 0x01, 0x57, 0xEF, 0xED, 0x7C, 0xD1);
// {45C8656F-A519-4712-AE34-125BA7BFA81E}
DEFINE_ZMBUID(IID_IVEMTHelper, 0x45C8656F, 0xA519, 0x4712, 0xAE, 0x34, 0x12, 0x5B, 0xA7, 0xBF, 0xA8, 0x1E);
// {612F0EAB-3F35-4955-A991-E41A3602E90C}
DEFINE_ZMBUID(CLSID_Executor, 0x612F0EAB, 0x3F35, 0x4955, 0xA9, 0x91, 0xE4, 0x1A, 0x36, 0x02, 0xE9, 0x0C);
// {70E70113-4635-4450-8661-46DD02C1231B}
DEFINE_ZMBUID(IID_IExecutor, 0x70E70113, 0x4635, 0x4450, 0x86, 0x61, 0x46, 0xDD, 0x02, 0xC1, 0x23, 0x1B);
// {506FE151-6909-4208-A5DF-A88A5240AF4F}
DEFINE_ZMBUID(IID_IDiagnostics, 0x506FE151, 0x6909, 0x4208, 0xA5, 0xDF, 0xA8, 0x8A, 0x52, 0x40, 0xAF, 0x4F);

// Processing units.
// {7FB77DF3-822C-4BF1-9762-538037F2FB9B}
DEFINE_ZMBUID(PU_Wrap, 0x7FB77DF3, 0x822C, 0x4BF1, 0x97, 0x62, 0x53, 0x80, 0x37, 0xF2, 0xFB, 0x9B);
// {DA160D51-3AD9-4A34-885A-53E0EF04600E}
DEFINE_ZMBUID(PU_Extract, 0xDA160D51, 0x3AD9, 0x4A34, 0x88, 0x5A, 0x53, 0xE0, 0xEF, 0x04, 0x60, 0x0E);
// {0B05FA7B-E0E4-4036-B424-4E96A67A1D88}
DEFINE_ZMBUID(PU_Copy, 0x0B05FA7B, 0xE0E4, 0x4036, 0xB4, 0x24, 0x4E, 0x96, 0xA6, 0x7A, 0x1D, 0x88);
// {37AAD504-FFCD-4941-AD52-06C0B9EBD6D6}
DEFINE_ZMBUID(PU_Convert, 0x37AAD504, 0xFFCD, 0x4941, 0xAD, 0x52, 0x06, 0xC0, 0xB9, 0xEB, 0xD6, 0xD6);
// {B0A226FA-D6E3-4864-B3D0-E3357AF8A367}
DEFINE_ZMBUID(PU_Fill, 0xB0A226FA, 0xD6E3, 0x4864, 0xB3, 0xD0, 0xE3, 0x35, 0x7A, 0xF8, 0xA3, 0x67);
// {C2B411DB-20F3-43AB-8969-42FBC47B6D71}
DEFINE_ZMBUID(PU_1dLut, 0xC2B411DB, 0x20F3, 0x43AB, 0x89, 0x69, 0x42, 0xFB, 0xC4, 0x7B, 0x6D, 0x71);
// {A0F895FD-19BC-408C-B314-3FAD1080CF3F}
DEFINE_ZMBUID(PU_3dLut, 0xA0F895FD, 0x19BC, 0x408C, 0xB3, 0x14, 0x3F, 0xAD, 0x10, 0x80, 0xCF, 0x3F);
// {C417CDC8-A3A8-488E-B410-2D4A8F55F084}
DEFINE_ZMBUID(PU_ColorBlend, 0xC417CDC8, 0xA3A8, 0x488E, 0xB4, 0x10, 0x2D, 0x4A, 0x8F, 0x55, 0xF0, 0x84);
// {412773BF-6B49-4DB5-9AB4-8344E20E3B07}
DEFINE_ZMBUID(PU_Blend, 0x412773BF, 0x6B49, 0x4DB5, 0x9A, 0xB4, 0x83, 0x44, 0xE2, 0x0E, 0x3B, 0x07);
// {F40EF1AC-2F4D-49CE-AB2D-149DC096E677}
DEFINE_ZMBUID(PU_Composite, 0xF40EF1AC, 0x2F4D, 0x49CE, 0xAB, 0x2D, 0x14, 0x9D, 0xC0, 0x96, 0xE6, 0x77);
// {90462D2B-21A9-40A9-8B20-55128B0034DC}
DEFINE_ZMBUID(PU_Premultiply, 0x90462D2B, 0x21A9, 0x40A9, 0x8B, 0x20, 0x55, 0x12, 0x8B, 0x00, 0x34, 0xDC);
// {69292447-B940-41E1-B82B-C508ED259B4F}
DEFINE_ZMBUID(PU_GenerateAlpha, 0x69292447, 0xB940, 0x41E1, 0xB8, 0x2B, 0xC5, 0x08, 0xED, 0x25, 0x9B, 0x4F);
// {7216CF5D-8B3A-44A7-98E3-98B6E6808A1C}
DEFINE_ZMBUID(PU_Deinterlace, 0x7216CF5D, 0x8B3A, 0x44A7, 0x98, 0xE3, 0x98, 0xB6, 0xE6, 0x80, 0x8A, 0x1C);
// {552C5049-7D01-4B12-8622-4070C1169B8E}
DEFINE_ZMBUID(PU_Interlace, 0x552C5049, 0x7D01, 0x4B12, 0x86, 0x22, 0x40, 0x70, 0xC1, 0x16, 0x9B, 0x8E);

// A data object: an image or a LUT table in a memory domain, with named
// parameters ("PosX", "ResX", ...) that drive its allocation.
struct IACData : IZMBUnknown {
    virtual zmbResult SetParameter(const char* name, ACParameterType type, const void* value, std::uint32_t size) = 0;
    // ZMB_E_UNKNOWNATTRIBUTE when the name is not set, ZMB_E_ATTRIBUTETYPE for another type.
    virtual zmbResult GetParameter(const char* name, ACParameterType type, void* value, std::uint32_t size) = 0;
    // Memory for the resolution set; ZMB_E_INVALIDARG without one.
    virtual zmbResult Allocate() = 0;

protected:
    ~IACData() = default;
};

// The image face of a data object: initialisation, descriptor, bounds and the
// declared attributes (a declaration sets the default unless a value is there).
struct IACImageData : IZMBUnknown {
    virtual zmbResult Initialize(IZMBUnknown* host, const ACDataDescriptor& descriptor) = 0;
    virtual zmbResult InitializeAttribute(IZMBUnknown* host, const ACAttribute& attribute) = 0;
    virtual zmbResult GetDescriptor(ACDataDescriptor* descriptor) = 0;
    // Inclusive pixel bounds; ZMB_E_UNEXPECTED without a resolution.
    virtual zmbResult GetBounds(std::int32_t* left, std::int32_t* top, std::int32_t* right, std::int32_t* bottom) = 0;
    virtual zmbResult DeclareAttribute(const char* name, ACParameterType type, const void* fallback,
                                       std::uint32_t size) = 0;

protected:
    ~IACImageData() = default;
};

// The memory of a LUT table.
struct IACRawBuffer : IZMBUnknown {
    virtual zmbResult Prepare() = 0;
    virtual zmbResult GetBuffer(void** memory, std::uint32_t* bytes) = 0;

protected:
    ~IACRawBuffer() = default;
};

// The GPU image of a graphics-card image, named "FOriginal": an
// `oskelgpu::GpuImage` (`IKQGPUImage`) of the image's buffer bytes, one
// texture row per image row (a single row when the rows do not divide the
// buffer). It takes what was written through the host before it is handed
// out; a caller that draws into it says so, and the next host access reads
// the texture back. Images of the graphics-card domain answer; they have a
// GPU image only while the GPU library has a context.
struct IACCardImage : IZMBUnknown {
    // No reference is added: the GPU image lives as long as the data object
    // and its allocation. ZMB_E_INVALIDARG for another name, ZMB_E_UNEXPECTED
    // without a GPU image (before the image is allocated, or without a GPU
    // context).
    virtual zmbResult GetGPUImage(const char* name, std::int32_t forWriting, void** gpuImage) = 0;

protected:
    ~IACCardImage() = default;
};

// The named parameters of one run of a processing unit. Image-library images
// ("Buffer") travel as COM unknowns.
struct IACContextInitialize : IZMBUnknown {
    virtual zmbResult SetData(const char* name, IACData* data, std::int32_t input) = 0;
    virtual zmbResult GetData(const char* name, std::int32_t input, IACData** data) = 0;
    virtual zmbResult SetObject(const char* name, void* comUnknown, std::int32_t input) = 0;
    // The object with one reference (COM AddRef), or null.
    virtual zmbResult GetObject(const char* name, std::int32_t input, void** comUnknown) = 0;
    virtual zmbResult SetValue(const char* name, ACParameterType type, const void* value, std::uint32_t size) = 0;
    virtual zmbResult SetText(const char* name, const char* text) = 0;
    virtual zmbResult SetRect(const char* name, std::int32_t left, std::int32_t top, std::int32_t width,
                              std::int32_t height) = 0;
    virtual zmbResult SetAttribute(const ACAttribute& attribute) = 0;
    // Removes a named value or data (what "cleared" means for a parameter).
    virtual zmbResult Clear(const char* name) = 0;

protected:
    ~IACContextInitialize() = default;
};

struct IPU : IZMBUnknown {
    virtual zmbResult CreateContext(IZMBUnknown* host, const _zmbUID& iid, void** out) = 0;
    virtual zmbResult VerifyAndExecute(IACContextInitialize* context) = 0;

protected:
    ~IPU() = default;
};

struct IExecutor : IZMBUnknown {
    virtual zmbResult Initialize(IZMBUnknown* host) = 0;
    // `flag` 1 asks for one thread; 0 lets the executor choose.
    virtual zmbResult Execute(IPU* unit, IACContextInitialize* context, std::uint32_t flag) = 0;
    // 0 when the unit's named parameter (input or output) takes the descriptor.
    virtual zmbResult IsSupported(const _zmbUID& unit, const char* parameter, std::int32_t input,
                                  const ACDataDescriptor& descriptor) = 0;
    virtual zmbResult IsInPlaceSupported(const ACDataDescriptor& descriptor) = 0;

protected:
    ~IExecutor() = default;
};

struct IDiagnostics : IZMBUnknown {
    virtual zmbResult SetValue(std::uint32_t value) = 0;
    virtual zmbResult Dump(std::uint32_t flags) = 0;

protected:
    ~IDiagnostics() = default;
};

// The service object.
struct IVEMTHelper : IZMBUnknown {
    virtual zmbResult Initialize(IZMBUnknown* host) = 0;
    virtual zmbResult Terminate(IZMBUnknown* host) = 0;
    virtual zmbResult CreateData(const ACAttribute& attribute, const _zmbUID& iid, void** out) = 0;
    virtual zmbResult CreateComponent(const _zmbUID& clsid, IZMBUnknown* host, const _zmbUID& iid, void** out) = 0;
    // No added reference; null before Initialize.
    virtual IZMBUnknown* GetNativeInterface(IZMBUnknown* host) = 0;

protected:
    ~IVEMTHelper() = default;
};

} // namespace VEMT
