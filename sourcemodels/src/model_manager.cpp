// The source-model manager and its model enumerator.
#include <ovt/model_manager.h>

#include "map_walk.h"

#include "path_text.h"

#include <ovt/compound_files.h>
#include <ovt/document_recovery.h>
#include <ovt/model_paths.h>
#include <ovt/moniker.h>
#include <ovt/server.h>

#include <corbel/generic_objects.h>
#include <corbel/notifier.h>

#include <kestral/collections/map.h>

#include <platform/file.h>
#include <platform/guid.h>
#include <platform/text.h>

#include <cstring>
#include <cwchar>
#include <cwctype>
#include <mutex>
#include <new>
#include <string>
#include <vector>

namespace {

constexpr wchar_t kStateChange[] = L"KQAPP_STATE_CHANGE";
// OnNotify compares this with the whole of iVal and does not test it as a bit.
constexpr SHORT kProjectClosing = 0x20;
// Characters that RenameSourceModel refuses. Names become file names, and a dot would also mislead
// Split in the lookups, which would cut Reel.2 to Reel.
constexpr wchar_t kInvalidNameCharacters[] = L";:?|/\\^#<>\"*.";

using ovt::text::BaseName;
using ovt::text::SameNoCase;

// The class follows from the name alone, so loading, adding and creating agree on it. The
// reference is to a constant, so callers may keep it.
const GUID& ClassOfName(const std::wstring& name)
{
    return OvtReservedModelId(name.c_str()) ? CLSID_OvtStdSourceModel : CLSID_OvtTapeSourceModel;
}

// A success without a manager becomes E_FAIL, so callers test only the result before they use the
// pointer.
HRESULT ProjectManager(IKQProjectManager** manager)
{
    const HRESULT hr = KQGetIKQProjectManager(manager);
    if (SUCCEEDED(hr) && !*manager)
        return E_FAIL;
    return hr;
}

// The project's identifier: the link's, or the current project's.
HRESULT ProjectIdOf(const tagKQProjectLinkStruct* link, GUID& id)
{
    if (link) {
        id = link->projectId;
        return S_OK;
    }
    IKQProjectManager* manager = nullptr;
    HRESULT hr = ProjectManager(&manager);
    if (FAILED(hr))
        return hr;
    BSTR text = nullptr;
    hr = manager->GetProjectGUIDString(&text);
    manager->Release();
    // A missing or unreadable text counts as an error, so a success means that id was parsed.
    if (SUCCEEDED(hr) && (!text || !platform::GuidFromString(text, id)))
        hr = E_FAIL;
    SysFreeString(text);
    return hr;
}

// One cached model. The map key is the model's identifier, while name is what the searches by name
// compare, so it has to follow a rename. Whoever deletes a record must release its model first.
struct ModelRecord {
    GUID modelClass;
    std::wstring name;
    IOvtTCSourceModel* model; // one reference
};

using ModelMap = CKQMap<GUID, const GUID&, ModelRecord*, ModelRecord*>;

// The vector is apart from the map, but the records in it still belong to the map and must not be
// used once they are freed.
std::vector<ModelRecord*> RecordsOf(const ModelMap& models)
{
    return ovt::detail::MapValues(models);
}

// Releases each model before its record goes, then frees the map itself. m_projects is not
// touched: the caller has to take the pointer out of it under the same hold of the lock.
void FreeProject(ModelMap* models)
{
    for (ModelRecord* record : RecordsOf(*models)) {
        if (record) {
            record->model->Release();
            delete record;
        }
    }
    delete models;
}

// The variant carries only the address of the caller's structure, so a listener that needs the
// data after the call must copy it.
void SendTapeChange(const OVT_TAPECHANGE& change)
{
    CKQNotifierHelper notifier;
    VARIANT value;
    VariantInit(&value);
    value.vt = VT_VOID;
    value.byref = const_cast<OVT_TAPECHANGE*>(&change);
    notifier.PropertyChanged(OVT_TAPE_CHANGE, 1, &value);
}

// ---- the enumerator ----

class COvtEnumSourceModel final : public CCfxAggObject {
public:
    // The enumerator keeps its own list with its own references, so later changes to the cache do
    // not alter what it hands out.
    COvtEnumSourceModel() : CCfxAggObject(nullptr), m_face(this, this) {}
    ~COvtEnumSourceModel() override
    {
        for (IOvtTCSourceModel* model : m_models)
            model->Release();
    }
    HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override
    {
        if (riid == IID_IOvtEnumSourceModel)
            return CfxHandOutFace(m_face, ppv);
        return CCfxAggObject::NonDelegatingQueryInterface(riid, ppv);
    }
    bool Add(IOvtTCSourceModel* model)
    {
        try {
            // Insertion comes before AddRef: if memory runs out, no reference has been taken and
            // there is nothing to undo.
            m_models.push_back(model);
        } catch (const std::bad_alloc&) {
            return false;
        }
        model->AddRef();
        return true;
    }

    // Hands out up to count models, each with a reference for the caller. With 5 models and the
    // position at 3, Next(4) gives 2, sets fetched to 2 and returns S_FALSE. fetched is required
    // even for a count of 1.
    HRESULT Next(ULONG count, IOvtTCSourceModel** models, ULONG* fetched)
    {
        if (!models || !fetched)
            return E_POINTER;
        ULONG handed = 0;
        while (handed < count && m_position < m_models.size()) {
            models[handed] = m_models[m_position++];
            models[handed++]->AddRef();
        }
        *fetched = handed;
        return handed == count ? S_OK : S_FALSE;
    }
    HRESULT Skip(ULONG count)
    {
        // The count is compared with what is left before anything is added, so a huge count cannot
        // overflow the position. With 5 models and the position at 3, Skip(2) and Skip(4) both end
        // at 5, but only the first returns S_OK.
        const size_t left = m_models.size() - m_position;
        m_position += count < left ? count : left;
        return count <= left ? S_OK : S_FALSE;
    }

private:
    class CFace final : public CCfxFace<IOvtEnumSourceModel, COvtEnumSourceModel> {
    public:
        using CCfxFace::CCfxFace;
        STDMETHODIMP Next(ULONG count, IOvtTCSourceModel** models, ULONG* fetched) override
        {
            return m_impl->Next(count, models, fetched);
        }
        STDMETHODIMP Skip(ULONG count) override { return m_impl->Skip(count); }
        STDMETHODIMP Reset() override
        {
            m_impl->m_position = 0;
            return S_OK;
        }
        STDMETHODIMP Clone(IOvtEnumSourceModel** out) override { return out ? E_NOTIMPL : E_POINTER; }
    };

    std::vector<IOvtTCSourceModel*> m_models;
    // Index of the next model to hand out; equal to m_models.size() when the list is used up.
    size_t m_position = 0;
    CFace m_face;
};

// ---- the manager ----

class COvtSourceModelMgr final : public CCfxAggObject {
public:
    // The object holds a cache of two levels, from project identifier to a map and from model
    // identifier to a record. The three faces forward to the methods here, so they share this
    // cache and its lock.
    explicit COvtSourceModelMgr(IUnknown* outer)
        : CCfxAggObject(outer), m_sink(this, this), m_manager(this, this), m_generic(this, this)
    {
        m_projects.InitHashTable(17, false);
    }
    ~COvtSourceModelMgr() override { Empty(); }

    HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override
    {
        if (riid == IID_IOvtSourceModelMgr)
            return CfxHandOutFace(m_manager, ppv);
        if (riid == IID_IKQGeneric)
            return CfxHandOutFace(m_generic, ppv);
        if (riid == IID_IKqNotifySink)
            return CfxHandOutFace(m_sink, ppv);
        return CCfxAggObject::NonDelegatingQueryInterface(riid, ppv);
    }

    // The project's models, or null (OVT_E_NOT_CACHED in `hr`).
    ModelMap* FindProject(const tagKQProjectLinkStruct* link, HRESULT& hr)
    {
        // Looks in the cache and reads nothing from disk; LoadedProject is the variant that does.
        // The map returned still belongs to m_projects, so m_lock must be held for as long as it
        // is used.
        GUID id{};
        hr = ProjectIdOf(link, id);
        if (FAILED(hr))
            return nullptr;
        ModelMap* models = nullptr;
        if (!m_projects.Lookup(id, models) || !models) {
            hr = OVT_E_NOT_CACHED;
            return nullptr;
        }
        hr = S_OK;
        return models;
    }

    // On success the caller owns the reference. Nothing is cached here: LoadProjectModels and
    // AddSourceModel do that once they have read the identifier.
    static HRESULT BindModelFile(const tagKQProjectLinkStruct* link, const std::wstring& name, const GUID& modelClass,
                                 IOvtTCSourceModel** model)
    {
        if (!model)
            return E_POINTER;
        wchar_t path[MAX_PATH];
        HRESULT hr = OvtGetSourceModelFilePath(path, MAX_PATH, link, name.c_str(), modelClass, FALSE);
        if (FAILED(hr))
            return hr;
        return OvtBindToOrCreateDocument(path, 1, 0, modelClass, IID_IOvtTCSourceModel,
                                         reinterpret_cast<void**>(model));
    }

    // Fills the cache for one project from the files in its folder; the caller holds m_lock. A
    // project already cached is not read again. If the listing cannot start, nothing stays cached
    // and the result is S_FALSE.
    HRESULT LoadProjectModels(const tagKQProjectLinkStruct* link)
    {
        IKQProjectManager* manager = nullptr;
        HRESULT hr = ProjectManager(&manager);
        if (FAILED(hr))
            return hr;
        tagKQProjectLinkStruct* copy = nullptr;
        // Either way the link is this method's own, and the returns after the next test free it
        // through the manager before they release the manager.
        hr = link ? manager->CopyProjectLink(&copy, link) : manager->GetCurrentProjectLink(&copy);
        if (SUCCEEDED(hr) && !copy)
            hr = E_FAIL;
        if (FAILED(hr)) {
            manager->Release();
            return hr;
        }
        ModelMap* models = nullptr;
        if (m_projects.Lookup(copy->projectId, models) && models) {
            manager->FreeProjectLink(copy);
            manager->Release();
            return S_OK;
        }
        models = new (std::nothrow) ModelMap();
        if (!models) {
            manager->FreeProjectLink(copy);
            manager->Release();
            return E_OUTOFMEMORY;
        }
        models->InitHashTable(17, false);
        // The map enters the cache before the files are bound, so a call that comes back on this
        // thread during the binding finds the project and does not list it again.
        m_projects.SetAt(copy->projectId, models);
        const wchar_t* folder = copy->universalFolder ? copy->universalFolder : copy->localFolder;
        const std::wstring pattern = std::wstring(folder ? folder : L"") + L"/system/sourcemodels/" +
                                     platform::GuidToString(copy->projectId) + L"/*";
        WIN32_FIND_DATAW found{};
        const HANDLE search = FindFirstFileW(pattern.c_str(), &found);
        if (search == INVALID_HANDLE_VALUE) {
            // Listed again at the next request.
            m_projects.RemoveKey(copy->projectId);
            delete models;
            manager->FreeProjectLink(copy);
            manager->Release();
            return S_FALSE;
        }
        hr = S_OK;
        do {
            // In a do-while loop continue goes to the condition, so a skipped entry still moves on
            // to the next file. This test also drops the entries . and .. that the pattern
            // matches.
            if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                continue;
            const std::wstring file = found.cFileName;
            const size_t dot = file.find_last_of(L'.');
            const std::wstring extension = dot == std::wstring::npos ? std::wstring() : file.substr(dot);
            if (!SameNoCase(extension, OVT_TAPE_MODEL_EXTENSION) && !SameNoCase(extension, OVT_STD_MODEL_EXTENSION))
                continue;
            const std::wstring name = file.substr(0, dot);
            const GUID& modelClass = ClassOfName(name);
            IOvtTCSourceModel* model = nullptr;
            hr = BindModelFile(link, name, modelClass, &model);
            if (FAILED(hr))
                break;
            GUID id{};
            // If two files report the same identifier, the first one listed stays. A model whose
            // identifier cannot be read is left out as well.
            if (FAILED(model->GetID(&id)) || models->IsKeyPresent(id)) {
                model->Release();
                continue;
            }
            // The record takes over the reference from BindModelFile, so there is no AddRef here
            // and no Release after SetAt.
            auto* record = new (std::nothrow) ModelRecord{modelClass, name, model};
            if (!record) {
                model->Release();
                hr = E_OUTOFMEMORY;
                break;
            }
            models->SetAt(id, record);
        } while (FindNextFileW(search, &found));
        FindClose(search);
        manager->FreeProjectLink(copy);
        manager->Release();
        return hr;
    }

    // Finds the project, reading it from its folder when not cached yet.
    ModelMap* LoadedProject(const tagKQProjectLinkStruct* link, HRESULT& hr)
    {
        ModelMap* models = FindProject(link, hr);
        if (models)
            return models;
        hr = LoadProjectModels(link);
        // A folder that cannot be listed gives S_FALSE, which passes this test. The second search
        // then finds nothing and the result becomes E_FAIL.
        if (FAILED(hr))
            return nullptr;
        models = FindProject(link, hr);
        if (!models)
            hr = E_FAIL;
        return models;
    }

    // Once the arguments are accepted, a project that cannot be found or read and an array that
    // cannot be allocated give S_OK with a count of 0, so callers go by the count. The array comes
    // from CoTaskMemAlloc and its entries from SysAllocString; the caller frees both.
    HRESULT GetSourceModelNames(const tagKQProjectLinkStruct* link, DWORD flags, ULONG* count, BSTR** names)
    {
        if (!count || !names)
            return E_POINTER;
        const bool f1 = flags & 1, f2 = flags & 2, f4 = flags & 4, f8 = flags & 8;
        // The four low bits choose the form of the texts. At least one must be set, and the only
        // pair accepted is 1 with 8, where 1 wins because it is tested first below. So 2 is
        // accepted, 0 and 3 are refused, and 9 acts like 1.
        if ((f1 && f2) || (f2 && f8) || (f1 && f4) || (f4 && f8) || (f2 && f4) || (!f1 && !f2 && !f4 && !f8))
            return E_INVALIDARG;
        *count = 0;
        *names = nullptr;
        std::lock_guard<std::recursive_mutex> hold(m_lock);
        GUID projectId{};
        HRESULT hr = ProjectIdOf(link, projectId);
        if (FAILED(hr))
            return S_OK;
        ModelMap* models = LoadedProject(link, hr);
        if (!models)
            return S_OK;
        const std::wstring idText = platform::GuidToString(projectId);
        std::vector<std::wstring> texts;
        for (const ModelRecord* record : RecordsOf(*models)) {
            const bool cache = SameNoCase(record->name, OVT_CACHE_MODEL);
            // The models fall into three groups with a flag each: tapes, the cache model and the
            // other standard models. A record of another class is left out.
            if (record->modelClass == CLSID_OvtTapeSourceModel) {
                if (!(flags & OVT_NAMES_TAPES))
                    continue;
            } else if (record->modelClass == CLSID_OvtStdSourceModel) {
                if (cache ? !(flags & OVT_NAMES_CACHE) : !(flags & OVT_NAMES_STANDARD))
                    continue;
            } else {
                continue;
            }
            GUID modelId{};
            record->model->GetID(&modelId);
            // For a model Reel in project P, 2 gives Reel, 1 gives system/sourcemodels/P/Reel with
            // its extension, 8 gives system/sourcemodels/P/ and the model's identifier, and 4
            // gives the identifier alone.
            if (f2)
                texts.push_back(record->name);
            else if (f1)
                texts.push_back(L"system/sourcemodels/" + idText + L"/" + record->name +
                                OvtSourceModelExtension(record->modelClass));
            else if (f8)
                texts.push_back(L"system/sourcemodels/" + idText + L"/" + platform::GuidToString(modelId));
            else
                texts.push_back(platform::GuidToString(modelId));
        }
        if (texts.empty())
            return S_OK;
        auto* array = static_cast<BSTR*>(CoTaskMemAlloc(texts.size() * sizeof(BSTR)));
        if (!array)
            return S_OK;
        for (size_t i = 0; i < texts.size(); ++i)
            array[i] = SysAllocString(texts[i].c_str());
        *names = array;
        *count = static_cast<ULONG>(texts.size());
        return S_OK;
    }

    // Compares base names without regard to case, in a project that is already cached. It loads
    // nothing, so S_FALSE can mean that the model is missing or that the project has not been
    // read. A null model makes it a plain test of existence.
    HRESULT FindSourceModel(const tagKQProjectLinkStruct* link, const wchar_t* path, IOvtTCSourceModel** model)
    {
        if (model)
            *model = nullptr;
        std::lock_guard<std::recursive_mutex> hold(m_lock);
        HRESULT hr = S_OK;
        ModelMap* models = FindProject(link, hr);
        if (!models)
            return S_FALSE;
        const std::wstring name = BaseName(path);
        for (ModelRecord* record : RecordsOf(*models)) {
            if (SameNoCase(record->name, name)) {
                if (model) {
                    *model = record->model;
                    // Taken while the lock is held, so a removal on another thread cannot free the
                    // model before the caller has its reference.
                    record->model->AddRef();
                }
                return S_OK;
            }
        }
        return S_FALSE;
    }

    // S_FALSE means that the model was added, S_OK that its name or identifier was there already.
    // The lock has a scope of its own, so this call has let go of it before the listeners are
    // told.
    HRESULT AddSourceModel(const tagKQProjectLinkStruct* link, const wchar_t* path)
    {
        const std::wstring name = BaseName(path);
        const GUID& modelClass = ClassOfName(name);
        OVT_TAPECHANGE change{};
        {
            std::lock_guard<std::recursive_mutex> hold(m_lock);
            if (FindSourceModel(link, name.c_str(), nullptr) == S_OK)
                return S_OK;
            IOvtTCSourceModel* model = nullptr;
            HRESULT hr = BindModelFile(link, name, modelClass, &model);
            GUID id{};
            if (SUCCEEDED(hr))
                hr = model->GetDescription(change.description, 300);
            if (SUCCEEDED(hr))
                hr = model->GetID(&id);
            if (FAILED(hr)) {
                if (model)
                    model->Release();
                return hr;
            }
            ModelMap* models = FindProject(link, hr);
            if (!models) {
                GUID projectId{};
                hr = ProjectIdOf(link, projectId);
                // When models ends up null, hr tells the cases apart: a failed identifier lookup
                // keeps its code, otherwise the allocation failed.
                models = SUCCEEDED(hr) ? new (std::nothrow) ModelMap() : nullptr;
                if (!models) {
                    model->Release();
                    return FAILED(hr) ? hr : E_OUTOFMEMORY;
                }
                models->InitHashTable(17, false);
                m_projects.SetAt(projectId, models);
            }
            // The name was new but the identifier is not: the record already there is kept and no
            // change is sent.
            if (models->IsKeyPresent(id)) {
                model->Release();
                return S_OK;
            }
            auto* record = new (std::nothrow) ModelRecord{modelClass, name, model};
            if (!record) {
                model->Release();
                return E_OUTOFMEMORY;
            }
            models->SetAt(id, record);
            change.kind = OVT_TAPE_ADDED;
            // Only the copy for the notification is cut to its field; the record keeps the whole
            // name.
            platform::CopyTextToField(name, change.name, platform::FieldFit::Cut);
            change.modelId = id;
        }
        SendTapeChange(change);
        return S_FALSE;
    }

    // Unlike FindSourceModel, this reads the project from its folder when it is not cached yet.
    // The caller's reference is separate from the record's.
    HRESULT GetSourceModel(const tagKQProjectLinkStruct* link, const GUID& modelId, IOvtTCSourceModel** model)
    {
        if (!model)
            return E_POINTER;
        *model = nullptr;
        std::lock_guard<std::recursive_mutex> hold(m_lock);
        HRESULT hr = S_OK;
        ModelMap* models = LoadedProject(link, hr);
        if (!models)
            return hr;
        ModelRecord* record = nullptr;
        if (!models->Lookup(modelId, record) || !record)
            return OVT_E_NOT_CACHED;
        *model = record->model;
        record->model->AddRef();
        return S_OK;
    }

    // Drops models from the cache and leaves their files alone. A null path drops the whole
    // project; otherwise the records with that base name go, and S_FALSE says that there were
    // none. A project that is not cached gives S_OK.
    HRESULT RemoveSourceModel(const tagKQProjectLinkStruct* link, const wchar_t* path)
    {
        std::lock_guard<std::recursive_mutex> hold(m_lock);
        HRESULT hr = S_OK;
        ModelMap* models = FindProject(link, hr);
        if (!models)
            return S_OK;
        if (!path) {
            GUID projectId{};
            ProjectIdOf(link, projectId);
            // The entry goes before the map is freed, so m_projects does not hold a dangling
            // pointer.
            m_projects.RemoveKey(projectId);
            FreeProject(models);
            return S_OK;
        }
        const std::wstring name = BaseName(path);
        bool removed = false;
        for (const GUID& id : ovt::detail::MapKeys(*models)) {
            ModelRecord* record = nullptr;
            models->Lookup(id, record);
            if (!record || !SameNoCase(record->name, name))
                continue;
            models->RemoveKey(id);
            // Only the cache's reference is given up; a model that is held elsewhere lives on.
            record->model->Release();
            delete record;
            removed = true;
        }
        return removed ? S_OK : S_FALSE;
    }

    // The three fixed models are refused with S_FALSE, which is a success code, so a caller must
    // compare with S_OK to know that the file is gone.
    HRESULT DeleteSourceModel(const tagKQProjectLinkStruct* link, const GUID& modelId)
    {
        if (modelId == OVT_FILE_MODEL_ID || modelId == OVT_FILESTILLS_MODEL_ID || modelId == OVT_CACHE_MODEL_ID)
            return S_FALSE;
        OVT_TAPECHANGE change{};
        {
            std::lock_guard<std::recursive_mutex> hold(m_lock);
            IOvtTCSourceModel* model = nullptr;
            HRESULT hr = GetSourceModel(link, modelId, &model);
            if (FAILED(hr))
                return hr;
            wchar_t path[MAX_PATH] = {};
            // Name, description and path are read while the model is held, since the notification
            // and the deletion need them after it has left the cache.
            hr = model->GetName(change.name, 64);
            if (SUCCEEDED(hr))
                hr = model->GetDescription(change.description, 300);
            if (SUCCEEDED(hr))
                hr = model->GetPath(path, MAX_PATH);
            // This reference goes before the deletion, and RemoveSourceModel gives up the cache's.
            // An object that still had the document open could make DeleteFileW fail.
            model->Release();
            if (FAILED(hr))
                return hr;
            change.name[63] = L'\0';
            hr = RemoveSourceModel(link, path);
            if (FAILED(hr))
                return hr;
            if (!DeleteFileW(path)) {
                // The file is still there, so its model is bound and cached again. AddSourceModel
                // sends its own OVT_TAPE_ADDED when it does so.
                AddSourceModel(link, path);
                return E_FAIL;
            }
            wchar_t backup[MAX_PATH];
            OvtGetSourceModelBackupPath(backup, MAX_PATH, link, change.name, CLSID_OvtTapeSourceModel);
            change.kind = OVT_TAPE_DELETED;
            change.modelId = modelId;
        }
        SendTapeChange(change);
        return S_OK;
    }

    // Copies the project's models as they are now into a new enumerator. A project that is not
    // cached is not loaded; the caller gets FindProject's result.
    HRESULT EnumSourceModels(const tagKQProjectLinkStruct* link, IOvtEnumSourceModel** out)
    {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        std::lock_guard<std::recursive_mutex> hold(m_lock);
        HRESULT hr = S_OK;
        ModelMap* models = FindProject(link, hr);
        if (!models)
            return hr;
        auto* enumerator = new (std::nothrow) COvtEnumSourceModel();
        if (!enumerator)
            return E_OUTOFMEMORY;
        for (ModelRecord* record : RecordsOf(*models)) {
            if (!enumerator->Add(record->model)) {
                // The destructor releases the models added so far.
                delete enumerator;
                return E_OUTOFMEMORY;
            }
        }
        return enumerator->NonDelegatingQueryInterface(IID_IOvtEnumSourceModel, reinterpret_cast<void**>(out));
    }

    // Works in the current project, as the null links show. A failure after the binding releases
    // the model and clears the caller's pointer. A success may be S_FALSE, so callers test with
    // SUCCEEDED.
    HRESULT CreateSourceModel(ULONG reserved, const wchar_t* path, DWORD mode, BOOL addToCache,
                              IOvtTCSourceModel** model)
    {
        if (!path || !model)
            return E_POINTER;
        *model = nullptr;
        if (reserved != 0 || !*path)
            return E_INVALIDARG;
        const std::wstring name = BaseName(path);
        const GUID& modelClass = ClassOfName(name);
        wchar_t file[MAX_PATH];
        HRESULT hr = OvtGetSourceModelFilePath(file, MAX_PATH, nullptr, name.c_str(), modelClass, TRUE);
        if (FAILED(hr))
            return hr;
        hr = OvtBindToOrCreateDocument(file, 1, mode, modelClass, IID_IOvtTCSourceModel,
                                       reinterpret_cast<void**>(model));
        if (FAILED(hr))
            return hr;
        IOvtFileSourceModel* standard = nullptr;
        hr = (*model)->QueryInterface(IID_IOvtFileSourceModel, reinterpret_cast<void**>(&standard));
        if (SUCCEEDED(hr)) {
            // Stills mode is on for the model named OVT_FILESTILLS_MODEL and off for others with
            // this interface. The setting is saved before the model is added to the cache.
            hr = standard->SetStillsMode(SameNoCase(name, OVT_FILESTILLS_MODEL));
            standard->Release();
            if (SUCCEEDED(hr))
                hr = KQSaveCompoundFile(*model, nullptr, TRUE);
        } else if (hr == E_NOINTERFACE) {
            // Without this interface there is no stills mode to set, so the model is accepted;
            // other errors stay errors.
            hr = S_FALSE;
        }
        // AddSourceModel binds the file itself and keeps its own reference, so the one in model
        // stays the caller's. Its result replaces hr.
        if (SUCCEEDED(hr) && addToCache)
            hr = AddSourceModel(nullptr, name.c_str());
        if (FAILED(hr)) {
            (*model)->Release();
            *model = nullptr;
        }
        return hr;
    }

    HRESULT RenameSourceModel(const tagKQProjectLinkStruct* link, const GUID& modelId, const wchar_t* newName)
    {
        if (!newName || !*newName || std::wcspbrk(newName, kInvalidNameCharacters))
            return S_FALSE;
        std::lock_guard<std::recursive_mutex> hold(m_lock);
        IOvtTCSourceModel* model = nullptr;
        HRESULT hr = GetSourceModel(link, modelId, &model);
        if (FAILED(hr))
            return hr;
        // The model is renamed first and the record follows only if that succeeds, so a refused
        // name leaves both as they were.
        hr = model->SetName(newName);
        model->Release();
        if (FAILED(hr))
            return hr;
        ModelMap* models = FindProject(link, hr);
        ModelRecord* record = nullptr;
        if (!models || !models->Lookup(modelId, record) || !record)
            return OVT_E_NOT_CACHED;
        // Searches by name compare this copy, so without the update FindSourceModel would go on
        // finding the old name. The map key is the identifier and stays.
        record->name = newName;
        return S_FALSE;
    }

    // Loading the current project ahead of time may fail without being reported, as LoadedProject
    // tries again on request. The result concerns the registration, which m_listening keeps from
    // being made twice.
    HRESULT Init()
    {
        {
            std::lock_guard<std::recursive_mutex> hold(m_lock);
            LoadProjectModels(nullptr);
        }
        if (m_listening)
            return S_OK;
        CKQNotifierHelper notifier;
        const HRESULT hr = notifier.Register(&m_sink, nullptr, 1, kStateChange);
        m_listening = SUCCEEDED(hr);
        return hr;
    }

    // The maps are freed and the table cleared under one hold of the lock, so no other thread
    // finds a freed map. Models that callers hold survive.
    void Empty()
    {
        std::lock_guard<std::recursive_mutex> hold(m_lock);
        for (ModelMap* models : ovt::detail::MapValues(m_projects))
            if (models)
                FreeProject(models);
        m_projects.RemoveAll();
    }

    // Clears m_listening, so that a later Init registers again.
    HRESULT Term()
    {
        Empty();
        if (m_listening) {
            CKQNotifierHelper notifier;
            notifier.Unregister(&m_sink, 1, kStateChange);
            m_listening = false;
        }
        return S_OK;
    }

    HRESULT OnNotify(const wchar_t* name, const VARIANT* value)
    {
        // A closing project empties the cache; the manager goes on listening.
        if (name && value && std::wcscmp(name, kStateChange) == 0 && value->iVal == kProjectClosing)
            Empty();
        return S_OK;
    }

private:
    class CSink final : public CCfxFace<IKqNotifySink, COvtSourceModelMgr> {
    public:
        using CCfxFace::CCfxFace;
        // Init registers for a single property, so the count is not passed on and OnNotify reads
        // only the first value.
        STDMETHODIMP Notify(const wchar_t* name, ULONG, const VARIANT* values) override
        {
            return m_impl->OnNotify(name, values);
        }
    };
    // Each method only forwards; argument checks and locking are in the manager's method of the
    // same name.
    class CIOvtSourceModelMgr final : public CCfxFace<IOvtSourceModelMgr, COvtSourceModelMgr> {
    public:
        using CCfxFace::CCfxFace;
        STDMETHODIMP GetSourceModelNames(const tagKQProjectLinkStruct* link, DWORD flags, ULONG* count,
                                         BSTR** names) override
        {
            return m_impl->GetSourceModelNames(link, flags, count, names);
        }
        STDMETHODIMP AddSourceModel(const tagKQProjectLinkStruct* link, const wchar_t* path) override
        {
            return m_impl->AddSourceModel(link, path);
        }
        STDMETHODIMP DeleteSourceModel(const tagKQProjectLinkStruct* link, GUID id) override
        {
            return m_impl->DeleteSourceModel(link, id);
        }
        STDMETHODIMP GetSourceModel(const tagKQProjectLinkStruct* link, GUID id, IOvtTCSourceModel** model) override
        {
            return m_impl->GetSourceModel(link, id, model);
        }
        STDMETHODIMP EnumSourceModels(const tagKQProjectLinkStruct* link, IOvtEnumSourceModel** models) override
        {
            return m_impl->EnumSourceModels(link, models);
        }
        STDMETHODIMP FindSourceModel(const tagKQProjectLinkStruct* link, const wchar_t* path,
                                     IOvtTCSourceModel** model) override
        {
            return m_impl->FindSourceModel(link, path, model);
        }
        STDMETHODIMP CreateSourceModel(ULONG reserved, const wchar_t* path, DWORD mode, BOOL addToCache,
                                       IOvtTCSourceModel** model) override
        {
            return m_impl->CreateSourceModel(reserved, path, mode, addToCache, model);
        }
        STDMETHODIMP RenameSourceModel(const tagKQProjectLinkStruct* link, GUID id, const wchar_t* name) override
        {
            return m_impl->RenameSourceModel(link, id, name);
        }
        STDMETHODIMP RemoveSourceModel(const tagKQProjectLinkStruct* link, const wchar_t* path) override
        {
            return m_impl->RemoveSourceModel(link, path);
        }
    };
    class CIKQGeneric final : public CCfxFace<IKQGeneric, COvtSourceModelMgr> {
    public:
        using CCfxFace::CCfxFace;
        STDMETHODIMP Init() override { return m_impl->Init(); }
        STDMETHODIMP Term() override { return m_impl->Term(); }
    };

    // Both levels hold bare pointers that this class owns, so removing a key frees nothing by
    // itself.
    CKQMap<GUID, const GUID&, ModelMap*, ModelMap*> m_projects;
    // Recursive because methods call one another while they hold it: DeleteSourceModel, for
    // example, calls GetSourceModel and RemoveSourceModel.
    std::recursive_mutex m_lock;
    bool m_listening = false;
    CSink m_sink;
    CIOvtSourceModelMgr m_manager;
    CIKQGeneric m_generic;
};

} // namespace

// Gives null when the object's memory cannot be allocated, so the caller has to test the result.
CCfxObject* OvtNewSourceModelMgr(IUnknown* outer)
{
    return new (std::nothrow) COvtSourceModelMgr(outer);
}
