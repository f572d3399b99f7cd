#include <corbel/generic_objects.h>
#include <corbel/registry_keys.h>
#include <corbel/rooms.h>
#include <kestral/com_registration.h>

#include "commands/client_slots.h"
#include "registry/reg_text.h"

#include <string>

namespace {

constexpr const wchar_t* kRoomsCategory = L"Desktop Rooms";
constexpr UINT kRoomKeyRoom = 1024;
constexpr DWORD kModuleNameRoom = 1024;

// The identifier values of a room and the flag that asks for each.
struct RoomValue {
    ULONG flag;
    const wchar_t* name;
    ULONG tagKQRoomStruct::*field;
};
constexpr RoomValue kRoomValues[] = {
    {KQROOM_TOOLTIP, L"TooltipNameID", &tagKQRoomStruct::nTooltipNameID},
    {KQROOM_BITMAP_UP, L"BitmapUpID", &tagKQRoomStruct::nBitmapUpID},
    {KQROOM_BITMAP_UP_H, L"BitmapUpHID", &tagKQRoomStruct::nBitmapUpHID},
    {KQROOM_BITMAP_DOWN, L"BitmapDownID", &tagKQRoomStruct::nBitmapDownID},
    {KQROOM_BITMAP_DOWN_H, L"BitmapDownHID", &tagKQRoomStruct::nBitmapDownHID},
    {KQROOM_BITMAP_DISABLE, L"BitmapDisableID", &tagKQRoomStruct::nBitmapDisableID},
    {KQROOM_BITMAP_DISABLE_H, L"BitmapDisableHID", &tagKQRoomStruct::nBitmapDisableHID},
    {KQROOM_SMALL_BITMAP_UP, L"SmlBitmapUpID", &tagKQRoomStruct::nSmlBitmapUpID},
    {KQROOM_SMALL_BITMAP_UP_H, L"SmlBitmapUpHID", &tagKQRoomStruct::nSmlBitmapUpHID},
    {KQROOM_SMALL_BITMAP_DOWN, L"SmlBitmapDownID", &tagKQRoomStruct::nSmlBitmapDownID},
    {KQROOM_SMALL_BITMAP_DOWN_H, L"SmlBitmapDownHID", &tagKQRoomStruct::nSmlBitmapDownHID},
    {KQROOM_SMALL_BITMAP_DISABLE, L"SmlBitmapDisableID", &tagKQRoomStruct::nSmlBitmapDisableID},
    {KQROOM_SMALL_BITMAP_DISABLE_H, L"SmlBitmapDisableHID", &tagKQRoomStruct::nSmlBitmapDisableHID},
};

HRESULT roomsKey(HINSTANCE module, std::wstring& key)
{
    wchar_t text[kRoomKeyRoom];
    if (HRESULT hr = KQResourceConstructRegKey(module, kRoomsCategory, text, kRoomKeyRoom); FAILED(hr))
        return hr;
    key = text;
    return S_OK;
}

LSTATUS writeRoom(HKEY key, const tagKQRoomStruct& room, HINSTANCE module)
{
    wchar_t moduleName[kModuleNameRoom] = {};
    KSGetModuleFileName(module, moduleName, kModuleNameRoom);
    LSTATUS rc = corbel::WriteRegString(key, L"ModuleName", moduleName);
    for (const RoomValue& value : kRoomValues) {
        if (rc == ERROR_SUCCESS && (room.dwFlags & value.flag))
            rc = corbel::WriteRegDword(key, value.name, room.*value.field);
    }
    if (rc == ERROR_SUCCESS && (room.dwFlags & KQROOM_COM_SERVER))
        rc = corbel::WriteRegString(key, L"CLSIDCOMServer", platform::GuidToString(room.clsidCOMServer));
    return rc;
}

} // namespace

STDMETHODIMP CKQBaseRoomClient::EnterRoom(REFGUID, REFGUID, DWORD)
{
    return E_NOTIMPL;
}

STDMETHODIMP CKQBaseRoomClient::LeaveRoom(REFGUID, REFGUID)
{
    return E_NOTIMPL;
}

STDMETHODIMP CKQBaseRoomClient::AcceptViewCreation(REFGUID)
{
    return E_NOTIMPL;
}

STDMETHODIMP CKQBaseRoomClient::DoNavigationMenu(const RECT*)
{
    return E_NOTIMPL;
}

CKQBaseRoomClient::~CKQBaseRoomClient() = default;

CKQRoomNotifySync::CKQRoomNotifySync(CKQCOMObject* owner) : m_pOwner(owner)
{
}

CKQRoomNotifySync::CKQRoomNotifySync(const CKQRoomNotifySync& other) : CKQBaseRoomClient(), m_pOwner(other.m_pOwner)
{
}

STDMETHODIMP CKQRoomNotifySync::QueryInterface(REFIID riid, void** ppv)
{
    if (riid == IID_IKQRoomClient) {
        if (!ppv)
            return E_POINTER;
        *ppv = static_cast<IKQRoomClient*>(this);
        m_pOwner->AddRef();
        return S_OK;
    }
    return m_pOwner->QueryInterface(riid, ppv);
}

STDMETHODIMP_(ULONG) CKQRoomNotifySync::AddRef()
{
    return m_pOwner->AddRef();
}

STDMETHODIMP_(ULONG) CKQRoomNotifySync::Release()
{
    return m_pOwner->Release();
}

HRESULT KQRegisterRoom(tagKQRoomStruct* room, HINSTANCE module)
{
    if (!room || (room->dwFlags & (KQROOM_VALID | KQROOM_TOOLTIP)) != (KQROOM_VALID | KQROOM_TOOLTIP))
        return E_FAIL;
    std::wstring base;
    if (HRESULT hr = roomsKey(module, base); FAILED(hr))
        return hr;
    corbel::RegKeyHolder parent;
    LSTATUS rc = RegCreateKeyExW(HKEY_LOCAL_MACHINE, base.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE,
                                 nullptr, parent.put(), nullptr);
    if (rc != ERROR_SUCCESS)
        return platform::HResultFromRegistry(rc);
    corbel::RegKeyHolder key;
    rc = RegCreateKeyExW(parent.get(), platform::GuidToString(room->guidRoom).c_str(), 0, nullptr,
                         REG_OPTION_NON_VOLATILE, KEY_WRITE, nullptr, key.put(), nullptr);
    if (rc == ERROR_SUCCESS)
        rc = writeRoom(key.get(), *room, module);
    return rc == ERROR_SUCCESS ? S_OK : platform::HResultFromRegistry(rc);
}

HRESULT KQUnRegisterRoom(tagKQRoomStruct* room, HINSTANCE module)
{
    if (!room || !(room->dwFlags & KQROOM_VALID))
        return E_FAIL;
    std::wstring base;
    if (HRESULT hr = roomsKey(module, base); FAILED(hr))
        return hr;
    const LSTATUS rc = KQRegDeleteKeyWithCLSID(base.c_str(), room->guidRoom);
    return rc == ERROR_SUCCESS ? S_OK : platform::HResultFromRegistry(rc);
}

HRESULT KQRegisterRoomClient(REFGUID room, IKQRoomClient* client)
{
    if (!client)
        return E_FAIL;
    return corbel::StoreClientSlot(room, client);
}

HRESULT KQUnRegisterRoomClient(REFGUID room)
{
    return corbel::ClearClientSlot(room);
}

HRESULT KQGetRoomInterface(IKQRoom** ppv)
{
    if (!ppv)
        return E_FAIL;
    *ppv = nullptr;
    return KQQueryGenericObject(CLSID_KQCmdMapServer, IID_IKQRoom, reinterpret_cast<void**>(ppv));
}
