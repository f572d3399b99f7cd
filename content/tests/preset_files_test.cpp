// The core module's preset helpers over the preset object: temporary
// presets, saving with automatic names, the favourite folder, loading by file
// name and making objects from presets.
#include "content_test_support.h"
#include "preset_test_support.h"

#include <corbel/cpm.h>
#include <corbel/os_access_helper.h>
#include <corbel/preset_files.h>
#include <corbel/selection_helpers.h>

#include <platform/file.h>
#include <platform/module.h>

#include <filesystem>
#include <fstream>

using dovrik_test::FakeStateObject;
using platform::ComPtr;

namespace {

std::filesystem::path Native(const std::wstring& path)
{
    std::string native;
    DWORD error = 0;
    platform::ToNativePath(path, native, error);
    return native;
}

// A persistable object the test server makes by class identifier.
class MadeState final : public IPersistStream {
public:
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        *ppv = nullptr;
        if (riid != IID_IUnknown && riid != IID_IPersist && riid != IID_IPersistStream)
            return E_NOINTERFACE;
        *ppv = static_cast<IPersistStream*>(this);
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++m_refs; }
    STDMETHODIMP_(ULONG) Release() override
    {
        const ULONG left = --m_refs;
        if (!left)
            delete this;
        return left;
    }
    STDMETHODIMP GetClassID(CLSID* out) override { return *out = dovrik_test::kFakeStateClass, S_OK; }
    STDMETHODIMP IsDirty() override { return S_FALSE; }
    STDMETHODIMP Load(IStream* stream) override { return stream->Read(&state, 4, nullptr); }
    STDMETHODIMP Save(IStream* stream, BOOL) override { return stream->Write(&state, 4, nullptr); }
    STDMETHODIMP GetSizeMax(ULARGE_INTEGER* size) override { return size->QuadPart = 4, S_OK; }
    LONG state = 0;

private:
    ~MadeState() = default;
    std::atomic<ULONG> m_refs{1};
};

HRESULT MakeState(REFCLSID clsid, REFIID riid, void** ppv)
{
    if (clsid != dovrik_test::kFakeStateClass)
        return CLASS_E_CLASSNOTAVAILABLE;
    auto* made = new MadeState();
    const HRESULT hr = made->QueryInterface(riid, ppv);
    made->Release();
    return hr;
}

void ServeStates(bool serve)
{
    HMODULE module = LoadLibraryW(platform::FromUtf8(TOVALINE_BIN_DIR "/libpendra_test_effects.so").c_str());
    ASSERT_NE(module, nullptr);
    using Creator = HRESULT (*)(REFCLSID, REFIID, void**);
    platform::ProcAs<void (*)(Creator)>(module, "pendra_test_set_effect_creator")(serve ? MakeState : nullptr);
}

} // namespace

class PresetFiles : public dovrik_test::ContentModuleTest {
protected:
    void SetUp() override
    {
        ContentModuleTest::SetUp();
        ASSERT_EQ(KQCoCreateInstance(CLSID_KQCurrentProperties, IID_IKqCurrentProperties, m_cpm.put_void()), S_OK);
        ASSERT_EQ(KQSetGenericObject(CLSID_KQCurrentProperties, FALSE, m_cpm.get()), S_OK);
    }
    void TearDown() override
    {
        m_cpm.reset();
        ContentModuleTest::TearDown();
    }
    std::wstring Folder() const { return dovrik_test::NativeWide(m_folder); }

    ComPtr<IKqCurrentProperties> m_cpm;
};

TEST_F(PresetFiles, TemporaryPresetsStayInTheirFolderAndGoWithThePreset)
{
    wchar_t temporary[MAX_PATH] = {};
    ASSERT_NE(GetTempPathW(MAX_PATH, temporary), 0u);
    const std::filesystem::path folder = Native(temporary) / "KQTemporaryPresets";
    // The folder stays for the next temporary preset; one this test made goes with it.
    struct RemoveMade {
        std::filesystem::path folder;
        bool made;
        ~RemoveMade()
        {
            std::error_code ignored;
            if (made)
                std::filesystem::remove(folder, ignored);
        }
    } removeMade{folder, !std::filesystem::exists(folder)};

    FakeStateObject object;
    object.state = 12;
    object.name = L"../../Glow";
    ComPtr<IKQPreset> preset;
    ASSERT_EQ(KQCreateTempPreset(object.Unknown(), preset.put()), S_OK);
    // The separators are cleaned out of the name: the file lies in the temporary presets folder.
    EXPECT_TRUE(std::filesystem::exists(folder / ".._.._Glow.Preset"));
    FakeStateObject fresh;
    ASSERT_TRUE(SUCCEEDED(preset->LoadObject(&fresh)));
    EXPECT_EQ(fresh.state, 12);
    preset.reset();
    EXPECT_FALSE(std::filesystem::exists(folder / ".._.._Glow.Preset"));

    object.name = L"..";
    EXPECT_EQ(KQCreateTempPreset(object.Unknown(), preset.put()), E_INVALIDARG);
    object.clsid = GUID_NULL;
    EXPECT_EQ(KQCreateTempPreset(object.Unknown(), preset.put()), E_UNEXPECTED);
}

TEST_F(PresetFiles, AutomaticSavingTakesTheFirstFreeNumber)
{
    std::ofstream(m_folder / "Glow (1).Preset") << "taken";
    FakeStateObject object;
    object.name = L"Glow (3)";
    BSTR path = nullptr;
    ASSERT_EQ(KQSavePreset(object.Unknown(), Folder().c_str(), nullptr, &path, TRUE), S_OK);
    ASSERT_NE(path, nullptr);
    EXPECT_EQ(std::wstring(path), Folder() + L"/Glow (2).Preset");
    SysFreeString(path);
    CLSID held{};
    EXPECT_EQ(KQGetPresetCLSID((Folder() + L"/Glow (2).Preset").c_str(), &held), S_OK);
    EXPECT_EQ(held, dovrik_test::kFakeStateClass);
    // A given name that is no file is the folder to save in.
    std::filesystem::create_directories(m_folder / "sub");
    ASSERT_EQ(KQSavePreset(object.Unknown(), Folder().c_str(), L"sub", nullptr, TRUE), S_OK);
    EXPECT_TRUE(std::filesystem::exists(m_folder / "sub" / "Glow (1).Preset"));
    EXPECT_EQ(KQDropPreset(nullptr, Folder().c_str(), nullptr, nullptr, TRUE), E_INVALIDARG);
}

TEST_F(PresetFiles, TheFavouriteFolderIsKeptPerFamily)
{
    const GUID family = {0xFA7, 0, 0, {0, 0, 0, 0, 0, 0, 0, 1}};
    BSTR path = reinterpret_cast<BSTR>(1);
    EXPECT_TRUE(FAILED(KQGetFavoritePresetPath(family, &path)));
    EXPECT_EQ(path, nullptr);
    ASSERT_TRUE(SUCCEEDED(KQSetFavoritePresetPath(family, L"D:/Presets/Glows")));
    ASSERT_EQ(KQGetFavoritePresetPath(family, &path), S_OK);
    EXPECT_STREQ(path, L"D:/Presets/Glows");
    SysFreeString(path);
    EXPECT_EQ(KQSetFavoritePresetPath(family, nullptr), E_POINTER);
}

TEST_F(PresetFiles, PresetsAreFoundBelowTheCommonRootAndMakeObjects)
{
    wchar_t root[260] = {};
    ASSERT_TRUE(SUCCEEDED(KQIOGetCommonRoot(root, 260)));
    ASSERT_NE(root[0], L'\0');
    const std::filesystem::path below = Native(root) / "a" / "b";
    const std::filesystem::path hidden = Native(root) / ".hidden";
    std::filesystem::create_directories(below);
    std::filesystem::create_directories(hidden);
    FakeStateObject object;
    object.state = 33;
    ASSERT_TRUE(SUCCEEDED(KQCreateNewPreset(object.Unknown(), platform::FromNativePath(below.string()).c_str(), L"Warm",
                                            L"", L"", GUID_NULL, nullptr)));
    ASSERT_TRUE(SUCCEEDED(KQCreateNewPreset(object.Unknown(), platform::FromNativePath(hidden.string()).c_str(),
                                            L"Cold", L"", L"", GUID_NULL, nullptr)));

    ComPtr<IKQPreset> preset;
    ASSERT_EQ(KQLoadPreset(preset.put(), L"warm"), S_OK);
    EXPECT_EQ(KQLoadPreset(preset.put(), L"Cold.Preset"), E_FAIL);
    const GUID command = {0xC0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 1}};
    EXPECT_EQ(KQLoadPresetForCommand(preset.put(), L"Warm", GUID_NULL, command), E_FAIL);

    ASSERT_EQ(KQLoadPreset(preset.put(), L"Warm"), S_OK);
    ServeStates(true);
    tovaline_test::SetRegistryString(
        HKEY_CLASSES_ROOT, L"CLSID\\" + platform::GuidToString(dovrik_test::kFakeStateClass) + L"\\InprocServer32",
        nullptr, platform::FromUtf8(TOVALINE_BIN_DIR "/libpendra_test_effects.so"));
    ComPtr<IUnknown> made;
    ASSERT_EQ(KQCreateObjectFromPreset(made.put(), preset.get()), S_OK);
    ComPtr<IPersistStream> state;
    ASSERT_EQ(made->QueryInterface(IID_IPersistStream, state.put_void()), S_OK);
    EXPECT_EQ(static_cast<MadeState*>(state.get())->state, 33);
    made.reset();
    state.reset();
    ServeStates(false);
    std::filesystem::remove_all(below.parent_path());
    std::filesystem::remove_all(hidden);
}
