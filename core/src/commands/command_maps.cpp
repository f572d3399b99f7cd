#include <corbel/command_maps.h>
#include <corbel/content.h>
#include <corbel/generic_objects.h>
#include <corbel/registry_keys.h>

#include "registry/reg_text.h"

#include <platform/registry.h>

#include <string>

using corbel::RegKeyHolder;

namespace {

// {6759DEB2-48C3-11D2-BC7E-00A0C982CE5D}
constexpr GUID kBeginValueChange = {0x6759DEB2, 0x48C3, 0x11D2, {0xBC, 0x7E, 0x00, 0xA0, 0xC9, 0x82, 0xCE, 0x5D}};
// {6759DEB3-48C3-11D2-BC7E-00A0C982CE5D}
constexpr GUID kEndValueChange = {0x6759DEB3, 0x48C3, 0x11D2, {0xBC, 0x7E, 0x00, 0xA0, 0xC9, 0x82, 0xCE, 0x5D}};
// A value change is the command that shares the execution context's interface identifier.
constexpr const GUID& kValueChange = IID_IKQExecContext;

// The map the viewer's pan and zoom modes are asked in, and the modes in the order asked.
constexpr const GUID& kViewerModes = KQCMDMAP_ApplyPreset;
constexpr GUID kPanZoomModes[] = {KQCMD_PanZoomZoom, KQCMD_PanZoomZoom2, KQCMD_PanZoomPan, KQCMD_PanZoomPan2};

constexpr const wchar_t* kCmdMapCategory = L"Desktop CmdMap";
constexpr const wchar_t* kPSetAssocCategory = L"Desktop CmdMap\\PSetCmdMapAssoc";
constexpr UINT kCmdMapKeyRoom = 1024;
constexpr std::size_t kComponentBytes = 24;

HRESULT cmdMapModuleKey(HINSTANCE module, const wchar_t* category, std::wstring& key)
{
    wchar_t text[kCmdMapKeyRoom];
    if (HRESULT hr = KQResourceConstructRegKey(module, category, text, kCmdMapKeyRoom); FAILED(hr))
        return hr;
    key = text;
    return S_OK;
}

LSTATUS createCmdMapKey(HKEY parent, const wchar_t* name, RegKeyHolder& key)
{
    return RegCreateKeyExW(parent, name, 0, nullptr, REG_OPTION_NON_VOLATILE,
                           KEY_READ | KEY_CREATE_SUB_KEY | KEY_SET_VALUE, nullptr, key.put(), nullptr);
}

// Writes `name` = `text` into parent\child, creating both keys.
LSTATUS writeCmdMapEntry(const std::wstring& parent, const GUID& child, const wchar_t* name, const std::wstring& text)
{
    RegKeyHolder base;
    LSTATUS rc = createCmdMapKey(HKEY_LOCAL_MACHINE, parent.c_str(), base);
    if (rc != ERROR_SUCCESS)
        return rc;
    RegKeyHolder entry;
    rc = createCmdMapKey(base.get(), platform::GuidToString(child).c_str(), entry);
    if (rc != ERROR_SUCCESS)
        return rc;
    return corbel::WriteRegString(entry.get(), name, text);
}

void setUnknown(IKQExecContext* context, const wchar_t* name, IUnknown* value)
{
    KQVARIANT v;
    KQVariantInit(&v);
    v.vt = VT_UNKNOWN;
    v.punkVal = value; // lent for the call; the context keeps its own copy
    context->SetValue(name, &v);
}

// The steps the three value-change commands share; `extra` sets the values
// only a change carries.
template <typename Extra>
HRESULT executeValueChange(IUnknown* object, IKQComponentHierarchy* hierarchy, const tagKQComponent& component,
                           const GUID& command, Extra extra)
{
    if (!hierarchy)
        return E_INVALIDARG;
    GUID record[2] = {}; // object type, command map
    if (HRESULT hr = hierarchy->GetComponentTypeID(component, record); FAILED(hr))
        return hr;
    const GUID& objectType = record[0];
    const GUID& cmdMap = record[1];
    platform::ComPtr<IKQCmdMapServer2> server;
    if (FAILED(KQGetIKQCmdMapServer2(server.put())))
        return E_FAIL;
    if (server->IsCmdMapApplicable(GUID_NULL, cmdMap) != S_OK && server->IsCmdMapApplicable(objectType, cmdMap) != S_OK)
        return E_FAIL;
    platform::ComPtr<IKQExecContext> context;
    if (FAILED(server->GetCommandArguments(cmdMap, command, context.put())) || !context)
        return E_FAIL;

    setUnknown(context.get(), L"Object", object);
    KQVARIANT property;
    KQVariantInit(&property);
    property.vt = VT_BLOB;
    property.blob.cbSize = kComponentBytes;
    property.blob.pBlobData = const_cast<BYTE*>(reinterpret_cast<const BYTE*>(&component));
    context->SetValue(L"Property", &property);
    setUnknown(context.get(), L"IHierarchy", hierarchy);
    extra(context.get());
    return server->ExecCommand(cmdMap, command, context.get());
}

} // namespace

HRESULT KQGetIKQCmdMapServer(IKQCmdMapServer** server)
{
    if (!server)
        return E_POINTER;
    *server = nullptr;
    return KQQueryGenericObject(CLSID_KQCmdMapServer, IID_IKQCmdMapServer, reinterpret_cast<void**>(server));
}

HRESULT KQGetIKQCmdMapServer2(IKQCmdMapServer2** server)
{
    if (!server)
        return E_POINTER;
    *server = nullptr;
    return KQQueryGenericObject(CLSID_KQCmdMapServer, IID_IKQCmdMapServer2, reinterpret_cast<void**>(server));
}

HRESULT KQGetIKQCmdMapServer3(IKQCmdMapServer3** server)
{
    if (!server)
        return E_POINTER;
    *server = nullptr;
    return KQQueryGenericObject(CLSID_KQCmdMapServer, IID_IKQCmdMapServer3, reinterpret_cast<void**>(server));
}

HRESULT KQRegisterCmdMap(REFGUID cmdMap, const wchar_t* name, HINSTANCE module)
{
    if (!name)
        return E_POINTER;
    if (cmdMap == GUID_NULL)
        return E_INVALIDARG;
    std::wstring base;
    if (HRESULT hr = cmdMapModuleKey(module, kCmdMapCategory, base); FAILED(hr))
        return hr;
    const LSTATUS rc = writeCmdMapEntry(base, cmdMap, L"CommandMap Name", name);
    return rc == ERROR_SUCCESS ? S_OK : platform::HResultFromRegistry(rc);
}

HRESULT KQUnRegisterCmdMap(REFGUID cmdMap, HINSTANCE module)
{
    std::wstring base;
    if (HRESULT hr = cmdMapModuleKey(module, kCmdMapCategory, base); FAILED(hr))
        return hr;
    const LSTATUS rc = KQRegDeleteKeyWithCLSID(base.c_str(), cmdMap);
    return rc == ERROR_SUCCESS ? S_OK : platform::HResultFromRegistry(rc);
}

HRESULT KQRegisterCmdMapPSetAssoc(REFGUID propertySet, REFGUID cmdMap, HINSTANCE module)
{
    if (propertySet == GUID_NULL)
        return E_INVALIDARG;
    std::wstring base;
    if (HRESULT hr = cmdMapModuleKey(module, kPSetAssocCategory, base); FAILED(hr))
        return hr;
    return writeCmdMapEntry(base, propertySet, L"CmdMap", platform::GuidToString(cmdMap)) == ERROR_SUCCESS ? S_OK
                                                                                                           : E_FAIL;
}

HRESULT KQUnregisterCmdMapPSetAssoc(REFGUID propertySet, HINSTANCE module)
{
    std::wstring base;
    if (HRESULT hr = cmdMapModuleKey(module, kPSetAssocCategory, base); FAILED(hr))
        return hr;
    {
        RegKeyHolder key;
        const LSTATUS rc = RegOpenKeyExW(HKEY_LOCAL_MACHINE, base.c_str(), 0, KEY_WRITE | KEY_READ, key.put());
        if (rc != ERROR_SUCCESS)
            return platform::HResultFromRegistry(rc);
        RegDeleteTreeW(key.get(), platform::GuidToString(propertySet).c_str()); // a missing entry is no failure
    }
    KqRegCleanKey(HKEY_LOCAL_MACHINE, base.c_str());
    return S_OK;
}

HRESULT KQCommandBeginValueChange(IUnknown* object, IKQComponentHierarchy* hierarchy, const tagKQComponent& component)
{
    return executeValueChange(object, hierarchy, component, kBeginValueChange, [](IKQExecContext*) {});
}

HRESULT KQCommandValueChange(IUnknown* object, IKQComponentHierarchy* hierarchy, const tagKQComponent& component,
                             double time, const KQVARIANT* oldValue, const KQVARIANT* newValue)
{
    return executeValueChange(object, hierarchy, component, kValueChange, [&](IKQExecContext* context) {
        KQVARIANT seconds;
        KQVariantInit(&seconds);
        seconds.vt = VT_R8;
        seconds.dblVal = time;
        context->SetValue(L"Time", &seconds);
        context->SetValue(L"OldValue", oldValue);
        context->SetValue(L"NewValue", newValue);
    });
}

HRESULT KQCommandEndValueChange(IUnknown* object, IKQComponentHierarchy* hierarchy, const tagKQComponent& component)
{
    return executeValueChange(object, hierarchy, component, kEndValueChange, [](IKQExecContext*) {});
}

HRESULT KQCmdPanZoomModeSelected()
{
    platform::ComPtr<IKQCmdMapServer2> server;
    if (HRESULT hr = KQGetIKQCmdMapServer2(server.put()); FAILED(hr))
        return hr;
    for (const GUID& mode : kPanZoomModes) {
        if (server->GetCmdState(kViewerModes, mode) == S_OK)
            return S_OK;
    }
    return S_FALSE;
}

HRESULT KQGetSetValueProxy(IKQComponentHierarchy* hierarchy, REFGUID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    if (!hierarchy)
        return E_INVALIDARG;
    *ppv = nullptr;
    platform::ComPtr<IKQSetValueProxyContainer> container;
    if (HRESULT hr = KQContentGetCurrentContainer(IID_IKQSetValueProxyContainer, container.put_void()); FAILED(hr))
        return hr;
    if (!container)
        return E_FAIL;
    return container->GetSetValueProxy(riid, ppv);
}
