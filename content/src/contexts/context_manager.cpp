/*
 * Loads the registered contexts from their files, keeps one of them current and switches between
 * them. InitializeContexts comes first, since look-ups, switches and listings fail until it has
 * run. m_contexts holds the contexts, while m_current and m_recent hold indexes into it and so
 * depend on its order staying as loaded. SetCurrentContext first asks whether a switch is allowed,
 * then DoSwitch lets the old context leave, applies the new one's active elements and enters it.
 * The recent list built up by switches decides which context is asked first when a class, a
 * command or a preset needs a taker.
 */
#include "contexts/context_manager.h"

#include <corbel/app_shell.h>

#include <corbel/class_factory.h>
#include <corbel/command_state.h>
#include <corbel/content.h>
#include <corbel/generic_objects.h>
#include <corbel/object_identity.h>
#include <corbel/os_access_helper.h>
#include <corbel/preset_files.h>
#include <corbel/registry_keys.h>
#include <corbel/selection_consumer.h>
#include <corbel/storage_helpers.h>
#include <pendra/expression_exposure.h>
#include <tamsk/preset_helper.h>

#include <platform/file.h>
#include <platform/guid.h>
#include <platform/registry.h>

#include <QGuiApplication>

#include <algorithm>
#include <new>
#include <string>

namespace dovrik {

namespace {

using platform::ComPtr;

// Registering and unregistering the command set must pass the same value.
constexpr ULONG kContextCommandKind = 13;
// Presets applied to the selection must be of this family.
constexpr GUID kSelectableFamily = {0x19BC9BD1, 0x9682, 0x11D0, {0xB6, 0x85, 0x00, 0xA0, 0x24, 0x19, 0x1A, 0xE0}};
constexpr const GUID& kSelectedFlavor = KQSELECTION_KIND_EFFECT;
// Classes that are refused even when they belong to the selectable family.
constexpr GUID kNotSelectable[] = {
    CLSID_KQNewPlugInOnly,
    CLSID_KQNestedComposition,
    CLSID_KQGroupOperator,
};

// The entry of null pointers ends the table.
const KQCMDENTRY2 kContextCommands[] = {
    {&KQCMDSET_Contexts, &KQCMD_ApplyPreset, static_cast<KQCMDHANDLER2>(&CKQContextManager::OnApplyPresetCommand)},
    {nullptr, nullptr, nullptr},
};

// Reads a registry string value into `out`; false when it is missing or no text.
bool ReadText(HKEY key, const wchar_t* name, std::wstring& out)
{
    // The query may fill 512 bytes, which is 256 two-byte characters, so the last element stays
    // free for a terminator. Registry strings can be stored without one. Longer text makes the
    // query fail and the value counts as missing.
    wchar_t text[257] = {};
    DWORD bytes = 512;
    DWORD type = 0;
    if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(text), &bytes) != ERROR_SUCCESS ||
        type != REG_SZ)
        return false;
    text[256] = L'\0';
    out = text;
    return true;
}

// A null context gives GUID_NULL, which the callers read as no context.
GUID IdOf(IKQContext* context)
{
    GUID id = GUID_NULL;
    if (context)
        context->GetIdentifier(&id);
    return id;
}

} // namespace

// ---- The enumerator -------------------------------------------------------------------------

STDMETHODIMP CKQContextEnum::QueryInterface(REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    if (riid != IID_IUnknown && riid != IID_IKQContextEnum)
        return E_NOINTERFACE;
    *ppv = static_cast<IKQContextEnum*>(this);
    AddRef();
    return S_OK;
}

STDMETHODIMP_(ULONG) CKQContextEnum::Release()
{
    // The count is kept in a local because m_refs is gone once the object has deleted itself.
    const LONG left = --m_refs;
    if (left == 0)
        delete this;
    return static_cast<ULONG>(left);
}

STDMETHODIMP CKQContextEnum::Reset()
{
    m_position = 0;
    return S_OK;
}

STDMETHODIMP CKQContextEnum::Skip(ULONG count)
{
    // Comparing with what is left, instead of adding first, keeps a huge count from wrapping
    // round. With 5 items at position 3, skipping 4 exceeds the 2 left, so the position becomes 5
    // and the result S_FALSE.
    const ULONG left = static_cast<ULONG>(m_items.size()) - m_position;
    if (count > left) {
        m_position = static_cast<ULONG>(m_items.size());
        return S_FALSE;
    }
    m_position += count;
    return S_OK;
}

STDMETHODIMP CKQContextEnum::Clone(IKQContextEnum** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    return E_NOTIMPL;
}

// Each item handed out carries a reference the caller must release. `fetched` may be null for a
// single item, where S_OK or S_FALSE already tells the count.
STDMETHODIMP CKQContextEnum::Next(ULONG count, IUnknown** items, ULONG* fetched)
{
    if (!items || (!fetched && count > 1))
        return E_POINTER;
    ULONG given = 0;
    while (given < count && m_position < m_items.size()) {
        items[given] = m_items[m_position++].get();
        items[given++]->AddRef();
    }
    // Slots that got no item are set to null. Asking for 3 with 2 left fills two, nulls the third,
    // reports 2 and returns S_FALSE.
    for (ULONG i = given; i < count; ++i)
        items[i] = nullptr;
    if (fetched)
        *fetched = given;
    return given == count ? S_OK : S_FALSE;
}

// ---- The manager: life and loading -------------------------------------------------------------

CKQContextManager::CKQContextManager() = default;

CKQContextManager::~CKQContextManager() = default;

STDMETHODIMP CKQContextManager::QueryInterface(REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    // The command client base answers first. Only E_NOINTERFACE lets the manager's own interface
    // be tried; any other result is final.
    HRESULT hr = CKQBaseCmdMapClient2::QueryInterface(riid, ppv);
    if (hr != E_NOINTERFACE)
        return hr;
    if (riid != IID_IKQContextManager && riid != IID_IUnknown)
        return E_NOINTERFACE;
    *ppv = static_cast<IKQContextManager*>(this);
    AddRef();
    return S_OK;
}

STDMETHODIMP_(ULONG) CKQContextManager::Release()
{
    return CKqClassFactory<CKQContextManager, 1, 0>::ReleaseSingle(this, m_refs);
}

const KQCMDENTRY2* CKQContextManager::GetCmdEntries()
{
    return kContextCommands;
}

// Works in two passes: all registered classes are collected before the first file is opened, so a
// file may use a class that is listed after its own entry. Without the registry key the manager
// simply has no contexts.
HRESULT CKQContextManager::LoadContexts()
{
    wchar_t path[260] = {};
    if (FAILED(KQConstructVersionRegKey(L"Contexts", path, nullptr, 260)))
        return S_FALSE;
    HKEY key = nullptr;
    if (KQRegOpenKeyEx(path, KEY_READ, &key) != ERROR_SUCCESS)
        return S_FALSE;
    // The registered context classes: the only classes a context file may have made.
    std::vector<std::pair<GUID, std::wstring>> entries;
    // Each value's name is a class id as text, and its data names a sub-key whose "script" value
    // gives the file. Entries that do not fit this pattern are skipped.
    for (DWORD index = 0;; ++index) {
        wchar_t name[257] = {};
        // The lengths are set afresh in each round because RegEnumValueW overwrites them with the
        // sizes it found.
        DWORD nameLength = 256;
        wchar_t data[257] = {};
        DWORD dataBytes = 512;
        DWORD type = 0;
        if (RegEnumValueW(key, index, name, &nameLength, nullptr, &type, reinterpret_cast<BYTE*>(data), &dataBytes) !=
            ERROR_SUCCESS)
            break;
        GUID registered;
        if (type != REG_SZ || FAILED(CLSIDFromString(name, &registered)))
            continue;
        // The data may have come without a terminator; it is used as a key name next.
        data[256] = L'\0';
        HKEY sub = nullptr;
        if (RegOpenKeyExW(key, data, 0, KEY_READ, &sub) != ERROR_SUCCESS)
            continue;
        std::wstring script;
        const bool named = ReadText(sub, L"script", script);
        RegCloseKey(sub);
        if (named)
            entries.emplace_back(registered, script);
    }
    RegCloseKey(key);
    std::vector<GUID> allowed;
    for (const auto& entry : entries)
        allowed.push_back(entry.first);
    for (const auto& [registered, file] : entries)
        LoadContextFile(registered, file, allowed);
    return S_OK;
}

// Any failure ends the loading of this file without a report, but contexts already taken from it
// stay. One bad file therefore does not keep the others from loading.
void CKQContextManager::LoadContextFile(const GUID& key, const std::wstring& file, const std::vector<GUID>& allowed)
{
    COSAccessHelper* folders = nullptr;
    std::wstring shared;
    if (FAILED(KQGetOSAccessHelper(&folders)) || !folders || FAILED(folders->GetCommonDataPath(shared)))
        return;
    const std::wstring path = platform::JoinPath(platform::JoinPath(shared, L"Contexts"), file);
    ComPtr<IStorage> storage;
    if (FAILED(KQGetRootStorageForRead(path.c_str(), storage.put())) || !storage)
        return;
    ComPtr<IEnumSTATSTG> elements;
    if (FAILED(storage->EnumElements(0, nullptr, 0, elements.put())) || !elements)
        return;
    STATSTG stat{};
    while (elements->Next(1, &stat, nullptr) == S_OK) {
        const std::wstring name = stat.pwcsName ? stat.pwcsName : L"";
        // The enumerator allocates the name and leaves freeing it to the caller, so it is copied
        // first. Clearing `stat` afterwards drops the dangling pointer.
        CoTaskMemFree(stat.pwcsName);
        stat = STATSTG{};
        // The 8 counts the trailing space: "context 1" passes, "contexts" does not.
        if (name.compare(0, 8, L"context ") != 0)
            continue;
        CContextHelper helper;
        // Reads the class id without making the object, so the check against the registered
        // classes comes before LoadAndInit creates anything.
        if (FAILED(helper.LoadElement(storage.get(), name.c_str())))
            break;
        // A file names its context class; only the registered classes are made from it.
        if (std::find(allowed.begin(), allowed.end(), helper.m_clsid) == allowed.end())
            break;
        ComPtr<IKQContext> context;
        if (FAILED(helper.LoadAndInit(storage.get(), name.c_str(), context.put())) || !context)
            break;
        GUID id = GUID_NULL;
        GUID kind = GUID_NULL;
        if (FAILED(context->GetIdentifier(&id)) || FAILED(context->GetKind(&kind)))
            break;
        m_contexts.push_back(context);
        // A key maps to one context, the last one loaded for it. If a file holds two, both are in
        // m_contexts but LookupRegisteredContext finds the second.
        auto found = std::find_if(m_registered.begin(), m_registered.end(),
                                  [&](const std::pair<GUID, GUID>& e) { return e.first == key; });
        if (found != m_registered.end())
            found->second = id;
        else
            m_registered.emplace_back(key, id);
    }
}

// The flag is set before the work is done, so a second call returns S_FALSE even if the first one
// failed later on. ReleaseContexts clears it again.
STDMETHODIMP CKQContextManager::InitializeContexts()
{
    if (m_initialised)
        return S_FALSE;
    m_initialised = true;
    try {
        LoadContexts();
        // One slot for each context, with -1 for an empty one. SetCurrentContext keeps this
        // length.
        m_recent.assign(m_contexts.size(), -1);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    KQRegisterCmdMapClientNotifySink2(KQCMDSET_Contexts, this);
    InitializeCmdCollection();
    ComPtr<IKQCmdMapServer2> server;
    HRESULT hr = KQGetIKQCmdMapServer2(server.put());
    if (FAILED(hr) || !server)
        return FAILED(hr) ? hr : E_FAIL;
    server->RegisterCmdSetClient(kContextCommandKind, KQCMDSET_Contexts, 0);
    return server->EnableCmd(KQCMDSET_Contexts, KQCMD_ApplyPreset, TRUE);
}

// Takes back the command registrations and lets the current context leave with GUID_NULL as its
// successor. The contexts stay loaded; ReleaseContexts drops them.
STDMETHODIMP CKQContextManager::TerminateContexts()
{
    ComPtr<IKQCmdMapServer2> server;
    if (SUCCEEDED(KQGetIKQCmdMapServer2(server.put())) && server)
        server->UnregisterCmdSetClient(kContextCommandKind, KQCMDSET_Contexts);
    KQUnRegisterCmdMapClientNotifySink(KQCMDSET_Contexts);
    if (m_current >= 0 && m_current < static_cast<LONG>(m_contexts.size())) {
        // A context that fails to leave stays current, and its error goes to the caller.
        HRESULT hr = m_contexts[m_current]->Leave(&GUID_NULL, &KQCONTEXTREASON_Terminate, 0);
        if (FAILED(hr))
            return hr;
    }
    m_current = -1;
    return S_OK;
}

// Terminates each context before its reference is dropped. Leave is not called here, so the
// current context gets it only if TerminateContexts ran before.
STDMETHODIMP CKQContextManager::ReleaseContexts()
{
    if (!m_initialised)
        return S_FALSE;
    for (ComPtr<IKQContext>& context : m_contexts)
        context->Terminate();
    m_contexts.clear();
    m_registered.clear();
    m_recent.clear();
    m_current = -1;
    m_initialised = false;
    return S_OK;
}

// ---- Look-ups ---------------------------------------------------------------------------------

STDMETHODIMP CKQContextManager::GetDefaultContext(GUID* id)
{
    if (!m_initialised)
        return E_FAIL;
    if (!id)
        return E_POINTER;
    *id = m_default;
    return S_OK;
}

STDMETHODIMP CKQContextManager::SetDefaultContext(const GUID* id)
{
    if (!m_initialised)
        return E_FAIL;
    // Null clears the default, which also turns off the detour in CanSetCurrentContext.
    m_default = id ? *id : GUID_NULL;
    return S_OK;
}

// Translates the class id a context was registered under into the identifier the loaded context
// reports, which is what the switching methods expect.
STDMETHODIMP CKQContextManager::LookupRegisteredContext(const GUID* key, GUID* id)
{
    if (!m_initialised)
        return E_FAIL;
    if (!id)
        return E_POINTER;
    *id = GUID_NULL;
    if (!key)
        return S_FALSE;
    for (const auto& [registered, context] : m_registered) {
        if (registered == *key) {
            *id = context;
            return S_OK;
        }
    }
    return S_FALSE;
}

// Asks each context for its identifier in turn. `index` is -1 whenever the result is a failure.
HRESULT CKQContextManager::FindContextIndex(const GUID* id, LONG* index)
{
    *index = -1;
    if (!id)
        return E_FAIL;
    for (std::size_t i = 0; i < m_contexts.size(); ++i) {
        if (IdOf(m_contexts[i].get()) == *id) {
            *index = static_cast<LONG>(i);
            return S_OK;
        }
    }
    return E_FAIL;
}

STDMETHODIMP CKQContextManager::GetContext(const GUID* id, REFIID riid, void** ppv)
{
    if (!m_initialised)
        return E_FAIL;
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    LONG index = -1;
    if (FAILED(FindContextIndex(id, &index)))
        return E_FAIL;
    return m_contexts[index]->QueryInterface(riid, ppv);
}

GUID CKQContextManager::CurrentId() const
{
    return m_current >= 0 ? IdOf(m_contexts[m_current].get()) : GUID_NULL;
}

STDMETHODIMP CKQContextManager::GetCurrentContext(REFIID riid, void** ppv)
{
    if (!m_initialised)
        return E_FAIL;
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    // No current context is a success code with a null pointer, so callers must test more than
    // SUCCEEDED.
    if (m_current < 0)
        return S_FALSE;
    return m_contexts[m_current]->QueryInterface(riid, ppv);
}

STDMETHODIMP CKQContextManager::GetCurrentContextId(GUID* id)
{
    if (!m_initialised)
        return E_FAIL;
    if (!id)
        return E_POINTER;
    *id = GUID_NULL;
    if (m_current < 0)
        return S_FALSE;
    return m_contexts[m_current]->GetIdentifier(id);
}

STDMETHODIMP CKQContextManager::GetCurrentContextKind(GUID* kind)
{
    if (!m_initialised)
        return E_FAIL;
    if (!kind)
        return E_POINTER;
    *kind = GUID_NULL;
    if (m_current < 0)
        return S_FALSE;
    return m_contexts[m_current]->GetKind(kind);
}

// ---- Elements ------------------------------------------------------------------------------

namespace {

// One element of a context with its value read out and freed; the object the value
// carried, if any, is kept.
struct ContextElement {
    // The result of GetElement. When it is a failure the other fields are not to be relied on.
    HRESULT hr = S_OK;
    GUID kind = GUID_NULL;
    BOOL active = FALSE;
    // Passed back to the element's object, which turns it into a tool or room identifier.
    LONG data = 0;
    ComPtr<IUnknown> object;
};

// Gathers the cleanup of the allocated variant in one place, so the loops that use it can return
// early without leaking.
ContextElement ReadElement(IKQContextElements* elements, ULONG index)
{
    ContextElement element;
    VARIANT* value = nullptr;
    element.hr = elements->GetElement(index, &element.kind, &element.active, &element.data, &value);
    // The object must be referenced before VariantClear below gives up the variant's own
    // reference.
    if (value && value->vt == VT_UNKNOWN && value->punkVal)
        element.object = ComPtr<IUnknown>(value->punkVal);
    if (value) {
        // Two steps are needed: VariantClear frees what the variant holds, CoTaskMemFree the
        // variant itself.
        VariantClear(value);
        CoTaskMemFree(value);
    }
    return element;
}

} // namespace

// An element that cannot be read is not counted as active, yet it is part of the total that
// ElementCounts reports.
HRESULT CKQContextManager::CountActiveElements(IKQContextElements* elements, ULONG* count)
{
    *count = 0;
    ULONG all = 0;
    HRESULT hr = elements->GetElementCount(&all);
    if (FAILED(hr))
        return hr;
    for (ULONG i = 0; i < all; ++i) {
        const ContextElement element = ReadElement(elements, i);
        if (SUCCEEDED(element.hr) && element.active)
            ++*count;
    }
    return S_OK;
}

// Tools and rooms are the kinds ApplyActiveElements can handle. Testing for others beforehand lets
// CanSwitch refuse while the old context is still in place.
HRESULT CKQContextManager::CheckActiveElements(IKQContextElements* elements)
{
    ULONG all = 0;
    HRESULT hr = elements->GetElementCount(&all);
    if (FAILED(hr))
        return hr;
    for (ULONG i = 0; i < all; ++i) {
        const ContextElement element = ReadElement(elements, i);
        if (SUCCEEDED(element.hr) && element.active && element.kind != KQCONTEXTELEMENT_Tool &&
            element.kind != KQCONTEXTELEMENT_Room)
            return E_FAIL;
    }
    return S_OK;
}

// Applies the elements in their order and stops at the first failure; tools and rooms already
// activated stay so. Unlike the counting, an element that cannot be read ends the work here.
HRESULT CKQContextManager::ApplyActiveElements(IKQContextElements* elements)
{
    ULONG all = 0;
    HRESULT hr = elements->GetElementCount(&all);
    if (FAILED(hr))
        return hr;
    for (ULONG i = 0; i < all; ++i) {
        ContextElement read = ReadElement(elements, i);
        if (FAILED(hr = read.hr))
            return hr;
        if (!read.active)
            continue;
        // An active element must carry the object that knows its tool or room.
        if (!read.object)
            return E_UNEXPECTED;
        const GUID kind = read.kind;
        const LONG data = read.data;
        const ComPtr<IUnknown> object = std::move(read.object);
        if (kind == KQCONTEXTELEMENT_Tool) {
            ComPtr<IKQToolElement> element;
            GUID tool = GUID_NULL;
            if (FAILED(hr = object->QueryInterface(IID_IKQToolElement, element.put_void())) ||
                FAILED(hr = element->GetTool(data, &tool)))
                return hr;
            // Tools live in the editing system's shell; without it there is none to show.
            ComPtr<IKqFramework> framework;
            if (FAILED(hr = KQQueryGenericObject(CLSID_KqAppShell, IID_IKqFramework, framework.put_void())))
                return hr;
            BOOL exists = FALSE;
            if (FAILED(hr = framework->ToolExists(tool, &exists)))
                return hr;
            // A tool the framework does not have yet is made first; the activation below serves
            // new and existing tools alike.
            if (!exists) {
                ComPtr<IUnknown> made;
                if (FAILED(hr = framework->CreateTool(tool, made.put(), 0)))
                    return hr;
            }
            if (FAILED(hr = framework->ActivateTool(tool)))
                return hr;
        } else if (kind == KQCONTEXTELEMENT_Room) {
            ComPtr<IKQRoomElement> element;
            GUID room = GUID_NULL;
            if (FAILED(hr = object->QueryInterface(IID_IKQRoomElement, element.put_void())) ||
                FAILED(hr = element->GetRoom(data, &room)))
                return hr;
            ComPtr<IKqRooms> rooms;
            if (FAILED(hr = KQQueryGenericObject(CLSID_KqAppShell, IID_IKqRooms, rooms.put_void())))
                return hr;
            GUID current = GUID_NULL;
            if (FAILED(hr = rooms->GetCurrentRoom(&current)))
                return hr;
            // Switching is skipped when the room is already the current one.
            if (current != room && FAILED(hr = rooms->SwitchRoom(room)))
                return hr;
        } else {
            return E_FAIL;
        }
    }
    return S_OK;
}

// A context without the elements interface is valid and counts as 0 of 0. `elements` is then null,
// so callers must look at `active` before they use it.
HRESULT CKQContextManager::ElementCounts(LONG index, ComPtr<IKQContextElements>& elements, ULONG& all,
                                         ULONG& active) const
{
    all = active = 0;
    HRESULT hr = m_contexts[index]->QueryInterface(IID_IKQContextElements, elements.put_void());
    if (hr == E_NOINTERFACE || !elements)
        return S_OK;
    if (FAILED(hr) || FAILED(hr = elements->GetElementCount(&all)))
        return hr;
    // The cast is needed because CountActiveElements is not const, though it changes no member.
    return const_cast<CKQContextManager*>(this)->CountActiveElements(elements.get(), &active);
}

// A hook passed by the caller takes precedence, and the context being left is not asked even if
// that hook lacks the interface. Without a hook and without a current context the result is null.
ComPtr<IKQContextSwitchHook> CKQContextManager::HookFor(LONG from, IUnknown* hook) const
{
    ComPtr<IKQContextSwitchHook> result;
    if (hook)
        hook->QueryInterface(IID_IKQContextSwitchHook, result.put_void());
    else if (from >= 0)
        m_contexts[from]->QueryInterface(IID_IKQContextSwitchHook, result.put_void());
    return result;
}

// ---- Switching ---------------------------------------------------------------------------------

HRESULT CKQContextManager::CanSwitch(const GUID* from, const GUID* to, const GUID* reason, LONG value, IUnknown* hook)
{
    LONG fromIndex = -1;
    LONG toIndex = -1;
    if (from && *from != GUID_NULL && FAILED(FindContextIndex(from, &fromIndex)))
        return E_FAIL;
    if (to && *to != GUID_NULL && FAILED(FindContextIndex(to, &toIndex)))
        return E_FAIL;
    if (fromIndex == toIndex)
        return S_OK;
    // Leaving a context for none at all is not a switch this method allows.
    if (toIndex < 0)
        return E_FAIL;
    ComPtr<IKQContextElements> elements;
    ULONG all = 0;
    ULONG active = 0;
    HRESULT hr = ElementCounts(toIndex, elements, all, active);
    if (FAILED(hr))
        return hr;
    // E_FAIL already means an unknown identifier here, so a refusal because of the elements is
    // reported as E_ABORT.
    if (active && FAILED(hr = CheckActiveElements(elements.get())))
        return hr == E_FAIL ? E_ABORT : hr;
    ComPtr<IKQContextSwitchHook> switchHook = HookFor(fromIndex, hook);
    // When there is a hook its answer is final, and inactive elements do not count against the
    // switch.
    if (switchHook) {
        hr = switchHook->CanLeave(to, reason, value);
        return hr == E_FAIL ? E_ABORT : hr;
    }
    // Without a hook, each element of the target has to be active: 3 elements with 2 active give
    // E_ABORT, 3 of 3 or 0 of 0 give S_OK.
    return all > active ? E_ABORT : S_OK;
}

// The order is BeginSwitch, Leave, the elements, Enter, EndSwitch, and only then the new
// m_current. A target that is already current gives S_FALSE and calls none of them.
HRESULT CKQContextManager::DoSwitch(const GUID* to, const GUID* reason, LONG value, IUnknown* hook)
{
    const LONG previous = m_current;
    LONG target = -1;
    HRESULT hr = FindContextIndex(to, &target);
    if (FAILED(hr))
        return hr;
    if (target == m_current)
        return S_FALSE;
    ComPtr<IKQContextElements> elements;
    ULONG all = 0;
    ULONG active = 0;
    if (FAILED(hr = ElementCounts(target, elements, all, active)))
        return hr;
    ComPtr<IKQContextSwitchHook> switchHook = HookFor(previous, hook);
    ComPtr<IUnknown> switchObject;
    if (switchHook) {
        if (FAILED(hr = switchHook->BeginSwitch(to, reason, value, switchObject.put())))
            return hr;
    } else if (all > active) {
        return E_ABORT;
    }
    // Failures after BeginSwitch go through here, so a hook that began a switch gets CancelSwitch
    // with the object it handed out.
    auto fail = [&](HRESULT failure) {
        if (switchHook)
            switchHook->CancelSwitch(to, reason, value, switchObject.get());
        m_current = previous;
        return failure;
    };
    if (previous >= 0 && FAILED(hr = m_contexts[previous]->Leave(to, reason, value)))
        return fail(hr);
    // Done between Leave and Enter, so that the new context finds its tool and room already
    // active.
    if (active && FAILED(hr = ApplyActiveElements(elements.get())))
        return fail(hr == E_FAIL ? E_ABORT : hr);
    // A borrowed pointer, kept alive by m_contexts. It is null when no context was current.
    IKQContext* before = previous >= 0 ? m_contexts[previous].get() : nullptr;
    if (FAILED(hr = m_contexts[target]->Enter(reason, value, before, switchObject.get())))
        return fail(hr);
    if (switchHook && FAILED(hr = switchHook->EndSwitch(to, reason, value, switchObject.get())))
        return fail(hr);
    // Set before the notification, so a listener that asks for the current context gets the new
    // one.
    m_current = target;
    m_notifier.PropertyChanged(kKQNotifyContextChange, 0, static_cast<const VARIANT*>(nullptr));
    return S_OK;
}

// `viaDefault` works both ways: on entry TRUE permits a detour over the default context, on return
// TRUE says the detour is needed. A direct switch is tried first and returns FALSE.
STDMETHODIMP CKQContextManager::CanSetCurrentContext(const GUID* target, const GUID* reason, LONG value, IUnknown* hook,
                                                     BOOL* viaDefault)
{
    if (!m_initialised)
        return E_FAIL;
    if (!viaDefault)
        return E_POINTER;
    // Read before the flag is overwritten below. A caller's hook rules the detour out.
    const bool detourAllowed = *viaDefault && !hook;
    *viaDefault = FALSE;
    const GUID current = CurrentId();
    HRESULT hr = CanSwitch(&current, target, reason, value, hook);
    if (SUCCEEDED(hr))
        return S_OK;
    // Without a detour the reason for the direct refusal is the one returned.
    if (!detourAllowed || m_default == GUID_NULL)
        return hr;
    // Both legs must be possible, from the current context to the default and from there to the
    // target, before the detour is offered.
    HRESULT first = CanSwitch(&current, &m_default, reason, value, nullptr);
    if (FAILED(first))
        return first;
    HRESULT second = CanSwitch(&m_default, target, reason, value, hook);
    if (FAILED(second))
        return second;
    *viaDefault = TRUE;
    return S_OK;
}

STDMETHODIMP CKQContextManager::SetCurrentContext(const GUID* target, const GUID* reason, LONG value, IUnknown* hook)
{
    if (!m_initialised)
        return E_FAIL;
    // A context, hook or listener that calls back in the middle of a switch gets S_FALSE, and no
    // second switch starts inside the first.
    if (m_switching)
        return S_FALSE;
    // Clears the flag on each way out of the method, including the early returns; a flag left set
    // would block all later switches.
    struct Switching {
        bool& flag;
        explicit Switching(bool& f) : flag(f) { flag = true; }
        ~Switching() { flag = false; }
    } switching(m_switching);
    BOOL viaDefault = TRUE;
    HRESULT hr = CanSetCurrentContext(target, reason, value, hook, &viaDefault);
    if (FAILED(hr))
        return hr == E_FAIL ? E_ABORT : hr;
    // The first leg of the detour is a complete switch. If the second leg then fails, the default
    // context stays current.
    if (viaDefault && FAILED(hr = DoSwitch(&m_default, reason, value, nullptr)))
        return hr;
    if (FAILED(hr = DoSwitch(target, reason, value, hook)))
        return hr;
    // Moves the current index to the front at constant length. With 2, 0, -1 and context 0
    // entered, the erase and push give 2, -1, -1, the insert 0, 2, -1, -1 and the pop 0, 2, -1. An
    // index not yet listed takes the place of a -1 at the end.
    if (!m_recent.empty()) {
        auto at = std::find(m_recent.begin(), m_recent.end(), m_current);
        if (at != m_recent.end()) {
            m_recent.erase(at);
            m_recent.push_back(-1);
        }
        m_recent.insert(m_recent.begin(), m_current);
        m_recent.pop_back();
    }
    return S_OK;
}

STDMETHODIMP CKQContextManager::PushContext(const GUID* target, const GUID* reason, LONG value, IUnknown* hook)
{
    if (!m_initialised)
        return E_FAIL;
    try {
        // The identifier is saved before the switch, because afterwards CurrentId names the new
        // context. The front of the vector is the top of the stack.
        m_stack.insert(m_stack.begin(), CurrentId());
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    HRESULT hr = SetCurrentContext(target, reason, value, hook);
    // A failed switch takes its entry back, so pushes and pops stay paired.
    if (FAILED(hr))
        m_stack.erase(m_stack.begin());
    return hr;
}

STDMETHODIMP CKQContextManager::PopContext(const GUID* reason, LONG value, IUnknown* hook)
{
    if (!m_initialised || m_stack.empty())
        return E_FAIL;
    // A copy is needed, since a reference to the front would not survive the erase.
    const GUID front = m_stack.front();
    m_stack.erase(m_stack.begin());
    return SetCurrentContext(&front, reason, value, hook);
}

// ---- Enumeration and search -------------------------------------------------------------------

STDMETHODIMP CKQContextManager::EnumContexts(ULONG mode, REFIID riid, IKQContextEnum** out)
{
    if (!m_initialised)
        return E_FAIL;
    if (!out)
        return E_POINTER;
    *out = nullptr;
    auto* enumerator = new (std::nothrow) CKQContextEnum();
    if (!enumerator)
        return E_OUTOFMEMORY;
    HRESULT hr = enumerator->QueryInterface(IID_IKQContextEnum, reinterpret_cast<void**>(out));
    // Drops the reference from creation. The enumerator now lives by the caller's reference,
    // through which the pointer stays usable below.
    enumerator->Release();
    if (FAILED(hr))
        return hr;

    std::vector<LONG> order;
    // Tests the lowest bit of flag value 3, so 7 is listed and 6 is not. `failure` tells a clear
    // bit apart from flags that could not be read.
    auto listed = [&](LONG index, HRESULT& failure) {
        ComPtr<IKQContextFlags> flags;
        VARIANT value;
        VariantInit(&value);
        failure = m_contexts[index]->QueryInterface(IID_IKQContextFlags, flags.put_void());
        if (SUCCEEDED(failure) && flags)
            failure = flags->GetFlagValue(3, &value);
        else if (SUCCEEDED(failure))
            failure = E_NOINTERFACE;
        const bool set = SUCCEEDED(failure) && value.vt == VT_I4 && (value.lVal & 1);
        VariantClear(&value);
        return set;
    };
    const LONG count = static_cast<LONG>(m_contexts.size());
    switch (mode) {
    case 0:
        for (LONG i = 0; i < count; ++i)
            order.push_back(i);
        break;
    case 1:
    case 2:
        for (LONG i = 0; i < count; ++i) {
            if (mode == 1 && i == m_current) {
                order.push_back(i);
                continue;
            }
            HRESULT failure = S_OK;
            const bool set = listed(i, failure);
            // A context whose flags cannot be read ends the listing.
            if (FAILED(failure))
                return S_OK;
            if (set)
                order.push_back(i);
        }
        break;
    case 3:
        for (LONG i = 0; i < count; ++i)
            if (i != m_current)
                order.push_back(i);
        break;
    case 4:
    case 5:
        for (LONG index : m_recent) {
            // Used slots are packed at the front, so the first -1 ends the list.
            if (index < 0)
                break;
            order.push_back(index);
        }
        // With four contexts and 2, 0 as the recent ones, the order becomes 2, 0, 1, 3.
        if (mode == 5)
            for (LONG i = 0; i < count; ++i)
                if (std::find(order.begin(), order.end(), i) == order.end())
                    order.push_back(i);
        break;
    default: break;
    }
    for (LONG index : order) {
        IUnknown* item = nullptr;
        hr = m_contexts[index]->QueryInterface(riid, reinterpret_cast<void**>(&item));
        // A context that does not offer the requested interface is left out without failing the
        // listing.
        if (hr == E_NOINTERFACE || (SUCCEEDED(hr) && !item))
            continue;
        if (FAILED(hr))
            return hr;
        enumerator->Append(item);
    }
    return S_OK;
}

// The contexts are asked in order of recent use, so if several take the class, the one used last
// wins.
STDMETHODIMP CKQContextManager::FindContextForClass(const GUID* objectClass, GUID* id)
{
    if (!m_initialised)
        return E_FAIL;
    if (!id)
        return E_POINTER;
    *id = GUID_NULL;
    ComPtr<IKQContextEnum> contexts;
    HRESULT hr = EnumContexts(5, IID_IKQContext, contexts.put());
    if (FAILED(hr))
        return hr;
    IUnknown* item = nullptr;
    while (contexts->Next(1, &item, nullptr) == S_OK) {
        // Next already returned a reference, and `false` makes the pointer adopt it instead of
        // adding another. The cast holds because the enumerator was filled with IID_IKQContext
        // pointers.
        ComPtr<IKQContext> context(static_cast<IKQContext*>(item), false);
        hr = context->TakesClass(objectClass);
        if (hr == S_OK)
            return context->GetIdentifier(id);
        // S_FALSE and E_NOTIMPL both mean that this context does not take the class. Any other
        // failure ends the search.
        if (FAILED(hr) && hr != E_NOTIMPL)
            return hr;
    }
    return E_ABORT;
}

// Searches like FindContextForClass, but the context that accepts also supplies the handler and
// the command set.
STDMETHODIMP CKQContextManager::FindContextForCommand(const GUID* command, IUnknown** handler, GUID* id,
                                                      GUID* commandSet)
{
    if (!m_initialised)
        return E_FAIL;
    if (!handler || !id || !commandSet)
        return E_POINTER;
    *handler = nullptr;
    *id = GUID_NULL;
    ComPtr<IKQContextEnum> contexts;
    HRESULT hr = EnumContexts(5, IID_IKQContext, contexts.put());
    if (FAILED(hr))
        return hr;
    IUnknown* item = nullptr;
    while (contexts->Next(1, &item, nullptr) == S_OK) {
        ComPtr<IKQContext> context(static_cast<IKQContext*>(item), false);
        hr = context->TakesCommand(command, handler, commandSet);
        if (hr == S_OK)
            return context->GetIdentifier(id);
        if (FAILED(hr) && hr != E_NOTIMPL)
            return hr;
    }
    return E_ABORT;
}

// ---- The preset command ----------------------------------------------------------------------

HRESULT CKQContextManager::ApplyPresetToSelection(IKQSelectionProvider* provider, IKQPreset* preset)
{
    if (!provider || !preset)
        return E_POINTER;
    GUID presetClass = GUID_NULL;
    HRESULT hr = preset->GetObjectCLSID(&presetClass, FALSE);
    if (FAILED(hr))
        return hr;
    ComPtr<IKQFamiliesManager> families;
    if (FAILED(KQGetFamiliesManager(families.put())) || !families ||
        families->IsObjectInFamily(presetClass, kSelectableFamily) != S_OK)
        return E_FAIL;
    for (const GUID& refused : kNotSelectable)
        if (presetClass == refused)
            return E_FAIL;
    ULONG count = 0;
    IPersistStream** selected = nullptr;
    // The array and the references in it belong to this method from here on, which is why both are
    // released at the end.
    hr = provider->GetSelectedObjects(kSelectedFlavor, 0, IID_IPersistStream, &count,
                                      reinterpret_cast<void**>(&selected));
    if (FAILED(hr) || !selected || count == 0) {
        CoTaskMemFree(selected);
        return E_FAIL;
    }
    // Made on first use and kept for later calls. Undo is optional: if it cannot be made, the
    // presets are loaded without it.
    if (!m_presetUndo)
        KQCoCreateInstance(CLSID_KQPresetUndo, IID_IKQPresetUndo, m_presetUndo.put_void());
    // Groups the loads of all objects into one event, and remembers whether it was opened so that
    // it is closed only then.
    const bool complex = m_presetUndo && SUCCEEDED(m_presetUndo->OpenComplexEvent());
    ULONG loaded = 0;
    for (ULONG i = 0; i < count; ++i) {
        IPersistStream* object = selected[i];
        GUID objectClass = GUID_NULL;
        GUID family = GUID_NULL;
        // Objects of another class are passed over, so a mixed selection is changed only where the
        // preset fits.
        if (!object || FAILED(object->GetClassID(&objectClass)) || objectClass != presetClass ||
            FAILED(KQGetFamilyCLSID(object, &family)))
            continue;
        IUnknown* objects[] = {object};
        tagKqUndoEvent* event = nullptr;
        wchar_t name[260] = {};
        KQGetPresetName(object, name);
        // Without a begun event the object is still loaded, but neither ended nor cancelled in the
        // undo.
        if (m_presetUndo && FAILED(m_presetUndo->BeginLoad(objects, name, 1, family, &event)))
            event = nullptr;
        hr = preset->LoadObject(object);
        if (FAILED(hr)) {
            // The event was begun for a load that did not happen, so it is withdrawn, and the next
            // object gets its turn.
            if (event)
                m_presetUndo->CancelEvent(event);
            continue;
        }
        ++loaded;
        if (event) {
            // Read again because loading the preset may have changed the name; BeginLoad got the
            // old one and EndLoad gets this one.
            KQGetPresetName(object, name);
            if (FAILED(m_presetUndo->EndLoad(event, objects, name, family, 1)))
                m_presetUndo->CancelEvent(event);
        }
    }
    if (complex)
        m_presetUndo->CloseComplexEvent();
    for (ULONG i = 0; i < count; ++i)
        if (selected[i])
            selected[i]->Release();
    CoTaskMemFree(selected);
    return loaded ? S_OK : E_FAIL;
}

// Offers the preset to the recently used contexts, the current one first as a rule. The first that
// takes both the command and the preset's class runs it. S_FALSE means no context took it.
HRESULT CKQContextManager::OnApplyPresetCommand(REFGUID, REFGUID command, IKQExecContext* context)
{
    if (!context)
        return E_POINTER;
    ComPtr<IKQContextEnum> contexts;
    HRESULT hr = EnumContexts(4, IID_IKQContext, contexts.put());
    if (FAILED(hr))
        return hr;
    // Argument 0 is the preset.
    ComPtr<IUnknown> argument;
    KQVARIANT value;
    KQVariantInit(&value);
    hr = static_cast<IKQExecArguments*>(context)->GetArgument(0, &value);
    // Takes a reference of its own before KQVariantClear releases the one in the variant.
    if (SUCCEEDED(hr) && value.vt == VT_UNKNOWN)
        argument = ComPtr<IUnknown>(value.punkVal);
    KQVariantClear(&value);
    if (FAILED(hr))
        return hr;
    ComPtr<IKQPreset> preset;
    if (!argument || FAILED(hr = argument->QueryInterface(IID_IKQPreset, preset.put_void())))
        return FAILED(hr) ? hr : E_POINTER;
    GUID presetClass = GUID_NULL;
    if (FAILED(hr = preset->GetObjectCLSID(&presetClass, FALSE)))
        return hr;

    // With Control held the selection is tried first. If nothing there could take the preset, the
    // command goes on to the contexts as usual. The modifiers can be asked for only while an
    // application object exists.
    if (QGuiApplication::instance() && (QGuiApplication::queryKeyboardModifiers() & Qt::ControlModifier)) {
        ComPtr<IKQSelectionProvider> provider;
        if (SUCCEEDED(KQGetCurrentSelectionProvider(provider.put())) && provider &&
            SUCCEEDED(ApplyPresetToSelection(provider.get(), preset.get())))
            return S_OK;
    }

    IUnknown* item = nullptr;
    while (contexts->Next(1, &item, nullptr) == S_OK) {
        ComPtr<IKQContext> candidate(static_cast<IKQContext*>(item), false);
        ComPtr<IUnknown> handler;
        GUID commandSet = GUID_NULL;
        hr = candidate->TakesCommand(&command, handler.put(), &commandSet);
        if (hr == S_FALSE || hr == E_NOTIMPL)
            continue;
        // Any answer other than yes, no or not implemented stops the search, and the error is
        // reported as S_FALSE.
        if (hr != S_OK)
            return S_FALSE;
        const GUID id = IdOf(candidate.get());
        if (id == GUID_NULL)
            return S_FALSE;
        // A context that names a separate handler object for the command is passed over; only one
        // that handles it itself goes on.
        if (handler)
            continue;
        ComPtr<IKQContext> found;
        if (FAILED(hr = GetContext(&id, IID_IKQContext, found.put_void())))
            return hr;
        hr = found->TakesClass(&presetClass);
        if (FAILED(hr))
            return hr;
        if (hr != S_OK)
            continue;
        ComPtr<IKQCmdMapClient2> client;
        if (FAILED(hr = found->QueryInterface(IID_IKQCmdMapClient2, client.put_void())))
            return hr;
        // The command is run by the context's own command client, under the command set that
        // TakesCommand returned.
        return client->ExecuteCmd(commandSet, command, context);
    }
    return S_FALSE;
}

} // namespace dovrik
