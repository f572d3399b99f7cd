// The exported lookups of source models and media sources.
#include <ovt/model_manager.h>

#include <ovt/model_paths.h>
#include <ovt/server.h>

#include <corbel/generic_objects.h>

#include <platform/file.h>
#include <platform/guid.h>

#include <cwchar>
#include <string>

namespace {

// A success code without an object is turned into E_FAIL, so after a success the pointer can be
// used without a further test. The caller then owes one Release.
HRESULT Manager(IOvtSourceModelMgr** manager)
{
    *manager = nullptr;
    const HRESULT hr =
        KQQueryGenericObject(CLSID_OvtSourceModelMgr, IID_IOvtSourceModelMgr, reinterpret_cast<void**>(manager));
    if (SUCCEEDED(hr) && !*manager)
        return E_FAIL;
    return hr;
}

// The base name (and extension) of a designator, at most 259 characters, with
// the braces of an identifier text taken off.
void Split(const wchar_t* designator, std::wstring& name, std::wstring& extension)
{
    // Only the first 259 characters count, so a separator or dot beyond them plays no part.
    std::wstring text(designator, std::wcslen(designator) < 259 ? std::wcslen(designator) : 259);
    const size_t slash = text.find_last_of(platform::kPathSeparator);
    if (slash != std::wstring::npos)
        text.erase(0, slash + 1);
    // An identifier text keeps its dots out of the extension test: it has none.
    if (text.size() >= 38 && text[0] == L'{' && text[37] == L'}') {
        // A braced identifier takes 38 characters: a brace at 0, the text at 1 to 36 and a brace
        // at 37. Whatever follows is the extension.
        name = text.substr(1, 36);
        extension = text.substr(38);
        return;
    }
    // The last dot decides and stays with the extension: Reel.02.x gives Reel.02 and .x, while
    // Reel gives an empty extension. Name plus extension restores the text.
    const size_t dot = text.find_last_of(L'.');
    name = dot == std::wstring::npos ? text : text.substr(0, dot);
    extension = dot == std::wstring::npos ? std::wstring() : text.substr(dot);
}

// Split has taken the braces off, so they are put back for the parser. A text of another length is
// treated as a plain name.
bool AsGuid(const std::wstring& text, GUID& id)
{
    return text.size() == 36 && platform::GuidFromString(L"{" + text + L"}", id);
}

} // namespace

// Resolves the identifier through the manager, then asks the model for the interface wanted. Both
// working references are given back here, so the caller owns only the one that QueryInterface put
// in out.
HRESULT OvtGetMediaSource(GUID modelId, REFIID iid, void** out, const tagKQProjectLinkStruct* link)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    IOvtSourceModelMgr* manager = nullptr;
    HRESULT hr = Manager(&manager);
    if (FAILED(hr))
        return hr;
    IOvtTCSourceModel* model = nullptr;
    hr = manager->GetSourceModel(link, modelId, &model);
    manager->Release();
    if (FAILED(hr))
        return hr;
    hr = model->QueryInterface(iid, out);
    model->Release();
    return hr;
}

// An identifier text is answered from the text alone, without checking that such a model exists. A
// plain name goes to FindSourceModel, which searches the cache and reads no folder, so a name can
// stay unfound until its project is loaded.
HRESULT OvtGetMediaSourceGuidFromName(const wchar_t* designator, GUID* modelId, const tagKQProjectLinkStruct* link)
{
    if (!designator || !modelId)
        return E_POINTER;
    *modelId = GUID_NULL;
    if (!*designator)
        return E_INVALIDARG;
    std::wstring name, extension;
    Split(designator, name, extension);
    if (AsGuid(name, *modelId))
        return S_OK;
    IOvtSourceModelMgr* manager = nullptr;
    HRESULT hr = Manager(&manager);
    if (FAILED(hr))
        return hr;
    IOvtTCSourceModel* model = nullptr;
    hr = manager->FindSourceModel(link, name.c_str(), &model);
    manager->Release();
    // A missing name comes back as S_FALSE, a success code, so S_OK itself is tested and the miss
    // becomes OVT_E_NOT_CACHED.
    if (hr != S_OK || !model)
        return FAILED(hr) ? hr : OVT_E_NOT_CACHED;
    hr = model->GetID(modelId);
    model->Release();
    return hr;
}

// Gives a file name, or with fullPath a path in the project's folder. S_OK means that an
// identifier was resolved to its model's name; S_FALSE means that the designator already was a
// name, which is not checked against the models. Callers therefore test with SUCCEEDED.
HRESULT OvtGetMediaSourceNameFromGuid(const wchar_t* designator, wchar_t* buffer, int capacity, BOOL fullPath,
                                      const tagKQProjectLinkStruct* link)
{
    if (!designator || !buffer)
        return E_POINTER;
    // Emptied early, so that a later failure leaves an empty string behind.
    if (capacity > 0)
        buffer[0] = L'\0';
    if (!*designator)
        return E_INVALIDARG;
    std::wstring name, extension;
    Split(designator, name, extension);
    GUID id{};
    HRESULT result = S_FALSE;
    if (AsGuid(name, id)) {
        if (id == GUID_NULL)
            return E_INVALIDARG;
        IOvtSourceModelMgr* manager = nullptr;
        HRESULT hr = Manager(&manager);
        if (FAILED(hr))
            return hr;
        IOvtTCSourceModel* model = nullptr;
        hr = manager->GetSourceModel(link, id, &model);
        manager->Release();
        if (FAILED(hr))
            return hr;
        if (hr == S_FALSE || !model) {
            if (model)
                model->Release();
            return OVT_E_NOT_CACHED;
        }
        wchar_t base[256];
        hr = model->GetName(base, 256);
        model->Release();
        if (FAILED(hr))
            return hr;
        name = base;
        // The designator's own extension is replaced by one that follows from the identifier: the
        // three fixed models get the standard one, the others the tape one.
        const bool standard = id == OVT_FILE_MODEL_ID || id == OVT_FILESTILLS_MODEL_ID || id == OVT_CACHE_MODEL_ID;
        extension = standard ? OVT_STD_MODEL_EXTENSION : OVT_TAPE_MODEL_EXTENSION;
        result = S_OK;
    }
    std::wstring text = name + extension;
    if (fullPath) {
        IKQProjectManager* projects = nullptr;
        HRESULT hr = KQGetIKQProjectManager(&projects);
        if (FAILED(hr) || !projects)
            return FAILED(hr) ? hr : E_FAIL;
        BSTR folder = nullptr;
        hr = projects->GetProjectPath(link, &folder);
        std::wstring projectId;
        // A link carries the project's identifier; without one the manager is asked for the
        // current project's, as text.
        if (SUCCEEDED(hr) && link) {
            projectId = platform::GuidToString(link->projectId);
        } else if (SUCCEEDED(hr)) {
            BSTR idText = nullptr;
            hr = projects->GetProjectGUIDString(&idText);
            if (SUCCEEDED(hr) && idText)
                projectId = idText;
            SysFreeString(idText);
        }
        projects->Release();
        if (SUCCEEDED(hr) && !folder)
            hr = E_FAIL;
        if (FAILED(hr)) {
            // The folder may have arrived before a later step failed, so it is freed here too.
            // SysFreeString accepts null.
            SysFreeString(folder);
            return hr;
        }
        text = std::wstring(folder) + L"/system/sourcemodels/" + projectId + L"/" + text;
        SysFreeString(folder);
    }
    // A name that does not fit with its terminator is refused, never cut.
    if (capacity <= 0 || text.size() >= static_cast<size_t>(capacity))
        return E_FAIL;
    // The terminator is copied as well: with capacity 8, a text of 7 characters passes the test
    // above and fills the buffer.
    std::wmemcpy(buffer, text.c_str(), text.size() + 1);
    return result;
}

// Works in the current project, as the null links show. S_FALSE tells that the model came through
// CreateSourceModel rather than from the cache. modelClass serves only the path for pathBuffer,
// since CreateSourceModel picks its class from the name.
HRESULT OvtGetCurProjSourceModel(const GUID*, const wchar_t* designator, GUID modelClass, REFIID iid, void** out,
                                 wchar_t* pathBuffer, ULONG pathCapacity)
{
    if (!designator || !out)
        return E_POINTER;
    *out = nullptr;
    wchar_t file[256];
    HRESULT hr = OvtGetMediaSourceNameFromGuid(designator, file, 256, FALSE, nullptr);
    if (FAILED(hr))
        return hr;
    IOvtSourceModelMgr* manager = nullptr;
    hr = Manager(&manager);
    if (FAILED(hr))
        return hr;
    IOvtTCSourceModel* model = nullptr;
    bool created = false;
    hr = manager->FindSourceModel(nullptr, file, &model);
    // The search covers the cache alone, so a model whose file exists but has not been loaded also
    // takes this way.
    if (hr != S_OK || !model) {
        hr = manager->CreateSourceModel(0, file, 0, TRUE, &model);
        created = SUCCEEDED(hr);
    }
    manager->Release();
    if (FAILED(hr))
        return hr;
    if (pathBuffer && pathCapacity) {
        wchar_t path[MAX_PATH];
        std::wstring name, extension;
        Split(file, name, extension);
        // The path is an extra: if it cannot be built or does not fit with its terminator, the
        // buffer is left empty and the model is still delivered.
        if (SUCCEEDED(OvtGetSourceModelFilePath(path, MAX_PATH, nullptr, name.c_str(), modelClass, TRUE)) &&
            std::wcslen(path) < pathCapacity)
            std::wcscpy(pathBuffer, path);
        else
            pathBuffer[0] = L'\0';
    }
    hr = model->QueryInterface(iid, out);
    model->Release();
    return SUCCEEDED(hr) && created ? S_FALSE : hr;
}

// Cuts the path to its base name and picks the class from that name. Clearing out is left to the
// other overload.
HRESULT OvtGetCurProjSourceModel(const GUID* reserved, const wchar_t* path, REFIID iid, void** out, wchar_t* pathBuffer,
                                 ULONG pathCapacity)
{
    if (!path || !out)
        return E_POINTER;
    std::wstring name, extension;
    Split(path, name, extension);
    const GUID modelClass = OvtReservedModelId(name.c_str()) ? CLSID_OvtStdSourceModel : CLSID_OvtTapeSourceModel;
    return OvtGetCurProjSourceModel(reserved, name.c_str(), modelClass, iid, out, pathBuffer, pathCapacity);
}

HRESULT OvtGetFileSourceModel(REFIID iid, void** out, BOOL stills)
{
    // Null gives E_INVALIDARG here, where the function called below would give E_POINTER.
    if (!out)
        return E_INVALIDARG;
    *out = nullptr;
    return OvtGetCurProjSourceModel(nullptr, stills ? OVT_FILESTILLS_MODEL : OVT_FILE_MODEL, CLSID_OvtStdSourceModel,
                                    iid, out, nullptr, 0);
}

HRESULT OvtGetCacheSourceModel(REFIID iid, void** out)
{
    if (!out)
        return E_INVALIDARG;
    *out = nullptr;
    return OvtGetCurProjSourceModel(nullptr, OVT_CACHE_MODEL, CLSID_OvtStdSourceModel, iid, out, nullptr, 0);
}

// Finds a model in the project of the link, but creates one only in the current project. S_FALSE
// marks a model that came through CreateSourceModel.
HRESULT OvtGetSourceModel(const tagKQProjectLinkStruct* link, const wchar_t* designator, ULONG mode, GUID, REFIID iid,
                          void** out)
{
    if (!designator || !out)
        return E_POINTER;
    *out = nullptr;
    wchar_t path[MAX_PATH];
    HRESULT hr = OvtGetMediaSourceNameFromGuid(designator, path, MAX_PATH, TRUE, link);
    if (FAILED(hr))
        return hr;
    IOvtSourceModelMgr* manager = nullptr;
    hr = Manager(&manager);
    if (FAILED(hr))
        return hr;
    IOvtTCSourceModel* model = nullptr;
    bool created = false;
    hr = manager->FindSourceModel(link, path, &model);
    if (hr != S_OK || !model) {
        // The outcome of the search is cleared, because from here on hr tells whether creation is
        // allowed. Without a link the current project is meant and nothing needs comparing.
        hr = S_OK;
        if (link) {
            // A missing model is made only in the current project.
            IKQProjectManager* projects = nullptr;
            tagKQProjectLinkStruct* current = nullptr;
            hr = KQGetIKQProjectManager(&projects);
            if (SUCCEEDED(hr) && projects)
                hr = projects->GetCurrentProjectLink(&current);
            if (SUCCEEDED(hr) && projects->CompareProjectLinks(link, current) != S_OK)
                hr = E_INVALIDARG;
            if (projects) {
                projects->FreeProjectLink(current);
                projects->Release();
            }
        }
        if (SUCCEEDED(hr)) {
            hr = manager->CreateSourceModel(0, path, mode, TRUE, &model);
            created = SUCCEEDED(hr);
        }
    }
    manager->Release();
    if (FAILED(hr))
        return hr;
    hr = model->QueryInterface(iid, out);
    model->Release();
    return SUCCEEDED(hr) && created ? S_FALSE : hr;
}

BOOL OvtSourceModelExist(const wchar_t* designator, const tagKQProjectLinkStruct* link)
{
    if (!designator)
        return FALSE;
    IOvtSourceModelMgr* manager = nullptr;
    if (FAILED(Manager(&manager)))
        return FALSE;
    std::wstring name, extension;
    Split(designator, name, extension);
    // Null for the model asks for the answer alone, so there is no reference to release. S_FALSE
    // covers both a missing name and a project that is not cached.
    const HRESULT hr = manager->FindSourceModel(link, name.c_str(), nullptr);
    manager->Release();
    return hr == S_OK;
}

// A consumer without a source name and a name that cannot be resolved both give E_FAIL, with
// GUID_NULL in modelId. No link is passed, so a plain name is sought in the current project.
HRESULT OvtGetMediaSourceID(const OVT_CONSUMER* consumer, GUID* modelId)
{
    if (!consumer || !modelId)
        return E_POINTER;
    if (!consumer->sourceName || FAILED(OvtGetMediaSourceGuidFromName(consumer->sourceName, modelId, nullptr))) {
        *modelId = GUID_NULL;
        return E_FAIL;
    }
    return S_OK;
}

// Once the arguments are accepted the result is S_OK. If the lookup refuses, say because an
// identifier's model is not cached, the base name is cut from the source text instead. The lookup
// keeps an extension; this fallback drops it.
HRESULT OvtGetMediaSourceName(const OVT_CONSUMER* consumer, wchar_t* buffer, int capacity)
{
    if (!consumer || !buffer || capacity <= 0)
        return E_POINTER;
    const wchar_t* source = consumer->sourceName ? consumer->sourceName : L"";
    if (SUCCEEDED(OvtGetMediaSourceNameFromGuid(source, buffer, capacity, FALSE, nullptr)))
        return S_OK;
    std::wstring text = source;
    const size_t slash = text.find_last_of(platform::kPathSeparator);
    if (slash != std::wstring::npos)
        text.erase(0, slash + 1);
    const size_t dot = text.find_last_of(L'.');
    if (dot != std::wstring::npos)
        text.erase(dot);
    // Here a long text is cut, not refused: with capacity 8, 12 characters become 7 and the
    // terminator. capacity is at least 1, so the subtraction cannot wrap.
    const size_t n = std::min<size_t>(text.size(), static_cast<size_t>(capacity) - 1);
    std::wmemcpy(buffer, text.c_str(), n);
    buffer[n] = L'\0';
    return S_OK;
}

HRESULT OvtGetMediaSource(const OVT_CONSUMER* consumer, REFIID iid, void** out, const tagKQProjectLinkStruct* link)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (!consumer)
        return E_POINTER;
    GUID id{};
    // A failure here is not returned: it leaves GUID_NULL in id, and the lookup by identifier
    // settles the result.
    OvtGetMediaSourceID(consumer, &id);
    return OvtGetMediaSource(id, iid, out, link);
}
