#include "corbel/preset_files.h"

#include "corbel/dictionary.h"
#include "corbel/object_identity.h"
#include "corbel/property_container.h"
#include "corbel/selection_helpers.h"
#include "corbel/storage_helpers.h"

#include <platform/file.h>
#include <platform/inproc.h>
#include <platform/persist.h>
#include <platform/text.h>

#include <QByteArray>
#include <QList>
#include <QMimeData>
#include <QObject>
#include <QUrl>

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>

namespace {

constexpr std::size_t kExtensionChars = 7; // ".Preset"

bool hasPresetExtension(std::wstring_view path)
{
    const auto slash = path.find_last_of(platform::kPathSeparator);
    const std::wstring_view name = slash == std::wstring_view::npos ? path : path.substr(slash + 1);
    const auto dot = name.find_last_of(L'.');
    if (dot == std::wstring_view::npos)
        return false;
    const std::wstring_view ext = name.substr(dot);
    return ext.size() >= kExtensionChars && platform::CompareNoCase(ext.substr(0, kExtensionChars), L".Preset") == 0;
}

// The root class of a compound file, or an error when it is none.
HRESULT rootClassOf(const wchar_t* path, CLSID& classId, IStorage** keep)
{
    classId = GUID_NULL;
    ILockBytes* bytes = nullptr;
    if (FAILED(KQOpenOrCreateILockBytes(path, STGM_READ | STGM_SHARE_DENY_NONE, KQ_OPEN_EXISTING, &bytes)) || !bytes)
        return S_FALSE;
    const HRESULT isStorage = StgIsStorageILockBytes(bytes);
    bytes->Release();
    if (isStorage != S_OK)
        return S_FALSE;
    IStorage* root = nullptr;
    HRESULT hr = KQGetRootStorageForRead(path, &root);
    if (FAILED(hr))
        return hr;
    STATSTG stat{};
    hr = root->Stat(&stat, STATFLAG_NONAME);
    if (SUCCEEDED(hr))
        classId = stat.clsid;
    if (keep && SUCCEEDED(hr))
        *keep = root;
    else
        root->Release();
    return hr;
}

std::wstring localFileOf(const QUrl& url)
{
    return url.isLocalFile() ? platform::FromNativePath(url.toLocalFile().toStdString()) : std::wstring();
}

// The objects that this process's drag data refers to, by token. The data
// carries only the token, so no byte of it is ever taken for an address; an
// entry lives as long as the data that carries it.
class ReferenceTable {
public:
    std::uint64_t Add(IUnknown* object)
    {
        std::lock_guard hold(m_lock);
        const std::uint64_t token = ++m_last;
        m_objects[token] = object;
        return token;
    }
    void Remove(std::uint64_t token)
    {
        std::lock_guard hold(m_lock);
        m_objects.erase(token);
    }
    IUnknown* Find(std::uint64_t token)
    {
        std::lock_guard hold(m_lock);
        const auto found = m_objects.find(token);
        return found == m_objects.end() ? nullptr : found->second;
    }

private:
    std::mutex m_lock;
    std::uint64_t m_last = 0;
    std::map<std::uint64_t, IUnknown*> m_objects;
};

ReferenceTable& References()
{
    static ReferenceTable table;
    return table;
}

// The token of a reference block: 4 bytes of the process id, 8 of the token.
constexpr int kReferenceBytes = 12;

// The object of a reference made by this process and still alive, else null.
IUnknown* referencedObject(const QMimeData* data)
{
    if (!data || !data->hasFormat(QString::fromLatin1(kKQObjectReferenceMime)))
        return nullptr;
    const QByteArray bytes = data->data(QString::fromLatin1(kKQObjectReferenceMime));
    if (bytes.size() != kReferenceBytes)
        return nullptr;
    const auto* b = reinterpret_cast<const unsigned char*>(bytes.constData());
    std::uint32_t pid = 0;
    for (int i = 3; i >= 0; --i)
        pid = pid << 8 | b[i];
    if (pid != static_cast<std::uint32_t>(::getpid()))
        return nullptr; // another process's token means nothing here
    std::uint64_t token = 0;
    for (int i = kReferenceBytes - 1; i >= 4; --i)
        token = token << 8 | b[i];
    return References().Find(token);
}

// The one dropped preset file whose held class the filter accepts, else empty.
std::wstring acceptedPresetFile(const QMimeData* data, const CGUIDFilter& filter)
{
    if (!KQIsPresetFileDataAvailable(data))
        return {};
    std::wstring path = localFileOf(data->urls().front());
    return KQIsPresetFileOfClass(path.c_str(), filter) ? path : std::wstring();
}

} // namespace

bool KQIsAPresetFile(const wchar_t* path)
{
    if (!path || !hasPresetExtension(path))
        return false;
    CLSID root{};
    return rootClassOf(path, root, nullptr) == S_OK && IsEqualGUID(root, CLSID_KQPreset);
}

bool KQIsPresetFileOfClass(const wchar_t* path, const CGUIDFilter& filter)
{
    CLSID held{};
    return path && KQGetPresetCLSID(path, &held) == S_OK && filter.IsAccepted(held) == S_OK;
}

bool KQIsPresetFileOfClass(const wchar_t* path, REFCLSID classId)
{
    return KQIsPresetFileOfClass(path, CGUIDFilter(classId, true));
}

HRESULT KQGetPresetCLSID(const wchar_t* path, CLSID* classId)
{
    if (!path || !classId)
        return E_POINTER;
    *classId = GUID_NULL;
    if (!hasPresetExtension(path))
        return S_FALSE;
    CLSID root{};
    IStorage* storage = nullptr;
    if (rootClassOf(path, root, &storage) != S_OK || !storage)
        return S_FALSE;
    if (!IsEqualGUID(root, CLSID_KQPreset)) {
        storage->Release();
        return S_FALSE;
    }
    CKQDictionary dictionary;
    HRESULT hr = KQLoadPropertySet(storage, FMTID_KQPresetDictionary, dictionary);
    storage->Release();
    if (FAILED(hr))
        return hr;
    CKQVariant value;
    hr = dictionary.GetProperty(L"Object CLSID", value);
    if (FAILED(hr))
        return hr;
    const KQVARIANT* held = value;
    if (hr != S_OK || !held || (held->vt != VT_KQGUID && held->vt != VT_CLSID))
        return E_FAIL;
    *classId = held->guid;
    return S_OK;
}

HRESULT KQGetPresetCLSID(const QMimeData* data, CLSID* classId)
{
    if (!classId)
        return E_POINTER;
    *classId = GUID_NULL;
    IUnknown* object = referencedObject(data);
    return object ? KQGetClassID(object, classId) : S_FALSE;
}

void KQSetPresetObjectData(QMimeData* data, IUnknown* object)
{
    if (!data)
        return;
    const std::uint64_t token = References().Add(object);
    // The token lives as long as the data that carries it.
    QObject::connect(data, &QObject::destroyed, [token] { References().Remove(token); });
    QByteArray bytes(kReferenceBytes, '\0');
    const auto pid = static_cast<std::uint32_t>(::getpid());
    for (int i = 0; i < 4; ++i)
        bytes[i] = static_cast<char>(pid >> (8 * i));
    for (int i = 0; i < 8; ++i)
        bytes[4 + i] = static_cast<char>(token >> (8 * i));
    data->setData(QString::fromLatin1(kKQObjectReferenceMime), bytes);
}

bool KQIsPresetDataAvailable(const QMimeData* data)
{
    return referencedObject(data) != nullptr;
}

HRESULT KQGetPresetObjectFromDataObject(const QMimeData* data, REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    IUnknown* object = referencedObject(data);
    if (!object)
        return S_FALSE;
    return object->QueryInterface(riid, ppv);
}

bool KQIsPresetFileDataAvailable(const QMimeData* data)
{
    if (!data || !data->hasUrls())
        return false;
    const QList<QUrl> urls = data->urls();
    if (urls.size() != 1)
        return false;
    const std::wstring path = localFileOf(urls.front());
    return !path.empty() && KQIsAPresetFile(path.c_str());
}

bool KQIsPresetFileDataCompatible(const QMimeData* data, const CGUIDFilter& filter)
{
    return !acceptedPresetFile(data, filter).empty();
}

bool KQIsPresetFileDataCompatible(const QMimeData* data, REFCLSID classId)
{
    return KQIsPresetFileDataCompatible(data, CGUIDFilter(classId, true));
}

HRESULT KQGetPresetFromFileDataObject(const QMimeData* data, const CGUIDFilter& filter, REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    const std::wstring path = acceptedPresetFile(data, filter);
    if (path.empty())
        return S_FALSE;
    IPersistFile* preset = nullptr;
    HRESULT hr = CoCreateInstance(CLSID_KQPreset, nullptr, CLSCTX_INPROC_SERVER, IID_IPersistFile,
                                  reinterpret_cast<void**>(&preset));
    if (FAILED(hr))
        return hr;
    if (!preset)
        return E_UNEXPECTED;
    hr = preset->Load(path.c_str(), STGM_SHARE_EXCLUSIVE);
    if (SUCCEEDED(hr))
        hr = preset->QueryInterface(riid, ppv);
    preset->Release();
    return hr;
}

HRESULT KQGetPresetFromFileDataObject(const QMimeData* data, REFCLSID classId, REFIID riid, void** ppv)
{
    return KQGetPresetFromFileDataObject(data, CGUIDFilter(classId, true), riid, ppv);
}

HRESULT KQGetPresetName(IUnknown* object, wchar_t* buffer)
{
    if (!object || !buffer)
        return E_POINTER;
    buffer[0] = L'\0';
    std::wstring name;
    platform::ComPtr<IKQProperties> properties;
    platform::ComPtr<IKQObjectWrapper> wrapper;
    HRESULT hr = S_OK;
    if (SUCCEEDED(object->QueryInterface(IID_IKQObjectWrapperV1, wrapper.put_void())) && wrapper) {
        if (FAILED(hr = wrapper->GetInnerObject(IID_IKQProperties, properties.put_void())))
            return hr;
    } else {
        object->QueryInterface(IID_IKQProperties, properties.put_void());
    }
    if (properties) {
        CKQVariant value;
        if (FAILED(hr = properties->GetValue(KQPROPID_ObjectName, value, nullptr)))
            return hr;
        CKQVariant text;
        if (SUCCEEDED(KQVariantChangeType(text, value, VT_BSTR)) && text.Get().bstrVal)
            name = text.Get().bstrVal;
    } else {
        platform::ComPtr<IDispatch> dispatch;
        if (FAILED(hr = object->QueryInterface(IID_IDispatch, dispatch.put_void())))
            return hr;
        if (!dispatch)
            return E_FAIL;
        DISPPARAMS none{nullptr, nullptr, 0, 0};
        VARIANT result;
        VariantInit(&result);
        hr = dispatch->Invoke(5303, IID_NULL, 0x800, DISPATCH_PROPERTYGET, &none, &result, nullptr, nullptr);
        if (SUCCEEDED(hr) && result.vt == VT_BSTR && result.bstrVal)
            name = result.bstrVal;
        VariantClear(&result);
        if (FAILED(hr))
            return hr;
    }
    const std::size_t length = std::min<std::size_t>(name.size(), kKQPresetNameLength - 1);
    name.copy(buffer, length);
    buffer[length] = L'\0';
    return S_OK;
}
