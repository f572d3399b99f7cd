#include "test_support.h"

#include <corbel/file_parsers.h>

#include <platform/module.h>

using namespace corbel_test;

namespace {

GUID guid(const wchar_t* text)
{
    GUID g{};
    EXPECT_TRUE(platform::GuidFromString(std::wstring_view(text), g)) << text;
    return g;
}

// Entry names sort in this order in the registry.
const GUID kDpx = guid(L"{10000000-0000-0000-0000-000000000001}");
const GUID kTiff = guid(L"{20000000-0000-0000-0000-000000000002}");
const GUID kWav = guid(L"{30000000-0000-0000-0000-000000000003}");
const GUID kMxfWriter = guid(L"{40000000-0000-0000-0000-000000000004}");
const GUID kMov = guid(L"{50000000-0000-0000-0000-000000000005}");
const GUID kMovSecond = guid(L"{60000000-0000-0000-0000-000000000006}");

class FileParsers : public RegistryTest {
protected:
    void SetUp() override
    {
        RegistryTest::SetUp();
        WriteInstallRecord();
        m_module = GetModuleHandleW(L"libcorbel.so");
        ASSERT_NE(m_module, nullptr);
    }

    void add(const GUID& clsid, const wchar_t* description, DWORD media, DWORD access,
             std::initializer_list<const wchar_t*> extensions)
    {
        std::vector<const wchar_t*> list(extensions);
        ASSERT_EQ(KQRegisterFileParser(clsid, m_module, description, media, access, list.data(),
                                       static_cast<int>(list.size())),
                  S_OK);
    }

    std::wstring entryKey(const GUID& clsid) const
    {
        return std::wstring(L"Software\\Vorn\\Vorn Bramel\\") + BinBar() + L"\\File Parsers\\" +
               platform::GuidToString(clsid);
    }

    HMODULE m_module = nullptr;
};

// Nothing found in the family's key sends the search on to the application's key,
// whose absence is the answer.
const HRESULT kNoApplicationKey = HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);

struct Lookup {
    const wchar_t* path;
    DWORD media;
    DWORD access;
    HRESULT result;
    const GUID* clsid;
};

TEST_F(FileParsers, FindsTheParserByTheLastComponentsExtension)
{
    add(kDpx, L"DPX", 1, 0x30003, {L"DPX", L"CIN"});
    add(kTiff, L"TIFF", 1, 3, {L"TIF", L"TIFF"});
    add(kWav, L"WAV", 2, 0x30003, {L"WAV"});
    add(kMxfWriter, L"MXF", 3, 2, {L"MXF"});
    const Lookup cases[] = {
        {L"clip.DPX", 3, 3, S_OK, &kDpx},
        {L"/media/clip.0001.dpx", 3, 3, S_OK, &kDpx},
        {L"frame.Cin", 3, 3, S_OK, &kDpx},
        {L"/take.1/frame.tiff", 3, 3, S_OK, &kTiff},
        {L"/take.1\\x/frame", 3, 3, E_FAIL, &GUID_NULL},
        {L"/take.1/frame", 3, 3, E_FAIL, &GUID_NULL},
        {L"archive.tar.gz", 3, 3, kNoApplicationKey, &GUID_NULL},
        {L"noext", 3, 3, E_FAIL, &GUID_NULL},
        {L"trailing.", 3, 3, E_FAIL, &GUID_NULL},
        // Filters: an audio-only entry is no image parser, a write-only entry no reader.
        {L"sound.wav", 1, 1, kNoApplicationKey, &GUID_NULL},
        {L"sound.wav", 2, 1, S_OK, &kWav},
        {L"out.mxf", 3, 1, kNoApplicationKey, &GUID_NULL},
        {L"out.mxf", 1, 2, S_OK, &kMxfWriter},
    };
    for (const auto& c : cases) {
        GUID found = kMov;
        EXPECT_EQ(KQFindFileParserEx(c.path, c.media, c.access, &found), c.result) << c.path;
        EXPECT_EQ(found, *c.clsid) << c.path;
    }
    GUID found{};
    EXPECT_EQ(KQFindFileParser(L"clip.dpx", &found), S_OK);
    EXPECT_EQ(found, kDpx);
    EXPECT_EQ(KQFindFileParser(nullptr, &found), E_POINTER);
    EXPECT_EQ(KQFindFileParser(L"clip.dpx", nullptr), E_POINTER);
}

TEST_F(FileParsers, AnyFilterReadsNoFilterValuesAndTheFirstClaimWins)
{
    add(kMov, L"QuickTime", 3, 1, {L"MOV"});
    add(kMovSecond, L"Other QuickTime", 3, 1, {L"mov"});
    // An entry without filter values matches only when both filters are "any".
    SetString(HKEY_LOCAL_MACHINE, entryKey(kDpx), L"Extensions", L"DPX");
    GUID found{};
    EXPECT_EQ(KQFindFileParserEx(L"a.dpx", 3, 3, &found), S_OK);
    EXPECT_EQ(found, kDpx);
    EXPECT_EQ(KQFindFileParserEx(L"a.dpx", 1, 3, &found), kNoApplicationKey);
    EXPECT_EQ(KQFindFileParserEx(L"a.dpx", 3, 1, &found), kNoApplicationKey);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(KQFindFileParser(L"movie.MOV", &found), S_OK);
        EXPECT_EQ(found, kMov);
    }
}

TEST_F(FileParsers, ABadEntryIsPassedOverAndTheSearchGoesOn)
{
    // Entries before the good one, in registry order: an over-long extension list,
    // a name that is no class identifier, and an over-long name.
    SetString(HKEY_LOCAL_MACHINE, entryKey(kDpx), L"Extensions", std::wstring(150, L'X') + L";MOV");
    SetString(HKEY_LOCAL_MACHINE, entryKey(kDpx).substr(0, entryKey(kDpx).rfind(L'\\')) + L"\\0-not-a-class",
              L"Extensions", L"MOV");
    SetString(HKEY_LOCAL_MACHINE,
              entryKey(kDpx).substr(0, entryKey(kDpx).rfind(L'\\')) + L"\\0" + std::wstring(120, L'a'), L"Extensions",
              L"MOV");
    add(kMov, L"QuickTime", 3, 1, {L"MOV"});
    GUID found{};
    EXPECT_EQ(KQFindFileParser(L"movie.mov", &found), S_OK);
    EXPECT_EQ(found, kMov);
}

TEST_F(FileParsers, TheApplicationKeyIsSearchedWhenTheFamilyKeyHasNoAnswer)
{
    std::wstring appEntry = std::wstring(L"Software\\Vorn\\Vorn\u00AE KQ\\") + BinBar() + L"\\File Parsers\\" +
                            platform::GuidToString(kWav);
    SetString(HKEY_LOCAL_MACHINE, appEntry, L"Extensions", L"AIFF;AIF");
    GUID found{};
    EXPECT_EQ(KQFindFileParser(L"x.aif", &found), S_OK);
    EXPECT_EQ(found, kWav);
    EXPECT_EQ(KQFindFileParser(L"x.xyz", &found), E_FAIL);
    EXPECT_EQ(found, GUID_NULL);
}

TEST_F(FileParsers, RegistrationWritesTheEntryAndUnregistrationTidiesItAway)
{
    add(kTiff, L"TIFF", 1, 3, {L"TIF", L"TIFF"});
    EXPECT_EQ(GetString(HKEY_LOCAL_MACHINE, entryKey(kTiff), L"Description"), L"TIFF");
    EXPECT_EQ(GetString(HKEY_LOCAL_MACHINE, entryKey(kTiff), L"Extensions"), L"TIF;TIFF");
    EXPECT_TRUE(KeyExists(HKEY_CLASSES_ROOT, L"CLSID\\" + platform::GuidToString(kTiff) + L"\\InprocServer32"));

    ASSERT_EQ(KQUnregisterFileParser(kTiff, m_module), S_OK);
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, L"Software\\Vorn\\Vorn Bramel"));
    GUID found{};
    EXPECT_EQ(KQFindFileParser(L"a.tif", &found), kNoApplicationKey);
}

TEST_F(FileParsers, BadRegistrationsWriteNothing)
{
    const wchar_t* extensions[] = {L"DPX"};
    EXPECT_EQ(KQRegisterFileParser(GUID_NULL, m_module, L"DPX", 1, 1, extensions, 1), E_INVALIDARG);
    EXPECT_EQ(KQRegisterFileParser(kDpx, m_module, L"DPX", 1, 1, extensions, 0), E_INVALIDARG);
    EXPECT_EQ(KQRegisterFileParser(kDpx, m_module, L"DPX", 1, 1, nullptr, 1), E_INVALIDARG);
    EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, L"CLSID"));
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, L"Software\\Vorn\\Vorn Bramel"));
    EXPECT_EQ(KQUnregisterFileParser(GUID_NULL, m_module), E_INVALIDARG);
}

struct Listing {
    const char* what;
    DWORD access;
    DWORD media;
    const wchar_t* text;
    DWORD count;
};

TEST_F(FileParsers, FileDialogFilterText)
{
    add(kTiff, L"Tiff", 1, 3, {L"TIF", L"TIFF"});
    add(kDpx, L"DPX", 1, 0x30003, {L"DPX"});
    add(kWav, L"WAV", 2, 0x30003, {L"WAV"});
    add(kMxfWriter, L"MXF", 3, 2, {L"MXF"});
    const Listing cases[] = {
        {"image readers", 1, 1,
         L"All Formats|*.dpx;*.tif;*.tiff;|DPX (*.dpx)|*.dpx|TIFF (*.tif;*.tiff)|*.tif;*.tiff|All files (*.*)|*.*||",
         4},
        {"writers of any media", 2, 3,
         L"DPX (*.dpx)|*.dpx|MXF (*.mxf)|*.mxf|TIFF (*.tif;*.tiff)|*.tif;*.tiff|WAV (*.wav)|*.wav|"
         L"All files (*.*)|*.*||",
         5},
        {"audio readers", 1, 2, L"All Formats|*.wav;|WAV (*.wav)|*.wav|All files (*.*)|*.*||", 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        BSTR text = nullptr;
        DWORD count = 99;
        EXPECT_EQ(KQGetRegisteredFileParsersEx(c.access, c.media, &text, &count), S_OK);
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(std::wstring(text, SysStringLen(text)), c.text);
        EXPECT_EQ(count, c.count);
        SysFreeString(text);
    }
}

TEST_F(FileParsers, ASingleTiffReader)
{
    add(kTiff, L"TIFF", 1, 3, {L"TIF", L"TIFF"});
    BSTR text = nullptr;
    DWORD count = 0;
    ASSERT_EQ(KQGetRegisteredFileParsers(1, &text, &count), S_OK);
    EXPECT_EQ(std::wstring(text), L"All Formats|*.tif;*.tiff;|TIFF (*.tif;*.tiff)|*.tif;*.tiff|All files (*.*)|*.*||");
    EXPECT_EQ(count, 3u);
    SysFreeString(text);
}

TEST_F(FileParsers, AnEmptyListingStillEndsWithAllFiles)
{
    BSTR text = nullptr;
    DWORD count = 0;
    // Neither key exists: the application key's status is handed back.
    EXPECT_EQ(KQGetRegisteredFileParsers(2, &text, &count), S_FALSE);
    EXPECT_EQ(std::wstring(text), L"All files (*.*)|*.*||");
    EXPECT_EQ(count, 1u);
    SysFreeString(text);
    EXPECT_EQ(KQGetRegisteredFileParsers(2, nullptr, &count), E_POINTER);
}

} // namespace
