// The preset object: preset files written through the core module's preset
// helper and loaded into new objects, the embedded stream form, and the
// bounded copies of its texts.
#include "content_test_support.h"
#include "preset_test_support.h"

#include "presets/preset.h"

#include <corbel/dictionary.h>
#include <corbel/preset_files.h>
#include <corbel/selection_helpers.h>
#include <corbel/storage_helpers.h>

#include <kestral/time_value.h>

#include <pendra/thumbnails.h>

#include <platform/gdi.h>
#include <platform/storage.h>

#include <cmath>
#include <vector>

using dovrik_test::FakeStateObject;
using dovrik_test::kFakeStateClass;
using platform::ComPtr;

class Presets : public dovrik_test::ContentModuleTest {
protected:
    std::wstring Folder() const { return dovrik_test::NativeWide(m_folder); }
    std::wstring PathOf(const wchar_t* name) const { return Folder() + L"/" + name; }

    ComPtr<IKQPreset> NewPreset()
    {
        ComPtr<IKQPreset> preset;
        EXPECT_EQ(KQCoCreateInstance(CLSID_KQPreset, IID_IKQPreset, preset.put_void()), S_OK);
        return preset;
    }
    ComPtr<IKQPreset> LoadFile(const std::wstring& path)
    {
        ComPtr<IKQPreset> preset = NewPreset();
        ComPtr<IPersistFile> file;
        EXPECT_EQ(preset->QueryInterface(IID_IPersistFile, file.put_void()), S_OK);
        EXPECT_EQ(file->Load(path.c_str(), STGM_READ | STGM_SHARE_EXCLUSIVE), S_OK);
        return preset;
    }
};

namespace {

std::vector<BYTE> StreamBytes(IStorage* storage, const wchar_t* name)
{
    ComPtr<IStream> stream;
    std::vector<BYTE> bytes;
    if (SUCCEEDED(KQGetStreamForRead(storage, name, stream.put())))
        platform::ReadWholeStream(stream.get(), bytes);
    return bytes;
}

HBITMAP RedBitmap()
{
    std::vector<DWORD> pixels(8 * 8, 0x00FF0000);
    return CreateBitmap(8, 8, 1, 32, pixels.data());
}

} // namespace

TEST_F(Presets, NewPresetFileHoldsVersionBothSetsObjectAndThumbnail)
{
    FakeStateObject object;
    object.state = 41;
    object.start = 2.0;
    object.duration = 5.0;
    HBITMAP thumbnail = RedBitmap();
    ASSERT_EQ(KQCreateNewPreset(object.Unknown(), Folder().c_str(), L"Glow", L"A soft glow", L"glow.avi", GUID_NULL,
                                &thumbnail),
              S_OK);

    const std::wstring path = PathOf(L"Glow.Preset");
    ComPtr<IStorage> storage;
    ASSERT_EQ(KQGetRootStorageForRead(path.c_str(), storage.put()), S_OK);
    EXPECT_EQ(StreamBytes(storage.get(), L"Version"), (std::vector<BYTE>{0x31, 0x30, 0x31, 0x30}));
    CKQDictionary described;
    ASSERT_EQ(KQLoadPropertySet(storage.get(), FMTID_KQPresetDescription, described), S_OK);
    CKQVariant text;
    ASSERT_EQ(described.GetProperty(L"description", text), S_OK);
    EXPECT_STREQ(text.Get().bstrVal, L"A soft glow");
    CKQDictionary properties;
    ASSERT_EQ(KQLoadPropertySet(storage.get(), FMTID_KQPresetDictionary, properties), S_OK);
    CKQVariant start;
    ASSERT_EQ(properties.GetProperty(L"Timespan Start", start), S_OK);
    EXPECT_EQ(start.Get().dblVal, 2.0);
    EXPECT_EQ(StreamBytes(storage.get(), L"PersistedObject"), FakeStateObject::Bytes(41));
    HBITMAP stored = KQGetThumbnailFromStorage(storage.get());
    ASSERT_NE(stored, nullptr);
    BITMAP info{};
    ASSERT_NE(GetObjectW(stored, sizeof info, &info), 0);
    EXPECT_EQ(info.bmWidth, 64);
    EXPECT_EQ(info.bmHeight, 64);
    DeleteObject(stored);
    CLSID held{};
    storage.reset();
    EXPECT_EQ(KQGetPresetCLSID(path.c_str(), &held), S_OK);
    EXPECT_EQ(held, kFakeStateClass);
    // The object saved is named after the file it went into.
    EXPECT_EQ(object.name, L"Glow");
}

TEST_F(Presets, LoadingAFileRestoresStateNameAndSpan)
{
    FakeStateObject object;
    object.state = 7;
    object.start = 1.5;
    object.duration = 3.0;
    // Neither the caller nor the object gives a thumbnail: the state is saved all the same.
    ASSERT_EQ(KQCreateNewPreset(object.Unknown(), Folder().c_str(), L"Warm", L"", L"", GUID_NULL, nullptr), S_FALSE);

    ComPtr<IKQPreset> preset = LoadFile(PathOf(L"Warm.Preset"));
    FakeStateObject fresh;
    ASSERT_EQ(preset->LoadObject(&fresh), S_OK);
    EXPECT_EQ(fresh.state, 7);
    EXPECT_EQ(fresh.name, L"Warm");
    EXPECT_EQ(fresh.loadingPut, 4);
    double start = 0;
    double duration = 0;
    ASSERT_EQ(preset->GetTimeSpan(&start, &duration), S_OK);
    EXPECT_EQ(start, 1.5);
    EXPECT_EQ(duration, 3.0);

    HBITMAP bitmap = reinterpret_cast<HBITMAP>(1);
    // The object gives no thumbnail and none was handed in: there is none to give back.
    EXPECT_EQ(preset->GetThumbnail(&bitmap), S_FALSE);
    EXPECT_EQ(bitmap, nullptr);

    FakeStateObject other;
    other.clsid = GUID{0x1, 0x2, 0x3, {0, 0, 0, 0, 0, 0, 0, 4}};
    EXPECT_EQ(preset->LoadObject(&other), E_INVALIDARG);
    EXPECT_EQ(preset->SaveObject(&other), E_INVALIDARG);
    EXPECT_EQ(other.loads, 0);
}

TEST_F(Presets, FileNamesGetTheExtensionOnceAndDispatchAnswersThePath)
{
    struct Case {
        const wchar_t* given;
        const wchar_t* written;
    };
    for (const Case& c : {Case{L"plain", L"plain.Preset"}, Case{L"LOUD.PRESET", L"LOUD.PRESET"}}) {
        ComPtr<IKQPreset> preset = NewPreset();
        ASSERT_EQ(preset->Initialize(L"d", L"", kFakeStateClass), S_OK);
        ComPtr<IPersistFile> file;
        ASSERT_EQ(preset->QueryInterface(IID_IPersistFile, file.put_void()), S_OK);
        ASSERT_EQ(file->Save(PathOf(c.given).c_str(), TRUE), S_OK);
        file.reset();
        preset.reset();
        EXPECT_TRUE(std::filesystem::exists(m_folder / platform::ToUtf8(c.written)));
    }
    ComPtr<IKQPreset> preset = LoadFile(PathOf(L"plain.Preset"));
    ComPtr<IDispatch> dispatch;
    ASSERT_EQ(preset->QueryInterface(IID_IDispatch, dispatch.put_void()), S_OK);
    VARIANT result;
    VariantInit(&result);
    ASSERT_EQ(dispatch->Invoke(777, IID_NULL, 0, DISPATCH_PROPERTYGET, nullptr, &result, nullptr, nullptr), S_OK);
    ASSERT_EQ(result.vt, VT_BSTR);
    EXPECT_EQ(std::wstring(result.bstrVal), PathOf(L"plain.Preset"));
    VariantClear(&result);
}

TEST_F(Presets, EmbeddedStreamRoundTripsWithItsHeader)
{
    ComPtr<IStream> stream;
    ASSERT_EQ(platform::CreateMemoryStream(nullptr, 0, stream.put()), S_OK);
    {
        ComPtr<IKQPreset> preset = NewPreset();
        ASSERT_EQ(preset->Initialize(L"ab", L"c", kFakeStateClass), S_OK);
        ComPtr<IPersistStream> persist;
        ASSERT_EQ(preset->QueryInterface(IID_IPersistStream, persist.put_void()), S_OK);
        ASSERT_EQ(persist->Save(stream.get(), TRUE), S_OK);
        FakeStateObject object;
        object.state = 99;
        ASSERT_TRUE(SUCCEEDED(preset->SaveObject(&object)));
        ULARGE_INTEGER size{};
        ASSERT_EQ(persist->GetSizeMax(&size), S_OK);
        // The two counted strings ("c": 6 bytes, "ab": 8), the tag and two class identifiers.
        EXPECT_EQ(size.QuadPart, 6u + 8u + 4u + 32u);
    }
    std::vector<BYTE> bytes;
    ASSERT_TRUE(platform::ReadWholeStream(stream.get(), bytes));
    const std::vector<BYTE> header = {0xB0, 0x05, 0xA1, 0x94, 0x31, 0x30, 0x31, 0x30, 18, 0, 0, 0,   0x31, 0x30, 0x31,
                                      0x30, 1,    0,    0,    0,    'c',  0,    2,    0,  0, 0, 'a', 0,    'b',  0};
    ASSERT_GE(bytes.size(), header.size() + 16);
    EXPECT_EQ(std::vector<BYTE>(bytes.begin(), bytes.begin() + header.size()), header);
    EXPECT_EQ(std::vector<BYTE>(bytes.begin() + header.size() + 16, bytes.end()), FakeStateObject::Bytes(99));

    LARGE_INTEGER origin{};
    stream->Seek(origin, STREAM_SEEK_SET, nullptr);
    ComPtr<IKQPreset> loaded = NewPreset();
    ComPtr<IPersistStream> persist;
    ASSERT_EQ(loaded->QueryInterface(IID_IPersistStream, persist.put_void()), S_OK);
    ASSERT_EQ(persist->Load(stream.get()), S_OK);
    wchar_t text[8];
    ULONG length = 8;
    EXPECT_EQ(loaded->GetDescription(text, &length), S_FALSE);
    EXPECT_STREQ(text, L"ab");
    ULONG tag = 0;
    ASSERT_EQ(loaded->GetFormatTag(&tag), S_OK);
    EXPECT_EQ(tag, 0x30313031u);
    FakeStateObject fresh;
    ASSERT_TRUE(SUCCEEDED(loaded->LoadObject(&fresh)));
    EXPECT_EQ(fresh.state, 99);
}

TEST_F(Presets, GarbledOrOldStreamsLoadAsThePartsTheyHold)
{
    // A header of an older version: the class comes through, the texts are not read.
    std::vector<BYTE> old = {0xB0, 0x05, 0xA1, 0x94, 0x39, 0x39, 0x30, 0x30, 3, 0, 0, 0, 'x', 'y', 'z'};
    for (int i = 0; i < 16; ++i)
        old.push_back(reinterpret_cast<const BYTE*>(&kFakeStateClass)[i]);
    struct Case {
        std::vector<BYTE> bytes;
        bool loads;
    };
    const std::vector<BYTE> truncated = {0xB0, 0x05, 0xA1, 0x94, 0x31, 0x30, 0x31, 0x30, 200, 0, 0, 0, 1, 2};
    const std::vector<BYTE> hugeString = {0xB0, 0x05, 0xA1, 0x94, 0x31, 0x30, 0x31, 0x30, 12,   0,    0,    0,
                                          0x31, 0x30, 0x31, 0x30, 0xFF, 0xFF, 0xFF, 0x3F, 0x41, 0x00, 0x42, 0x00};
    for (const Case& c : {Case{old, true}, Case{truncated, false}, Case{hugeString, false},
                          Case{{'g', 'a', 'r', 'b', 'l', 'e', 'd'}, false}}) {
        ComPtr<IStream> stream;
        ASSERT_EQ(platform::CreateMemoryStream(c.bytes.data(), c.bytes.size(), stream.put()), S_OK);
        ComPtr<IKQPreset> preset = NewPreset();
        ASSERT_EQ(preset->Initialize(L"before", L"", kFakeStateClass), S_OK);
        ComPtr<IPersistStream> persist;
        ASSERT_EQ(preset->QueryInterface(IID_IPersistStream, persist.put_void()), S_OK);
        const HRESULT hr = persist->Load(stream.get());
        GUID held{};
        ULONG tag = 0;
        ASSERT_EQ(preset->GetObjectCLSID(&held, TRUE), S_OK);
        ASSERT_EQ(preset->GetFormatTag(&tag), S_OK);
        if (c.loads) {
            EXPECT_EQ(hr, S_OK);
            EXPECT_EQ(held, kFakeStateClass);
            wchar_t text[16];
            ULONG length = 16;
            preset->GetDescription(text, &length);
            EXPECT_STREQ(text, L"before");
        } else {
            EXPECT_TRUE(FAILED(hr));
            EXPECT_EQ(held, GUID_NULL);
            EXPECT_EQ(tag, 0x30303030u);
        }
    }
}

TEST_F(Presets, TextsAreCopiedWithinTheCallersLength)
{
    ComPtr<IKQPreset> preset = NewPreset();
    ASSERT_EQ(preset->Initialize(L"Glow", L"clip.avi", kFakeStateClass), S_OK);
    struct Case {
        ULONG given;
        HRESULT result;
        ULONG answered;
        const wchar_t* text;
    };
    const HRESULT tooSmall = HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER);
    for (const Case& c : {Case{5, S_OK, 5, L"Glow"}, Case{9, S_FALSE, 5, L"Glow"}, Case{3, tooSmall, 5, L"Gl"},
                          Case{1, tooSmall, 5, L""}}) {
        wchar_t buffer[10];
        std::fill(std::begin(buffer), std::end(buffer), L'#');
        ULONG length = c.given;
        EXPECT_EQ(preset->GetDescription(buffer, &length), c.result) << c.given;
        EXPECT_EQ(length, c.answered);
        EXPECT_STREQ(buffer, c.text);
        EXPECT_EQ(buffer[c.given], L'#') << "written past the caller's length";
    }
    ULONG needed = 0;
    EXPECT_EQ(preset->GetAVIPreview(nullptr, &needed), S_OK);
    EXPECT_EQ(needed, 9u);
    EXPECT_EQ(preset->GetAVIPreview(nullptr, nullptr), E_POINTER);
    double start = 0;
    double duration = 0;
    ASSERT_EQ(preset->GetTimeSpan(&start, &duration), S_OK);
    EXPECT_TRUE(std::isnan(start) && std::isnan(duration));
}
