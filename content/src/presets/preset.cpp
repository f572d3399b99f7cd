/*
 * Saves and restores one object's state together with its description, preview path, thumbnail and
 * time span. Two forms share the code: with a root storage held, the state lives in a stream of
 * its own inside that storage; without one, it follows the preset's header in the held stream, at
 * a recorded position. SaveObject and LoadObject do the transfer; when no stream is held they go
 * through a helper that opens one and calls them again. A Load, Save or InitNew must therefore
 * have supplied a stream, storage or path first. Descriptive values sit in one dictionary that is
 * written as a property set.
 */
#include "presets/preset.h"

#include "undo/dispatch_invoke.h"

#include <corbel/class_factory.h>
#include <corbel/content.h>
#include <corbel/cpm_helper.h>
#include <corbel/file_operations.h>
#include <corbel/object_identity.h>
#include <corbel/preset_files.h>
#include <corbel/property_container.h>
#include <corbel/storage_helpers.h>
#include <corbel/stream_helper.h>
#include <corbel/time_window.h>

#include <kestral/time_value.h>

#include <pendra/render_controller.h>
#include <pendra/small_services.h>
#include <pendra/thumbnails.h>

#include <oskel/oskel.h>
#include <platform/file.h>
#include <platform/text.h>

#include <cstring>
#include <new>

namespace dovrik {

namespace {

using platform::ComPtr;

// The dictionary keys and stream names below end up inside saved presets, so changing one makes
// the matching part of existing presets unfindable. The load state name is different: it is only a
// runtime value, set while LoadObject works.
constexpr const wchar_t* kPresetObjectClass = L"Object CLSID";
constexpr const wchar_t* kPresetPreview = L"AVI Preview";
constexpr const wchar_t* kPresetSpanStart = L"Timespan Start";
constexpr const wchar_t* kPresetSpanDuration = L"Timespan Duration";
constexpr const wchar_t* kPresetPersistedObject = L"PersistedObject";
constexpr const wchar_t* kPresetVersionStream = L"Version";
constexpr const wchar_t* kPresetLoadStateName = L"Preset Load State";
constexpr LONG kPresetThumbnailSize = 64;

// Classes that a family of the special kinds stands for, tested in this order.
struct PresetFamilyClass {
    GUID family;
    GUID objectClass;
};
const PresetFamilyClass kPresetFamilyClasses[] = {
    {{0x11226F68, 0xC732, 0x11D5, {0xB5, 0x06, 0x00, 0xA0, 0x24, 0xEE, 0x61, 0x0F}},
     CLSID_KQNestedComposition},
    {{0xE6BA811F, 0x442C, 0x4922, {0xAB, 0xC3, 0xDF, 0xD6, 0xF6, 0x9B, 0xD8, 0x32}},
     {0x8927B6EB, 0x8BE2, 0x4104, {0xB3, 0x0F, 0x62, 0xA1, 0x07, 0xEF, 0xC0, 0x65}}},
    {{0xEA13B5D6, 0x969B, 0x413B, {0x83, 0xEB, 0x07, 0x8F, 0x86, 0x8F, 0xEA, 0x9C}},
     {0x79136D15, 0xF911, 0x45D3, {0x9E, 0x1A, 0x59, 0x23, 0x56, 0x89, 0xAC, 0xE7}}},
};

// Stands for "no time known" in the two span properties, which hold plain doubles.
double PresetUndefinedUnits()
{
    return static_cast<double>(CKQTime::Undefined);
}

// The text into the caller's buffer of *length characters. A null buffer
// asks for the needed length; a buffer too short gets the text cut and
// terminated, the needed length and ERROR_INSUFFICIENT_BUFFER, so that a
// caller never reads an unterminated or silently cut text.
HRESULT CopyPresetText(const std::wstring& text, wchar_t* buffer, ULONG* length)
{
    // Lengths count the terminator. For "Glow" the needed length is 5: a buffer of 3 receives "Gl"
    // and a terminator and reports 5, a buffer of exactly 5 gives S_OK, and a buffer of 10 gives
    // S_FALSE with the length set to 5. Callers should test for success, not for S_OK.
    if (!length)
        return E_POINTER;
    const ULONG needed = static_cast<ULONG>(text.size() + 1);
    if (!buffer) {
        *length = needed;
        return S_OK;
    }
    if (*length < needed) {
        // With a length of zero there is no room even for the terminator, and the subtraction
        // below would wrap around.
        if (*length > 0) {
            std::wmemcpy(buffer, text.data(), *length - 1);
            buffer[*length - 1] = L'\0';
        }
        *length = needed;
        return HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER);
    }
    std::wmemcpy(buffer, text.data(), text.size());
    buffer[text.size()] = L'\0';
    if (needed < *length) {
        *length = needed;
        return S_FALSE;
    }
    return S_OK;
}

// The file name without folder and extension.
std::wstring PresetBaseName(const std::wstring& path)
{
    // Only the last extension goes: a file called Soft.Glow.Preset yields "Soft.Glow". A name
    // whose only dot comes first, such as ".Preset", is kept whole, so that the result does not
    // become empty.
    const std::size_t slash = path.find_last_of(platform::kPathSeparator);
    std::wstring name = slash == std::wstring::npos ? path : path.substr(slash + 1);
    const std::size_t dot = name.rfind(L'.');
    if (dot != std::wstring::npos && dot > 0)
        name.erase(dot);
    return name;
}

bool EndsWithPresetExtension(const std::wstring& path)
{
    constexpr std::wstring_view extension = L".Preset";
    return path.size() >= extension.size() &&
           platform::CompareNoCase(std::wstring_view(path).substr(path.size() - extension.size()), extension) == 0;
}

HRESULT SeekPresetStream(IStream* stream, LONGLONG offset, DWORD origin, ULARGE_INTEGER* position = nullptr)
{
    LARGE_INTEGER move;
    move.QuadPart = offset;
    return stream->Seek(move, origin, position);
}

// The answered flag separates an object without IDispatch from one whose member refused the value.
// NameObject needs the difference, because it falls back to the property container only in the
// first case.
HRESULT PutPresetDispatchValue(IUnknown* object, DISPID member, const VARIANT& value, bool* answered)
{
    ComPtr<IDispatch> dispatch;
    *answered = SUCCEEDED(object->QueryInterface(IID_IDispatch, dispatch.put_void())) && dispatch;
    if (!*answered)
        return S_FALSE;
    IDispatch* target = dispatch.get();
    return KQInvokeSetValue(&target, 1, member, value, CKQTime(), FALSE);
}

} // namespace

// An object that offers IKQClassIdentity has the last word, even when its answer is a failure.
// Otherwise the class comes from IPersist, or from IPersistStream for objects that do not answer
// to the base interface; the latter derives from the former, so one pointer type serves both.
HRESULT PresetClassOf(IUnknown* object, GUID* objectClass)
{
    if (!object || !objectClass)
        return E_POINTER;
    *objectClass = GUID_NULL;
    ComPtr<IKQClassIdentity> identity;
    if (SUCCEEDED(object->QueryInterface(IID_IKQClassIdentity, identity.put_void())) && identity)
        return identity->GetClassIdentity(objectClass);
    ComPtr<IPersist> persist;
    HRESULT hr = object->QueryInterface(IID_IPersist, persist.put_void());
    if (FAILED(hr) || !persist)
        hr = object->QueryInterface(IID_IPersistStream, persist.put_void());
    if (FAILED(hr))
        return hr;
    return persist ? persist->GetClassID(objectClass) : E_NOINTERFACE;
}

HRESULT NameObject(IUnknown* object, const wchar_t* name)
{
    if (!object || !name)
        return E_INVALIDARG;
    VARIANT value;
    VariantInit(&value);
    value.vt = VT_BSTR;
    value.bstrVal = SysAllocString(name);
    if (!value.bstrVal)
        return E_OUTOFMEMORY;
    bool answered = false;
    HRESULT hr = PutPresetDispatchValue(object, DISPID_KQOBJECT_NAME, value, &answered);
    // The dispatch route is finished with the string here; the fallback below builds its own
    // variant from the name.
    VariantClear(&value);
    if (!answered) {
        ComPtr<IKQProperties> properties;
        if (FAILED(object->QueryInterface(IID_IKQProperties, properties.put_void())) || !properties)
            return S_FALSE;
        CKQVariant current;
        hr = properties->GetValue(KQPROPID_ObjectName, current, nullptr);
        // Anything but S_OK, S_FALSE included, leaves the property alone and becomes the result.
        if (hr == S_OK) {
            CKQVariant renamed(name, VT_BSTR);
            hr = properties->SetValue(KQPROPID_ObjectName, renamed, nullptr, nullptr);
        }
    }
    return hr == DISP_E_MEMBERNOTFOUND ? S_FALSE : hr;
}

// The lock result is kept so that the destructor unlocks only what was really locked. The span
// starts as undefined, which GetTimeSpan reports until a save or load supplies values.
CKQPreset::CKQPreset() : m_moduleLocked(CKqClassFactory<CKQPreset, 0, 0>::LockModule())
{
    m_properties.SetProperty(kPresetSpanStart, CKQVariant(PresetUndefinedUnits()));
    m_properties.SetProperty(kPresetSpanDuration, CKQVariant(PresetUndefinedUnits()));
}

CKQPreset::~CKQPreset()
{
    // References and the bitmap are given up while the module is still locked; unlocking comes
    // last.
    ResetContent();
    if (m_moduleLocked)
        CKqClassFactory<CKQPreset, 0, 0>::UnlockModule();
}

STDMETHODIMP CKQPreset::QueryInterface(REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    void* face = nullptr;
    // Several bases derive from IPersist, so a plain cast would be ambiguous. IPersist is answered
    // with the IPersistStream face, and the same pointer comes back each time. IUnknown and other
    // identifiers go to the base class.
    if (riid == IID_IKQPreset)
        face = static_cast<IKQPreset*>(this);
    else if (riid == IID_IPersist || riid == IID_IPersistStream)
        face = static_cast<IPersistStream*>(this);
    else if (riid == IID_IPersistStorage)
        face = static_cast<IPersistStorage*>(this);
    else if (riid == IID_IPersistFile)
        face = static_cast<IPersistFile*>(this);
    else if (riid == IID_IDispatch)
        face = static_cast<IDispatch*>(this);
    if (!face)
        return CKQCOMObject::QueryInterface(riid, ppv);
    *ppv = face;
    AddRef();
    return S_OK;
}

void CKQPreset::HoldStream(IStream* stream)
{
    // The new stream is referenced before the old one is released, so passing the stream already
    // held cannot destroy it in between. Null just lets go. HoldStorage follows the same order.
    if (stream)
        stream->AddRef();
    if (m_objectStream)
        m_objectStream->Release();
    m_objectStream = stream;
}

void CKQPreset::HoldStorage(IStorage* storage)
{
    if (storage)
        storage->AddRef();
    if (m_rootStorage)
        m_rootStorage->Release();
    m_rootStorage = storage;
}

// Drops the stream, storage, bitmap and time span. The object class, description, preview path,
// file path and format tag stay, so a caller that wants them changed must set them itself, as
// Initialize does for the first three.
void CKQPreset::ResetContent()
{
    HoldStream(nullptr);
    HoldStorage(nullptr);
    if (m_thumbnail) {
        DeleteObject(m_thumbnail);
        m_thumbnail = nullptr;
    }
    m_properties.SetProperty(kPresetSpanStart, CKQVariant(PresetUndefinedUnits()));
    m_properties.SetProperty(kPresetSpanDuration, CKQVariant(PresetUndefinedUnits()));
}

// Gives GUID_NULL when no class is stored. The result is S_OK in either case, so callers look at
// the class and not at the return value.
HRESULT CKQPreset::StoredClass(GUID* objectClass) const
{
    *objectClass = GUID_NULL;
    CKQVariant value;
    if (m_properties.GetProperty(kPresetObjectClass, value) == S_OK &&
        (value.GetType() == VT_KQGUID || value.GetType() == VT_CLSID))
        *objectClass = value.Get().guid;
    return S_OK;
}

std::wstring CKQPreset::PreviewText() const
{
    CKQVariant value;
    if (m_properties.GetProperty(kPresetPreview, value) != S_OK)
        return {};
    // The path may be held as either string type: SetAVIPreview stores VT_LPWSTR, and VT_BSTR is
    // accepted as well. Any other type counts as no preview.
    const KQVARIANT& held = value.Get();
    if (held.vt == VT_LPWSTR && held.pwszVal)
        return held.pwszVal;
    if (held.vt == VT_BSTR && held.bstrVal)
        return held.bstrVal;
    return {};
}

// ---- IKQPreset ---------------------------------------------------------------------------

STDMETHODIMP CKQPreset::Initialize(const wchar_t* description, const wchar_t* preview, GUID objectClass)
{
    ResetContent();
    m_dirty = FALSE;
    SetDescription(description);
    SetAVIPreview(preview);
    m_properties.SetProperty(kPresetObjectClass, CKQVariant(objectClass));
    return S_OK;
}

STDMETHODIMP CKQPreset::SetDescription(const wchar_t* description)
{
    try {
        m_description = description ? description : L"";
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

STDMETHODIMP CKQPreset::SetAVIPreview(const wchar_t* preview)
{
    return m_properties.SetProperty(kPresetPreview, CKQVariant(preview ? preview : L"", VT_LPWSTR));
}

STDMETHODIMP CKQPreset::SetThumbnail(HBITMAP bitmap)
{
    // The preset owns the bitmap from here on and deletes it on replacement or reset, so the
    // caller must not delete it. Handing in the bitmap already held is harmless because of the
    // comparison.
    if (m_thumbnail && m_thumbnail != bitmap)
        DeleteObject(m_thumbnail);
    m_thumbnail = bitmap;
    return S_OK;
}

STDMETHODIMP CKQPreset::GetDescription(wchar_t* buffer, ULONG* length)
{
    return CopyPresetText(m_description, buffer, length);
}

STDMETHODIMP CKQPreset::GetAVIPreview(wchar_t* buffer, ULONG* length)
{
    return CopyPresetText(PreviewText(), buffer, length);
}

STDMETHODIMP CKQPreset::GetThumbnail(HBITMAP* bitmap)
{
    if (!bitmap)
        return E_POINTER;
    *bitmap = nullptr;
    // Only the held storage is consulted. A bitmap given to SetThumbnail shows up here after
    // SaveObjectToStorage has written it there.
    if (!m_rootStorage)
        return S_FALSE;
    *bitmap = KQGetThumbnailFromStorage(m_rootStorage);
    return *bitmap ? S_OK : S_FALSE;
}

STDMETHODIMP CKQPreset::GetFormatTag(ULONG* tag)
{
    if (!tag)
        return E_POINTER;
    *tag = m_formatTag;
    return S_OK;
}

// With raw set the answer is the class as stored. Otherwise a class belonging to one of the
// special families is replaced by the class that stands for that family, which is what LoadObject
// expects its object to be. The families manager is obtained first, so a raw query fails without
// it too.
STDMETHODIMP CKQPreset::GetObjectCLSID(GUID* objectClass, BOOL raw)
{
    if (!objectClass)
        return E_POINTER;
    ComPtr<IKQFamiliesManager> families;
    if (FAILED(KQGetFamiliesManager(families.put())) || !families)
        return E_FAIL;
    StoredClass(objectClass);
    if (raw)
        return S_OK;
    // The first matching family wins. The loop must stop there, since the class being tested has
    // just been overwritten.
    for (const PresetFamilyClass& entry : kPresetFamilyClasses) {
        if (families->IsObjectInFamily(*objectClass, entry.family) == S_OK) {
            *objectClass = entry.objectClass;
            break;
        }
    }
    return S_OK;
}

STDMETHODIMP CKQPreset::GetObjectFamilies(GUID* buffer, ULONG* count)
{
    if (!count)
        return E_POINTER;
    ComPtr<IKQFamiliesManager> families;
    HRESULT hr = KQGetFamiliesManager(families.put());
    if (FAILED(hr) || !families)
        return FAILED(hr) ? hr : E_FAIL;
    GUID objectClass;
    StoredClass(&objectClass);
    // The count goes in as the buffer's capacity and comes back as the manager left it, also on
    // failure. The class passed on is the stored one, without the family replacement of
    // GetObjectCLSID.
    DWORD size = *count;
    hr = families->GetObjectFamilies(objectClass, buffer, &size);
    *count = size;
    return hr;
}

STDMETHODIMP CKQPreset::IsObjectOfFamily(const GUID* family)
{
    if (!family)
        return E_POINTER;
    ComPtr<IKQFamiliesManager> families;
    HRESULT hr = KQGetFamiliesManager(families.put());
    if (FAILED(hr) || !families)
        return FAILED(hr) ? hr : E_FAIL;
    GUID objectClass;
    StoredClass(&objectClass);
    return families->IsObjectInFamily(objectClass, *family);
}

STDMETHODIMP CKQPreset::GetTimeSpan(double* start, double* duration)
{
    if (!start || !duration)
        return E_POINTER;
    auto read = [this](const wchar_t* name) {
        CKQVariant value;
        // A missing property or one that is not a double reads as undefined, so the call succeeds
        // even when no span was ever recorded.
        if (m_properties.GetProperty(name, value) == S_OK && value.GetType() == VT_R8)
            return value.Get().dblVal;
        return PresetUndefinedUnits();
    };
    *start = read(kPresetSpanStart);
    *duration = read(kPresetSpanDuration);
    return S_OK;
}

STDMETHODIMP CKQPreset::SaveObject(IPersistStream* object)
{
    if (!object)
        return E_POINTER;
    GUID objectClass;
    HRESULT hr = PresetClassOf(object, &objectClass);
    if (FAILED(hr))
        return hr;
    GUID stored;
    StoredClass(&stored);
    // Saving compares with the class as stored, while LoadObject compares with the replaced one
    // from GetObjectCLSID.
    if (objectClass != stored)
        return E_INVALIDARG;
    if (!m_objectStream)
        return SaveObjectToStorage(object);
    // In the embedded form the recorded position is that of the stored class GUID, and the
    // object's state starts 16 bytes after it: with the GUID at byte 120, the state begins at 136.
    // With a root storage the stream holds nothing but the state and has just been opened, so no
    // seek is made.
    if (!m_rootStorage) {
        if (FAILED(hr = SeekToObjectData()) || FAILED(hr = SeekPresetStream(m_objectStream, 16, STREAM_SEEK_CUR)))
            return hr;
    }
    ComPtr<IKQPresetPersistStream> preset;
    ComPtr<IUnknown> wrapper;
    // A wrapper is saved through its plain Save even if it also offers the preset interface.
    // LoadObject makes the same choice in the same order; the two must stay in step, or an object
    // would read bytes written by its other method.
    if (SUCCEEDED(object->QueryInterface(IID_IKQObjectWrapperV1, wrapper.put_void())) && wrapper)
        hr = object->Save(m_objectStream, FALSE);
    else if (SUCCEEDED(object->QueryInterface(IID_IKQPresetPersistStream, preset.put_void())) && preset)
        hr = preset->SavePreset(m_objectStream, FALSE, TRUE);
    else
        hr = object->Save(m_objectStream, FALSE);
    if (FAILED(hr))
        return hr;
    // The span and the name follow only after the state is written. A preset without a name makes
    // the final result S_FALSE, which is still a success.
    if (FAILED(hr = StoreObjectTimeSpan(object)))
        return hr;
    return NameObjectAfterPreset(object);
}

STDMETHODIMP CKQPreset::LoadObject(IPersistStream* object)
{
    if (!object)
        return E_POINTER;
    GUID objectClass;
    HRESULT hr = object->GetClassID(&objectClass);
    if (FAILED(hr))
        return hr;
    GUID presetClass;
    if (FAILED(hr = GetObjectCLSID(&presetClass, FALSE)))
        return hr;
    if (objectClass != presetClass)
        return E_INVALIDARG;
    // The helper opens the stream, holds it and calls back into this method, which then passes
    // this test and does the reading.
    if (!m_objectStream)
        return LoadObjectFromFile(object);
    if (!m_rootStorage) {
        if (FAILED(hr = SeekToObjectData()) || FAILED(hr = SeekPresetStream(m_objectStream, 16, STREAM_SEEK_CUR)))
            return hr;
    }

    VARIANT loading;
    VariantInit(&loading);
    loading.vt = VT_I4;
    loading.lVal = 4;
    bool answered = false;
    // The result is ignored on purpose: an object without this member is loaded all the same.
    PutPresetDispatchValue(object, DISPID_KQPRESET_LOADING, loading, &answered);

    CKQCPMHelper properties;
    long previousState = 0;
    // The former load state is remembered and put back after the load, so a load running inside
    // another does not clear the outer one's mark. From here to the restoring lines there must be
    // no early return, or the state would stay set and the edit brace open.
    properties.GetAmbientValue(kPresetLoadStateName, previousState);
    properties.SetRuntimeValue(kPresetLoadStateName, 1L);
    const bool braced = KQOpenEditBrace(object, 5) == S_OK;

    ComPtr<IKQPresetPersistStream> preset;
    ComPtr<IUnknown> wrapper;
    if (SUCCEEDED(object->QueryInterface(IID_IKQObjectWrapperV1, wrapper.put_void())) && wrapper)
        hr = object->Load(m_objectStream);
    else if (SUCCEEDED(object->QueryInterface(IID_IKQPresetPersistStream, preset.put_void())) && preset)
        hr = preset->LoadPreset(m_objectStream, TRUE);
    else
        hr = object->Load(m_objectStream);
    if (SUCCEEDED(hr))
        hr = NameObjectAfterPreset(object);

    properties.SetRuntimeValue(kPresetLoadStateName, previousState);
    // Closed only if this call opened it, which keeps the braces paired.
    if (braced)
        KQCloseEditBrace(object);
    return hr;
}

// ---- The class's own steps -------------------------------------------------------------

HRESULT CKQPreset::SeekToObjectData()
{
    if (!m_objectStream)
        return E_UNEXPECTED;
    // Seek takes a signed offset, so a position above the signed 64-bit maximum would turn
    // negative.
    if (m_dataPosition > 0x7FFFFFFFFFFFFFFFull)
        return E_FAIL;
    ULARGE_INTEGER reached{};
    HRESULT hr = SeekPresetStream(m_objectStream, static_cast<LONGLONG>(m_dataPosition), STREAM_SEEK_SET, &reached);
    if (FAILED(hr))
        return hr;
    // A seek may succeed and yet end elsewhere; reading or writing there would hit foreign bytes,
    // so the position reached must match exactly.
    return reached.QuadPart == m_dataPosition ? S_OK : E_FAIL;
}

HRESULT CKQPreset::LoadObjectFromFile(IPersistStream* object)
{
    // A storage already held is used as it is. Otherwise the file is opened again with the path
    // and mode remembered by the last load from a file, and the storage stays held afterwards.
    if (!m_rootStorage) {
        ComPtr<IStorage> storage;
        if (FAILED(KQGetRootStorage(m_filePath.c_str(), m_fileMode, FALSE, CLSID_KQPreset, storage.put())) || !storage)
            return E_UNEXPECTED;
        HoldStorage(storage.get());
    }
    DWORD mode = 0;
    HRESULT hr = KQGetStreamMode(m_rootStorage, &mode);
    if (FAILED(hr))
        return hr;
    ComPtr<IStream> stream;
    if (FAILED(hr = KQOpenOrCreateStream(m_rootStorage, kPresetPersistedObject, mode, KQ_OPEN_EXISTING, stream.put())))
        return hr;
    // Holding the stream is what makes the nested LoadObject take its reading path instead of
    // returning here. It is released whatever the outcome, so that the next load opens the stream
    // afresh.
    HoldStream(stream.get());
    hr = LoadObject(object);
    HoldStream(nullptr);
    return hr;
}

HRESULT CKQPreset::SaveObjectToStorage(IPersistStream* object)
{
    if (!m_rootStorage)
        return E_UNEXPECTED;
    DWORD mode = 0;
    HRESULT hr = KQGetStreamMode(m_rootStorage, &mode);
    if (FAILED(hr))
        return hr;
    ComPtr<IStream> stream;
    if (FAILED(hr = KQOpenOrCreateStream(m_rootStorage, kPresetPersistedObject, mode, KQ_OPEN_OR_CREATE, stream.put())))
        return hr;
    // A shorter state saved over a longer one leaves none of the old bytes behind.
    ULARGE_INTEGER empty{};
    if (FAILED(hr = stream->SetSize(empty)))
        return hr;
    HoldStream(stream.get());
    hr = SaveObject(object);
    HoldStream(nullptr);
    if (FAILED(hr))
        return hr;

    ComPtr<IKQImage> image;
    // A bitmap set by the caller takes precedence over a picture made from the object.
    HRESULT made = m_thumbnail ? KQGetDsImageFromThumbnail(m_thumbnail, kPresetThumbnailSize, kPresetThumbnailSize,
                                                           MFIF_RGBA_RAW_32, image.put())
                               : KQGetThumbnailFromObject(object, kPresetThumbnailSize, kPresetThumbnailSize,
                                                          MFIF_RGBA_RAW_32, image.put());
    // The object's state is saved; a missing thumbnail only shows in the result.
    if (FAILED(made) || !image)
        return S_FALSE;
    return KQSetThumbnail(image.get(), m_rootStorage);
}

HRESULT CKQPreset::StoreObjectTimeSpan(IUnknown* object)
{
    // Without a root storage there is no property set to write to, so an embedded preset records
    // no span.
    if (!m_rootStorage || !object)
        return S_FALSE;
    ComPtr<IKQTimeSpan> span;
    if (FAILED(object->QueryInterface(IID_IKQTimeSpan, span.put_void())) || !span)
        return S_FALSE;
    double start = PresetUndefinedUnits();
    double duration = PresetUndefinedUnits();
    HRESULT hr = span->GetStart(&start);
    if (SUCCEEDED(hr))
        hr = span->GetDuration(&duration);
    m_properties.SetProperty(kPresetSpanStart, CKQVariant(start));
    m_properties.SetProperty(kPresetSpanDuration, CKQVariant(duration));
    // The dictionary already holds both values at this point, but a failed query keeps them from
    // being written to the storage.
    if (FAILED(hr))
        return hr;
    return KQSavePropertySet(m_rootStorage, FMTID_KQPresetDictionary, m_properties);
}

HRESULT CKQPreset::NameObjectAfterPreset(IUnknown* object)
{
    STATSTG stat{};
    // The storage is asked first because its name is the preset's own, whereas the stream opened
    // inside it is called "PersistedObject" and would name the object after that. The default flag
    // makes Stat allocate the name, which must be freed here.
    HRESULT hr = m_rootStorage    ? m_rootStorage->Stat(&stat, STATFLAG_DEFAULT)
                 : m_objectStream ? m_objectStream->Stat(&stat, STATFLAG_DEFAULT)
                                  : E_UNEXPECTED;
    if (FAILED(hr))
        return hr;
    std::wstring source = stat.pwcsName ? stat.pwcsName : L"";
    CoTaskMemFree(stat.pwcsName);
    // A stream without a name (one in memory) gives the object nothing to be named after.
    if (source.empty())
        return S_FALSE;
    return NameObject(object, PresetBaseName(source).c_str());
}

// ---- Persistence --------------------------------------------------------------------------

STDMETHODIMP CKQPreset::GetClassID(CLSID* classId)
{
    if (!classId)
        return E_POINTER;
    *classId = CLSID_KQPreset;
    return S_OK;
}

STDMETHODIMP CKQPreset::GetSizeMax(ULARGE_INTEGER* size)
{
    if (!size)
        return E_POINTER;
    // Counts the preset's own header and texts; the state that SaveObject appends behind them is
    // not included.
    const std::wstring preview = PreviewText();
    size->QuadPart = static_cast<ULONGLONG>(CKQStreamHelper::GetSizeOfUnicodeString(preview.c_str())) +
                     CKQStreamHelper::GetSizeOfUnicodeString(m_description.c_str()) + 4 + 2 * 16;
    return S_OK;
}

STDMETHODIMP CKQPreset::Save(IStream* stream, BOOL clearDirty)
{
    if (!stream)
        return E_POINTER;
    HoldStream(stream);
    CKQStreamHelper helper(stream);
    const std::wstring preview = PreviewText();
    helper.ChunkWriteOpen(kPresetChunkId, kPresetChunkVersion);
    helper.PutUInt32(m_formatTag);
    helper.PutUnicodeString(preview.c_str());
    helper.PutUnicodeString(m_description.c_str());
    helper.ChunkWriteClose();
    // Taken after the chunk is closed and before the class GUID is written, so it marks the GUID,
    // as SeekToObjectData and the 16-byte step in SaveObject require. After a failed write the old
    // position is kept.
    ULARGE_INTEGER position{};
    if (SUCCEEDED(helper.GetStatus()) && SUCCEEDED(SeekPresetStream(stream, 0, STREAM_SEEK_CUR, &position)))
        m_dataPosition = position.QuadPart;
    GUID objectClass;
    StoredClass(&objectClass);
    KQSaveGUID(helper, objectClass);
    HRESULT hr = helper.GetStatus();
    if (FAILED(hr))
        return hr;
    if (clearDirty)
        m_dirty = FALSE;
    return S_OK;
}

STDMETHODIMP CKQPreset::Load(IStream* stream)
{
    if (!stream)
        return E_POINTER;
    ResetContent();
    HoldStream(stream);
    CKQStreamHelper helper(stream);
    ULONG version = 0;
    // Values are read into locals and taken over only once everything, the GUID behind the chunk
    // included, has been read. The order of tag, preview and description must match Save.
    HRESULT hr = helper.ChunkReadOpen(kPresetChunkId, &version);
    ULONG tag = m_formatTag;
    BSTR preview = nullptr;
    BSTR description = nullptr;
    if (SUCCEEDED(hr) && version >= kPresetTaggedVersion) {
        helper.GetUInt32(&tag);
        helper.GetBSTR(&preview);
        helper.GetBSTR(&description);
        hr = helper.GetStatus();
    }
    if (SUCCEEDED(hr))
        hr = helper.ChunkReadClose();
    ULARGE_INTEGER position{};
    if (SUCCEEDED(hr))
        hr = SeekPresetStream(stream, 0, STREAM_SEEK_CUR, &position);
    GUID objectClass = GUID_NULL;
    if (SUCCEEDED(hr))
        hr = helper.GetGUID(&objectClass);
    if (SUCCEEDED(hr)) {
        m_formatTag = tag;
        m_dataPosition = position.QuadPart;
        if (version >= kPresetTaggedVersion) {
            SetAVIPreview(preview);
            SetDescription(description);
        }
        m_properties.SetProperty(kPresetObjectClass, CKQVariant(objectClass));
    } else {
        // A failed load also lets go of the stream, so a later LoadObject cannot read from a
        // position that was never established.
        ResetContent();
        m_properties.SetProperty(kPresetObjectClass, CKQVariant(GUID_NULL));
        m_formatTag = kPresetNullTag;
    }
    // Both may still be null here, which SysFreeString accepts.
    SysFreeString(preview);
    SysFreeString(description);
    return hr;
}

STDMETHODIMP CKQPreset::InitNew(IStorage* storage)
{
    if (!storage)
        return E_POINTER;
    HoldStorage(storage);
    return S_OK;
}

STDMETHODIMP CKQPreset::Load(IStorage* storage)
{
    if (!storage)
        return E_POINTER;
    // The storage stays held after the load, even a failed one, because LoadObject and
    // GetThumbnail read from it later. HandsOffStorage releases it.
    HoldStorage(storage);
    CKQDictionary described;
    HRESULT hr = KQLoadPropertySet(storage, FMTID_KQPresetDescription, described);
    if (FAILED(hr))
        return hr;
    CKQVariant text;
    std::wstring description;
    if (described.GetProperty(L"description", text) == S_OK && text.GetType() == VT_BSTR && text.Get().bstrVal)
        description = text.Get().bstrVal;
    SetDescription(description.c_str());
    return KQLoadPropertySet(storage, FMTID_KQPresetDictionary, m_properties);
}

STDMETHODIMP CKQPreset::Save(IStorage* storage, BOOL sameAsLoad)
{
    if (!storage)
        return E_POINTER;
    HoldStorage(storage);
    DWORD mode = 0;
    HRESULT hr = KQGetStreamMode(storage, &mode);
    if (FAILED(hr))
        return hr;
    ComPtr<IStream> version;
    hr = KQOpenOrCreateStream(storage, kPresetVersionStream, mode, sameAsLoad ? KQ_OPEN_OR_CREATE : KQ_CREATE_NEW,
                              version.put());
    if (FAILED(hr))
        return hr;
    const BYTE bytes[4] = {'1', '0', '1', '0'};
    ULARGE_INTEGER fourBytes{};
    fourBytes.QuadPart = 4;
    // Cutting the size to four and writing from the start leaves exactly these four characters,
    // without a terminator, even if the stream existed before with other content.
    if (FAILED(hr = version->SetSize(fourBytes)) || FAILED(hr = SeekPresetStream(version.get(), 0, STREAM_SEEK_SET)) ||
        FAILED(hr = version->Write(bytes, 4, nullptr)))
        return hr;
    version.reset();
    CKQDictionary described;
    described.SetProperty(L"description", CKQVariant(m_description.c_str(), VT_BSTR));
    if (FAILED(hr = KQSavePropertySet(storage, FMTID_KQPresetDescription, described)))
        return hr;
    if (FAILED(hr = KQSavePropertySet(storage, FMTID_KQPresetDictionary, m_properties)))
        return hr;
    // A save to another place leaves the dirty flag as it was, since the preset still belongs to
    // its former storage.
    if (sameAsLoad)
        m_dirty = FALSE;
    return hr;
}

STDMETHODIMP CKQPreset::HandsOffStorage()
{
    HoldStorage(nullptr);
    return S_OK;
}

STDMETHODIMP CKQPreset::Load(LPCOLESTR path, DWORD mode)
{
    if (!path)
        return E_POINTER;
    try {
        // Path and mode are remembered before the file is opened; LoadObjectFromFile needs both to
        // open it again once the storage has been handed off.
        m_filePath = path;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    m_fileMode = mode;
    ComPtr<IStorage> storage;
    HRESULT hr = KQGetRootStorage(path, mode, FALSE, CLSID_KQPreset, storage.put());
    if (FAILED(hr))
        return hr;
    return Load(storage.get());
}

STDMETHODIMP CKQPreset::Save(LPCOLESTR path, BOOL remember)
{
    if (!path)
        return E_POINTER;
    std::wstring target;
    try {
        target = path;
        // The comparison ignores case: "Glow.preset" stays as it is, "Glow" becomes "Glow.Preset"
        // and "Glow.v2" becomes "Glow.v2.Preset".
        if (!EndsWithPresetExtension(target))
            target += L".Preset";
        if (remember)
            m_filePath = target;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    ComPtr<IStorage> storage;
    HRESULT hr =
        KQGetRootStorage(target.c_str(), STGM_READWRITE | STGM_SHARE_EXCLUSIVE, TRUE, CLSID_KQPreset, storage.put());
    if (FAILED(hr))
        return hr;
    // Writes the descriptive parts only. The storage remains held, and a following SaveObject adds
    // the object's state to it.
    hr = Save(storage.get(), remember);
    storage.reset();
    if (SUCCEEDED(hr))
        KQShellNotify(0x2000, target.c_str(), FALSE);
    return hr;
}

STDMETHODIMP CKQPreset::SaveCompleted(LPCOLESTR path)
{
    KQShellNotify(0x2000, path, FALSE);
    return E_NOTIMPL;
}

STDMETHODIMP CKQPreset::GetCurFile(LPOLESTR* path)
{
    if (!path)
        return E_POINTER;
    // The size includes the terminator. A preset without a path yields an empty string and S_OK;
    // the caller frees the memory with CoTaskMemFree.
    const std::size_t bytes = (m_filePath.size() + 1) * sizeof(wchar_t);
    *path = static_cast<LPOLESTR>(CoTaskMemAlloc(bytes));
    if (!*path)
        return E_OUTOFMEMORY;
    std::memcpy(*path, m_filePath.c_str(), bytes);
    return S_OK;
}

STDMETHODIMP CKQPreset::Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT* result, EXCEPINFO*, UINT*)
{
    if (!result)
        return E_POINTER;
    VariantInit(result);
    result->bstrVal = SysAllocString(m_filePath.c_str());
    if (!result->bstrVal)
        return E_OUTOFMEMORY;
    // The type is set only once the string exists, so a failed allocation leaves the caller with
    // an empty variant.
    result->vt = VT_BSTR;
    return S_OK;
}

} // namespace dovrik
