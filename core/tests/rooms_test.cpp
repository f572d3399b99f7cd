// The dispatcher's routing through chained maps, and rooms: their registry
// entries, their clients in the current-properties manager and the room face
// of a COM object.

#include "command_doubles.h"
#include "this_module.h"

#include <corbel/dispatcher.h>
#include <corbel/rooms.h>
#include <kestral/com_registration.h>

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>

namespace {

constexpr GUID kCmdShared = {0xD1500001, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};
constexpr GUID kCmdBase = {0xD1500002, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};
constexpr GUID kCmdDerived = {0xD1500003, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};
constexpr GUID kCmdNoHandler = {0xD1500004, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};
constexpr GUID kCmdUnknown = {0xD1500005, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};

class BaseReceiver : public CKQDispatcher {
public:
    HRESULT OnShared(KQPARAMS& params) { return Record("base shared", params); }
    HRESULT OnBase(KQPARAMS& params) { return Record("base", params); }

    std::vector<std::string> calls;
    static const KQDISPATCHER_MAP m_DispatcherMap;
    static const CKQDispatcherMapEntry m_aDispatcherEntries[];

protected:
    const KQDISPATCHER_MAP* GetDispatcherMap() const override { return &m_DispatcherMap; }
    HRESULT Record(const char* what, KQPARAMS& params)
    {
        calls.push_back(what + std::string(" ") + std::to_string(params.ulCount));
        return 0x00040001 + static_cast<HRESULT>(calls.size());
    }
};
const CKQDispatcherMapEntry BaseReceiver::m_aDispatcherEntries[] = {
    {kCmdShared, static_cast<KQDISPATCHER_HANDLER>(&BaseReceiver::OnShared)},
    {kCmdNoHandler, nullptr},
    {kCmdBase, static_cast<KQDISPATCHER_HANDLER>(&BaseReceiver::OnBase)},
    {},
};
const KQDISPATCHER_MAP BaseReceiver::m_DispatcherMap = {&CKQDispatcher::m_DispatcherMap,
                                                        BaseReceiver::m_aDispatcherEntries};

class DerivedReceiver : public BaseReceiver {
public:
    HRESULT OnShared(KQPARAMS& params) { return Record("derived shared", params); }
    HRESULT OnDerived(KQPARAMS& params) { return Record("derived", params); }

    static const KQDISPATCHER_MAP m_DispatcherMap;
    static const CKQDispatcherMapEntry m_aDispatcherEntries[];
    bool noMap = false;

protected:
    const KQDISPATCHER_MAP* GetDispatcherMap() const override { return noMap ? nullptr : &m_DispatcherMap; }
};
const CKQDispatcherMapEntry DerivedReceiver::m_aDispatcherEntries[] = {
    {kCmdDerived, static_cast<KQDISPATCHER_HANDLER>(&DerivedReceiver::OnDerived)},
    {kCmdShared, static_cast<KQDISPATCHER_HANDLER>(&DerivedReceiver::OnShared)},
    {},
};
const KQDISPATCHER_MAP DerivedReceiver::m_DispatcherMap = {&BaseReceiver::m_DispatcherMap,
                                                           DerivedReceiver::m_aDispatcherEntries};

TEST(Dispatcher, TheMostDerivedEntryForACommandDecides)
{
    DerivedReceiver receiver;
    CKQParams list;
    KQPARAMS params{};
    params.ulCount = 0;
    EXPECT_EQ(receiver.Dispatch(kCmdShared, params), 0x00040002);
    EXPECT_EQ(receiver.Dispatch(kCmdBase, params), 0x00040003);
    EXPECT_EQ(receiver.Dispatch(kCmdDerived, params), 0x00040004);
    EXPECT_EQ(receiver.calls, (std::vector<std::string>{"derived shared 0", "base 0", "derived 0"}));

    EXPECT_EQ(receiver.Dispatch(kCmdUnknown, params), S_FALSE);
    EXPECT_EQ(receiver.Dispatch(GUID_NULL, params), E_INVALIDARG);
    EXPECT_EQ(receiver.Dispatch(kCmdNoHandler, params), E_UNEXPECTED);
    receiver.noMap = true;
    EXPECT_EQ(receiver.Dispatch(kCmdShared, params), E_UNEXPECTED);
    EXPECT_EQ(receiver.calls.size(), 3u);

    // The base class's own table is empty.
    CKQDispatcher plain;
    EXPECT_EQ(plain.Dispatch(kCmdShared, params), S_FALSE);

    // Entries copy both fields; the default one ends a table.
    CKQDispatcherMapEntry copy(DerivedReceiver::m_aDispatcherEntries[0]);
    EXPECT_EQ(copy.m_guidCommand, kCmdDerived);
    copy = CKQDispatcherMapEntry();
    EXPECT_EQ(copy.m_guidCommand, GUID_NULL);
    EXPECT_EQ(copy.m_pfnHandler, nullptr);
}

// ---- Room registration -----------------------------------------------------------

class RoomRegistration : public corbel_test::GenericObjectsTest {
protected:
    static std::wstring Base()
    {
        wchar_t key[1024];
        EXPECT_EQ(KQResourceConstructRegKey(corbel::ThisModule(), L"Desktop Rooms", key, 1024), S_OK);
        return key;
    }
    static std::wstring Entry(const GUID& room) { return Base() + L"\\" + platform::GuidToString(room); }

    // Every value of the room's key: DWORDs as numbers, texts as they stand.
    static std::map<std::wstring, std::wstring> ValuesOf(const GUID& room)
    {
        std::map<std::wstring, std::wstring> values;
        HKEY key = nullptr;
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, Entry(room).c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
            return values;
        for (DWORD i = 0;; ++i) {
            wchar_t name[256];
            DWORD nameSize = 256;
            DWORD type = 0;
            BYTE data[512];
            DWORD dataSize = sizeof data;
            if (RegEnumValueW(key, i, name, &nameSize, nullptr, &type, data, &dataSize) != ERROR_SUCCESS)
                break;
            if (type == REG_DWORD) {
                DWORD v = 0;
                std::memcpy(&v, data, sizeof v);
                values[name] = std::to_wstring(v);
            } else {
                values[name] = reinterpret_cast<const wchar_t*>(data);
            }
        }
        RegCloseKey(key);
        return values;
    }

    static tagKQRoomStruct Room(ULONG flags)
    {
        tagKQRoomStruct room{};
        room.dwFlags = flags;
        room.guidRoom = {0x500A0001, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};
        room.clsidCOMServer = {0x5E4E0001, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};
        room.nTooltipNameID = 1000;
        ULONG* ids = &room.nBitmapUpID;
        for (ULONG i = 0; i < 12; ++i)
            ids[i] = 2000 + i; // up 2000, up-highlighted 2001, ...
        return room;
    }
};

TEST_F(RoomRegistration, EachFlagWritesItsOwnValueFromItsOwnField)
{
    wchar_t moduleName[512];
    ASSERT_EQ(KSGetModuleFileName(corbel::ThisModule(), moduleName, 512), S_OK);
    const std::wstring server = L"{5E4E0001-0001-0002-0304-05060708090A}";
    using Values = std::map<std::wstring, std::wstring>;
    struct Case {
        ULONG flags;
        Values values;
    } cases[] = {
        {0x3, {{L"ModuleName", moduleName}, {L"TooltipNameID", L"1000"}}},
        {0x23, {{L"ModuleName", moduleName}, {L"TooltipNameID", L"1000"}, {L"BitmapUpHID", L"2001"}}},
        {0x10003, {{L"ModuleName", moduleName}, {L"TooltipNameID", L"1000"}, {L"CLSIDCOMServer", server}}},
        {0x1FFF3,
         {{L"ModuleName", moduleName},
          {L"TooltipNameID", L"1000"},
          {L"BitmapUpID", L"2000"},
          {L"BitmapUpHID", L"2001"},
          {L"BitmapDownID", L"2002"},
          {L"BitmapDownHID", L"2003"},
          {L"BitmapDisableID", L"2004"},
          {L"BitmapDisableHID", L"2005"},
          {L"SmlBitmapUpID", L"2006"},
          {L"SmlBitmapUpHID", L"2007"},
          {L"SmlBitmapDownID", L"2008"},
          {L"SmlBitmapDownHID", L"2009"},
          {L"SmlBitmapDisableID", L"2010"},
          {L"SmlBitmapDisableHID", L"2011"},
          {L"CLSIDCOMServer", server}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        tagKQRoomStruct room = Room(c.flags);
        ASSERT_EQ(KQRegisterRoom(&room, corbel::ThisModule()), S_OK);
        EXPECT_EQ(ValuesOf(room.guidRoom), c.values);
        EXPECT_EQ(KQUnRegisterRoom(&room, corbel::ThisModule()), S_OK);
        EXPECT_FALSE(corbel_test::KeyExists(HKEY_LOCAL_MACHINE, Entry(room.guidRoom)));
        EXPECT_FALSE(corbel_test::KeyExists(HKEY_LOCAL_MACHINE, Base())); // the emptied parent is tidied
    }
}

TEST_F(RoomRegistration, IncompleteRoomsAreRefusedAndWriteNothing)
{
    for (ULONG flags : {0x0u, 0x1u, 0x2u, 0xFFF0u}) {
        tagKQRoomStruct room = Room(flags);
        EXPECT_EQ(KQRegisterRoom(&room, corbel::ThisModule()), E_FAIL) << flags;
    }
    EXPECT_EQ(KQRegisterRoom(nullptr, corbel::ThisModule()), E_FAIL);
    EXPECT_FALSE(corbel_test::KeyExists(HKEY_LOCAL_MACHINE, Base()));

    tagKQRoomStruct room = Room(0x3);
    EXPECT_EQ(KQUnRegisterRoom(&room, corbel::ThisModule()), HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
    room.dwFlags = 0x2;
    EXPECT_EQ(KQUnRegisterRoom(&room, corbel::ThisModule()), E_FAIL);
    EXPECT_EQ(KQUnRegisterRoom(nullptr, corbel::ThisModule()), E_FAIL);
}

// ---- Room clients ------------------------------------------------------------------

constexpr GUID kRoom = {0x500A0002, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};

class Owner : public CKQCOMObject {
public:
    Owner() : face(this) {}
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        ++asked;
        return CKQCOMObject::QueryInterface(riid, ppv);
    }
    ULONG Count() const { return static_cast<ULONG>(m_lRefCount.load()); }
    void OnFinalRelease() override {}

    class Face : public CKQRoomNotifySync {
    public:
        using CKQRoomNotifySync::CKQRoomNotifySync;
        STDMETHODIMP Reserved5() override { return E_NOTIMPL; }
    } face;
    int asked = 0;
};

TEST(RoomClient, TheRoomFaceAnswersForItselfAndDefersToItsOwner)
{
    Owner owner;
    void* out = nullptr;
    ASSERT_EQ(owner.face.QueryInterface(IID_IKQRoomClient, &out), S_OK);
    EXPECT_EQ(out, static_cast<IKQRoomClient*>(&owner.face));
    EXPECT_EQ(owner.Count(), 2u);
    EXPECT_EQ(owner.asked, 0);
    ASSERT_EQ(owner.face.QueryInterface(IID_IUnknown, &out), S_OK);
    EXPECT_EQ(out, static_cast<IUnknown*>(&owner));
    EXPECT_EQ(owner.asked, 1);
    EXPECT_EQ(owner.Count(), 3u);
    EXPECT_EQ(owner.face.AddRef(), 4u);
    owner.face.Release();
    owner.face.Release();
    EXPECT_EQ(owner.face.Release(), 1u);

    const Owner::Face copy(owner.face);
    EXPECT_EQ(const_cast<Owner::Face&>(copy).AddRef(), 2u);
    owner.Release();

    RECT rect{};
    EXPECT_EQ(owner.face.EnterRoom(kRoom, GUID_NULL, 0), E_NOTIMPL);
    EXPECT_EQ(owner.face.LeaveRoom(kRoom, GUID_NULL), E_NOTIMPL);
    EXPECT_EQ(owner.face.AcceptViewCreation(kRoom), E_NOTIMPL);
    EXPECT_EQ(owner.face.DoNavigationMenu(&rect), E_NOTIMPL);
}

using RoomClients = corbel_test::CurrentPropertiesTest;

TEST_F(RoomClients, AClientIsKeptUnderItsRoomUntilUnregistered)
{
    Owner owner;
    EXPECT_EQ(KQRegisterRoomClient(kRoom, nullptr), E_FAIL);
    EXPECT_EQ(cpm->sets, 0);
    EXPECT_EQ(KQUnRegisterRoomClient(kRoom), S_FALSE);
    EXPECT_EQ(cpm->sets, 0);

    ASSERT_EQ(KQRegisterRoomClient(kRoom, &owner.face), S_OK);
    const VARIANT& stored = cpm->values.at(platform::GuidToString(kRoom));
    EXPECT_EQ(stored.vt, VT_UNKNOWN);
    EXPECT_EQ(stored.punkVal, static_cast<IUnknown*>(static_cast<IKQRoomClient*>(&owner.face)));
    EXPECT_EQ(owner.Count(), 2u);
    EXPECT_EQ(KQUnRegisterRoomClient(kRoom), S_OK);
    EXPECT_EQ(owner.Count(), 1u);
    EXPECT_EQ(cpm->values.at(platform::GuidToString(kRoom)).punkVal, nullptr);
}

TEST_F(RoomClients, TheRoomInterfaceNeedsTheDesktop)
{
    EXPECT_EQ(KQGetRoomInterface(nullptr), E_FAIL);
    Owner owner;
    auto* room = reinterpret_cast<IKQRoom*>(&owner);
    EXPECT_TRUE(FAILED(KQGetRoomInterface(&room)));
    EXPECT_EQ(room, nullptr);
}

} // namespace
