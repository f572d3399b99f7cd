// Composite values on the chunked stream format: variants, parameter lists,
// objects that save themselves, OLE VARIANTs (KQStreamHelper::PutVariant),
// and time values, spans and regions.
//
// Variant entry: UInt16 type, then the value (I2 Int16, I4 Int32, R4 Float,
// R8 Double, BOOL one byte, I1/UI1 one byte, UI2 UInt16, ERROR/UI4/HRESULT
// UInt32, BSTR and LPWSTR a Unicode string, LPSTR an ANSI string, BLOB and
// BLOB_OBJECT a UInt32 count and the bytes, CLSID and the inline GUID 16
// bytes, UNKNOWN an object entry). Parameter list: UInt32 count, the values,
// a Bool saying whether ids follow, then one GUID per value. Object entry:
// the class identifier, then what the object's own Save writes (a null object
// is GUID_NULL alone).
//
// Flags bit 0 selects preset persistence: objects are then reached through
// IKQPresetPersistStream and receive the flags.
#pragma once

#include <corbel/stream_helper.h>
#include <corbel/variant.h>
#include <kestral/time_region.h>
#include <kestral/time_span.h>
#include <kestral/time_value.h>
#include <platform/persist_stream.h>

// {B1883D70-39AA-11D1-8342-00A0243E3665}
DEFINE_GUID(IID_IKQPresetPersistStream, 0xB1883D70, 0x39AA, 0x11D1, 0x83, 0x42, 0x00, 0xA0, 0x24, 0x3E, 0x36, 0x65);

struct IKQPresetPersistStream : IPersistStream {
    STDMETHOD(IsPresetDirty)() PURE;
    STDMETHOD(LoadPreset)(IStream* stream, ULONG flags) PURE;
    STDMETHOD(SavePreset)(IStream* stream, BOOL clearDirty, ULONG flags) PURE;
    STDMETHOD(GetPresetSizeMax)(ULARGE_INTEGER* size) PURE;

protected:
    ~IKQPresetPersistStream() = default;
};

constexpr ULONG KQPERSIST_PRESET = 0x1;
// A success code that some objects return from Load; passed through.
constexpr HRESULT KQ_S_LOADED_SPECIAL = static_cast<HRESULT>(0x562E3C01);

// Writers return the helper's status, so a failing stream is reported. A
// refused type gives E_INVALIDARG with the position put back where the entry
// began.
HRESULT KQSaveKQVariant(CKQStreamHelper& helper, const KQVARIANT& value, ULONG flags);
// Reads into an empty variant. Every count is checked against what is left
// before memory is taken. On failure the position goes back to where the
// entry began and the variant is left empty.
HRESULT KQLoadKQVariant(CKQStreamHelper& helper, KQVARIANT& value, ULONG flags);
// Reads into a variant that already holds a value of the stored type,
// keeping its storage (strings and blobs are read into their buffers).
HRESULT KQLoadKQVariantInPlace(CKQStreamHelper& helper, KQVARIANT& value, ULONG flags);
// 0x800700EA when the sum overflows.
HRESULT KQGetSizeOfKQVariant(ULARGE_INTEGER* size, const KQVARIANT& value, ULONG flags);

HRESULT KQSaveKQParams(CKQStreamHelper& helper, const KQPARAMS& params, ULONG flags);
// The list is expected empty; on failure it is left empty.
HRESULT KQLoadKQParams(CKQStreamHelper& helper, KQPARAMS& params, ULONG flags);
HRESULT KQGetSizeOfKQParams(ULARGE_INTEGER* size, const KQPARAMS& params, ULONG flags);

HRESULT KQSaveToStream(IStream* stream, IUnknown* object, BOOL clearDirty, ULONG flags);
// S_FALSE with a null object when a null object was saved.
HRESULT KQLoadFromStream(IStream* stream, REFIID iid, IUnknown** out, ULONG flags);
HRESULT KQLoadInPlaceFromStream(IStream* stream, IUnknown* object, ULONG flags);
HRESULT KQGetSizeOfObject(ULARGE_INTEGER* size, IUnknown* object, ULONG flags);

// A time is its seconds as one Double; a span its start and stop; a region
// its format (UInt16), rate (Double), UInt32 span count and the spans.
HRESULT KQPutTime(CKQStreamHelper& helper, const CKQTime& time);
// Sets only the seconds; the time keeps its format.
HRESULT KQGetTime(CKQStreamHelper& helper, CKQTime& time);
HRESULT KQPutTimeSpan(CKQStreamHelper& helper, const CKQTimeSpan& span);
HRESULT KQGetTimeSpan(CKQStreamHelper& helper, CKQTimeSpan& span);
HRESULT KQPutTimeRegn(CKQStreamHelper& helper, const CKQTimeRegn& region);
// Stored spans are united into the emptied region, so touching spans merge.
HRESULT KQGetTimeRegn(CKQStreamHelper& helper, CKQTimeRegn& region);
