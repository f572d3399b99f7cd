/*
 * Writes and reads typed values, parameter lists, OLE VARIANTs, objects and times on a stream
 * through CKQStreamHelper. A variant is stored as a two-byte type followed by its data, and the
 * save, load and size functions have to agree on that layout. An object is stored as a class
 * identifier followed by whatever the object writes itself. The helper's status keeps a stream
 * failure, so a run of puts can be checked once at the end. If an entry fails while the stream
 * still works, the variant functions seek back to its start, with one exception marked in the
 * code.
 */
#include "corbel/persistence.h"

#include <cstring>
#include <cwchar>
#include <limits>

namespace {

// Returned by the size functions when a sum passes 64 bits. The caller's size then stays at the 0
// stored on entry.
constexpr HRESULT kSizeOverflow = static_cast<HRESULT>(0x800700EAu); // HRESULT_FROM_WIN32(ERROR_MORE_DATA)

// Puts the stream back to `start` unless the stream itself has failed.
void Restore(CKQStreamHelper& h, ULONG start)
{
    if (FAILED(h.GetStatus()))
        return;
    LARGE_INTEGER at{};
    at.QuadPart = start;
    h.Seek(at, STREAM_SEEK_SET, nullptr);
}

bool Add(ULONGLONG& sum, ULONGLONG part)
{
    // Compares with the room left before adding, since an unsigned sum would wrap: with sum at the
    // maximum minus 3, a part of 4 is refused and sum keeps its value.
    if (part > std::numeric_limits<ULONGLONG>::max() - sum)
        return false;
    sum += part;
    return true;
}

// The fixed part of an entry after its type, 0 for the variable ones, or -1
// when the type is refused.
long long FixedValueSize(VARTYPE vt)
{
    // These are bytes on the stream, not in memory: VT_BOOL counts 1 because PutBool writes one
    // byte. The 0 for strings, blobs and objects only marks the type as accepted. A type added
    // here also needs a case in KQSaveKQVariant and LoadValue, and in KQGetSizeOfKQVariant if its
    // length varies.
    switch (vt) {
    case VT_EMPTY:
    case VT_NULL: return 0;
    case VT_I2:
    case VT_UI2: return 2;
    case VT_I4:
    case VT_ERROR:
    case VT_UI4:
    case VT_HRESULT:
    case VT_R4: return 4;
    case VT_R8: return 8;
    case VT_BOOL:
    case VT_I1:
    case VT_UI1: return 1;
    case VT_CLSID:
    case VT_KQGUID: return 16;
    case VT_BSTR:
    case VT_LPSTR:
    case VT_LPWSTR:
    case VT_BLOB:
    case VT_BLOB_OBJECT:
    case VT_UNKNOWN: return 0;
    default: return -1;
    }
}

// Callers cast the resulting pointer to IKQPresetPersistStream by testing the same flag, so the
// query and the cast must use the same flags value.
REFIID PersistenceIid(ULONG flags) { return (flags & KQPERSIST_PRESET) ? IID_IKQPresetPersistStream : IID_IPersistStream; }

// Reads a string count and puts the stream back before it.
HRESULT PeekCount(CKQStreamHelper& h, ULONG& count)
{
    // The string getters read the count themselves, so it has to be ahead of the position again
    // once the caller has sized its buffer.
    HRESULT hr = h.GetUInt32(&count);
    if (hr != S_OK)
        return hr;
    return h.MovePos(STMHELPER_BACKWARD, 4);
}

} // namespace

// ---- variants ----

HRESULT KQSaveKQVariant(CKQStreamHelper& h, const KQVARIANT& v, ULONG flags)
{
    if (FAILED(h.GetStatus()))
        return h.GetStatus();
    // The start is needed for the object case, where the type is already on the stream when the
    // object may refuse to be saved.
    ULONG start = 0;
    HRESULT hr = h.GetPos(&start);
    if (hr != S_OK)
        return FAILED(h.GetStatus()) ? h.GetStatus() : hr;
    // Tested before the first write, so a refused type leaves the stream untouched.
    if (FixedValueSize(v.vt) < 0)
        return E_INVALIDARG;
    h.PutUInt16(v.vt);
    // The put results are dropped here: a failed write stays in the helper's status, and the
    // GetStatus at the end reports it.
    switch (v.vt) {
    case VT_EMPTY:
    case VT_NULL: break;
    case VT_I2: h.PutInt16(v.iVal); break;
    case VT_UI2: h.PutUInt16(v.uiVal); break;
    case VT_I4: h.PutInt32(v.lVal); break;
    case VT_ERROR:
    case VT_UI4:
    case VT_HRESULT: h.PutUInt32(v.ulVal); break;
    case VT_R4: h.PutFloat(v.fltVal); break;
    case VT_R8: h.PutDouble(v.dblVal); break;
    case VT_BOOL: h.PutBool(v.boolVal); break;
    case VT_I1: h.PutInt8(static_cast<signed char>(v.cVal)); break;
    case VT_UI1: h.PutUInt8(v.bVal); break;
    case VT_BSTR: h.PutBSTR(v.bstrVal); break;
    // PutAnsiString refuses a null pointer with length -1, so a null string is stored as an empty
    // one and is also read back as empty, not null.
    case VT_LPSTR: h.PutAnsiString(v.pszVal ? v.pszVal : "", -1); break;
    case VT_LPWSTR: h.PutUnicodeString(v.pwszVal ? v.pwszVal : L"", -1); break;
    case VT_BLOB:
    case VT_BLOB_OBJECT:
        h.PutUInt32(v.blob.cbSize);
        // An empty blob may have a null data pointer, which PutUByteArray would turn into a
        // lasting E_POINTER status.
        if (v.blob.cbSize)
            h.PutUByteArray(v.blob.pBlobData, v.blob.cbSize);
        break;
    case VT_CLSID:
    case VT_KQGUID: h.PutGUID(v.guid); break;
    case VT_UNKNOWN: {
        // KQSaveToStream wraps the stream in a helper of its own with a fresh status, so it would
        // not notice that writing the type had failed.
        if (FAILED(h.GetStatus()))
            break;
        hr = KQSaveToStream(static_cast<IStream*>(h), v.punkVal, FALSE, flags);
        if (FAILED(hr)) {
            // KQSaveToStream goes back no further than the start of the object, so the two type
            // bytes before it are undone here.
            Restore(h, start);
            return hr;
        }
        break;
    }
    default: break;
    }
    return h.GetStatus();
}

namespace {

// Memory for a string or blob whose count comes from the stream is only
// taken once the count fits what is left.
HRESULT LoadValue(CKQStreamHelper& h, KQVARIANT& v, ULONG flags)
{
    // Expects v.vt to be set and the position to be just after the type. Memory stored in v before
    // a failure stays there for the caller to clear.
    switch (v.vt) {
    case VT_EMPTY:
    case VT_NULL: return S_OK;
    case VT_I2: return h.GetInt16(&v.iVal);
    case VT_UI2: return h.GetUInt16(&v.uiVal);
    case VT_I4: return h.GetInt32(&v.lVal);
    case VT_ERROR:
    case VT_UI4:
    case VT_HRESULT: return h.GetUInt32(&v.ulVal);
    case VT_R4: return h.GetFloat(&v.fltVal);
    case VT_R8: return h.GetDouble(&v.dblVal);
    case VT_BOOL: return h.GetBool(&v.boolVal);
    case VT_I1: return h.GetInt8(reinterpret_cast<signed char*>(&v.cVal));
    case VT_UI1: return h.GetUInt8(&v.bVal);
    case VT_BSTR: return h.GetBSTR(&v.bstrVal);
    case VT_LPSTR: {
        ULONG count = 0;
        HRESULT hr = PeekCount(h, count);
        if (hr != S_OK)
            return hr;
        count &= ~KQ_ANSI_STRING_MARK;
        // The 4 is the length field, which PeekCount has stepped back over: a count of 10 needs 14
        // bytes. The 64-bit constant keeps the sum from wrapping.
        if (4ull + count > h.BytesLeft())
            return E_FAIL;
        v.pszVal = static_cast<char*>(CoTaskMemAlloc(static_cast<std::size_t>(count) + 1));
        if (!v.pszVal)
            return E_OUTOFMEMORY;
        // The capacity includes the terminator, so the text fits without being cut.
        return h.GetAnsiString(v.pszVal, count + 1);
    }
    case VT_LPWSTR: {
        ULONG count = 0;
        HRESULT hr = PeekCount(h, count);
        if (hr != S_OK)
            return hr;
        // Unicode counts are in 16-bit units, so a count of 10 needs 4 + 20 = 24 bytes.
        if (4ull + 2ull * count > h.BytesLeft())
            return E_FAIL;
        // One wchar_t per unit is enough, since decoding UTF-16 never gives more characters than
        // it had units.
        v.pwszVal = static_cast<wchar_t*>(CoTaskMemAlloc((static_cast<std::size_t>(count) + 1) * sizeof(wchar_t)));
        if (!v.pwszVal)
            return E_OUTOFMEMORY;
        return h.GetUnicodeString(v.pwszVal, count + 1);
    }
    case VT_BLOB:
    case VT_BLOB_OBJECT: {
        ULONG count = 0;
        HRESULT hr = h.GetUInt32(&count);
        if (hr != S_OK)
            return hr;
        if (count > h.BytesLeft())
            return E_FAIL;
        if (count == 0)
            return S_OK;
        v.blob.pBlobData = static_cast<BYTE*>(CoTaskMemAlloc(count));
        if (!v.blob.pBlobData)
            return E_OUTOFMEMORY;
        // Set only once the memory exists, so a failed allocation does not leave a size without
        // data.
        v.blob.cbSize = count;
        return h.GetUByteArray(v.blob.pBlobData, count);
    }
    case VT_CLSID:
    case VT_KQGUID: return h.GetGUID(&v.guid);
    case VT_UNKNOWN: return KQLoadFromStream(static_cast<IStream*>(h), IID_IUnknown, &v.punkVal, flags);
    default: return E_INVALIDARG;
    }
}

} // namespace

HRESULT KQLoadKQVariant(CKQStreamHelper& h, KQVARIANT& v, ULONG flags)
{
    // Done before the early returns, so v has a defined content on every path.
    KQVariantInit(&v);
    if (FAILED(h.GetStatus()))
        return h.GetStatus();
    ULONG start = 0;
    HRESULT hr = h.GetPos(&start);
    if (hr != S_OK)
        return FAILED(h.GetStatus()) ? h.GetStatus() : hr;
    hr = h.GetUInt16(&v.vt);
    if (SUCCEEDED(hr))
        hr = LoadValue(h, v, flags);
    if (FAILED(hr)) {
        // Whatever was taken for a partial value goes back.
        if (FAILED(KQVariantClear(&v)))
            KQVariantInit(&v);
        Restore(h, start);
        return hr;
    }
    // S_FALSE from KQLoadFromStream means that a null object was stored, which is a valid value
    // here. Other success codes, such as KQ_S_LOADED_SPECIAL, pass through.
    return hr == S_FALSE && v.vt == VT_UNKNOWN ? S_OK : hr;
}

HRESULT KQLoadKQVariantInPlace(CKQStreamHelper& h, KQVARIANT& v, ULONG flags)
{
    // Loads into the buffers or the object that v already holds, so the stored type has to equal
    // v.vt and no pointer in v is replaced.
    if (FAILED(h.GetStatus()))
        return h.GetStatus();
    ULONG start = 0;
    HRESULT hr = h.GetPos(&start);
    if (hr != S_OK)
        return FAILED(h.GetStatus()) ? h.GetStatus() : hr;
    VARTYPE stored = VT_EMPTY;
    hr = h.GetUInt16(&stored);
    if (hr != S_OK) {
        Restore(h, start);
        return hr;
    }
    if (stored != v.vt) {
        Restore(h, start);
        return E_INVALIDARG;
    }
    switch (stored) {
    case VT_BSTR:
        // GetBSTR would allocate a new string for a null pointer, so null is refused first.
        hr = v.bstrVal ? h.GetBSTR(&v.bstrVal) : E_POINTER;
        break;
    case VT_LPSTR:
        // The present text sets the limit: "abc" gives a capacity of 4, so a stored "hello" is cut
        // to "hel" and the result is S_FALSE.
        hr = v.pszVal ? h.GetAnsiString(v.pszVal, static_cast<ULONG>(std::strlen(v.pszVal) + 1)) : E_POINTER;
        break;
    case VT_LPWSTR:
        hr = v.pwszVal ? h.GetUnicodeString(v.pwszVal, static_cast<ULONG>(std::wcslen(v.pwszVal) + 1)) : E_POINTER;
        break;
    case VT_BLOB:
    case VT_BLOB_OBJECT: {
        ULONG count = 0;
        hr = h.GetUInt32(&count);
        // Unlike strings, blobs are not cut: the stored size has to match the existing one
        // exactly.
        if (hr == S_OK && count != v.blob.cbSize)
            hr = E_INVALIDARG;
        else if (hr == S_OK && count)
            hr = v.blob.pBlobData ? h.GetUByteArray(v.blob.pBlobData, count) : E_POINTER;
        break;
    }
    case VT_UNKNOWN: {
        if (!v.punkVal) {
            hr = E_POINTER;
            break;
        }
        hr = KQLoadInPlaceFromStream(static_cast<IStream*>(h), v.punkVal, flags);
        break;
    }
    default:
        if (FixedValueSize(stored) < 0)
            return E_INVALIDARG; // position stays after the type
        // Variable-length types have their own cases above, so LoadValue allocates nothing here
        // and simply overwrites the old value.
        hr = LoadValue(h, v, flags);
        break;
    }
    // S_FALSE for a cut string is a success, so the position then stays after the entry.
    if (FAILED(hr))
        Restore(h, start);
    return hr;
}

HRESULT KQGetSizeOfKQVariant(ULARGE_INTEGER* size, const KQVARIANT& v, ULONG flags)
{
    if (!size)
        return E_POINTER;
    size->QuadPart = 0;
    long long fixed = FixedValueSize(v.vt);
    if (fixed < 0)
        return E_INVALIDARG;
    // The 2 is for the type: a VT_I4 gives 2 + 4 = 6, and an empty VT_LPSTR also gives 6, from its
    // 4-byte count.
    ULONGLONG total = 2 + static_cast<ULONGLONG>(fixed);
    switch (v.vt) {
    case VT_BSTR: total += CKQStreamHelper::GetSizeOfBSTR(v.bstrVal); break;
    case VT_LPSTR: total += CKQStreamHelper::GetSizeOfAnsiString(v.pszVal ? v.pszVal : "", -1); break;
    case VT_LPWSTR: total += CKQStreamHelper::GetSizeOfUnicodeString(v.pwszVal ? v.pwszVal : L"", -1); break;
    case VT_BLOB:
    case VT_BLOB_OBJECT: total += 4ull + v.blob.cbSize; break;
    case VT_UNKNOWN: {
        ULARGE_INTEGER object{};
        // An object reports a maximum, so a variant holding one gets an upper bound, not an exact
        // size.
        HRESULT hr = KQGetSizeOfObject(&object, v.punkVal, flags);
        if (FAILED(hr))
            return hr;
        if (!Add(total, object.QuadPart))
            return kSizeOverflow;
        break;
    }
    default: break;
    }
    size->QuadPart = total;
    return S_OK;
}

// ---- parameter lists ----

HRESULT KQSaveKQParams(CKQStreamHelper& h, const KQPARAMS& p, ULONG flags)
{
    // The layout is a 4-byte count, the values, one byte telling whether identifiers follow, then
    // 16 bytes per identifier.
    h.PutUInt32(p.ulCount);
    for (ULONG i = 0; i < p.ulCount; ++i) {
        HRESULT hr = KQSaveKQVariant(h, p.pValues[i], flags);
        if (FAILED(hr))
            return hr;
    }
    bool ids = p.bHasIds != 0;
    h.PutBool(ids ? TRUE : FALSE);
    // The loader reads one identifier per value when the flag is set, so a missing array is
    // written as GUID_NULL entries to keep the two in step.
    if (ids)
        for (ULONG i = 0; i < p.ulCount; ++i)
            h.PutGUID(p.pIds ? p.pIds[i] : GUID_NULL);
    return h.GetStatus();
}

HRESULT KQLoadKQParams(CKQStreamHelper& h, KQPARAMS& p, ULONG flags)
{
    KQParamsInit(&p);
    ULONG count = 0;
    HRESULT hr = h.GetUInt32(&count);
    if (hr != S_OK)
        return hr;
    // Every value takes at least its two type bytes.
    if (2ull * count > h.BytesLeft())
        return E_FAIL;
    if (count) {
        p.pValues = static_cast<KQVARIANT*>(CoTaskMemAlloc(static_cast<std::size_t>(count) * sizeof(KQVARIANT)));
        if (!p.pValues)
            return E_OUTOFMEMORY;
        // Zeroed before the first load so that KQParamsClear, called on failure, finds VT_EMPTY in
        // the entries that were not reached.
        std::memset(static_cast<void*>(p.pValues), 0, static_cast<std::size_t>(count) * sizeof(KQVARIANT));
        p.ulCount = count;
        for (ULONG i = 0; i < count && SUCCEEDED(hr); ++i)
            hr = KQLoadKQVariant(h, p.pValues[i], flags);
    }
    if (SUCCEEDED(hr))
        hr = h.GetBool(&p.bHasIds);
    if (hr == S_OK && p.bHasIds && count) {
        // Checked before allocating: three identifiers need 48 bytes.
        if (16ull * count > h.BytesLeft()) {
            hr = E_FAIL;
        } else {
            p.pIds = static_cast<GUID*>(CoTaskMemAlloc(static_cast<std::size_t>(count) * sizeof(GUID)));
            if (!p.pIds)
                hr = E_OUTOFMEMORY;
            // After a failed allocation hr is E_OUTOFMEMORY, which keeps this loop away from the
            // null array.
            for (ULONG i = 0; i < count && hr == S_OK; ++i)
                hr = h.GetGUID(&p.pIds[i]);
        }
    }
    if (FAILED(hr)) {
        KQParamsClear(&p);
        return hr;
    }
    return h.GetStatus();
}

HRESULT KQGetSizeOfKQParams(ULARGE_INTEGER* size, const KQPARAMS& p, ULONG flags)
{
    if (!size)
        return E_POINTER;
    size->QuadPart = 0;
    // 4 bytes for the count and 1 for the identifier flag, so an empty list takes 5.
    ULONGLONG total = 5;
    for (ULONG i = 0; i < p.ulCount; ++i) {
        ULARGE_INTEGER one{};
        HRESULT hr = KQGetSizeOfKQVariant(&one, p.pValues[i], flags);
        if (FAILED(hr))
            return hr;
        if (!Add(total, one.QuadPart))
            return kSizeOverflow;
    }
    if (p.bHasIds && !Add(total, 16ull * p.ulCount))
        return kSizeOverflow;
    size->QuadPart = total;
    return S_OK;
}

// ---- objects ----

HRESULT KQSaveToStream(IStream* stream, IUnknown* object, BOOL clearDirty, ULONG flags)
{
    if (!stream)
        return E_POINTER;
    // This helper shares the stream's position with the caller's helper, but not its status.
    CKQStreamHelper h(stream);
    if (!object)
        return h.PutGUID(GUID_NULL);
    ULONG start = 0;
    HRESULT hr = h.GetPos(&start);
    if (hr != S_OK)
        return FAILED(h.GetStatus()) ? h.GetStatus() : hr;
    IPersistStream* persist = nullptr;
    hr = object->QueryInterface(PersistenceIid(flags), reinterpret_cast<void**>(&persist));
    if (FAILED(hr))
        return hr;
    CLSID classId = GUID_NULL;
    hr = persist->GetClassID(&classId);
    // The class identifier has to come first, since KQLoadFromStream needs it to create the object
    // that reads the rest.
    if (SUCCEEDED(hr))
        hr = h.PutGUID(classId);
    if (SUCCEEDED(hr)) {
        if (flags & KQPERSIST_PRESET)
            hr = static_cast<IKQPresetPersistStream*>(persist)->SavePreset(stream, clearDirty, flags);
        else
            hr = persist->Save(stream, clearDirty);
    }
    persist->Release();
    // The object writes to the stream directly, so its failure is not in h's status and the seek
    // back can still be made.
    if (FAILED(hr))
        Restore(h, start);
    return hr;
}

HRESULT KQLoadInPlaceFromStream(IStream* stream, IUnknown* object, ULONG flags)
{
    if (!stream || !object)
        return E_POINTER;
    IPersistStream* persist = nullptr;
    // Queried before anything is read, so an object without the interface leaves the position
    // unmoved.
    if (FAILED(object->QueryInterface(PersistenceIid(flags), reinterpret_cast<void**>(&persist))))
        return E_INVALIDARG;
    CKQStreamHelper h(stream);
    GUID stored = GUID_NULL;
    HRESULT hr = h.GetGUID(&stored);
    CLSID own = GUID_NULL;
    // The data belongs to the class that wrote it, so an object of another class is not asked to
    // read it.
    if (hr == S_OK && (FAILED(persist->GetClassID(&own)) || own != stored))
        hr = E_INVALIDARG;
    if (hr == S_OK)
        hr = (flags & KQPERSIST_PRESET) ? static_cast<IKQPresetPersistStream*>(persist)->LoadPreset(stream, flags)
                                         : persist->Load(stream);
    persist->Release();
    return hr;
}

HRESULT KQGetSizeOfObject(ULARGE_INTEGER* size, IUnknown* object, ULONG flags)
{
    if (!size)
        return E_POINTER;
    size->QuadPart = 0;
    if (!object) {
        // A null object still takes the 16 bytes of GUID_NULL.
        size->QuadPart = 16;
        return S_OK;
    }
    IPersistStream* persist = nullptr;
    HRESULT hr = object->QueryInterface(PersistenceIid(flags), reinterpret_cast<void**>(&persist));
    if (FAILED(hr))
        return hr;
    ULARGE_INTEGER own{};
    hr = (flags & KQPERSIST_PRESET) ? static_cast<IKQPresetPersistStream*>(persist)->GetPresetSizeMax(&own)
                                     : persist->GetSizeMax(&own);
    persist->Release();
    if (FAILED(hr))
        return hr;
    ULONGLONG total = 16;
    if (!Add(total, own.QuadPart))
        return kSizeOverflow;
    size->QuadPart = total;
    return S_OK;
}

// ---- OLE VARIANT entries ----

HRESULT KQStreamHelper::PutVariant(const VARIANT* v)
{
    if (!v)
        return E_POINTER;
    if (FAILED(GetStatus()))
        return GetStatus();
    ULONG start = 0;
    HRESULT hr = GetPos(&start);
    if (hr != S_OK)
        return FAILED(GetStatus()) ? GetStatus() : hr;
    // Checked before the type is written, so a refusal leaves the stream as it was. VT_EMPTY and
    // VT_NULL are refused here, unlike in KQSaveKQVariant.
    switch (v->vt) {
    case VT_I2:
    case VT_I4:
    case VT_R4:
    case VT_R8:
    case VT_BSTR:
    case VT_DISPATCH:
    case VT_UNKNOWN:
    case VT_BOOL:
    case VT_UI1: break;
    default: return E_INVALIDARG;
    }
    PutUInt16(v->vt);
    switch (v->vt) {
    case VT_I2: PutShort(v->iVal); break;
    case VT_I4: PutLong(v->lVal); break;
    case VT_R4: PutFloat(v->fltVal); break;
    case VT_R8: PutDouble(v->dblVal); break;
    case VT_BSTR: PutBSTR(v->bstrVal); break;
    case VT_BOOL: PutBool(v->boolVal != 0); break;
    case VT_UI1: PutUByte(v->bVal); break;
    // Only VT_DISPATCH and VT_UNKNOWN get here. Their pointers share the union and IDispatch
    // derives from IUnknown, so punkVal serves for both.
    default: {
        if (FAILED(GetStatus()))
            break;
        hr = KQSaveToStream(static_cast<IStream*>(*this), v->punkVal, FALSE, 0);
        if (FAILED(hr)) {
            Restore(*this, start);
            return hr;
        }
        return FAILED(GetStatus()) ? GetStatus() : hr;
    }
    }
    return GetStatus();
}

HRESULT KQStreamHelper::GetVariant(VARIANT* v)
{
    if (!v)
        return E_POINTER;
    // VariantInit releases nothing, so whatever v held must be cleared by the caller beforehand.
    VariantInit(v);
    if (FAILED(GetStatus()))
        return GetStatus();
    ULONG start = 0;
    HRESULT hr = GetPos(&start);
    if (hr != S_OK)
        return FAILED(GetStatus()) ? GetStatus() : hr;
    VARTYPE vt = VT_EMPTY;
    hr = GetUInt16(&vt);
    if (hr == S_OK) {
        switch (vt) {
        case VT_I2: hr = GetShort(&v->iVal); break;
        case VT_I4: hr = GetLong(&v->lVal); break;
        case VT_R4: hr = GetFloat(&v->fltVal); break;
        case VT_R8: hr = GetDouble(&v->dblVal); break;
        case VT_BSTR: hr = GetBSTR(&v->bstrVal); break;
        case VT_BOOL: {
            // boolVal is a 16-bit VARIANT_BOOL whose true value is -1, so the BOOL is read
            // separately and converted.
            BOOL b = FALSE;
            hr = GetBool(&b);
            v->boolVal = b ? VARIANT_TRUE : VARIANT_FALSE;
            break;
        }
        case VT_UI1: hr = GetUByte(&v->bVal); break;
        case VT_DISPATCH:
        case VT_UNKNOWN:
            // Asking for IDispatch with VT_DISPATCH makes the pointer stored through punkVal valid
            // as pdispVal too.
            hr = KQLoadFromStream(static_cast<IStream*>(*this), vt == VT_DISPATCH ? IID_IDispatch : IID_IUnknown,
                                  &v->punkVal, 0);
            if (hr == S_FALSE)
                hr = S_OK;
            break;
        default: hr = E_INVALIDARG; break;
        }
    }
    if (FAILED(hr)) {
        // v->vt is still VT_EMPTY at this point, so clearing the variant would not free the
        // string.
        if (vt == VT_BSTR)
            SysFreeString(v->bstrVal);
        VariantInit(v);
        Restore(*this, start);
        return hr;
    }
    v->vt = vt;
    return hr;
}

HRESULT KQStreamHelper::GetSizeOfVariant(ULARGE_INTEGER* size, const VARIANT* v)
{
    if (!size)
        return E_POINTER;
    size->QuadPart = 0;
    if (!v)
        return E_POINTER;
    // Has to match what PutVariant writes: VT_R8 gives 2 + 8 = 10, VT_BOOL 2 + 1 = 3.
    ULONGLONG total = 2;
    switch (v->vt) {
    case VT_I2: total += 2; break;
    case VT_I4:
    case VT_R4: total += 4; break;
    case VT_R8: total += 8; break;
    case VT_BOOL:
    case VT_UI1: total += 1; break;
    case VT_BSTR: total += GetSizeOfBSTR(v->bstrVal); break;
    case VT_DISPATCH:
    case VT_UNKNOWN: {
        ULARGE_INTEGER object{};
        HRESULT hr = KQGetSizeOfObject(&object, v->punkVal, 0);
        if (FAILED(hr))
            return hr;
        if (!Add(total, object.QuadPart))
            return kSizeOverflow;
        break;
    }
    default: return E_INVALIDARG;
    }
    size->QuadPart = total;
    return S_OK;
}

// ---- time values ----

HRESULT KQPutTime(CKQStreamHelper& h, const CKQTime& time)
{
    // Converted to seconds whatever the time's own format, so a reader need not know that format.
    return h.PutDouble(CKQTime(KQTF_SECONDS, time).GetSeconds());
}

HRESULT KQGetTime(CKQStreamHelper& h, CKQTime& time)
{
    double seconds = 0;
    HRESULT hr = h.GetDouble(&seconds);
    if (hr == S_OK)
        time.SetSeconds(seconds);
    return hr == S_OK ? h.GetStatus() : hr;
}

HRESULT KQPutTimeSpan(CKQStreamHelper& h, const CKQTimeSpan& span)
{
    KQPutTime(h, span.GetStart());
    return KQPutTime(h, span.GetStop());
}

HRESULT KQGetTimeSpan(CKQStreamHelper& h, CKQTimeSpan& span)
{
    // Both ends are read before either is set, so a stream that stops between them leaves the span
    // unchanged.
    double start = 0, stop = 0;
    HRESULT hr = h.GetDouble(&start);
    if (hr == S_OK)
        hr = h.GetDouble(&stop);
    if (hr != S_OK)
        return hr;
    span.GetStart().SetSeconds(start);
    span.GetStop().SetSeconds(stop);
    return h.GetStatus();
}

HRESULT KQPutTimeRegn(CKQStreamHelper& h, const CKQTimeRegn& region)
{
    // The layout is 2 bytes of format, 8 of tick rate, 4 of span count, then 16 per span: two
    // spans take 14 + 32 = 46 bytes.
    h.PutUInt16(static_cast<USHORT>(region.GetFormat()));
    h.PutDouble(region.GetTicksPerSecond());
    h.PutUInt32(static_cast<ULONG>(region.GetNumSpans()));
    for (int i = 0; i < region.GetNumSpans(); ++i)
        KQPutTimeSpan(h, region.TimeSpanAt(i));
    return h.GetStatus();
}

HRESULT KQGetTimeRegn(CKQStreamHelper& h, CKQTimeRegn& region)
{
    // The old content goes at once, so a failed load leaves the region empty or partly filled.
    region.Clear();
    USHORT format = 0;
    double rate = 0;
    ULONG count = 0;
    HRESULT hr = h.GetUInt16(&format);
    if (hr == S_OK)
        hr = h.GetDouble(&rate);
    if (hr != S_OK)
        return hr;
    region.SetFormat(static_cast<tagKQTIMEFORMAT>(format), rate);
    hr = h.GetUInt32(&count);
    if (hr != S_OK)
        return hr;
    // A span is two doubles: a count of 3 with 40 bytes left is refused, as 48 are needed.
    if (16ull * count > h.BytesLeft())
        return E_FAIL;
    for (ULONG i = 0; i < count; ++i) {
        double start = 0, stop = 0;
        hr = h.GetDouble(&start);
        if (hr == S_OK)
            hr = h.GetDouble(&stop);
        if (hr != S_OK)
            return hr;
        region |= CKQTimeSpan(start, stop);
    }
    return h.GetStatus();
}
