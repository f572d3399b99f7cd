// The video control double, compiled once for every test program that serves it.
#include <tovaline_testing/fake_video_control.h>

namespace tovaline_test {

// Serves a video control whose answers are the fields a test has set. A client asks
// VideoControlFactory for the served class, gets the control through CreateInstance, and from it
// reaches the capture state, format lists and, when stores is set, the FakeStorages object. Lists
// go out as enumerators, while MakeFormat and MakeCompression build records to fill them with.
// Most queries ignore the format passed in, so a test sets up the answer beforehand.
STDMETHODIMP FakeStorages::QueryInterface(REFIID iid, void** out)
{
    if (iid != IID_IUnknown && iid != IID_IKQHwStorage)
        return E_NOINTERFACE;
    *out = static_cast<IKQHwMediaStores*>(this);
    return S_OK;
}

STDMETHODIMP FakeStorages::GetStoreCount(DWORD* count)
{
    *count = static_cast<DWORD>(storages.size());
    return S_OK;
}

STDMETHODIMP FakeStorages::GetStoreInfo(tagKQHalStorageDesc* info)
{
    // Storage ids start at 1: with two stores, 1 and 2 are accepted while 0 and 3 are refused. The
    // check must come before the subtraction below.
    if (info->dwStorageId < 1 || info->dwStorageId > storages.size())
        return E_INVALIDARG;
    const Storage& s = storages[info->dwStorageId - 1];
    info->dwCapabilities = s.mediaBits;
    info->bExcluded = s.readOnly;
    // Both strings are fresh task-memory allocations that the caller frees with CoTaskMemFree.
    info->pszRootPath = Copy(s.root);
    info->pszText1 = Copy(s.name);
    return S_OK;
}

STDMETHODIMP FakeStorages::OpenMediaFile(const wchar_t*, DWORD, DWORD, DWORD, DWORD, DWORD*,
                                         const tagKQHwVideoStorageFormat*, IKQHwClip**)
{
    return E_NOTIMPL;
}

STDMETHODIMP FakeStorages::FindOpenClip(const wchar_t*, const wchar_t*, DWORD, DWORD, IKQHwClip**)
{
    return E_NOTIMPL;
}

wchar_t* FakeStorages::Copy(const std::wstring& text)
{
    // One character more than the text leaves room for the terminator: "abc" takes four. The
    // result is null when the allocation fails.
    auto* out = static_cast<wchar_t*>(CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
    if (out)
        std::wcscpy(out, text.c_str());
    return out;
}

STDMETHODIMP FakeVideoControl::QueryInterface(REFIID iid, void** out)
{
    // A control without stores refuses the storage interface. With stores the call is passed on
    // and returns at once, so the AddRef below does not touch the control for another object's
    // pointer.
    if (iid == IID_IUnknown || iid == IID_IKQHwVideoControl)
        *out = static_cast<IKQHwVideoControl*>(this);
    else if (iid == IID_IKQHwWorkingResolutions)
        *out = static_cast<IKQHwWorkingResolutions*>(this);
    else if (iid == IID_IKQHwStorageBitDepths)
        *out = static_cast<IKQHwStorageBitDepths*>(this);
    else if (iid == IID_IKQHwStorage && stores)
        return stores->QueryInterface(iid, out);
    else
        return E_NOINTERFACE;
    AddRef();
    return S_OK;
}

// The parameter hides the field of the same name, hence the explicit this.
STDMETHODIMP FakeVideoControl::GetInfo(tagKQHwInfo* info)
{
    *info = this->info;
    return S_OK;
}

STDMETHODIMP FakeVideoControl::IsHalInCaptureMode(BOOL* answer, tagKQHwVideoStorageFormat* copy)
{
    *answer = capturing;
    // The format copy is optional, but the answer pointer must be valid.
    if (copy)
        *copy = current;
    return S_OK;
}

STDMETHODIMP FakeVideoControl::GetVideoFormats(IEnumKQHwVideoFormat** out)
{
    *out = new ListEnumerator<tagKQHwVideoFormat, IEnumKQHwVideoFormat>(formats);
    return S_OK;
}

STDMETHODIMP FakeVideoControl::GetVideoStorageFormat(tagKQHwVideoStorageFormat* config)
{
    *config = current;
    return S_OK;
}

STDMETHODIMP FakeVideoControl::EnumCompressionFormats(const tagKQHwVideoFormat*, IEnumKQHwVideoCompressionFormat** out,
                                                      double, LONG)
{
    *out = new ListEnumerator<tagKQHwVideoCompressionFormat, IEnumKQHwVideoCompressionFormat>(compressions);
    return S_OK;
}

STDMETHODIMP FakeVideoControl::GetCapabilities(DWORD* record, const tagKQHwVideoStorageFormat*)
{
    // The third element alone is written, so the caller must pass at least three DWORDs and finds
    // the other two unchanged.
    record[2] = capabilities;
    return S_OK;
}

// Reports the same pair, true then false, whatever storage or format is asked about.
STDMETHODIMP FakeVideoControl::TestStorage(DWORD, DWORD, const tagKQHwVideoStorageFormat*, BOOL* first, BOOL* second)
{
    *first = TRUE;
    *second = FALSE;
    return S_OK;
}

STDMETHODIMP FakeVideoControl::EnumStorageBitDepths(const tagKQHwVideoStorageFormat*, IKQHwEnumStorageBitDepths**)
{
    return E_NOTIMPL;
}

STDMETHODIMP FakeVideoControl::EnumDVEFilters(IKQHwEnumDVEFilters** out)
{
    // Refusing the call differs from having no filters: with the flag set and an empty list, the
    // caller still gets an enumerator.
    if (!offersDveFilters)
        return E_NOTIMPL;
    *out = new ListEnumerator<tagKQHwDVEFilter, IKQHwEnumDVEFilters>(dveFilters);
    return S_OK;
}

STDMETHODIMP FakeVideoControl::EnumColorSpaces(const tagKQHwVideoStorageFormat*, IKQHwEnumColorSpaces**)
{
    return E_NOTIMPL;
}

STDMETHODIMP FakeVideoControl::EnumWorkingResolutions(const tagKQHwVideoStorageFormat*, IEnumKQHwVideoFormat** out)
{
    *out = new ListEnumerator<tagKQHwVideoFormat, IEnumKQHwVideoFormat>(workingResolutions);
    return S_OK;
}

// The overload is chosen by argument types: this one takes a plain video format and serves
// storageBitDepths, while the one taking a storage format answers E_NOTIMPL.
STDMETHODIMP FakeVideoControl::EnumStorageBitDepths(const tagKQHwVideoFormat*, IEnumKQHwStorageType** out)
{
    *out = new ListEnumerator<KQHwStorageType, IEnumKQHwStorageType>(storageBitDepths);
    return S_OK;
}

tagKQHwVideoFormat MakeFormat(LONG config, double rate, DWORD w, DWORD h, const GUID& format, LONG dominance,
                              DWORD attributes)
{
    // Zeroing first means that members not set below read as zero. The aspect ratio is fixed at 16
    // to 9, whatever the width and height.
    tagKQHwVideoFormat f{};
    f.dwSize = sizeof f;
    f.dwVersion = 3;
    f.videoConfig = config;
    f.dFrameRate = rate;
    f.dwWidth = w;
    f.dwHeight = h;
    f.idImageFormat = format;
    f.fieldDominance = dominance;
    f.dwAspectNumerator = 16;
    f.dwAspectDenominator = 9;
    f.dwAttributes = attributes;
    return f;
}

tagKQHwVideoCompressionFormat MakeCompression(ULONG vcid, DWORD flags, WORD family, const wchar_t* familyCaption,
                                              const wchar_t* item, double ratio)
{
    tagKQHwVideoCompressionFormat r{};
    r.dwSize = sizeof r;
    r.vcid = vcid;
    r.dwFlags = flags;
    r.dwHal2 = family;
    r.dValue = ratio;
    // At most 63 characters are copied, and wcsncpy adds no terminator when it cuts a text. The
    // zeroed record supplies it, so the initialiser above must stay.
    std::wcsncpy(r.szName, familyCaption, 63);
    std::wcsncpy(r.szDataRateLabel, item, 63);
    return r;
}

HRESULT VideoControlFactory::Serve(REFCLSID clsid, REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    // Another class is refused with the out pointer already null; a match yields the factory
    // itself, not the control.
    if (clsid != m_served)
        return CLASS_E_CLASSNOTAVAILABLE;
    return QueryInterface(riid, ppv);
}

STDMETHODIMP VideoControlFactory::QueryInterface(REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    if (riid != IID_IUnknown && riid != IID_IClassFactory)
        return E_NOINTERFACE;
    *ppv = this;
    return S_OK;
}

STDMETHODIMP VideoControlFactory::CreateInstance(IUnknown* outer, REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    if (outer)
        return CLASS_E_NOAGGREGATION;
    // The control is asked for at creation time, so m_control can return a different one for later
    // calls.
    return m_control().QueryInterface(riid, ppv);
}

} // namespace tovaline_test
