// The families manager: the process-wide catalogue of component families
// (groups of component classes that the user interface offers together) read
// from the application's and the media core's "Families" keys on first use,
// and extended by component hosts at run time.
#pragma once

#include <corbel/generic_objects.h>
#include <corbel/object_identity.h>

#include <platform/com.h>
#include <platform/registry.h>
#include <platform/simple_object.h>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace dovrik {

class CKQFamiliesManager final : public platform::RefCounted<IKQFamiliesManager, IKQGeneric> {
public:
    CKQFamiliesManager();
    ~CKQFamiliesManager() override;
    CKQFamiliesManager(const CKQFamiliesManager&) = delete;
    CKQFamiliesManager& operator=(const CKQFamiliesManager&) = delete;

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;

    STDMETHODIMP GetObjectFamilies(REFCLSID object, GUID* families, DWORD* count) override;
    STDMETHODIMP GetPreferredFamily(REFCLSID object, GUID* family) override;
    STDMETHODIMP GetHostCLSID(REFGUID family, CLSID* host) override;
    STDMETHODIMP GetInspectorCLSID(REFGUID family, CLSID* inspector) override;
    STDMETHODIMP GetDefaultPresetPath(REFGUID family, BSTR* path) override;
    STDMETHODIMP GetFamilyName(REFGUID family, BSTR* name) override;
    STDMETHODIMP GetObjectName(REFCLSID object, BSTR* name) override;
    STDMETHODIMP IsObjectInFamily(REFCLSID object, REFGUID family) override;
    STDMETHODIMP IsPresetable(REFCLSID object) override;
    STDMETHODIMP EnumFamilies(IEnumGUID** families) override;
    STDMETHODIMP EnumObjects(IEnumGUID** objects) override;
    STDMETHODIMP EnumFamilyObjects(REFGUID family, IEnumGUID** objects) override;
    STDMETHODIMP EnumObjectFamilies(REFCLSID object, IEnumGUID** families) override;
    STDMETHODIMP GetExecutionCommand(REFGUID family, GUID* commandMap, GUID* command) override;
    STDMETHODIMP RegisterFamily(REFGUID family, REFCLSID inspector, REFCLSID host, const wchar_t* name,
                                const wchar_t* presetPath, REFGUID commandMap, REFGUID command) override;
    STDMETHODIMP RegisterObject(REFCLSID object, DWORD count, const GUID* families, BOOL presetable,
                                const wchar_t* name) override;

    // Init does not load; Term forgets every family and object.
    STDMETHODIMP Init() override;
    STDMETHODIMP Term() override;

private:
    struct CInfo {
        bool resolved = false;
        std::optional<std::wstring> name;
    };
    struct CFamilyInfo : CInfo {
        std::optional<std::wstring> presetPath;
        CLSID inspector{};
        CLSID host{};
        GUID commandMap{};
        GUID command{};
        std::vector<GUID> parents;
        std::vector<GUID> children;
        std::vector<GUID> members;
    };
    struct CObjectInfo : CInfo {
        DWORD presetable = 0;
        GUID preferred{};
        std::vector<GUID> families;
    };
    struct Less {
        bool operator()(const GUID& a, const GUID& b) const;
    };
    // Records by identifier, enumerated in the order they were first made.
    template <class Info> struct Table {
        std::map<GUID, std::unique_ptr<Info>, Less> records;
        std::vector<GUID> order;
        Info* Find(const GUID& id) const;
        Info* GetOrCreate(const GUID& id);
        void Clear()
        {
            records.clear();
            order.clear();
        }
    };

    HRESULT LoadLocked();
    HRESULT LoadKey(const wchar_t* path);
    HRESULT LoadFamily(HKEY parent, const wchar_t* keyName);
    void ResolveObject(CObjectInfo& object);
    void ResolveFamily(CFamilyInfo& family);
    static HRESULT MakeEnumerator(const std::vector<GUID>& ids, IEnumGUID** out);

    BOOL m_moduleLocked;
    bool m_loaded = false;
    Table<CFamilyInfo> m_families;
    Table<CObjectInfo> m_objects;
    // Loading and every query take it: the catalogue is shared by every thread.
    std::recursive_mutex m_lock;
};

} // namespace dovrik
