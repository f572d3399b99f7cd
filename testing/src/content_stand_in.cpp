// The content stand-in, compiled once for every test program that installs it.
#include <tovaline_testing/content_stand_in.h>

namespace tovaline_test {

STDMETHODIMP StandInContent::QueryInterface(REFIID iid, void** out)
{
    // The result is nulled before the interface check, so a refused interface leaves the caller a
    // null pointer.
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (iid != IID_IUnknown && iid != IID_IKQContent)
        return E_NOINTERFACE;
    *out = static_cast<IKQContent*>(this);
    // The caller owns this reference and must release it.
    AddRef();
    return S_OK;
}

STDMETHODIMP StandInContent::DestroyContent()
{
    // Closing is only counted; the stored values stay readable.
    ++closed;
    return S_OK;
}

STDMETHODIMP StandInContent::SetProperty(const wchar_t* name, const VARIANT* value)
{
    // Logged before the copy, so a write whose copy fails is listed too, and a repeated name
    // appears again.
    writes.push_back(name);
    VARIANT& slot = m_values[name];
    VariantClear(&slot);
    return VariantCopy(&slot, value);
}

STDMETHODIMP StandInContent::GetProperty(const wchar_t* name, VARIANT* value)
{
    const auto it = m_values.find(name);
    if (it == m_values.end())
        return E_INVALIDARG;
    // VariantCopy clears its destination first, so the caller must pass an initialised VARIANT;
    // the stored type comes back unconverted.
    return VariantCopy(value, &it->second);
}

void StandInContent::Set(const wchar_t* name, double value)
{
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_R8;
    v.dblVal = value;
    SetProperty(name, &v);
}

void StandInContent::SetLong(const wchar_t* name, LONG value)
{
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_I4;
    v.lVal = value;
    SetProperty(name, &v);
}

void StandInContent::SetText(const wchar_t* name, const wchar_t* text)
{
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_BSTR;
    v.bstrVal = SysAllocString(text);
    SetProperty(name, &v);
    // SetProperty stored its own copy of the string, so this one is freed here.
    VariantClear(&v);
}

void StandInContent::SetGuid(const wchar_t* name, const GUID& guid)
{
    // A GUID's text takes 38 characters and a terminator, so 40 is enough.
    wchar_t text[40];
    StringFromGUID2(guid, text, 40);
    SetText(name, text);
}

StandInContent::~StandInContent()
{
    // VARIANT has no destructor; without this the stored strings would leak.
    for (auto& [name, value] : m_values)
        VariantClear(&value);
}

StandInContent* InstallHDContent()
{
    auto* content = new StandInContent();
    KQContentSetContent(content);
    content->Release(); // the process holds it now
    content->Set(L"Project Frame World Size (X)", 720.0);
    content->Set(L"Project Frame World Size (Y)", 540.0);
    content->Set(L"Project Frame User Size (X)", 1920.0);
    content->Set(L"Project Frame User Size (Y)", 1080.0);
    // Kept in step with the sizes above: 1920 / 720 is about 2.667 across, 1080 / 540 is 2 down.
    content->Set(L"Project Working W2F Factor (X)", 1920.0 / 720.0);
    content->Set(L"Project Working W2F Factor (Y)", 1080.0 / 540.0);
    content->SetLong(L"Project Frame Rate", 10);
    content->SetLong(L"Project Rendering Precision", 0);
    content->SetLong(L"Project Field Dominance", 2);
    content->SetLong(L"Project Video Configuration", 64);
    content->SetGuid(L"Image Format (GUID)", MFIF_CbYCrY709_16);
    content->SetGuid(L"Image Format With Alpha (GUID)", MFIF_CbYCrY709A_24);
    // The pointer carries no reference for the caller, and its write log already holds the 12
    // names set here.
    return content;
}

} // namespace tovaline_test
