// The faces of the lower video HALs, the modules that drive a video device
// (or none) below the video HAL, and the records they exchange. The video
// HAL names the operations by their position; the declarations keep that
// order and the number of operations of each face.
#pragma once

#include <corbel/hal_records.h>
#include <platform/simple_object.h>

#include <cstdint>

// The lower HAL's description: the size field is 164.
struct tagKQLHwDescription {
    DWORD dwSize;
    DWORD dwReserved;
    GUID clsidHal;
    DWORD dwValue1;
    DWORD dwValue2;
    DWORD dwValue3;
    char16_t szName[64];
};
static_assert(sizeof(tagKQLHwDescription) == 164);

// A video connector: the size field is 80.
struct tagKQHwVideoConnector {
    DWORD dwSize;
    DWORD dwReserved1;
    DWORD dwId;
    DWORD dwReserved2;
    char16_t szName[32];
};
static_assert(sizeof(tagKQHwVideoConnector) == 80);

// A parameter of a connector's codec: 88 bytes; the sixth word is its key.
struct tagKQHwIOCodecParameter {
    DWORD dwWords[22];
};
static_assert(sizeof(tagKQHwIOCodecParameter) == 88);
static_assert(sizeof(tagKQHwVideoFormat) == 88);

// {740AE0E1-5AE0-11D1-9181-00A0243E367D}: the software lower HAL's control,
// the one lower HAL that needs no video device.
DEFINE_GUID(CLSID_KQSoftwareLowerHAL, 0x740AE0E1, 0x5AE0, 0x11D1, 0x91, 0x81, 0x00, 0xA0, 0x24, 0x3E, 0x36, 0x7D);
// The two lower HALs of video devices that the upper HAL prefers, in that
// order, to the software one; the audio control picks its HAL by them too.
// {EC13376B-5BF4-4C33-A34E-81021297D4B4}
DEFINE_GUID(CLSID_KQPreferredLowerHAL0, 0xEC13376B, 0x5BF4, 0x4C33, 0xA3, 0x4E, 0x81, 0x02, 0x12, 0x97, 0xD4, 0xB4);
// {19E5485A-C948-4D60-BEA8-4C0F1DF5520E}
DEFINE_GUID(CLSID_KQPreferredLowerHAL1, 0x19E5485A, 0xC948, 0x4D60, 0xBE, 0xA8, 0x4C, 0x0F, 0x1D, 0xF5, 0x52, 0x0E);
// The resources a lower HAL's control creates: two video inputs, two video
// outputs and the resizer.
DEFINE_GUID(LHRES_VideoIn, 0x53193481, 0xD006, 0x11D2, 0x91, 0xF8, 0x00, 0xA0, 0x24, 0x3E, 0x36, 0x7D);
DEFINE_GUID(LHRES_VideoIn2, 0x13F991A9, 0x1D82, 0x445C, 0x94, 0xEE, 0x68, 0xE7, 0xFB, 0x62, 0x32, 0x94);
DEFINE_GUID(LHRES_VideoOut, 0x6ED3CAD3, 0x6BED, 0x11D1, 0x8C, 0x04, 0x08, 0x00, 0x36, 0x03, 0x0E, 0x03);
DEFINE_GUID(LHRES_VideoOut2, 0x5582056B, 0x2829, 0x4A59, 0xA7, 0x3B, 0xE0, 0xAE, 0xA7, 0xDB, 0xD4, 0xD9);
DEFINE_GUID(LHRES_Resizer, 0xF6A0AF33, 0xE074, 0x44D5, 0xB6, 0xD9, 0x8E, 0xF2, 0xA7, 0x9B, 0xEF, 0xE2);
// The class a video output answers to ClassCast with itself: the software lower HAL's
// output node and the upper HAL's output proxy alike.
// {F9BC028E-820D-4E6C-ACEA-F23D09FFF62D}
DEFINE_GUID(CLSID_LowHalVideoOut, 0xF9BC028E, 0x820D, 0x4E6C, 0xAC, 0xEA, 0xF2, 0x3D, 0x09, 0xFF, 0xF6, 0x2D);

DEFINE_GUID(IID_IKQLHwVideoControl, 0x63F90FB1, 0x5B76, 0x11D1, 0x91, 0x81, 0x00, 0xA0, 0x24, 0x3E, 0x36, 0x7D);
DEFINE_GUID(IID_IKQLHwVideoIn, 0x80099131, 0xD002, 0x11D2, 0x91, 0xF8, 0x00, 0xA0, 0x24, 0x3E, 0x36, 0x7D);
DEFINE_GUID(IID_IKQLHwVideoOut, 0x62DE73A1, 0x5B8E, 0x11D1, 0x91, 0x81, 0x00, 0xA0, 0x24, 0x3E, 0x36, 0x7D);
DEFINE_GUID(IID_IKQLHwSyncSource, 0x151E4195, 0x7A9E, 0x43D6, 0x8E, 0x94, 0xE1, 0x29, 0x84, 0x98, 0x34, 0x5A);
DEFINE_GUID(IID_IKQLHwOutputConverter, 0xC81F825A, 0xB3E7, 0x4C91, 0xB7, 0xD6, 0xA4, 0x8A, 0x6D, 0x57, 0x13, 0xB7);
DEFINE_GUID(IID_IKQLHwOutputGPUSupport, 0xB214C9E1, 0x56FA, 0x412C, 0xA1, 0xFC, 0x50, 0xFE, 0xA4, 0x91, 0xAD, 0xD6);
DEFINE_GUID(IID_IKQLHwEditDisplayResizer, 0xF4C104D8, 0x7BBB, 0x4EA8, 0x9B, 0xAF, 0x93, 0x30, 0xF8, 0x82, 0x89, 0x0D);
DEFINE_GUID(IID_IKQHwEnumVideoFormats, 0xC5F08B21, 0xE999, 0x11D1, 0x91, 0xA5, 0x00, 0xA0, 0x24, 0x3E, 0x36, 0x7D);
DEFINE_GUID(IID_IKQHwEnumVideoInputs, 0xF93C7240, 0x6FD9, 0x11D0, 0x9C, 0x8B, 0x00, 0xA0, 0xC9, 0x11, 0xC6, 0x20);
DEFINE_GUID(IID_IKQHwEnumVideoOutputs, 0x5F01997B, 0x0B88, 0x475F, 0xA4, 0x47, 0xD9, 0x77, 0x9C, 0x01, 0x34, 0x33);
// {770FD5CF-EC33-11D1-A3BA-080036C8CD03}
DEFINE_GUID(IID_IKQHwEnumVideoCompressionFormats, 0x770FD5CF, 0xEC33, 0x11D1, 0xA3, 0xBA, 0x08, 0x00, 0x36, 0xC8, 0xCD,
            0x03);
DEFINE_GUID(IID_IKQLHwIOCodec, 0xB3CDDF26, 0xF262, 0x47E7, 0x8B, 0x0E, 0xE7, 0xC9, 0x9B, 0x37, 0x65, 0xC3);
DEFINE_GUID(IID_IKQLHwEnumIOCodecParameters, 0x20FF5E80, 0x9429, 0x4EE8, 0x91, 0x87, 0x5B, 0xD5, 0xD7, 0xDB, 0xB2,
            0x44);

// The unnamed operations keep their position; their meaning is the video HAL's.
struct IKQLHwVideoControl : IUnknown {
    STDMETHOD(Initialize)() PURE;                                                                         // 1
    STDMETHOD(Shutdown)() PURE;                                                                           // 2
    STDMETHOD(Op3)() PURE;                                                                                // 3
    STDMETHOD(GetDescription)(tagKQLHwDescription* description) PURE;                                     // 4
    STDMETHOD(Op5)(DWORD value, DWORD* out) PURE;                                                         // 5
    STDMETHOD(Op6)(DWORD value) PURE;                                                                     // 6
    STDMETHOD(GetMaxResources)(REFGUID resource, DWORD* count) PURE;                                      // 7
    STDMETHOD(GetAvailableResources)(REFGUID resource, DWORD* count) PURE;                                // 8
    STDMETHOD(CreateResource)(REFGUID resource, REFIID iid, DWORD count, void** out) PURE;                // 9
    STDMETHOD(ReleaseResource)(REFGUID resource, IUnknown** object) PURE;                                 // 10
    STDMETHOD(GetStorageCapabilities)(DWORD* capabilities, const tagKQHwVideoStorageFormat* format) PURE; // 11
    STDMETHOD(Op12)(DWORD* out) PURE;                                                                     // 12
    STDMETHOD(Op13)(DWORD value) PURE;                                                                    // 13
    STDMETHOD(GetNodeMill)(IUnknown** mill) PURE;                                                         // 14
    STDMETHOD(Op15)(DWORD* out) PURE;                                                                     // 15
    // 16: whether the lower HAL can play the chain whose root is given for
    // frames [start, start + length) of the input format; the flag is the
    // lower HAL's word about it (0 unless it tells one), the last value 0.
    STDMETHOD(CheckChain)
    (DWORD* flag, IUnknown* root, const tagKQHwVideoFormat* format, LONGLONG start, LONGLONG length,
     DWORD reserved) PURE;
    STDMETHOD(Op17)(DWORD value, DWORD* out) PURE;                                                        // 17
    STDMETHOD(Op18)(DWORD value) PURE;                                                                    // 18
    STDMETHOD(Op19)(DWORD value) PURE;                                                                    // 19
    STDMETHOD(Op20)(IUnknown** out) PURE;                                                                 // 20
    STDMETHOD(Op21)(DWORD value) PURE;                                                                    // 21
    STDMETHOD(Op22)(DWORD* record) PURE;       // 22: three words
    STDMETHOD(Op23)(DWORD value) PURE;         // 23
    STDMETHOD(Op24)() PURE;                    // 24
    STDMETHOD(Op25)() PURE;                    // 25
    STDMETHOD(Op26)(DWORD value) PURE;         // 26
    STDMETHOD_(BOOL, Op27)() PURE;             // 27
    STDMETHOD_(DWORD, Op28)(DWORD value) PURE; // 28
    STDMETHOD_(DWORD, GetFlags)() PURE;        // 29
    STDMETHOD_(BOOL, Op30)(double value) PURE; // 30
};

struct IKQHwEnumVideoFormats : IUnknown {
    STDMETHOD(Next)(ULONG count, tagKQHwVideoFormat* records, ULONG* fetched) PURE;
    STDMETHOD(Skip)(ULONG count) PURE;
    STDMETHOD(Reset)() PURE;
    STDMETHOD(Clone)(IKQHwEnumVideoFormats** out) PURE;
};

struct IKQHwEnumVideoInputs : IUnknown {
    STDMETHOD(Next)(ULONG count, tagKQHwVideoConnector* records, ULONG* fetched) PURE;
    STDMETHOD(Skip)(ULONG count) PURE;
    STDMETHOD(Reset)() PURE;
    STDMETHOD(Clone)(IKQHwEnumVideoInputs** out) PURE;
};

struct IKQHwEnumVideoOutputs : IUnknown {
    STDMETHOD(Next)(ULONG count, tagKQHwVideoConnector* records, ULONG* fetched) PURE;
    STDMETHOD(Skip)(ULONG count) PURE;
    STDMETHOD(Reset)() PURE;
    STDMETHOD(Clone)(IKQHwEnumVideoOutputs** out) PURE;
};

// The count and QueryInterface of an enumerator of connectors that serves
// both connector faces, the inputs' first (it answers IUnknown). A null
// out-pointer gets kNullOut: E_INVALIDARG below the video HAL, E_POINTER in it.
template <HRESULT kNullOut>
class CKQHwConnectorEnumerator : public platform::RefCounted<IKQHwEnumVideoInputs, IKQHwEnumVideoOutputs> {
public:
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override
    {
        if (!out)
            return kNullOut;
        return platform::AnswerFaces(iid, out,
                                     {{IID_IKQHwEnumVideoInputs, static_cast<IKQHwEnumVideoInputs*>(this)},
                                      {IID_IKQHwEnumVideoOutputs, static_cast<IKQHwEnumVideoOutputs*>(this)}});
    }
};

struct IKQHwEnumVideoCompressionFormats : IUnknown {
    STDMETHOD(Next)(ULONG count, tagKQHwVideoCompressionFormat* records, ULONG* fetched) PURE;
    STDMETHOD(Skip)(ULONG count) PURE;
    STDMETHOD(Reset)() PURE;
    STDMETHOD(Clone)(IKQHwEnumVideoCompressionFormats** out) PURE;
};

struct IKQLHwEnumIOCodecParameters : IUnknown {
    STDMETHOD(Next)(ULONG count, tagKQHwIOCodecParameter* records, ULONG* fetched) PURE;
    STDMETHOD(Skip)(ULONG count) PURE;
    STDMETHOD(Reset)() PURE;
    STDMETHOD(Clone)(IKQLHwEnumIOCodecParameters** out) PURE;
};

struct IKQLHwIOCodec : IUnknown {
    STDMETHOD(EnumParameters)(IKQLHwEnumIOCodecParameters** out) PURE;
    STDMETHOD(CheckParameter)(const tagKQHwIOCodecParameter* parameter) PURE;
    STDMETHOD(CheckParameter2)(DWORD value, const tagKQHwIOCodecParameter* parameter) PURE;
    STDMETHOD(GetDirection)(DWORD* direction) PURE;
    STDMETHOD(Op5)() PURE;
    STDMETHOD(Op6)(DWORD* out) PURE;
};

struct IKQLHwVideoIn : IUnknown {
    STDMETHOD(Disable)() PURE;                                                                      // 1
    STDMETHOD(Enable)() PURE;                                                                       // 2
    STDMETHOD(Op3)() PURE;                                                                          // 3
    STDMETHOD(Op4)() PURE;                                                                          // 4
    STDMETHOD(Op5)() PURE;                                                                          // 5
    STDMETHOD(Op6)() PURE;                                                                          // 6
    STDMETHOD(Op7)(DWORD value, DWORD* out) PURE;                                                   // 7
    STDMETHOD(EnumFormats)(IKQHwEnumVideoFormats** out) PURE;                                       // 8
    STDMETHOD(SetFormat)(const tagKQHwVideoStorageFormat* format) PURE;                             // 9
    STDMETHOD(GetFormat)(tagKQHwVideoStorageFormat* format) PURE;                                   // 10
    STDMETHOD(EnumConnectors)(IKQHwEnumVideoInputs** out) PURE;                                     // 11
    STDMETHOD(SelectConnector)(const tagKQHwVideoConnector* connector) PURE;                        // 12
    STDMETHOD(GetConnector)(tagKQHwVideoConnector* connector) PURE;                                 // 13
    STDMETHOD(GetConnectorCodec)(const tagKQHwVideoConnector* connector, IKQLHwIOCodec** out) PURE; // 14
    STDMETHOD(Op15)(DWORD value, DWORD* out) PURE;                                                  // 15
    STDMETHOD(Op16)(DWORD value, DWORD* out) PURE;                                                  // 16
    STDMETHOD(Op17)(DWORD a, DWORD b) PURE;                                                         // 17
    STDMETHOD(Op18)(DWORD a, DWORD b, DWORD c) PURE;                                                // 18
    STDMETHOD(WaitForFrame)(int64_t* time) PURE;                                                    // 19
    STDMETHOD(Op20)(DWORD value, DWORD* out) PURE;                                                  // 20
    STDMETHOD(Op21)(double value) PURE;                                                             // 21
};

struct IKQLHwVideoOut : IUnknown {
    STDMETHOD(Prepare)() PURE;                                                                      // 1
    STDMETHOD(Close)() PURE;                                                                        // 2
    STDMETHOD(Start)() PURE;                                                                        // 3
    STDMETHOD(Stop)() PURE;                                                                         // 4
    STDMETHOD(Pause)() PURE;                                                                        // 5
    STDMETHOD(Op6)() PURE;                                                                          // 6
    STDMETHOD(Op7)(DWORD value, DWORD* out) PURE;                                                   // 7
    STDMETHOD(Op8)(DWORD value, DWORD* out) PURE;                                                   // 8
    STDMETHOD(Op9)(DWORD value) PURE;                                                               // 9
    STDMETHOD(EnumConnectors)(IKQHwEnumVideoOutputs** out) PURE;                                    // 10
    STDMETHOD(SelectConnector)(const tagKQHwVideoConnector* connector) PURE;                        // 11
    STDMETHOD(GetConnector)(tagKQHwVideoConnector* connector) PURE;                                 // 12
    STDMETHOD(GetConnectorCodec)(const tagKQHwVideoConnector* connector, IKQLHwIOCodec** out) PURE; // 13
    STDMETHOD(EnumFormats)(IKQHwEnumVideoFormats** out) PURE;                                       // 14
    STDMETHOD(SetFormat)(const tagKQHwVideoStorageFormat* format) PURE;                             // 15
    STDMETHOD(GetFormat)(tagKQHwVideoStorageFormat* format) PURE;                                   // 16
    STDMETHOD(GetStatus)(DWORD* dropped, DWORD* shown, DWORD* queued, int64_t* time) PURE;          // 17
    STDMETHOD(Op18)(DWORD a, DWORD b) PURE;                                                         // 18
    STDMETHOD(GetFreeBuffers)(DWORD* count) PURE;                                                   // 19
    STDMETHOD(SendBuffer)(IUnknown* buffer, int64_t time, HANDLE event) PURE;                       // 20
    STDMETHOD(Op21)(DWORD value) PURE;                                                              // 21
    STDMETHOD(Op22)(DWORD value, DWORD* out) PURE;                                                  // 22
    STDMETHOD(Op23)(DWORD value, DWORD* out) PURE;                                                  // 23
    STDMETHOD(SetFlags)(DWORD flags) PURE;                                                          // 24
    STDMETHOD(WaitForFrame)(int64_t* time) PURE;                                                    // 25
};

// A sync source and an output converter as their records describe them.
struct tagKQLHwSyncSourceInfo {
    DWORD dwId;
    wchar_t szName[16];
    wchar_t szDescription[64];
};
struct tagKQLHwOutputConverterInfo {
    DWORD dwId;
    DWORD dwReserved;
    wchar_t szName[32];
};

// Faces this family only names; no lower HAL here serves them. The sync
// source's operations: the count of sources (-1: unknown), a source by
// position and by index, the selection and the current identifier.
struct IKQLHwSyncSource : IUnknown {
    STDMETHOD_(LONG, Op1)() PURE;
    STDMETHOD(Op2)(LONG index, tagKQLHwSyncSourceInfo* info) PURE;
    STDMETHOD(Op3)(LONG index, tagKQLHwSyncSourceInfo* info) PURE;
    STDMETHOD(Op4)(LONG id) PURE;
    STDMETHOD(Op5)(LONG* id) PURE;
};
struct IKQLHwOutputGPUSupport : IUnknown {
    STDMETHOD(Op1)() PURE;
};
// A conversion code of an output converter: how a picture is fitted to the
// output (the 1st to 3rd operations give two of them).
using lhConversion = LONG;
// The 1st, 5th, 6th and 7th operations name the video format they convert
// for (null for the current one); the 2nd gives the two conversion codes of
// the current output, the 4th selects a converter and the last three
// describe one by identifier or by position.
struct IKQLHwOutputConverter : IUnknown {
    STDMETHOD(Op1)(lhConversion* first, lhConversion* second, const tagKQHwVideoFormat* format) PURE;
    STDMETHOD(Op2)(lhConversion* first, lhConversion* second) PURE;
    STDMETHOD(Op3)(lhConversion* first, lhConversion* second) PURE;
    STDMETHOD(Op4)(LONG id) PURE;
    STDMETHOD(Op5)(LONG id, tagKQLHwOutputConverterInfo* info, const tagKQHwVideoFormat* format) PURE;
    STDMETHOD(Op6)(LONG index, tagKQLHwOutputConverterInfo* info, const tagKQHwVideoFormat* format) PURE;
    STDMETHOD(Op7)(LONG index, tagKQLHwOutputConverterInfo* info, const tagKQHwVideoFormat* format) PURE;
};
// The resizer between the output chain and the picture device: it follows
// the storage format and the field display mode of the output, and reports
// the size it shows pictures at.
struct IKQLHwEditDisplayResizer : IUnknown {
    STDMETHOD(Op1)() PURE;
    STDMETHOD(Op2)() PURE;
    STDMETHOD(SetFormat)(const tagKQHwVideoStorageFormat* format) PURE;
    STDMETHOD(GetFormat)(tagKQHwVideoStorageFormat* format) PURE;
    // 1, 2 or 4, as the display's field mode.
    STDMETHOD(SetFieldMode)(LONG mode) PURE;
    STDMETHOD(Op6)() PURE;
    STDMETHOD(Op7)() PURE;
    STDMETHOD(Op8)() PURE;
    STDMETHOD(Op9)() PURE;
    STDMETHOD(Op10)() PURE;
    STDMETHOD(Op11)() PURE;
    STDMETHOD(Op12)() PURE;
    STDMETHOD(Op13)() PURE;
    STDMETHOD(Op14)() PURE;
    // The size pictures are shown at; 0 for a size the resizer leaves to the picture.
    STDMETHOD(GetSize)(DWORD* width, DWORD* height) PURE;
};
