// Rooms, the desktop's workspaces. A module registers each room it offers
// under its "Desktop Rooms" key with the tooltip and button bitmaps, and
// keeps a room client, called when the user enters or leaves the room, in
// the current-properties manager.
#pragma once

#include <corbel/com_object.h>
#include <corbel/command_maps.h>

#include <platform/gdi_text.h>

// {D4CEA9B1-BCE4-11CF-B979-00A024191B70}
DEFINE_GUID(IID_IKQRoomClient, 0xD4CEA9B1, 0xBCE4, 0x11CF, 0xB9, 0x79, 0x00, 0xA0, 0x24, 0x19, 0x1B, 0x70);

// The desktop's room interface (IID_IKQRoom); no operation of it is called here.
struct IKQRoom;

// Flags of tagKQRoomStruct: which fields are valid and which values are written.
constexpr ULONG KQROOM_VALID = 0x1;   // required: the room identifier is valid
constexpr ULONG KQROOM_TOOLTIP = 0x2; // required: "TooltipNameID"
constexpr ULONG KQROOM_BITMAP_UP = 0x10;
constexpr ULONG KQROOM_BITMAP_UP_H = 0x20;
constexpr ULONG KQROOM_BITMAP_DOWN = 0x40;
constexpr ULONG KQROOM_BITMAP_DOWN_H = 0x80;
constexpr ULONG KQROOM_BITMAP_DISABLE = 0x100;
constexpr ULONG KQROOM_BITMAP_DISABLE_H = 0x200;
constexpr ULONG KQROOM_SMALL_BITMAP_UP = 0x400;
constexpr ULONG KQROOM_SMALL_BITMAP_UP_H = 0x800;
constexpr ULONG KQROOM_SMALL_BITMAP_DOWN = 0x1000;
constexpr ULONG KQROOM_SMALL_BITMAP_DOWN_H = 0x2000;
constexpr ULONG KQROOM_SMALL_BITMAP_DISABLE = 0x4000;
constexpr ULONG KQROOM_SMALL_BITMAP_DISABLE_H = 0x8000;
constexpr ULONG KQROOM_COM_SERVER = 0x10000;

// The description of a room, filled by the registering module.
struct tagKQRoomStruct {
    ULONG dwLeading[5]; // not read here
    ULONG dwFlags;
    GUID clsidCOMServer;
    GUID guidRoom;
    ULONG nTooltipNameID;
    ULONG dwReserved[2]; // not read here
    ULONG nBitmapUpID;
    ULONG nBitmapUpHID;
    ULONG nBitmapDownID;
    ULONG nBitmapDownHID;
    ULONG nBitmapDisableID;
    ULONG nBitmapDisableHID;
    ULONG nSmlBitmapUpID;
    ULONG nSmlBitmapUpHID;
    ULONG nSmlBitmapDownID;
    ULONG nSmlBitmapDownHID;
    ULONG nSmlBitmapDisableID;
    ULONG nSmlBitmapDisableHID;
};

struct IKQRoomClient : IUnknown {
    STDMETHOD(EnterRoom)(REFGUID room, REFGUID previous, DWORD flags) PURE;
    STDMETHOD(LeaveRoom)(REFGUID room, REFGUID next) PURE;
    STDMETHOD(Reserved5)() PURE;
    STDMETHOD(AcceptViewCreation)(REFGUID view) PURE;
    STDMETHOD(DoNavigationMenu)(const RECT* rect) PURE;

protected:
    ~IKQRoomClient() = default;
};

// A room client that answers E_NOTIMPL to everything a room may ask.
class CKQBaseRoomClient : public IKQRoomClient {
public:
    STDMETHODIMP EnterRoom(REFGUID room, REFGUID previous, DWORD flags) override;
    STDMETHODIMP LeaveRoom(REFGUID room, REFGUID next) override;
    STDMETHODIMP AcceptViewCreation(REFGUID view) override;
    STDMETHODIMP DoNavigationMenu(const RECT* rect) override;
    virtual ~CKQBaseRoomClient();
};

// The room-client face of a COM object: identity and reference counting are
// the owner's (the face holds no reference of its own).
class CKQRoomNotifySync : public CKQBaseRoomClient {
public:
    explicit CKQRoomNotifySync(CKQCOMObject* owner);
    CKQRoomNotifySync(const CKQRoomNotifySync& other);
    CKQRoomNotifySync& operator=(const CKQRoomNotifySync& other) = default;

    // IKQRoomClient is this face; everything else is the owner's answer.
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;

protected:
    CKQCOMObject* m_pOwner;
};

// Writes the room's key: S_OK, E_FAIL for a null room or one without flags
// 0x1 and 0x2, otherwise the key construction's or the registry's error.
HRESULT KQRegisterRoom(tagKQRoomStruct* room, HINSTANCE module);
HRESULT KQUnRegisterRoom(tagKQRoomStruct* room, HINSTANCE module);
// Keeps the client in the current-properties manager (E_FAIL for null).
HRESULT KQRegisterRoomClient(REFGUID room, IKQRoomClient* client);
HRESULT KQUnRegisterRoomClient(REFGUID room);
// The room interface of the command-map server; E_FAIL for a null out pointer.
HRESULT KQGetRoomInterface(IKQRoom** ppv);
