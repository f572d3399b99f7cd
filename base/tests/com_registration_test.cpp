/*
 * Checks COM class registration against a registry kept in a per-test temporary folder, then the
 * still-image extension test, the OMF identifier generator and the reference counting of framework
 * objects. The registration tests share one class identifier, and the variable BRAMELPATH decides
 * which form of server path is written for it. They register first, then read the result back both
 * straight from the registry and through the KS functions. The fixture must switch the registry
 * and clear the variable before a test body runs, as both are state of the whole process. The
 * counting tests use a small class that reports its final release through a flag owned by the
 * test.
 */
#include <kestral/com_registration.h>
#include <kestral/zmb_unknown.h>

#include <platform/env.h>
#include <platform/module.h>
#include <platform/registry.h>
#include <platform/text.h>

#include <gtest/gtest.h>

#include <tovaline_testing/temp_folder.h>

#include <cstring>
#include <ctime>
#include <filesystem>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Folder of the built binaries. The tests expect libKestral.so to be found there, so BRAMELPATH
// set to this value counts as a match.
const std::wstring kBin = platform::FromUtf8(TOVALINE_BIN_DIR);
// {3D6A0E58-4B8B-4E7F-A5A0-63A7E1C6B001}
DEFINE_GUID(CLSID_Registered, 0x3D6A0E58, 0x4B8B, 0x4E7F, 0xA5, 0xA0, 0x63, 0xA7, 0xE1, 0xC6, 0xB0, 0x01);
// Text form of the identifier above. It must change together with the GUID and with the location
// key below, because the helpers look these keys up directly.
const std::wstring kClassKey = L"CLSID\\{3D6A0E58-4B8B-4E7F-A5A0-63A7E1C6B001}";
const std::wstring kLocationKey = L"Software\\Vorn\\ComServerLocations\\{3D6A0E58-4B8B-4E7F-A5A0-63A7E1C6B001}";

// Finds the library by name among those already loaded. SetUp asserts that the result is not null
// before a registration test uses it.
HMODULE kestral()
{
    return GetModuleHandleW(L"libKestral.so");
}

// Returns the marker <missing> on any failure, a value too long for the buffer included, so a
// failed comparison shows that nothing was read. Values of any type are accepted; the caller
// passes type to tell REG_SZ from REG_EXPAND_SZ.
std::wstring readString(HKEY root, const std::wstring& key, const wchar_t* name, DWORD* type = nullptr)
{
    wchar_t buffer[1024] = {};
    // Counted in bytes, not characters, and overwritten by the call.
    DWORD size = sizeof buffer;
    if (RegGetValueW(root, key.c_str(), name, RRF_RT_ANY, type, buffer, &size) != ERROR_SUCCESS)
        return L"<missing>";
    return buffer;
}

// An open error of any kind counts as absent. A successful probe closes its handle again at once.
bool keyExists(HKEY root, const std::wstring& key)
{
    HKEY handle = nullptr;
    if (RegOpenKeyExW(root, key.c_str(), 0, KEY_READ, &handle) != ERROR_SUCCESS)
        return false;
    RegCloseKey(handle);
    return true;
}

class ComRegistration : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_folder = tovaline_test::MakeTempFolder(
            "kestral_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        // An earlier run that stopped before TearDown may have left a database here, and old keys
        // would upset the counts and the absence checks.
        fs::remove_all(m_folder);
        fs::create_directories(m_folder);
        // Must come before the first registry call of the test, or the keys would land in another
        // registry.
        platform::SetRegistryPath(platform::FromUtf8((m_folder / "registry.db").string()));
        SetEnvironmentVariableW(L"BRAMELPATH", nullptr);
        ASSERT_NE(kestral(), nullptr);
    }
    void TearDown() override
    {
        // The environment outlives the fixture, so a value left here would reach later tests of
        // the same process.
        SetEnvironmentVariableW(L"BRAMELPATH", nullptr);
        fs::remove_all(m_folder);
    }

    fs::path m_folder;
};

TEST_F(ComRegistration, ModuleNamesAndPathVariable)
{
    wchar_t name[MAX_PATH];
    ASSERT_EQ(KSGetModuleFileName(kestral(), name, MAX_PATH), S_OK);
    EXPECT_STREQ(name, L"libKestral.so");
    ASSERT_EQ(KSGetEnvPathFromDLL(name, kestral()), S_OK);
    EXPECT_STREQ(name, L"BRAMELPATH");
    // The platform library carries no version block.
    EXPECT_EQ(KSGetEnvPathFromDLL(name, GetModuleHandleW(L"libtovaline_platform.so")), E_FAIL);
    // The buffer still held BRAMELPATH from the call before, so this shows that a failure empties
    // the output.
    EXPECT_STREQ(name, L"");

    wchar_t folder[MAX_PATH];
    EXPECT_EQ(KSGetExpandanbleValueAndPath(kestral(), nullptr, folder, MAX_PATH), E_POINTER);
    EXPECT_EQ(KSGetExpandanbleValueAndPath(kestral(), name, folder, MAX_PATH), E_FAIL); // variable not set
    // The folder compares without regard to case and to a trailing separator.
    SetEnvironmentVariableW(L"BRAMELPATH", (platform::ToUpper(kBin) + L"/").c_str());
    EXPECT_EQ(KSGetExpandanbleValueAndPath(kestral(), name, folder, MAX_PATH), S_OK);
    EXPECT_STREQ(name, L"BRAMELPATH");
    SetEnvironmentVariableW(L"BRAMELPATH", L"/opt/elsewhere");
    // A variable that is set but leads elsewhere is not an error, unlike an unset one, which gave
    // E_FAIL above. The name comes back empty and the folder receives the module's own folder.
    EXPECT_EQ(KSGetExpandanbleValueAndPath(kestral(), name, folder, MAX_PATH), KS_S_NOTHING_DONE);
    EXPECT_STREQ(name, L"");
    EXPECT_EQ(std::wstring(folder), kBin);
}

TEST_F(ComRegistration, AModuleInTheFamilyFolderGetsTheExpandablePath)
{
    SetEnvironmentVariableW(L"BRAMELPATH", kBin.c_str());
    ASSERT_EQ(KSRegisterCOMObject(CLSID_Registered, kestral(), L"Registered class"), S_OK);
    DWORD type = 0;
    // The variable is stored by name, unexpanded, which is why the type must be REG_EXPAND_SZ. The
    // lookup at the end of this test returns the expanded path.
    EXPECT_EQ(readString(HKEY_CLASSES_ROOT, kClassKey + L"\\InprocServer32", nullptr, &type),
              L"%BRAMELPATH%/libKestral.so");
    EXPECT_EQ(type, REG_EXPAND_SZ);
    EXPECT_EQ(readString(HKEY_CLASSES_ROOT, kClassKey + L"\\InprocServer32", L"ThreadingModel"), L"Both");
    EXPECT_EQ(readString(HKEY_CLASSES_ROOT, kClassKey, nullptr), L"Registered class");
    // Registering also records the module's folder as one server location.
    EXPECT_EQ(KSEnumComServerLocation(CLSID_Registered), 1u);
    wchar_t server[1024];
    ASSERT_EQ(KSGetServerPathFromCLSID(CLSID_Registered, server, 1024), S_OK);
    EXPECT_EQ(std::wstring(server), kBin + L"/libKestral.so");
}

TEST_F(ComRegistration, AModuleElsewhereGetsItsBareNameAndItsOwnFolder)
{
    // This differs from the module's folder, so the path can't be written through the variable and
    // a plain REG_SZ with the bare file name results.
    SetEnvironmentVariableW(L"BRAMELPATH", L"/opt/family");
    ASSERT_EQ(KSRegisterCOMObject(CLSID_Registered, kestral(), nullptr), S_OK);
    DWORD type = 0;
    EXPECT_EQ(readString(HKEY_CLASSES_ROOT, kClassKey + L"\\InprocServer32", nullptr, &type), L"libKestral.so");
    EXPECT_EQ(type, REG_SZ);
    // Starts at 5 so that reading 0 proves the value was found and written. The location entry
    // uses the folder as its value name and a zero DWORD as its data.
    DWORD listed = 5;
    DWORD size = sizeof listed;
    EXPECT_EQ(
        RegGetValueW(HKEY_LOCAL_MACHINE, kLocationKey.c_str(), kBin.c_str(), RRF_RT_REG_DWORD, nullptr, &listed, &size),
        ERROR_SUCCESS);
    EXPECT_EQ(listed, 0u);

    // Unregistering a class served by a bare name changes nothing.
    EXPECT_EQ(KSUnregisterCOMObject(CLSID_Registered), KS_S_NOTHING_DONE);
    EXPECT_TRUE(keyExists(HKEY_CLASSES_ROOT, kClassKey));
    // The location entry stays as well, not just the class key.
    EXPECT_EQ(KSEnumComServerLocation(CLSID_Registered), 1u);
}

TEST_F(ComRegistration, TheLastInstallationToUnregisterRemovesTheClass)
{
    SetEnvironmentVariableW(L"BRAMELPATH", kBin.c_str());
    ASSERT_EQ(KSRegisterCOMObject(CLSID_Registered, kestral(), nullptr), S_OK);
    // A second folder for the same class, so the count is 2: the module's folder and /opt/second.
    ASSERT_EQ(KSAddToComServerLocations(CLSID_Registered, L"/opt/second"), S_OK);
    ASSERT_EQ(KSEnumComServerLocation(CLSID_Registered), 2u);

    // Takes only the current folder off the list, 2 to 1. The class still has a server, so its key
    // stays and the result says that nothing was done.
    EXPECT_EQ(KSUnregisterCOMObject(CLSID_Registered), KS_S_NOTHING_DONE);
    EXPECT_TRUE(keyExists(HKEY_CLASSES_ROOT, kClassKey));
    EXPECT_EQ(KSEnumComServerLocation(CLSID_Registered), 1u);

    // The second installation's variable now leads to its own folder.
    SetEnvironmentVariableW(L"BRAMELPATH", L"/opt/second");
    // The stored path now resolves to /opt/second, the one location left. Removing it brings the
    // count to 0, and both the class key and the location key go.
    EXPECT_EQ(KSUnregisterCOMObject(CLSID_Registered), S_OK);
    EXPECT_FALSE(keyExists(HKEY_CLASSES_ROOT, kClassKey));
    EXPECT_FALSE(keyExists(HKEY_LOCAL_MACHINE, kLocationKey));

    EXPECT_EQ(KSUnregisterCOMObject(CLSID_Registered), S_OK); // not registered
    wchar_t server[64];
    EXPECT_EQ(KSGetServerPathFromCLSID(CLSID_Registered, server, 64), KS_S_NOTHING_DONE);
}

TEST_F(ComRegistration, TheAllZeroIdentifierWritesNothing)
{
    EXPECT_EQ(KSRegisterCOMObject(GUID_NULL, kestral(), L"x"), E_INVALIDARG);
    EXPECT_EQ(KSUnregisterCOMObject(GUID_NULL), E_INVALIDARG);
    // Tests the parent keys, so even an empty CLSID key would be noticed. This relies on the
    // registry starting empty for each test.
    EXPECT_FALSE(keyExists(HKEY_CLASSES_ROOT, L"CLSID"));
    EXPECT_FALSE(keyExists(HKEY_LOCAL_MACHINE, L"Software\\Vorn"));
}

// Letter case is ignored and only the text after the last dot is compared. A name that is nothing
// but a dot and an extension has none, and a trailing dot leaves an empty one, so ".dpx" and
// "x.dpx." both give 0.
TEST(StillImageExtension, OnlyTheLastExtensionCounts)
{
    struct Case {
        const wchar_t* name;
        int still;
    } cases[] = {
        {L"clip.0001.dpx", 1}, {L"A.TIFF", 1}, {L"frame.Cin", 1}, {L"x.6rn", 1},  {L"clip.mov", 0},
        {L"noext", 0},         {L".dpx", 0},   {L"x.tif.bak", 0}, {L"x.dpx.", 0},
    };
    for (const auto& c : cases) {
        // Neither valid answer, so a call that reports success without writing fails the test.
        int still = -1;
        EXPECT_EQ(KSFileIsStillImageExt(c.name, &still), S_OK);
        EXPECT_EQ(still, c.still) << c.name;
    }
    int still = -1;
    EXPECT_EQ(KSFileIsStillImageExt(nullptr, &still), S_OK);
    EXPECT_EQ(still, 0);
}

// Packs a UTC time into 32 bits: seconds from bit 0, minutes from 6, hours from 12, day of the
// year from 17, years since 1900 from 26. Only six bits remain for the year, so it wraps at 64:
// 2024 is 124 and is kept as 60. 1 January 2024, 01:02:03 gives 0xF0001083.
DWORD omfTimeWord(std::time_t t)
{
    std::tm utc{};
    gmtime_r(&t, &utc);
    return (static_cast<DWORD>(utc.tm_year) << 26) | (static_cast<DWORD>(utc.tm_yday) << 17) |
           (static_cast<DWORD>(utc.tm_hour) << 12) | (static_cast<DWORD>(utc.tm_min) << 6) |
           static_cast<DWORD>(utc.tm_sec);
}

TEST(OmfIdentifier, IsStampedWithTheTimeAndTheFixedTail)
{
    // The second may turn while the identifiers are made, so the clock is read on both sides and
    // either stamp is accepted.
    std::time_t before = std::time(nullptr);
    GUID a{};
    GUID b{};
    ASSERT_EQ(KSGenerateOMFGuid(&a), S_OK);
    ASSERT_EQ(KSGenerateOMFGuid(&b), S_OK);
    std::time_t after = std::time(nullptr);
    EXPECT_TRUE(a.Data1 == omfTimeWord(before) || a.Data1 == omfTimeWord(after));
    const BYTE tail[8] = {0x06, 0x0E, 0x2B, 0x34, 0x7F, 0x7F, 0x2A, 0x80};
    EXPECT_EQ(std::memcmp(a.Data4, tail, 8), 0);
    EXPECT_EQ(std::memcmp(b.Data4, tail, 8), 0);
    EXPECT_EQ(KSGenerateOMFGuid(nullptr), E_INVALIDARG);
}

// Identifiers made in one second must still differ: the part below the time
// stamp is drawn from the platform's generator, not from an unseeded rand().
TEST(OmfIdentifier, IdentifiersOfOneSecondDiffer)
{
    std::vector<GUID> made(64);
    for (GUID& id : made)
        ASSERT_EQ(KSGenerateOMFGuid(&id), S_OK);
    // Compares all 2016 pairs on Data2 and Data3 alone, since Data1 is the time and Data4 the
    // fixed tail.
    for (std::size_t i = 0; i < made.size(); ++i)
        for (std::size_t j = i + 1; j < made.size(); ++j)
            EXPECT_FALSE(made[i].Data2 == made[j].Data2 && made[i].Data3 == made[j].Data3) << i << " " << j;
}

// A framework object with one interface of its own, for the counting tests.
// {0B1C2D3E-0000-4000-8000-000000000001}
DEFINE_ZMBUID(IID_ITestFace, 0x0B1C2D3E, 0x0000, 0x4000, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01);
struct ITestFace : IZMBUnknown {};

// The three public methods forward to the controlling unknown in m_outer, while
// InternalQueryInterface answers for this object itself.
class Counted final : public CZMBUnknown, public ITestFace {
public:
    explicit Counted(IZMBUnknown* outer, bool* finalReleased) : CZMBUnknown(outer), m_finalReleased(finalReleased) {}
    zmbResult QueryInterface(const _zmbUID& iid, void** out) override { return m_outer->QueryInterface(iid, out); }
    std::uint32_t AddRef() override { return m_outer->AddRef(); }
    std::uint32_t Release() override { return m_outer->Release(); }
    zmbResult InternalQueryInterface(const _zmbUID& iid, void** out) override
    {
        if (iid == IID_ITestFace && out) {
            *out = static_cast<ITestFace*>(this);
            // Goes through the forwarding AddRef, so a reference to the face counts on the
            // controlling object, where the face's Release will take it off.
            AddRef();
            return ZMB_OK;
        }
        return CZMBUnknown::InternalQueryInterface(iid, out);
    }
    // The flag lives outside the object, so the test can still read it once the object is gone.
    void ReleaseFinal() override { *m_finalReleased = true; }

private:
    bool* m_finalReleased;
};

TEST(FrameworkObject, CountsReferencesAndLiveObjects)
{
    // The counter covers the whole process, so the test compares with this starting value and not
    // with zero.
    LONG before = CZMBUnknown::GetObjectCount();
    bool finalReleased = false;
    auto* object = new Counted(nullptr, &finalReleased);
    EXPECT_EQ(CZMBUnknown::GetObjectCount(), before + 1);
    IZMBUnknown* inner = object->GetPrivateUnknown();
    EXPECT_EQ(object->GetControllingUnknown(), inner);
    // A new object starts at 0; this first reference makes it 1. The two successful queries below
    // raise it to 3, which the three releases bring down again.
    EXPECT_EQ(inner->AddRef(), 1u);

    void* face = nullptr;
    ASSERT_EQ(inner->QueryInterface(IID_ITestFace, &face), ZMB_OK);
    EXPECT_EQ(face, static_cast<ITestFace*>(object));
    void* unknown = nullptr;
    ASSERT_EQ(static_cast<ITestFace*>(face)->QueryInterface(IID_IZMBUnknown, &unknown), ZMB_OK);
    EXPECT_EQ(unknown, inner);
    // {0B1C2D3E-0000-4000-8000-0000000000FF}
    const _zmbUID other = {0x0B1C2D3E, 0, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 0xFF}};
    void* none = reinterpret_cast<void*>(1);
    EXPECT_EQ(inner->QueryInterface(other, &none), ZMB_E_NOINTERFACE);
    EXPECT_EQ(none, nullptr);

    EXPECT_EQ(inner->Release(), 2u);
    EXPECT_EQ(inner->Release(), 1u);
    EXPECT_FALSE(finalReleased);
    EXPECT_EQ(inner->Release(), 0u);
    EXPECT_TRUE(finalReleased);
    EXPECT_EQ(CZMBUnknown::GetObjectCount(), before);
}

TEST(FrameworkObject, AnAggregatedObjectDelegatesToItsOuter)
{
    bool outerReleased = false;
    bool innerReleased = false;
    auto* outer = new Counted(nullptr, &outerReleased);
    outer->GetPrivateUnknown()->AddRef();
    auto* inner = new Counted(outer->GetPrivateUnknown(), &innerReleased);
    inner->GetPrivateUnknown()->AddRef();

    // The inner object's faces count on the outer object.
    EXPECT_EQ(static_cast<ITestFace*>(inner)->AddRef(), 2u);
    EXPECT_EQ(static_cast<ITestFace*>(inner)->Release(), 1u);
    // The private unknown keeps a count of its own, here 1, so this ends the inner object while
    // the outer one lives on.
    inner->GetPrivateUnknown()->Release();
    EXPECT_TRUE(innerReleased);
    outer->GetPrivateUnknown()->Release();
    EXPECT_TRUE(outerReleased);
}

} // namespace
