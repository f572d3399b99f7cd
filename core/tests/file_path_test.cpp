#include "corbel_test_support.h"
#include "stream_test_support.h"

#include <corbel/file_path.h>
#include <corbel/os_access_helper.h>
#include <corbel/stream_helper.h>

#include <platform/storage.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>

using namespace corbel_test;

namespace {

std::wstring take(wchar_t* p)
{
    std::wstring s = p ? std::wstring(p) : std::wstring(L"<null>");
    std::free(p);
    return s;
}

std::string native(const std::wstring& path)
{
    std::string out;
    DWORD error = 0;
    platform::ToNativePath(path, out, error);
    return out;
}

// A jornal.ini in the system root that moves <old> to <new> of a scratch folder.
class FilePath : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(CKQFilePath::LivingObjects(), 0);
        wchar_t root[MAX_PATH];
        ASSERT_EQ(KQIOGetSystemRoot(root, MAX_PATH), S_OK);
        std::filesystem::create_directories(native(root));
        m_ini = native(root) + "/jornal.ini";
        std::filesystem::create_directories(m_folder.native() + "/new");
        std::ofstream(m_ini) << "; moved reels\nnot a link\n"
                             << m_folder.native() << "/old = " << m_folder.native() << "/new\n";
    }
    void TearDown() override
    {
        std::filesystem::remove(m_ini);
        EXPECT_EQ(CKQFilePath::LivingObjects(), 0);
    }
    std::wstring oldPath(const std::string& name) const { return m_folder.path("old/" + name); }
    std::wstring newPath(const std::string& name) const { return m_folder.path("new/" + name); }
    void write(const std::string& name) const { std::ofstream(m_folder.native() + "/new/" + name) << "pixels"; }

    TempFolder m_folder;
    std::string m_ini;
};

struct Released {
    void operator()(IUnknown* p) const { p->Release(); }
};

TEST_F(FilePath, AMovedPathResolvesToItsNewPlaceAndAnswersItsParts)
{
    write("A001.0001.dpx");
    std::unique_ptr<CKQFilePath, Released> path(new CKQFilePath(oldPath("A001.0001.dpx").c_str()));
    wchar_t* out = nullptr;
    const HRESULT resolvedHr = path->GetResolvedPath(&out);
    ASSERT_EQ(resolvedHr, S_OK);
    EXPECT_EQ(std::filesystem::path(native(take(out))), std::filesystem::path(native(newPath("A001.0001.dpx"))));
    tagEKQFilePathType type{};
    path->GetFileType(&type);
    EXPECT_EQ(type, KQFILEPATH_FILE);
    path->GetPathType(&type);
    EXPECT_EQ(type, KQFILEPATH_RELATIVE);
    ASSERT_EQ(path->GetBaseName(&out), S_OK);
    EXPECT_EQ(take(out), L"A001.0001");
    ASSERT_EQ(path->GetExtName(&out), S_OK);
    EXPECT_EQ(take(out), L".dpx");
    ASSERT_EQ(path->GetFileName(&out), S_OK);
    EXPECT_EQ(take(out), L"A001.0001.dpx");
    EXPECT_EQ(path->IsFilenameExist(), S_OK);
    EXPECT_EQ(path->IsPathExist(), S_OK);
    EXPECT_EQ(path->IsReadable(), S_OK);
    EXPECT_EQ(path->IsCompoundDoc(), S_FALSE);
    ULONG index = 0;
    wchar_t *from = nullptr, *to = nullptr;
    ASSERT_EQ(path->GetJornalEntry(&index, &from, &to), S_OK) << "the bad line is skipped, the link kept";
    EXPECT_EQ(native(take(from)), m_folder.native() + "/old");
    EXPECT_EQ(native(take(to)), m_folder.native() + "/new");
    EXPECT_EQ(path->AddJornalEntry(L"/a", L"/b"), E_NOTIMPL);
}

TEST_F(FilePath, AMissingFileHasTypeZeroAndGivesItsTextWithFalse)
{
    std::unique_ptr<CKQFilePath, Released> path(new CKQFilePath(oldPath("gone.wav").c_str()));
    wchar_t* out = nullptr;
    ASSERT_EQ(path->GetResolvedPath(&out), S_FALSE);
    EXPECT_FALSE(take(out).empty());
    tagEKQFilePathType type{};
    path->GetFileType(&type);
    EXPECT_EQ(type, KQFILEPATH_UNKNOWN);
    EXPECT_EQ(path->IsFilenameExist(), S_FALSE);

    CKQFilePath* none = new CKQFilePath();
    EXPECT_EQ(none->IsFilenameExist(), E_FAIL);
    EXPECT_EQ(none->GetUserPath(&out), S_FALSE);
    EXPECT_EQ(none->GetUNCPath(&out), E_POINTER);
    none->Release();
}

TEST_F(FilePath, ConcatPutsOneSeparatorEitherWayAndNullKeepsThePath)
{
    std::unique_ptr<CKQFilePath, Released> a(new CKQFilePath(L"/media/Card\\A001"));
    std::unique_ptr<CKQFilePath, Released> b(new CKQFilePath(L"/media/Card\\A001/"));
    *a += L"a.mxf";
    *b += L"a.mxf";
    EXPECT_STREQ(static_cast<const wchar_t*>(*a), L"/media/Card\\A001/a.mxf");
    EXPECT_STREQ(static_cast<const wchar_t*>(*b), L"/media/Card\\A001/a.mxf");
    EXPECT_EQ(a->SetUserPath(nullptr), S_FALSE);
    EXPECT_STREQ(static_cast<const wchar_t*>(*a), L"/media/Card\\A001/a.mxf");
    EXPECT_EQ(a->Concat(nullptr), E_POINTER);
}

TEST_F(FilePath, TheStoredResolvedPathIsReusedWhileItExists)
{
    write("B.wav");
    IStream* stream = MakeStream();
    {
        std::unique_ptr<CKQFilePath, Released> path(new CKQFilePath(oldPath("B.wav").c_str()));
        path->SetCookie(7);
        EXPECT_EQ(path->IsDirty(), S_OK);
        ASSERT_EQ(path->Save(stream, TRUE), S_OK);
        EXPECT_EQ(path->IsDirty(), S_FALSE);
    }
    // The stored resolution is used while its file exists, even where the table now says otherwise.
    std::filesystem::remove(m_ini);
    LARGE_INTEGER start{};
    stream->Seek(start, STREAM_SEEK_SET, nullptr);
    {
        std::unique_ptr<CKQFilePath, Released> loaded(new CKQFilePath(stream));
        EXPECT_EQ(loaded->IsDirty(), S_FALSE);
        BYTE cookie = 0;
        loaded->GetCookie(&cookie);
        EXPECT_EQ(cookie, 7);
        wchar_t* out = nullptr;
        loaded->GetResolvedPath(&out);
        EXPECT_EQ(std::filesystem::path(native(take(out))), std::filesystem::path(native(newPath("B.wav"))));
    }
    // Once the file is gone, the path is resolved afresh (no table now: to itself).
    std::filesystem::remove(m_folder.native() + "/new/B.wav");
    stream->Seek(start, STREAM_SEEK_SET, nullptr);
    {
        std::unique_ptr<CKQFilePath, Released> loaded(new CKQFilePath(stream));
        wchar_t* out = nullptr;
        EXPECT_EQ(loaded->GetResolvedPath(&out), S_FALSE);
        EXPECT_EQ(take(out), oldPath("B.wav"));
    }
    stream->Release();
}

TEST_F(FilePath, LongStoredPathsLoadWholeAndBadStreamsAreRefused)
{
    const std::wstring longPath = L"/media/" + std::wstring(300, L'x') + L".dpx";
    IStream* stream = MakeStream();
    {
        std::unique_ptr<CKQFilePath, Released> path(new CKQFilePath(longPath.c_str()));
        ASSERT_EQ(path->Save(stream, TRUE), S_OK);
    }
    LARGE_INTEGER start{};
    stream->Seek(start, STREAM_SEEK_SET, nullptr);
    std::unique_ptr<CKQFilePath, Released> loaded(new CKQFilePath(static_cast<const wchar_t*>(nullptr)));
    ASSERT_EQ(loaded->Load(stream), S_OK);
    EXPECT_EQ(std::wstring(static_cast<const wchar_t*>(*loaded)), longPath);

    // A path longer than the platform can open, and a truncated chunk, are refused.
    IStream* tooLong = MakeStream();
    {
        CKQStreamHelper helper(tooLong);
        helper.ChunkWriteOpen(0x70FC6230, 0x30303031);
        const std::wstring huge(5000, L'y');
        helper.PutUnicodeString(huge.c_str());
        helper.PutUnicodeString(L"");
        helper.PutInt8(0);
        helper.ChunkWriteClose();
    }
    tooLong->Seek(start, STREAM_SEEK_SET, nullptr);
    EXPECT_TRUE(FAILED(loaded->Load(tooLong)));
    EXPECT_EQ(static_cast<const wchar_t*>(*loaded), nullptr);
    Bytes bytes = StreamBytes(stream);
    bytes.resize(bytes.size() - 3);
    IStream* truncated = MakeStream(bytes);
    EXPECT_TRUE(FAILED(loaded->Load(truncated)));
    EXPECT_EQ(loaded->Save(nullptr, TRUE), E_POINTER);

    // A save that fails leaves the object dirty.
    loaded->SetUserPath(L"/media/a.dpx");
    auto* full = new FailingStream(6);
    EXPECT_TRUE(FAILED(loaded->Save(full, TRUE)));
    EXPECT_EQ(loaded->IsDirty(), S_OK);
    full->Release();
    tooLong->Release();
    truncated->Release();
    stream->Release();
}

TEST_F(FilePath, StorageAccessNeverTurnsAPlainFileIntoACompoundFile)
{
    write("plain.txt");
    std::unique_ptr<CKQFilePath, Released> plain(new CKQFilePath(newPath("plain.txt").c_str()));
    IStorage* storage = nullptr;
    IStream* stream = nullptr;
    EXPECT_EQ(plain->GetStorage(&storage), STG_E_FILENOTFOUND);
    EXPECT_EQ(plain->GetStream(L"CONTENTS", &storage, &stream), STG_E_FILENOTFOUND);
    EXPECT_EQ(storage, nullptr);
    EXPECT_EQ(stream, nullptr);
    std::ifstream in(m_folder.native() + "/new/plain.txt");
    std::string text;
    in >> text;
    EXPECT_EQ(text, "pixels");

    const std::wstring docPath = newPath("doc.stg");
    IStorage* created = nullptr;
    ASSERT_EQ(StgCreateDocfile(docPath.c_str(), STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, &created),
              S_OK);
    IStream* data = nullptr;
    ASSERT_EQ(created->CreateStream(L"Data", STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, 0, &data), S_OK);
    data->Write("abc", 3, nullptr);
    data->Release();
    created->Release();
    std::unique_ptr<CKQFilePath, Released> doc(new CKQFilePath(docPath.c_str()));
    EXPECT_EQ(doc->IsCompoundDoc(), S_OK);
    ASSERT_EQ(doc->GetStream(L"Data", &storage, &stream), S_OK);
    char buffer[3] = {};
    ULONG read = 0;
    stream->Read(buffer, 3, &read);
    EXPECT_EQ(std::string(buffer, read), "abc");
    stream->Release();
    storage->Release();
}

TEST_F(FilePath, AnswersPersistenceInterfaces)
{
    std::unique_ptr<CKQFilePath, Released> path(new CKQFilePath(L"/a"));
    IPersistStream* persist = nullptr;
    ASSERT_EQ(path->QueryInterface(IID_IPersistStream, reinterpret_cast<void**>(&persist)), S_OK);
    CLSID classId{};
    persist->GetClassID(&classId);
    EXPECT_EQ(classId, CLSID_KQFilePath);
    persist->Release();
    IKQPresetPersistStream* preset = nullptr;
    ASSERT_EQ(path->QueryInterface(IID_IKQPresetPersistStream, reinterpret_cast<void**>(&preset)), S_OK);
    EXPECT_EQ(preset->IsPresetDirty(), S_OK);
    preset->Release();
}

} // namespace
