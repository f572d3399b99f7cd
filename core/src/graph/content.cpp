/*
 * Keeps the process's one current content and offers free functions that create, replace, close
 * and query it. The global pointer owns one reference and is touched only under g_contentLock;
 * callers work on a counted copy from CurrentContent, so calls into the content run outside the
 * lock. Project settings are read through small typed readers that check ranges and, in most
 * getters, leave a default in the output on failure. The last part finds the content that a graph
 * node belongs to by asking the node and then its owners.
 */
#include <corbel/content.h>

#include "content_property.h"

#include <corbel/generic_objects.h>
#include <corbel/graph_connections.h>
#include <corbel/object_identity.h>

#include <cwchar>
#include <mutex>

namespace {

// Not recursive, so no call that could come back into these functions may be made while it is
// held.
std::mutex g_contentLock;
IKQContent* g_content = nullptr;

// The process's content with a reference for the caller, or null.
platform::ComPtr<IKQContent> CurrentContent()
{
    std::lock_guard lock(g_contentLock);
    return platform::ComPtr<IKQContent>(g_content);
}

// Swaps in a new content (already referenced) and returns the old one for release outside the lock.
IKQContent* ExchangeContent(IKQContent* content)
{
    std::lock_guard lock(g_contentLock);
    IKQContent* old = g_content;
    g_content = content;
    return old;
}

// The content an object belongs to: itself, or its provider's answer.
HRESULT ContentOfObject(IUnknown* object, platform::ComPtr<IKQContent>& content)
{
    if (!object)
        return E_FAIL;
    // Success alone is not enough: a null answer moves on to the provider.
    if (SUCCEEDED(object->QueryInterface(IID_IKQContent, content.put_void())) && content)
        return S_OK;
    platform::ComPtr<IKQContentProvider> provider;
    HRESULT hr = object->QueryInterface(IID_IKQContentProvider, provider.put_void());
    if (FAILED(hr))
        return hr;
    hr = provider->GetContent(IID_IKQContent, content.put_void());
    if (FAILED(hr))
        return hr;
    return content ? S_OK : E_POINTER;
}

// The value is written only on success, so a caller's default survives a failed read.
HRESULT ReadLong(const wchar_t* name, LONG* value)
{
    VARIANT v;
    const HRESULT hr = corbel::ReadContentProperty(nullptr, name, VT_I4, v);
    if (SUCCEEDED(hr))
        *value = v.lVal;
    return hr;
}

HRESULT ReadDouble(const wchar_t* name, double* value)
{
    VARIANT v;
    const HRESULT hr = corbel::ReadContentProperty(nullptr, name, VT_R8, v);
    if (SUCCEEDED(hr))
        *value = v.dblVal;
    return hr;
}

HRESULT ReadGuidText(const wchar_t* name, GUID* value)
{
    VARIANT v;
    HRESULT hr = corbel::ReadContentProperty(nullptr, name, VT_BSTR, v);
    if (FAILED(hr))
        return hr;
    // A BSTR may be null, which counts as malformed here and is caught before parsing.
    hr = v.bstrVal ? CLSIDFromString(v.bstrVal, value) : E_UNEXPECTED;
    // Unlike the numeric readers, this one receives a string that it owns and must free.
    VariantClear(&v);
    return hr;
}

// A size pair of which both must be positive; the default stands on any failure.
HRESULT ReadSize(const wchar_t* nameX, const wchar_t* nameY, double defaultX, double defaultY, double* x, double* y)
{
    if (!x || !y)
        return E_POINTER;
    double vx = 0, vy = 0;
    HRESULT hr = ReadDouble(nameX, &vx);
    if (SUCCEEDED(hr))
        hr = ReadDouble(nameY, &vy);
    // The pair stands or falls together: 1920 by 0 yields both defaults and E_UNEXPECTED, never
    // 1920 beside a default height. The negated test also catches NaN.
    if (SUCCEEDED(hr) && !(vx > 0 && vy > 0))
        hr = E_UNEXPECTED;
    *x = SUCCEEDED(hr) ? vx : defaultX;
    *y = SUCCEEDED(hr) ? vy : defaultY;
    return hr;
}

// A small enumeration of the project: 0 to 2 or E_UNEXPECTED, the start value otherwise.
HRESULT ReadChoice(const wchar_t* name, LONG start, LONG* out)
{
    if (!out)
        return E_POINTER;
    *out = start;
    LONG v = 0;
    HRESULT hr = ReadLong(name, &v);
    if (FAILED(hr))
        return hr;
    // The output already holds the start value at this point, so a stored 3 reports E_UNEXPECTED
    // and leaves, for field dominance, 2.
    if (v < 0 || v > 2)
        return E_UNEXPECTED;
    *out = v;
    return S_OK;
}

} // namespace

// The caller receives its own reference and must release it. Without a current content the output
// is null and the result E_FAIL.
HRESULT KQContentGetContent(IKQContent** content)
{
    if (!content)
        return E_POINTER;
    *content = CurrentContent().detach();
    return *content ? S_OK : E_FAIL;
}

HRESULT KQContentGetInstance(REFIID iid, void** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    platform::ComPtr<IKQContent> content = CurrentContent();
    return content ? content->QueryInterface(iid, out) : E_FAIL;
}

HRESULT KQContentSetContent(IKQContent* content)
{
    // The new reference is taken before the old one is released; otherwise setting the current
    // content again could destroy it midway. Null is allowed and empties the slot.
    if (content)
        content->AddRef();
    if (IKQContent* old = ExchangeContent(content))
        old->Release();
    return S_OK;
}

// Creates the content and makes it current, but only if there is none yet. With an identifier it
// is also opened first, so a failed Open leaves the global slot as it was.
HRESULT KQContentCreateContent(const GUID* identifier, IKQContent** content)
{
    if (!content)
        return E_POINTER;
    *content = nullptr;
    if (CurrentContent())
        return E_FAIL;
    platform::ComPtr<IKQContent> created;
    HRESULT hr = KQCoCreateInstance(CLSID_KQContent, IID_IKQContent, created.put_void());
    if (SUCCEEDED(hr) && !created)
        hr = E_FAIL;
    if (SUCCEEDED(hr) && identifier)
        hr = created->Open(identifier, 1);
    if (FAILED(hr))
        return hr;
    // The slot takes its own reference here, and the one held by "created" passes to the caller,
    // so two references exist on return.
    KQContentSetContent(created.get());
    *content = created.detach();
    return S_OK;
}

// Prefers a clip from the current content's own factory and falls back to a standalone object. The
// current content is not replaced in either case.
HRESULT KQContentCreateMasterClip(const GUID* identifier, IKQContent** content)
{
    if (!content)
        return E_POINTER;
    *content = nullptr;
    platform::ComPtr<IKQContent> clip;
    HRESULT hr = E_FAIL;
    if (platform::ComPtr<IKQContent> current = CurrentContent()) {
        platform::ComPtr<IKQMasterClipFactory> factory;
        hr = current->QueryInterface(IID_IKQMasterClipFactory, factory.put_void());
        if (SUCCEEDED(hr))
            hr = factory->CreateContent(IID_IKQContent, clip.put_void());
        // Only a clip from the factory gets this call; a failure here also leads to the fallback.
        if (SUCCEEDED(hr) && clip)
            hr = clip->SetUp(2);
    }
    // Any earlier error is dropped at this point, and the half-prepared clip is released before
    // its pointer is reused.
    if (FAILED(hr) || !clip) {
        clip = nullptr;
        hr = KQCoCreateInstance(CLSID_KQMasterClip, IID_IKQContent, clip.put_void());
        if (SUCCEEDED(hr) && !clip)
            hr = E_FAIL;
    }
    if (SUCCEEDED(hr) && identifier)
        hr = clip->Open(identifier, 1);
    if (FAILED(hr))
        return hr;
    *content = clip.detach();
    return S_OK;
}

// Closes the current content and empties the slot even when Close fails; the caller still gets the
// result of Close.
HRESULT KQContentDestroyContent()
{
    platform::ComPtr<IKQContent> content = CurrentContent();
    if (!content)
        return E_FAIL;
    // Close runs while the content is still in the slot, so code it reaches can still look it up.
    // The local reference keeps the object alive until this function ends.
    const HRESULT hr = content->Close();
    if (IKQContent* old = ExchangeContent(nullptr))
        old->Release();
    return hr;
}

HRESULT KQContentGetTopContainer(REFIID iid, void** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    // The local reference keeps the content alive during the call, even if another thread replaces
    // it meanwhile.
    platform::ComPtr<IKQContent> content = CurrentContent();
    return content ? content->GetTopContainer(iid, out) : E_FAIL;
}

HRESULT KQContentGetCurrentContainer(REFIID iid, void** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    platform::ComPtr<IKQContent> content = CurrentContent();
    return content ? content->GetCurrentContainer(iid, out) : E_FAIL;
}

HRESULT KQContentSetCurrentContainer(IUnknown* object)
{
    if (!object)
        return E_INVALIDARG;
    platform::ComPtr<IKQContent> content = CurrentContent();
    return content ? content->SetCurrentContainer(object) : E_FAIL;
}

HRESULT KQContentGetCacheManager(IAliasManager** manager)
{
    if (!manager)
        return E_POINTER;
    *manager = nullptr;
    platform::ComPtr<IKQContent> content = CurrentContent();
    return content ? content->GetService(CLSID_KQCacheManager, IID_IAliasManager, reinterpret_cast<void**>(manager))
                   : E_FAIL;
}

HRESULT KQContentSetProperty(const wchar_t* name, const VARIANT* value)
{
    platform::ComPtr<IKQContent> content = CurrentContent();
    return content ? content->SetProperty(name, value) : E_FAIL;
}

HRESULT KQContentGetProperty(const wchar_t* name, VARIANT* value)
{
    platform::ComPtr<IKQContent> content = CurrentContent();
    return content ? content->GetProperty(name, value) : E_FAIL;
}

// Works on the content the object belongs to, which need not be the current one; the overload
// without an object uses the current one.
HRESULT KQContentSetProperty(IUnknown* object, const wchar_t* name, const VARIANT* value)
{
    platform::ComPtr<IKQContent> content;
    const HRESULT hr = ContentOfObject(object, content);
    return FAILED(hr) ? hr : content->SetProperty(name, value);
}

HRESULT KQContentGetProperty(IUnknown* object, const wchar_t* name, VARIANT* value)
{
    platform::ComPtr<IKQContent> content;
    const HRESULT hr = ContentOfObject(object, content);
    return FAILED(hr) ? hr : content->GetProperty(name, value);
}

HRESULT KQContentSetUserProperty(const wchar_t* name, const VARIANT* value)
{
    platform::ComPtr<IKQUserProperties> user;
    // The interface is optional for a content: if it is not supported, the query's error is
    // returned as it is.
    const HRESULT hr = KQContentGetInstance(IID_IKQUserProperties, user.put_void());
    return FAILED(hr) ? hr : user->SetUserProperty(name, value);
}

HRESULT KQContentGetUserProperty(const wchar_t* name, VARIANT* value)
{
    platform::ComPtr<IKQUserProperties> user;
    const HRESULT hr = KQContentGetInstance(IID_IKQUserProperties, user.put_void());
    return FAILED(hr) ? hr : user->GetUserProperty(name, value);
}

HRESULT KQContentGetFrameRate(tagKQTIMEFORMAT* format)
{
    if (!format)
        return E_POINTER;
    *format = static_cast<tagKQTIMEFORMAT>(9);
    LONG v = 0;
    const HRESULT hr = ReadLong(L"Project Frame Rate", &v);
    if (FAILED(hr))
        return hr;
    // Checked before the cast, so that only 0 to 33 ever becomes a time format. For 34 the caller
    // sees the preset 9 along with E_UNEXPECTED.
    if (v < 0 || v > 33)
        return E_UNEXPECTED;
    *format = static_cast<tagKQTIMEFORMAT>(v);
    return S_OK;
}

HRESULT KQContentGetFrameDurationInSeconds(double* seconds)
{
    if (!seconds)
        return E_POINTER;
    tagKQTIMEFORMAT format;
    // The format is written even on failure, so the duration below is always computed, if need be
    // from the preset 9. A caller must look at the result to know whether it came from the
    // project.
    const HRESULT hr = KQContentGetFrameRate(&format);
    *seconds = CKQTime(format, 1.0).GetSeconds();
    return hr;
}

HRESULT KQContentGetFrameWorldSize(double* x, double* y)
{
    return ReadSize(L"Project Frame World Size (X)", L"Project Frame World Size (Y)", 720.0, 540.0, x, y);
}

HRESULT KQContentGetFrameUserSize(double* x, double* y)
{
    return ReadSize(L"Project Frame User Size (X)", L"Project Frame User Size (Y)", 720.0, 486.0, x, y);
}

HRESULT KQContentGetImageFormat(GUID* format, GUID* formatWithAlpha)
{
    if (!format || !formatWithAlpha)
        return E_POINTER;
    *format = GUID{};
    *formatWithAlpha = GUID{};
    // Both texts are read into locals first, so a bad second one does not leave the caller with
    // half a pair.
    GUID a{}, b{};
    HRESULT hr = ReadGuidText(L"Image Format (GUID)", &a);
    if (SUCCEEDED(hr))
        hr = ReadGuidText(L"Image Format With Alpha (GUID)", &b);
    if (FAILED(hr))
        return hr;
    *format = a;
    *formatWithAlpha = b;
    return S_OK;
}

HRESULT KQContentGetRenderingPrecision(LONG* precision)
{
    return ReadChoice(L"Project Rendering Precision", 0, precision);
}

HRESULT KQContentGetQualityMatchingMode(LONG* mode)
{
    return ReadChoice(L"Project Quality Matching Mode", 0, mode);
}

HRESULT KQContentGetFieldDominance(LONG* dominance)
{
    return ReadChoice(L"Project Field Dominance", 2, dominance);
}

// The stored number is passed on without a range check; a failed read leaves 0.
HRESULT KQContentGetColorSpacePixelFormat(LONG* pixelFormat)
{
    if (!pixelFormat)
        return E_POINTER;
    *pixelFormat = 0;
    LONG v = 0;
    const HRESULT hr = ReadLong(L"Project Hardware Frame Setup", &v);
    if (SUCCEEDED(hr))
        *pixelFormat = v;
    return hr;
}

// Builds a text key from the object's address and the property name, joined by a bar. The key
// holds no reference, so it means something only while the object lives, and only within this
// process.
CKQROString KQMakeContentPropertyID(IUnknown* object, const wchar_t* name)
{
    IUnknown* identity = nullptr;
    if (object)
        object->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity));
    wchar_t text[600];
    std::swprintf(text, sizeof text / sizeof text[0], L"%p|%ls", static_cast<void*>(identity), name ? name : L"");
    if (identity)
        identity->Release();
    return CKQROString(text);
}

bool KQCompareContentPropertyID(IUnknown* object, const wchar_t* name, const wchar_t* identifier)
{
    return KQMakeContentPropertyID(object, name) == identifier;
}

// ---- The content of a graph node ------------------------------------------------

namespace {

HRESULT OwnerOf(IUnknown* object, platform::ComPtr<IUnknown>& owner)
{
    platform::ComPtr<IKQChild> child;
    if (FAILED(object->QueryInterface(IID_IKQChild, child.put_void())))
        return E_NOINTERFACE;
    return child->GetParent(IID_IUnknown, owner.put());
}

// The return value says whether a provider exists, not whether it succeeded. Its answer, even an
// error, is then final, and the callers do not go on to the next owner.
bool AskProvider(IUnknown* object, REFIID riid, void** out, HRESULT* result)
{
    platform::ComPtr<IKQContentProvider> provider;
    if (FAILED(object->QueryInterface(IID_IKQContentProvider, provider.put_void())) || !provider)
        return false;
    *result = provider->GetContent(riid, out);
    return true;
}

} // namespace

// Asks the node, then its owner, and one level higher only if that owner is a nested composition.
// A port is first replaced by the node it sits on.
HRESULT KQGetContentFromNode(IUnknown* node, REFIID riid, void** out)
{
    if (!node || !out)
        return E_POINTER;
    *out = nullptr;
    platform::ComPtr<IUnknown> object(node);
    platform::ComPtr<IKQMediaPort> port;
    if (SUCCEEDED(node->QueryInterface(IID_IKQMediaPort, port.put_void())) && port) {
        object.reset();
        HRESULT hr = KQGetNodeFromPort(node, IID_IUnknown, object.put());
        if (FAILED(hr))
            return hr;
    }
    HRESULT result = E_FAIL;
    if (AskProvider(object.get(), riid, out, &result))
        return result;
    platform::ComPtr<IUnknown> owner;
    OwnerOf(object.get(), owner);
    // Covers both a failed lookup and a successful one that gave no owner, which is why the result
    // above is not tested.
    if (!owner)
        return E_POINTER;
    if (AskProvider(owner.get(), riid, out, &result))
        return result;
    CLSID clsid = GUID_NULL;
    // An owner of another class ends the search, so the walk never goes beyond the grand-owner.
    if (FAILED(KQGetClassID(owner.get(), &clsid)) || clsid != CLSID_KQNestedComposition)
        return E_FAIL;
    platform::ComPtr<IUnknown> grandOwner;
    OwnerOf(owner.get(), grandOwner);
    if (!grandOwner)
        return E_POINTER;
    if (AskProvider(grandOwner.get(), riid, out, &result))
        return result;
    return E_FAIL;
}
