/*
 * Builds an in-memory catalogue of families and the objects they group, and answers queries about
 * it by identifier. All but one of the lookups and both Register calls take the lock and run
 * LoadLocked first, which reads two registry keys through LoadKey and LoadFamily until one load
 * has succeeded. LoadFamily links records by identifier in both directions: family to member and
 * object to family, parent to child and child to parent. Those links are expanded to ancestors or
 * descendants only when a query needs them, by ResolveObject and ResolveFamily, which mark the
 * record so the work is done once. Values already present are mostly kept, so the order of loading
 * and registering decides which source wins.
 */
#include "families/families_manager.h"

#include "class_table.h"
#include "module.h"

#include <corbel/cpm.h>
#include <corbel/enum_guids.h>
#include <corbel/registry_keys.h>

#include <cstring>
#include <new>
#include <set>

namespace dovrik {

namespace {

constexpr const wchar_t* kChildren = L"Children Families";
constexpr DWORD kLongestText = 32767; // characters of a name or a path
// A class identifier in its braced text form takes 38 characters, 39 with the terminator, so this
// leaves ample room.
constexpr DWORD kGuidTextRoom = 80;

const GUID& NullGuid()
{
    return GUID_NULL;
}

// A REG_SZ value; nothing when it is missing, of another type or too long.
std::optional<std::wstring> ReadText(HKEY key, const wchar_t* name, DWORD room)
{
    // The first call asks only for type and size, so a value of the wrong type or over the limit
    // is turned down before anything is allocated.
    DWORD type = 0;
    DWORD bytes = 0;
    if (RegQueryValueExW(key, name, nullptr, &type, nullptr, &bytes) != ERROR_SUCCESS || type != REG_SZ)
        return std::nullopt;
    if (bytes / sizeof(wchar_t) > room)
        return std::nullopt;
    // One character more than the stored size also covers an odd byte count, which the division
    // rounds down: 7 bytes give 3 + 1 characters, which is 8 bytes.
    std::wstring text(bytes / sizeof(wchar_t) + 1, L'\0');
    if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(text.data()), &bytes) != ERROR_SUCCESS)
        return std::nullopt;
    text.resize(std::min<std::size_t>(bytes / sizeof(wchar_t), text.size()));
    // The registry may store the text with or without a terminator, and the size counts it. "Mix"
    // stored with one is 8 bytes, so 4 characters remain here and the loop leaves 3.
    while (!text.empty() && text.back() == L'\0')
        text.pop_back();
    return text;
}

std::optional<DWORD> ReadNumber(HKEY key, const wchar_t* name)
{
    DWORD type = 0;
    DWORD value = 0;
    DWORD bytes = sizeof value;
    // The size goes in as the room available and comes back as the bytes stored. A longer value
    // makes the call fail, and a shorter one is caught by the size test, so a partly filled number
    // is never returned.
    if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &bytes) != ERROR_SUCCESS ||
        type != REG_DWORD || bytes != sizeof value)
        return std::nullopt;
    return value;
}

// A class-identifier value fills a field only while the field is still empty.
void FillGuid(HKEY key, const wchar_t* name, GUID& field)
{
    if (field != NullGuid())
        return;
    if (std::optional<std::wstring> text = ReadText(key, name, kGuidTextRoom)) {
        // Parsed into a local first, so text that is not an identifier leaves the field null and a
        // later source can still fill it.
        GUID id;
        if (SUCCEEDED(CLSIDFromString(text->c_str(), &id)))
            field = id;
    }
}

// The subkeys of an open key, in the registry's order.
LSTATUS SubkeyNames(HKEY key, std::vector<std::wstring>& names)
{
    for (DWORD index = 0;; ++index) {
        // A key name has at most 255 characters, so 256 always holds it with its terminator. The
        // length must be set again on each round because the call replaces it with the name's
        // length, without the terminator.
        wchar_t name[256];
        DWORD length = 256;
        const LSTATUS rc = RegEnumKeyExW(key, index, name, &length, nullptr, nullptr, nullptr, nullptr);
        if (rc == ERROR_NO_MORE_ITEMS)
            return ERROR_SUCCESS;
        if (rc != ERROR_SUCCESS)
            return rc;
        names.emplace_back(name, length);
    }
}

// Closes the key on every way out of a scope, which the early returns in LoadFamily depend on. A
// null key is skipped.
struct KeyHolder {
    HKEY key = nullptr;
    ~KeyHolder()
    {
        if (key)
            RegCloseKey(key);
    }
};

platform::ComPtr<IKqCurrentProperties> CurrentProperties()
{
    platform::ComPtr<IKqCurrentProperties> cpm;
    // The result code is dropped; callers test the pointer instead and carry on without the stored
    // properties when it is null.
    KQQueryGenericObject(CLSID_KQCurrentProperties, IID_IKqCurrentProperties, cpm.put_void());
    return cpm;
}

HRESULT NewString(const std::optional<std::wstring>& text, BSTR* out)
{
    // A missing text and an empty one differ: the first gives a null string and S_FALSE, the
    // second an allocated string of length 0 and S_OK. The caller owns the string.
    if (!text) {
        *out = nullptr;
        return S_FALSE;
    }
    *out = SysAllocStringLen(text->data(), static_cast<UINT>(text->size()));
    return *out ? S_OK : E_OUTOFMEMORY;
}

} // namespace

bool CKQFamiliesManager::Less::operator()(const GUID& a, const GUID& b) const
{
    // The order is that of the raw bytes, not of the printed identifier. It only has to be
    // consistent for the map and the sets; enumeration order comes from Table::order.
    return std::memcmp(&a, &b, sizeof(GUID)) < 0;
}

template <class Info> Info* CKQFamiliesManager::Table<Info>::Find(const GUID& id) const
{
    // The table keeps ownership. Each record is a separate allocation, so the pointer holds while
    // other records are added and ends with Clear.
    const auto it = records.find(id);
    return it == records.end() ? nullptr : it->second.get();
}

template <class Info> Info* CKQFamiliesManager::Table<Info>::GetOrCreate(const GUID& id)
{
    if (Info* found = Find(id))
        return found;
    auto made = std::unique_ptr<Info>(new (std::nothrow) Info());
    if (!made)
        return nullptr;
    Info* info = made.get();
    // The map and the order list are extended together and only for a new identifier, so each
    // identifier stands in the order list once.
    records.emplace(id, std::move(made));
    order.push_back(id);
    return info;
}

CKQFamiliesManager::CKQFamiliesManager() : m_moduleLocked(FamiliesManagerFactory::LockModule())
{
}

CKQFamiliesManager::~CKQFamiliesManager()
{
    // Unlocks only if the constructor's lock succeeded, which keeps the module's lock count
    // balanced.
    if (m_moduleLocked)
        FamiliesManagerFactory::UnlockModule();
}

STDMETHODIMP CKQFamiliesManager::QueryInterface(REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    // IUnknown is answered with the IKQFamiliesManager pointer each time, because COM compares
    // that pointer to tell whether two interfaces belong to one object.
    if (riid == IID_IUnknown || riid == IID_IKQFamiliesManager)
        *ppv = static_cast<IKQFamiliesManager*>(this);
    else if (riid == IID_IKQGeneric)
        *ppv = static_cast<IKQGeneric*>(this);
    else {
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
}

STDMETHODIMP CKQFamiliesManager::Init()
{
    return S_OK;
}

STDMETHODIMP CKQFamiliesManager::Term()
{
    // LoadLocked calls this while its caller already holds the lock, so the mutex has to be
    // recursive.
    std::lock_guard hold(m_lock);
    m_families.Clear();
    m_objects.Clear();
    return S_OK;
}

// The application's key first, so that its values win; the media core's
// key only fills what is still missing.
HRESULT CKQFamiliesManager::LoadLocked()
{
    // The caller must hold the lock. S_FALSE means an earlier call has already loaded the
    // catalogue.
    if (m_loaded)
        return S_FALSE;
    wchar_t application[256];
    wchar_t core[256];
    if (HRESULT hr = KQConstructVersionRegKey(L"Families", application, core, 256); FAILED(hr))
        return hr;
    HRESULT hr = LoadKey(application);
    if (SUCCEEDED(hr))
        hr = LoadKey(core);
    // A failure in either key empties both tables and leaves m_loaded false, so no half-read
    // catalogue stays behind and the next call reads both keys from the start.
    if (FAILED(hr)) {
        Term();
        return hr;
    }
    m_loaded = true;
    return S_OK;
}

HRESULT CKQFamiliesManager::LoadKey(const wchar_t* path)
{
    KeyHolder key;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path, 0, KEY_READ, &key.key) != ERROR_SUCCESS)
        return E_FAIL;
    std::vector<std::wstring> names;
    if (SubkeyNames(key.key, names) != ERROR_SUCCESS)
        return E_FAIL;
    // One family that cannot be read fails the whole key. The reason is reduced to E_FAIL here,
    // even when memory ran out.
    for (const std::wstring& name : names) {
        if (FAILED(LoadFamily(key.key, name.c_str())))
            return E_FAIL;
    }
    return S_OK;
}

// A subkey whose name is not a class identifier is refused with the whole
// catalogue rather than entered as the null identifier.
HRESULT CKQFamiliesManager::LoadFamily(HKEY parent, const wchar_t* keyName)
{
    GUID id;
    if (FAILED(CLSIDFromString(keyName, &id)))
        return E_FAIL;
    // The record may already exist, from the other key or because a parent named it as a child. It
    // is then completed rather than replaced, which is why the fields below are tested before they
    // are filled.
    CFamilyInfo* family = m_families.GetOrCreate(id);
    if (!family)
        return E_OUTOFMEMORY;
    KeyHolder key;
    if (RegOpenKeyExW(parent, keyName, 0, KEY_READ, &key.key) != ERROR_SUCCESS)
        return E_FAIL;
    if (!family->name)
        family->name = ReadText(key.key, L"Name", kLongestText);

    // The user's own preset folder for the family outranks the registered one.
    const std::wstring ambient = std::wstring(L"Default preset path:") + keyName;
    platform::ComPtr<IKqCurrentProperties> cpm = CurrentProperties();
    VARIANT value;
    VariantInit(&value);
    // Only S_OK with a non-null string counts as a setting. It replaces a path taken earlier from
    // the registry, whereas the registered path is used only while the field is empty.
    if (cpm && cpm->GetAmbientValue(ambient.c_str(), &value) == S_OK && value.vt == VT_BSTR && value.bstrVal) {
        family->presetPath = std::wstring(value.bstrVal);
    } else if (!family->presetPath) {
        if (std::optional<std::wstring> path = ReadText(key.key, L"Default preset path", kLongestText)) {
            family->presetPath = path;
            // The registered path is also handed to the current properties under the same name
            // that was asked for above.
            if (cpm) {
                VARIANT stored;
                VariantInit(&stored);
                stored.vt = VT_BSTR;
                stored.bstrVal = SysAllocString(path->c_str());
                cpm->SetValue(ambient.c_str(), &stored);
                // Frees the string allocated for the call; the family has its own copy of the
                // path.
                VariantClear(&stored);
            }
        }
    }
    // Needed on both branches, since the variant may hold a string or a value of another type. The
    // path was copied out of it above.
    VariantClear(&value);

    FillGuid(key.key, L"Inspector CLSID", family->inspector);
    FillGuid(key.key, L"Host CLSID", family->host);
    FillGuid(key.key, L"ExecutionCommandMap", family->commandMap);
    FillGuid(key.key, L"ExecutionCommand", family->command);

    std::vector<std::wstring> members;
    if (SubkeyNames(key.key, members) != ERROR_SUCCESS)
        return E_FAIL;
    for (const std::wstring& member : members) {
        // This subkey sits among the members but holds child families. Without the skip its name
        // would fail to parse as an identifier and the whole load would be refused.
        if (member == kChildren)
            continue;
        GUID objectId;
        if (FAILED(CLSIDFromString(member.c_str(), &objectId)))
            return E_FAIL;
        // Membership is recorded on both sides: here for listing a family's objects, and in
        // object->families below for finding an object's families.
        family->members.push_back(objectId);
        CObjectInfo* object = m_objects.GetOrCreate(objectId);
        if (!object)
            return E_OUTOFMEMORY;
        object->families.push_back(id);
        KeyHolder objectKey;
        if (RegOpenKeyExW(key.key, member.c_str(), 0, KEY_READ, &objectKey.key) != ERROR_SUCCESS)
            return E_FAIL;
        // Unlike the name, this is not guarded by a test for an earlier value: if several families
        // mark the object as preferred, the last one read stays.
        if (std::optional<DWORD> preferred = ReadNumber(objectKey.key, L"Preferred"); preferred && *preferred)
            object->preferred = id;
        // The name and the presetable number are taken from the same subkey. Until a name is
        // found, each further family that lists the object reads both again; after that both stay
        // fixed. A missing number counts as 0.
        if (!object->name) {
            object->name = ReadText(objectKey.key, L"Name", kLongestText);
            object->presetable = ReadNumber(objectKey.key, L"Presetable").value_or(0);
        }
    }

    KeyHolder children;
    // A family without this subkey has no children, which is a normal end and not an error.
    if (RegOpenKeyExW(key.key, kChildren, 0, KEY_READ, &children.key) != ERROR_SUCCESS)
        return S_OK;
    std::vector<std::wstring> childNames;
    if (SubkeyNames(children.key, childNames) != ERROR_SUCCESS)
        return E_FAIL;
    for (const std::wstring& childName : childNames) {
        GUID childId;
        if (FAILED(CLSIDFromString(childName.c_str(), &childId)))
            return E_FAIL;
        // The child's record may move the parent's in memory: look it up again.
        CFamilyInfo* child = m_families.GetOrCreate(childId);
        if (!child)
            return E_OUTOFMEMORY;
        m_families.Find(id)->children.push_back(childId);
        child->parents.push_back(id);
    }
    return S_OK;
}

// The object's families are followed up to their last ancestors; each family
// is followed once, so a loop among the parents ends.
void CKQFamiliesManager::ResolveObject(CObjectInfo& object)
{
    if (object.resolved)
        return;
    std::set<GUID, Less> followed;
    // The list is its own queue: parents are appended behind the entry being read, and the loop
    // runs on into them. The index and the copied identifier stay valid when the vector grows,
    // which an iterator or reference would not. If A and B are each other's parent and the object
    // is in A, the list goes from A to A, B and then A, B, A; the last A was already followed, so
    // the loop ends. An identifier may thus appear twice.
    for (std::size_t i = 0; i < object.families.size(); ++i) {
        const GUID id = object.families[i];
        if (!followed.insert(id).second)
            continue;
        if (const CFamilyInfo* family = m_families.Find(id))
            object.families.insert(object.families.end(), family->parents.begin(), family->parents.end());
    }
    object.resolved = true;
}

// Every descendant's members join the family's and those of each family on
// the way down; a family already on the way is not entered again.
void CKQFamiliesManager::ResolveFamily(CFamilyInfo& family)
{
    if (family.resolved)
        return;
    std::vector<CFamilyInfo*> path{&family};
    // The lambda takes itself as a parameter so that it can recurse. The path holds the families
    // from the starting one down to the current one.
    auto descend = [&](auto& self, CFamilyInfo& from) -> void {
        const std::vector<GUID> children = from.children;
        for (const GUID& childId : children) {
            CFamilyInfo* child = m_families.Find(childId);
            if (!child || std::find(path.begin(), path.end(), child) != path.end())
                continue;
            const std::vector<GUID> members = child->members;
            // For A with child B, whose child is C, entering B adds B's members to A, and entering
            // C adds C's members to both A and B. The child joins the path only afterwards, so it
            // does not receive its own members again.
            for (CFamilyInfo* onPath : path)
                onPath->members.insert(onPath->members.end(), members.begin(), members.end());
            path.push_back(child);
            self(self, *child);
            path.pop_back();
        }
    };
    descend(descend, family);
    family.resolved = true;
}

HRESULT CKQFamiliesManager::MakeEnumerator(const std::vector<GUID>& ids, IEnumGUID** out)
{
    // The enumerator is filled from the list at the time of the call. QueryInterface takes the
    // caller's reference, and the Release after it gives up the one from creation; if
    // QueryInterface fails, that Release lets the object go.
    auto* enumerator = new (std::nothrow) CKQEnumGUIDs();
    if (!enumerator)
        return E_OUTOFMEMORY;
    for (const GUID& id : ids) {
        if (HRESULT hr = enumerator->AddGUID(id); FAILED(hr)) {
            enumerator->Release();
            return hr == E_OUTOFMEMORY ? hr : E_FAIL;
        }
    }
    const HRESULT hr = enumerator->QueryInterface(IID_IEnumGUID, reinterpret_cast<void**>(out));
    enumerator->Release();
    return FAILED(hr) ? E_FAIL : S_OK;
}

// Meant to be called twice: with null families to learn the number, then with a buffer and its
// room in count. The list includes ancestors, not only the families that name the object directly.
STDMETHODIMP CKQFamiliesManager::GetObjectFamilies(REFCLSID objectId, GUID* families, DWORD* count)
{
    std::lock_guard hold(m_lock);
    LoadLocked();
    if (!count)
        return E_POINTER;
    CObjectInfo* object = m_objects.Find(objectId);
    if (!object)
        return E_INVALIDARG;
    ResolveObject(*object);
    const auto size = static_cast<DWORD>(object->families.size());
    if (!families) {
        *count = size;
        return S_OK;
    }
    // When the room is too small, neither the buffer nor count is changed: with 3 families and
    // room for 2, count stays 2. The needed number comes from a call with null families.
    if (*count < size)
        return HRESULT_FROM_WIN32(ERROR_MORE_DATA);
    std::copy(object->families.begin(), object->families.end(), families);
    *count = size;
    return S_OK;
}

STDMETHODIMP CKQFamiliesManager::GetPreferredFamily(REFCLSID objectId, GUID* family)
{
    std::lock_guard hold(m_lock);
    LoadLocked();
    if (!family)
        return E_POINTER;
    const CObjectInfo* object = m_objects.Find(objectId);
    if (!object)
        return E_INVALIDARG;
    if (object->preferred != NullGuid())
        *family = object->preferred;
    else
        *family = object->families.empty() ? NullGuid() : object->families.front();
    return S_OK;
}

STDMETHODIMP CKQFamiliesManager::GetHostCLSID(REFGUID familyId, CLSID* host)
{
    std::lock_guard hold(m_lock);
    LoadLocked();
    if (!host)
        return E_POINTER;
    const CFamilyInfo* family = m_families.Find(familyId);
    if (!family)
        return E_INVALIDARG;
    *host = family->host;
    // A known family without a host still writes the null identifier and returns S_FALSE, which is
    // a success code. An unknown family returns E_INVALIDARG and leaves the output untouched.
    return family->host == NullGuid() ? S_FALSE : S_OK;
}

STDMETHODIMP CKQFamiliesManager::GetInspectorCLSID(REFGUID familyId, CLSID* inspector)
{
    std::lock_guard hold(m_lock);
    LoadLocked();
    if (!inspector)
        return E_POINTER;
    const CFamilyInfo* family = m_families.Find(familyId);
    if (!family)
        return E_INVALIDARG;
    *inspector = family->inspector;
    // Same convention as GetHostCLSID: S_FALSE with a null identifier when the family names no
    // inspector.
    return family->inspector == NullGuid() ? S_FALSE : S_OK;
}

STDMETHODIMP CKQFamiliesManager::GetDefaultPresetPath(REFGUID familyId, BSTR* path)
{
    std::lock_guard hold(m_lock);
    LoadLocked();
    if (!path)
        return E_POINTER;
    const CFamilyInfo* family = m_families.Find(familyId);
    // The caller frees the string with SysFreeString. S_FALSE with a null string means that the
    // family is known but has no path.
    return family ? NewString(family->presetPath, path) : E_INVALIDARG;
}

STDMETHODIMP CKQFamiliesManager::GetFamilyName(REFGUID familyId, BSTR* name)
{
    std::lock_guard hold(m_lock);
    LoadLocked();
    if (!name)
        return E_POINTER;
    const CFamilyInfo* family = m_families.Find(familyId);
    return family ? NewString(family->name, name) : E_INVALIDARG;
}

STDMETHODIMP CKQFamiliesManager::GetObjectName(REFCLSID objectId, BSTR* name)
{
    std::lock_guard hold(m_lock);
    LoadLocked();
    if (!name)
        return E_POINTER;
    const CObjectInfo* object = m_objects.Find(objectId);
    return object ? NewString(object->name, name) : E_INVALIDARG;
}

STDMETHODIMP CKQFamiliesManager::IsObjectInFamily(REFCLSID objectId, REFGUID familyId)
{
    std::lock_guard hold(m_lock);
    LoadLocked();
    CObjectInfo* object = m_objects.Find(objectId);
    // An unknown object is simply in no family here, not an error as in the other object queries.
    // Yes and no are both success codes, so callers must compare with S_OK.
    if (!object)
        return S_FALSE;
    ResolveObject(*object);
    return std::find(object->families.begin(), object->families.end(), familyId) != object->families.end() ? S_OK
                                                                                                           : S_FALSE;
}

STDMETHODIMP CKQFamiliesManager::IsPresetable(REFCLSID objectId)
{
    std::lock_guard hold(m_lock);
    LoadLocked();
    const CObjectInfo* object = m_objects.Find(objectId);
    if (!object)
        return E_INVALIDARG;
    return object->presetable ? S_OK : S_FALSE;
}

STDMETHODIMP CKQFamiliesManager::EnumFamilies(IEnumGUID** families)
{
    std::lock_guard hold(m_lock);
    LoadLocked();
    if (!families)
        return E_POINTER;
    // The list also holds families known only because a parent named them as a child; their other
    // fields may be empty.
    return MakeEnumerator(m_families.order, families);
}

STDMETHODIMP CKQFamiliesManager::EnumObjects(IEnumGUID** objects)
{
    std::lock_guard hold(m_lock);
    LoadLocked();
    if (!objects)
        return E_POINTER;
    return MakeEnumerator(m_objects.order, objects);
}

STDMETHODIMP CKQFamiliesManager::EnumFamilyObjects(REFGUID familyId, IEnumGUID** objects)
{
    std::lock_guard hold(m_lock);
    LoadLocked();
    if (!objects)
        return E_POINTER;
    CFamilyInfo* family = m_families.Find(familyId);
    if (!family)
        return E_INVALIDARG;
    // Adds the members of all descendant families to the record itself, so later calls find the
    // list already extended.
    ResolveFamily(*family);
    return MakeEnumerator(family->members, objects);
}

STDMETHODIMP CKQFamiliesManager::EnumObjectFamilies(REFCLSID objectId, IEnumGUID** families)
{
    std::lock_guard hold(m_lock);
    LoadLocked();
    if (!families)
        return E_POINTER;
    CObjectInfo* object = m_objects.Find(objectId);
    if (!object)
        return E_INVALIDARG;
    ResolveObject(*object);
    return MakeEnumerator(object->families, families);
}

// Answered from what is known so far: the registry is not read for it.
STDMETHODIMP CKQFamiliesManager::GetExecutionCommand(REFGUID familyId, GUID* commandMap, GUID* command)
{
    if (!commandMap || !command)
        return E_POINTER;
    std::lock_guard hold(m_lock);
    const CFamilyInfo* family = m_families.Find(familyId);
    // An unknown family gives E_FAIL here, not E_INVALIDARG. A known family without a command
    // gives two null identifiers and S_OK.
    if (!family)
        return E_FAIL;
    *commandMap = family->commandMap;
    *command = family->command;
    return S_OK;
}

STDMETHODIMP CKQFamiliesManager::RegisterFamily(REFGUID familyId, REFCLSID inspector, REFCLSID host,
                                                const wchar_t* name, const wchar_t* presetPath, REFGUID commandMap,
                                                REFGUID command)
{
    std::lock_guard hold(m_lock);
    // Loading comes before the record is made, so values from the registry are in place first and
    // the caller's only fill gaps.
    LoadLocked();
    CFamilyInfo* family = m_families.GetOrCreate(familyId);
    if (!family)
        return E_OUTOFMEMORY;
    if (!family->name && name)
        family->name = std::wstring(name);
    if (!family->presetPath && presetPath)
        family->presetPath = std::wstring(presetPath);
    // The pairs hold addresses, so the assignment reaches the record itself. If the family already
    // has an inspector but no host, only the host is taken from the arguments.
    for (auto [field, value] : {std::pair{&family->inspector, &inspector}, std::pair{&family->host, &host},
                                std::pair{&family->commandMap, &commandMap}, std::pair{&family->command, &command}}) {
        if (*field == NullGuid())
            *field = *value;
    }
    return S_OK;
}

STDMETHODIMP CKQFamiliesManager::RegisterObject(REFCLSID objectId, DWORD count, const GUID* families, BOOL presetable,
                                                const wchar_t* name)
{
    std::lock_guard hold(m_lock);
    LoadLocked();
    if (count == 0)
        return E_INVALIDARG;
    if (!families)
        return E_POINTER;
    CObjectInfo* object = m_objects.GetOrCreate(objectId);
    if (!object)
        return E_OUTOFMEMORY;
    // Families are added to those already known, not exchanged for them, and repeats are not
    // filtered out.
    object->families.insert(object->families.end(), families, families + count);
    // The first family passed becomes the preferred one each time, even over a choice read from
    // the registry. The count test above guarantees that it exists.
    object->preferred = families[0];
    // An object that already has a name keeps its presetable mark too. If no name is given, the
    // mark is still stored, and a later call can set both.
    if (!object->name) {
        if (name)
            object->name = std::wstring(name);
        object->presetable = presetable ? 1 : 0;
    }
    return S_OK;
}

} // namespace dovrik
