// The LUT manager over the LUT plug-in of the build's plug-in folder.
#include "content_test_support.h"

#include "lut/lut_manager.h"

#include <kestral/pixel_format_ids.h>
#include <kestral/zmb_console_host.h>

#include <platform/persist_stream.h>
#include <platform/storage.h>

#include <cstring>
#include <vector>

using platform::ComPtr;

namespace {

// The null GUID has two uses here: passed to AddLUT it means that no key is given, and as an
// answer it means that there is no LUT.
const GUID kNull{};

// This fixture starts the console host itself with one plug-in folder, then takes the manager from
// the generic object factory. Tests in both unnamed namespaces of this file use it.
class LutManager : public dovrik_test::ContentModuleTest {
protected:
    void SetUp() override
    {
        ContentModuleTest::SetUp();
        // The string has to stay alive until CreateInstance returns, because the array below
        // points into its buffer.
        std::string folder = std::string(TOVALINE_BIN_DIR) + "/QVT2_Plug-Ins";
        // Both lists end with a null pointer instead of carrying a count, so the second one,
        // holding nothing but that end mark, is an empty list.
        char* folders[] = {folder.data(), nullptr};
        char* none[] = {nullptr};
        ASSERT_EQ(CKSZMBConsoleHost::CreateInstance(folders, none), ZMB_OK);
        ASSERT_EQ(KQQueryGenericObject(CLSID_KQLUTManager, IID_IKQLUTManager, m_manager.put_void()), S_OK);
        ASSERT_TRUE(m_manager->IsReady());
    }
    void TearDown() override
    {
        // The manager reference goes before the generic objects are ended, and the host goes after
        // them, the reverse of SetUp.
        m_manager.reset();
        KQTermGenericObjects();
        CKSZMBConsoleHost::DeleteInstance();
        ContentModuleTest::TearDown();
    }

    // Walks the manager from the start to the end. The key is both input and output: it goes in as
    // the last key seen and comes back as the next one, and any result but S_OK ends the walk.
    std::vector<GUID> Keys()
    {
        std::vector<GUID> keys;
        // The null GUID is the starting point that lies before the first LUT.
        GUID key{};
        for (;;) {
            ILUT* lut = nullptr;
            if (m_manager->GetNextLUT(&lut, &key) != S_OK)
                break;
            // Each step hands out a reference; only the key is wanted, so it is given back at
            // once.
            lut->Release();
            keys.push_back(key);
        }
        return keys;
    }
    // The result code of FindLUT is dropped. A missing LUT shows as null, since lut starts that
    // way.
    ILUT* Find(const GUID& id)
    {
        ILUT* lut = nullptr;
        m_manager->FindLUT(id, &lut);
        return lut; // the caller releases
    }
    ComPtr<IKQLUTManager> m_manager;
};

// The count of 16 is made up of three fixed keys, two identities and eleven presets.
TEST_F(LutManager, HoldsTheDefaultAndPresetLuts)
{
    // The default LUTs under their fixed keys and their identities (the video
    // and graphic v2 defaults share content, so one identity), and the eleven
    // presets.
    EXPECT_EQ(Keys().size(), 5u + 11u);
    for (const GUID* id : {&LUTID_DefaultGraphic, &LUTID_DefaultVideo, &LUTID_DefaultGraphicV2}) {
        ILUT* lut = Find(*id);
        ASSERT_NE(lut, nullptr);
        // Default LUTs carry tag 3 and preset LUTs tag 5. The tag is not constant: the default
        // graphic LUT reads 7 once it has been set as the RGB LUT, as the next test shows.
        EXPECT_EQ(lut->GetTag(), 3);
        EXPECT_TRUE(lut->IsLocked());
        lut->Release();
        EXPECT_TRUE(m_manager->IsDefaultLUTId(*id));
    }
    // The presets run from 0 to 10 inclusive; 11 is the first number without one and gives the
    // null GUID below.
    for (ULONG p = 0; p <= 10; ++p) {
        GUID id = m_manager->GetPresetLUTId(p);
        ILUT* lut = Find(id);
        ASSERT_NE(lut, nullptr) << p;
        EXPECT_EQ(lut->GetTag(), 5);
        lut->Release();
    }
    EXPECT_TRUE(m_manager->GetPresetLUTId(11) == kNull);
    ComPtr<IPersistStream> persist;
    ASSERT_EQ(m_manager->QueryInterface(IID_IPersistStream, persist.put_void()), S_OK);
    // S_FALSE means that nothing needs saving: filling in the defaults and presets does not count
    // as a change.
    EXPECT_EQ(persist->IsDirty(), S_FALSE);
    // Keys run in the manager's order.
    auto keys = Keys();
    // The order has to be strict, so this also shows that no key appears twice. GetNextLUT
    // continues from a key, which needs such an order.
    for (std::size_t i = 1; i < keys.size(); ++i)
        EXPECT_TRUE(dovrik::LutKeyLess{}(keys[i - 1], keys[i]));
}

TEST_F(LutManager, DefaultLutPerImageFormat)
{
    EXPECT_TRUE(m_manager->GetDefaultLUTIdForFormat(VEMTUID_BGRA_RAW_32) == m_manager->GetPresetLUTId(3));
    EXPECT_TRUE(m_manager->GetDefaultLUTIdForFormat(VEMTUID_YCC_422_16) == m_manager->GetPresetLUTId(0));
    // A 10-bit RGB format has no LUT of its own at first. The answer stays null until SetRGBLUT2
    // supplies one.
    EXPECT_TRUE(m_manager->GetDefaultLUTIdForFormat(VEMTUID_RGB_10BE) == kNull);
    m_manager->SetRGBLUT2(LUTID_DefaultVideo);
    EXPECT_TRUE(m_manager->GetDefaultLUTIdForFormat(VEMTUID_RGB_10BE) == LUTID_DefaultVideo);
    // GetDefaultLUTId answers for the format set here and uses the first RGB LUT, while
    // GetDefaultLUTIdForFormat takes the format as an argument and uses the second.
    m_manager->SetImageFormat(VEMTUID_RGB_10LE);
    m_manager->SetRGBLUT(LUTID_DefaultGraphic);
    EXPECT_TRUE(m_manager->GetDefaultLUTId() == LUTID_DefaultGraphic);
    ILUT* lut = Find(LUTID_DefaultGraphic);
    EXPECT_EQ(lut->GetTag(), 7);
    lut->Release();
    const GUID unknown{1, 2, 3, {4}};
    // A key that is not held is not stored, and it does not leave the old choice either: the RGB
    // LUT was LUTID_DefaultGraphic and is now null.
    m_manager->SetRGBLUT(unknown);
    EXPECT_TRUE(m_manager->GetRGBLUT() == kNull);
}

TEST_F(LutManager, AddFindCreateAndParsers)
{
    ILUT* lut = nullptr;
    EXPECT_EQ(m_manager->CreateLUT(ZMBToGUID(CID_3DCustomLut), &lut), S_OK);
    lut->Release();
    EXPECT_EQ(m_manager->CreateLUT(GUID{9, 9, 9, {9}}, &lut), ZMB_E_FAIL);
    ASSERT_EQ(m_manager->CreateLUT(ZMBToGUID(CID_1DLinearLut), &lut), S_OK);
    lut->SetPreset(kLutPresetLinearVideo); // a name already held, with content of its own
    I1DLinearLUT* linear = nullptr;
    // The channel values change the content while the name stays that of the preset, so the LUT
    // clashes by name only.
    lut->QueryInterface(IID_I1DLinearLUT, reinterpret_cast<void**>(&linear));
    for (std::uint32_t c = 0; c < 3; ++c)
        linear->SetChannel(c, 10, 1000, 1);
    linear->Release();
    // AddLUT answers with the LUT's own identity even when it does not take the LUT in. The
    // returned key therefore proves nothing, and HasLUT has to be asked.
    GUID key = m_manager->AddLUT(lut, kNull);
    _zmbUID own{};
    lut->GetUID(&own);
    EXPECT_TRUE(key == ZMBToGUID(own));
    EXPECT_FALSE(m_manager->HasLUT(key));
    lut->SetName(L"my look");
    // With a free name the same object is taken in. The key is read again rather than reused, and
    // the LUT is locked from then on.
    key = m_manager->AddLUT(lut, kNull);
    EXPECT_TRUE(m_manager->HasLUT(key));
    EXPECT_TRUE(lut->IsLocked());
    // A held key keeps its LUT.
    EXPECT_TRUE(m_manager->AddLUT(lut, LUTID_DefaultVideo) == LUTID_DefaultVideo);
    // The answer above was the requested key, but the LUT under it is still the earlier one, which
    // only a lookup can show.
    ILUT* held = Find(LUTID_DefaultVideo);
    EXPECT_NE(held, lut);
    held->Release();
    lut->Release();

    ComPtr<IPersistStream> persist;
    ASSERT_EQ(m_manager->QueryInterface(IID_IPersistStream, persist.put_void()), S_OK);
    EXPECT_EQ(persist->IsDirty(), S_OK);

    ILUTParser* parser = nullptr;
    // This one parser class is refused although the three in the loop below can be made, and the
    // pointer must be null after the refusal.
    EXPECT_EQ(m_manager->CreateParser(ZMBToGUID(CID_Kq3DLutParser), &parser), ZMB_E_INVALIDARG);
    EXPECT_EQ(parser, nullptr);
    for (const _zmbUID* id : {&CID_1DLutParser, &CID_Kq1DLutParser, &CID_3DLutParser}) {
        ASSERT_EQ(m_manager->CreateParser(ZMBToGUID(*id), &parser), S_OK);
        parser->Release();
    }
    // The walk cannot continue from a key that is not in the list. It answers S_FALSE and sets the
    // pointer to null; held still had its old value before the call.
    GUID from{7, 7, 7, {7}};
    EXPECT_EQ(m_manager->GetNextLUT(&held, &from), S_FALSE);
    EXPECT_EQ(held, nullptr);
}

TEST_F(LutManager, SaveLoadKeepsLutsAndBothRgbLuts)
{
    ILUT* lut = nullptr;
    ASSERT_EQ(m_manager->CreateLUT(ZMBToGUID(CID_1DLogLut), &lut), S_OK);
    I1DLogLUT* log = nullptr;
    lut->QueryInterface(IID_I1DLogLUT, reinterpret_cast<void**>(&log));
    for (std::uint32_t c = 0; c < 3; ++c)
        log->SetChannel(c, 1.0, 0.55, 90, 700, 0, 1);
    log->Release();
    lut->SetName(L"scan");
    const GUID key = m_manager->AddLUT(lut, kNull);
    // The test gives up its reference here, so from now on the LUT lives through the manager
    // alone.
    lut->Release();
    // The two RGB LUTs are set to different keys, so a mix-up of the two on loading would show.
    m_manager->SetRGBLUT(key);
    m_manager->SetRGBLUT2(LUTID_DefaultGraphicV2);
    const auto before = Keys();

    ComPtr<IPersistStream> persist;
    ASSERT_EQ(m_manager->QueryInterface(IID_IPersistStream, persist.put_void()), S_OK);
    ComPtr<IStream> stream;
    ASSERT_EQ(platform::CreateMemoryStream(nullptr, 0, stream.put()), S_OK);
    // TRUE asks Save to clear the dirty mark as well, which the next line checks.
    ASSERT_EQ(persist->Save(stream.get(), TRUE), S_OK);
    EXPECT_EQ(persist->IsDirty(), S_FALSE);
    STATSTG stat{};
    stream->Stat(&stat, STATFLAG_NONAME);
    std::vector<std::uint8_t> bytes(stat.cbSize.QuadPart);
    LARGE_INTEGER zero{};
    // Writing left the position at the end, so without this seek the read would return nothing.
    stream->Seek(zero, STREAM_SEEK_SET, nullptr);
    ULONG got = 0;
    stream->Read(bytes.data(), static_cast<ULONG>(bytes.size()), &got);

    // The LUT and the RGB choice are removed first, so that finding them later can only be the
    // work of Load.
    m_manager->ResetLUTs();
    m_manager->SetRGBLUT(kNull);
    EXPECT_FALSE(m_manager->HasLUT(key));

    // A truncated stream is refused and changes nothing.
    ComPtr<IStream> cut;
    // The last 17 bytes hold the second RGB LUT, so cutting 20 removes that record and 3 bytes of
    // what comes before it.
    ASSERT_EQ(platform::CreateMemoryStream(bytes.data(), bytes.size() - 20, cut.put()), S_OK);
    EXPECT_TRUE(FAILED(persist->Load(cut.get())));
    EXPECT_FALSE(m_manager->HasLUT(key));

    // The read above moved the position to the end again, and Load starts from the current
    // position.
    stream->Seek(zero, STREAM_SEEK_SET, nullptr);
    ASSERT_EQ(persist->Load(stream.get()), S_OK);
    EXPECT_TRUE(m_manager->HasLUT(key));
    EXPECT_TRUE(m_manager->GetRGBLUT() == key);
    m_manager->SetImageFormat(VEMTUID_RGB_10BE);
    EXPECT_TRUE(m_manager->GetDefaultLUTId() == key);
    EXPECT_TRUE(m_manager->GetDefaultLUTIdForFormat(VEMTUID_RGB_10BE) == LUTID_DefaultGraphicV2);
    // The defaults and presets are in the manager already when the stream is loaded; an equal
    // count shows that none of them was doubled.
    EXPECT_EQ(Keys().size(), before.size());
    ILUT* back = Find(key);
    ASSERT_NE(back, nullptr);
    wchar_t name[16] = {};
    // One character less than the array is offered, so the zeroed last element always ends the
    // text.
    back->GetName(name, 15);
    EXPECT_EQ(std::wstring(name), L"scan");
    back->Release();

    // An older "0010" stream: the second RGB LUT follows the first.
    std::vector<std::uint8_t> old = bytes;
    // In little-endian memory this value is the bytes 30 30 31 30, the text "0010". It replaces
    // the version at offset 4.
    const ULONG version = 0x30313030;
    std::memcpy(old.data() + 4, &version, 4);
    old.resize(old.size() - 17); // without the second RGB LUT
    // The length at offset 8 counts what follows the 12-byte header and has to match the shortened
    // stream. A stream of 1012 bytes would shrink to 995 and state 983.
    const ULONG body = static_cast<ULONG>(old.size() - 12);
    std::memcpy(old.data() + 8, &body, 4);
    ComPtr<IStream> older;
    ASSERT_EQ(platform::CreateMemoryStream(old.data(), old.size(), older.put()), S_OK);
    ASSERT_EQ(persist->Load(older.get()), S_OK);
    // The earlier load left LUTID_DefaultGraphicV2 as the second RGB LUT, so getting key here
    // shows that the older stream replaces it.
    EXPECT_TRUE(m_manager->GetDefaultLUTIdForFormat(VEMTUID_RGB_10BE) == key);
}

} // namespace

namespace {

TEST_F(LutManager, FollowsTheContentImageFormat)
{
    ComPtr<IKqNotifySink> sink;
    ASSERT_EQ(m_manager->QueryInterface(IID_IKqNotifySink, sink.put_void()), S_OK);
    // The RGB LUT is set first but has no effect yet, because the current format is not a 10-bit
    // one.
    m_manager->SetRGBLUT(LUTID_DefaultVideo);
    wchar_t text[64];
    // StringFromGUID2 returns 0 when the buffer is too small; a GUID text takes 39 characters with
    // its end, so 64 are enough.
    ASSERT_GT(StringFromGUID2(VEMTUID_RGB_10BE, text, 64), 0);
    VARIANT value;
    VariantInit(&value);
    value.vt = VT_BSTR;
    value.bstrVal = SysAllocString(text);
    // An unknown name is ignored with S_OK, so the result code cannot tell the two calls apart.
    // The default LUT has to be checked after each.
    EXPECT_EQ(sink->Notify(L"image format (guid)", 1, &value), S_OK); // letter case counts
    EXPECT_TRUE(m_manager->GetDefaultLUTId() == m_manager->GetPresetLUTId(3));
    EXPECT_EQ(sink->Notify(L"Image Format (GUID)", 1, &value), S_OK);
    EXPECT_TRUE(m_manager->GetDefaultLUTId() == LUTID_DefaultVideo);
    // The VARIANT owns the string from SysAllocString, and clearing it frees that string.
    VariantClear(&value);
}

} // namespace
