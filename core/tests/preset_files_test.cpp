/*
 * Checks how presets are recognised on disk and in drag data, and how the class they hold is
 * found. Files are built by writePreset in a temporary folder and then queried by path or as
 * dropped URLs, where extension, root class and stored class ID each play a part. Live objects
 * travel through QMimeData as a small block that names them by token. The last test also registers
 * a families manager, which must be taken out again before the local object behind it is
 * destroyed.
 */
#include "corbel_test_support.h"
#include <tovaline_testing/families_double.h>
#include "generic_objects_fixture.h"

#include <corbel/dictionary.h>
#include <corbel/generic_objects.h>
#include <corbel/object_identity.h>
#include <corbel/preset_files.h>
#include <corbel/selection_helpers.h>
#include <corbel/storage_helpers.h>

#include <platform/inproc.h>
#include <platform/persist.h>
#include <platform/storage.h>

#include <QMimeData>
#include <QUrl>

#include <gtest/gtest.h>

#include <cstdint>

#include <filesystem>
#include <fstream>
#include <vector>

using namespace corbel_test;

namespace preset_files_test {

constexpr CLSID kGlow = {0x61060001, 1, 2, {1, 2, 3, 4, 5, 6, 7, 8}};
// Serves as a root class that is not the preset class, as a second held class, and as a non-null
// starting value for outputs.
constexpr CLSID kOther = {0x0BADC1A5, 1, 2, {1, 2, 3, 4, 5, 6, 7, 8}};

// A compound file with the given root class and, when asked, the preset
// dictionary naming `held`.
void writePreset(const std::wstring& path, const CLSID& rootClass, const CLSID* held)
{
    IStorage* root = nullptr;
    ASSERT_EQ(KQCreateFileForWrite(path.c_str(), rootClass, &root), S_OK);
    // Without a held class the file has the right root class but no dictionary to say what it
    // contains.
    if (held) {
        CKQDictionary dictionary;
        ASSERT_EQ(dictionary.SetProperty(L"Object CLSID", CKQVariant(*held)), S_OK);
        ASSERT_EQ(KQSavePropertySet(root, FMTID_KQPresetDictionary, dictionary), S_OK);
    }
    IStream* version = nullptr;
    ASSERT_EQ(KQGetStreamForWrite(root, L"Version", &version), S_OK);
    version->Write("1010", 4, nullptr);
    version->Release();
    // Commit comes before the last Release, because a transacted storage drops whatever was not
    // committed.
    root->Commit(STGC_DEFAULT);
    root->Release();
}

TEST(PresetFiles, RecognisedByExtensionCompoundFileAndRootClass)
{
    TempFolder folder;
    // Each file but this one breaks a single condition or more: wrong root class, wrong extension,
    // or no compound file at all. This one also shows that the extension is matched without regard
    // to case and in its plural form.
    writePreset(folder.path("Glow.PRESETS"), CLSID_KQPreset, &kGlow);
    writePreset(folder.path("Other.Preset"), kOther, &kGlow);
    writePreset(folder.path("Glow.stg"), CLSID_KQPreset, &kGlow);
    std::ofstream(folder.native() + "/Text.Preset") << "not a compound file";
    std::ofstream(folder.native() + "/Short.Pres") << "x";

    EXPECT_TRUE(KQIsAPresetFile(folder.path("Glow.PRESETS").c_str()));
    EXPECT_FALSE(KQIsAPresetFile(folder.path("Text.Preset").c_str()));
    EXPECT_FALSE(KQIsAPresetFile(folder.path("Other.Preset").c_str()));
    EXPECT_FALSE(KQIsAPresetFile(folder.path("Glow.stg").c_str()));
    EXPECT_FALSE(KQIsAPresetFile(folder.path("Short.Pres").c_str()));
    EXPECT_FALSE(KQIsAPresetFile(folder.path("Missing.Preset").c_str()));
    EXPECT_FALSE(KQIsAPresetFile(nullptr));

    // Starts as another class, so the expected value must come from the call.
    CLSID held = kOther;
    ASSERT_EQ(KQGetPresetCLSID(folder.path("Glow.PRESETS").c_str(), &held), S_OK);
    EXPECT_EQ(held, kGlow);
    // The dictionary of this file does name kGlow, but the root class is wrong, so the answer is
    // S_FALSE and the output is cleared rather than left at the previous result.
    EXPECT_EQ(KQGetPresetCLSID(folder.path("Other.Preset").c_str(), &held), S_FALSE);
    EXPECT_EQ(held, GUID_NULL);
    EXPECT_EQ(KQGetPresetCLSID(folder.path("Text.Preset").c_str(), &held), S_FALSE);
    // The cast selects the path overload; a bare nullptr would also fit the one taking mime data.
    EXPECT_EQ(KQGetPresetCLSID(static_cast<const wchar_t*>(nullptr), &held), E_POINTER);
    EXPECT_EQ(KQGetPresetCLSID(folder.path("Glow.PRESETS").c_str(), nullptr), E_POINTER);
}

TEST(PresetFiles, TruncatedPresetFilesAreNotPresets)
{
    TempFolder folder;
    const std::wstring whole = folder.path("Whole.Preset");
    writePreset(whole, CLSID_KQPreset, &kGlow);
    const auto size = std::filesystem::file_size(folder.native() + "/Whole.Preset");
    std::filesystem::copy_file(folder.native() + "/Whole.Preset", folder.native() + "/Cut.Preset");
    // Half the file still has the compound file header at its front, so a check of the signature
    // alone would accept it.
    std::filesystem::resize_file(folder.native() + "/Cut.Preset", size / 2);
    EXPECT_FALSE(KQIsAPresetFile(folder.path("Cut.Preset").c_str()));
    CLSID held = kOther;
    EXPECT_EQ(KQGetPresetCLSID(folder.path("Cut.Preset").c_str(), &held), S_FALSE);
    EXPECT_EQ(held, GUID_NULL);
}

// Counts references without deleting itself, so it can live on the stack. It starts at 1, and a
// final count of 1 shows that the code under test released what it took.
class Unknown : public IUnknown {
public:
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        if (riid != IID_IUnknown) {
            *ppv = nullptr;
            return E_NOINTERFACE;
        }
        *ppv = this;
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
    STDMETHODIMP_(ULONG) Release() override { return --refs; }
    ULONG refs = 1;
};

TEST(PresetDragData, ObjectReferencesCountOnlyInsideThisProcess)
{
    Unknown object;
    QMimeData data;
    EXPECT_FALSE(KQIsPresetDataAvailable(&data));
    KQSetPresetObjectData(&data, &object);
    ASSERT_TRUE(KQIsPresetDataAvailable(&data));
    IUnknown* out = nullptr;
    // The query adds a reference for the caller, which the Release below gives back.
    ASSERT_EQ(KQGetPresetObjectFromDataObject(&data, IID_IUnknown, reinterpret_cast<void**>(&out)), S_OK);
    EXPECT_EQ(out, &object);
    out->Release();
    EXPECT_EQ(KQGetPresetObjectFromDataObject(&data, IID_IStream, reinterpret_cast<void**>(&out)), E_NOINTERFACE);

    // A block from another process (or of the wrong size) is refused.
    QByteArray foreign = data.data(QString::fromLatin1(kKQObjectReferenceMime));
    // Bytes 0 to 3 tell the process and bytes 4 to 11 the token, so changing the first byte makes
    // the block look foreign while the token stays right.
    foreign[0] = static_cast<char>(foreign[0] ^ 0x5A);
    QMimeData other;
    other.setData(QString::fromLatin1(kKQObjectReferenceMime), foreign);
    EXPECT_FALSE(KQIsPresetDataAvailable(&other));
    EXPECT_EQ(KQGetPresetObjectFromDataObject(&other, IID_IUnknown, reinterpret_cast<void**>(&out)), S_FALSE);
    EXPECT_EQ(out, nullptr);
    other.setData(QString::fromLatin1(kKQObjectReferenceMime), QByteArray("short"));
    EXPECT_FALSE(KQIsPresetDataAvailable(&other));
    // Filled in first, so GUID_NULL shows that the output is cleared although the call reports
    // S_FALSE and not an error.
    CLSID held = kGlow;
    EXPECT_EQ(KQGetPresetCLSID(&other, &held), S_FALSE);
    EXPECT_EQ(held, GUID_NULL);
    EXPECT_EQ(KQGetPresetCLSID(&data, static_cast<CLSID*>(nullptr)), E_POINTER);
    // The mime data is still alive here and the count is back at 1, so the data holds no counted
    // reference. The object must outlive it, which the order of declaration ensures.
    EXPECT_EQ(object.refs, 1u);
}

TEST(PresetDragData, AReferenceIsATokenThatLivesWithItsData)
{
    Unknown object;
    QByteArray bytes;
    {
        // Has its own scope so that it is destroyed before the last check, while the copied bytes
        // live on outside.
        QMimeData data;
        KQSetPresetObjectData(&data, &object);
        bytes = data.data(QString::fromLatin1(kKQObjectReferenceMime));
        // Twelve bytes: four for the process and eight for the token.
        ASSERT_EQ(bytes.size(), 12);
        // The block holds no address of the object.
        const auto address = reinterpret_cast<std::uintptr_t>(static_cast<IUnknown*>(&object));
        std::uint64_t token = 0;
        // Reads the token from its highest byte at 11 down to its lowest at 4, as it is stored low
        // byte first.
        for (int i = 11; i >= 4; --i)
            token = token << 8 | static_cast<unsigned char>(bytes[i]);
        EXPECT_NE(token, static_cast<std::uint64_t>(address));

        // A forged token of this process names nothing.
        QMimeData forged;
        QByteArray other = bytes;
        // Alters the top byte of the token and leaves the process part alone, so the refusal must
        // come from looking up the token.
        other[11] = static_cast<char>(other[11] ^ 0x40);
        forged.setData(QString::fromLatin1(kKQObjectReferenceMime), other);
        EXPECT_FALSE(KQIsPresetDataAvailable(&forged));
    }
    // Once the data is gone its token is refused too.
    QMimeData late;
    // The same bytes that worked before, in the same process: they are refused because the token
    // ended with the QMimeData it was made for.
    late.setData(QString::fromLatin1(kKQObjectReferenceMime), bytes);
    EXPECT_FALSE(KQIsPresetDataAvailable(&late));
    EXPECT_EQ(object.refs, 1u);
}

// An object that names its class through IPersist.
class Persisted : public IPersist {
public:
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        *ppv = nullptr;
        if (riid != IID_IUnknown && riid != IID_IPersist)
            return E_NOINTERFACE;
        *ppv = static_cast<IPersist*>(this);
        // No count is taken, as the object lives on the stack and AddRef and Release below answer
        // fixed numbers.
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    STDMETHODIMP GetClassID(CLSID* clsid) override
    {
        *clsid = kGlow;
        return S_OK;
    }
};

TEST(PresetDragData, TheClassOfAReferencedObject)
{
    Persisted object;
    QMimeData data;
    KQSetPresetObjectData(&data, &object);
    CLSID held = GUID_NULL;
    ASSERT_EQ(KQGetPresetCLSID(&data, &held), S_OK);
    EXPECT_EQ(held, kGlow);
    Unknown plain;
    // Setting a second object on the same data replaces the first, so the class is now asked of
    // the plain one.
    KQSetPresetObjectData(&data, &plain);
    // An object without IPersist gives a real failure, unlike data without a reference, which
    // gives S_FALSE. The output is cleared in both cases.
    EXPECT_TRUE(FAILED(KQGetPresetCLSID(&data, &held)));
    EXPECT_EQ(held, GUID_NULL);
    EXPECT_EQ(plain.refs, 1u);
}

TEST(PresetDragData, ExactlyOneDroppedPresetFile)
{
    TempFolder folder;
    writePreset(folder.path("A.Preset"), CLSID_KQPreset, &kGlow);
    writePreset(folder.path("B.Preset"), CLSID_KQPreset, &kGlow);
    QMimeData one;
    one.setUrls({QUrl::fromLocalFile(QString::fromStdString(folder.native() + "/A.Preset"))});
    EXPECT_TRUE(KQIsPresetFileDataAvailable(&one));
    QMimeData two;
    // Both files are valid presets, so the refusal can rest on their number alone.
    two.setUrls({QUrl::fromLocalFile(QString::fromStdString(folder.native() + "/A.Preset")),
                 QUrl::fromLocalFile(QString::fromStdString(folder.native() + "/B.Preset"))});
    EXPECT_FALSE(KQIsPresetFileDataAvailable(&two));
    QMimeData none;
    EXPECT_FALSE(KQIsPresetFileDataAvailable(&none));
    EXPECT_FALSE(KQIsPresetFileDataAvailable(nullptr));
}

// Families are kept apart from the class IDs above: a class belongs to families through the
// manager, and the filters below test those.
constexpr GUID kGlowFamily = {0xFA000001, 1, 2, {1, 2, 3, 4, 5, 6, 7, 8}};
constexpr GUID kOtherFamily = {0xFA000002, 1, 2, {1, 2, 3, 4, 5, 6, 7, 8}};

QUrl localUrl(const TempFolder& folder, const char* name)
{
    return QUrl::fromLocalFile(QString::fromStdString(folder.native() + "/" + name));
}

using PresetFilesOfClass = GenericObjectsTest;

TEST_F(PresetFilesOfClass, DroppedPresetsAreJudgedByTheFamiliesOfTheirClass)
{
    TempFolder folder;
    writePreset(folder.path("Glow.Preset"), CLSID_KQPreset, &kGlow);
    writePreset(folder.path("Other.Preset"), CLSID_KQPreset, &kOther);
    writePreset(folder.path("Plain.stg"), CLSID_KQPreset, &kGlow);
    QMimeData glow, other, both, plain;
    glow.setUrls({localUrl(folder, "Glow.Preset")});
    other.setUrls({localUrl(folder, "Other.Preset")});
    // The same good file twice, so nothing but the count can make this one unsuitable.
    both.setUrls({localUrl(folder, "Glow.Preset"), localUrl(folder, "Glow.Preset")});
    plain.setUrls({localUrl(folder, "Plain.stg")});

    // Without a families manager no class can be judged.
    EXPECT_FALSE(KQIsPresetFileOfClass(folder.path("Glow.Preset").c_str(), kGlowFamily));
    // Runs before the manager is registered, with a file that is accepted later, so the missing
    // manager is what makes the difference.
    EXPECT_FALSE(KQIsPresetFileDataCompatible(&glow, kGlowFamily));

    corbel_test::ObjectFamiliesDouble manager;
    // Each class gets its own family plus a shared default one, as a manager may list several for
    // a class.
    manager.known[kGlow] = {kGlowFamily, KQ_DEFAULT_FAMILY_1};
    manager.known[kOther] = {kOtherFamily, KQ_DEFAULT_FAMILY_1};
    ASSERT_EQ(KQSetGenericObject(CLSID_KQFamiliesManager, FALSE, static_cast<IKQFamiliesManager*>(&manager)), S_OK);
    EXPECT_TRUE(KQIsPresetFileOfClass(folder.path("Glow.Preset").c_str(), kGlowFamily));
    EXPECT_FALSE(KQIsPresetFileOfClass(folder.path("Other.Preset").c_str(), kGlowFamily));
    EXPECT_FALSE(KQIsPresetFileOfClass(folder.path("Plain.stg").c_str(), kGlowFamily));
    EXPECT_FALSE(KQIsPresetFileOfClass(nullptr, kGlowFamily));
    const CGUIDFilter either = CGUIDFilter(kGlowFamily, false) | CGUIDFilter(kOtherFamily, false);
    EXPECT_TRUE(KQIsPresetFileOfClass(folder.path("Other.Preset").c_str(), either));
    // The negated filter refuses both families. The class also has the default family, but that
    // does not let it through.
    EXPECT_FALSE(KQIsPresetFileOfClass(folder.path("Other.Preset").c_str(), !either));

    EXPECT_TRUE(KQIsPresetFileDataCompatible(&glow, kGlowFamily));
    EXPECT_FALSE(KQIsPresetFileDataCompatible(&other, kGlowFamily));
    EXPECT_TRUE(KQIsPresetFileDataCompatible(&other, either));
    EXPECT_FALSE(KQIsPresetFileDataCompatible(&both, either)); // two files are never compatible
    EXPECT_FALSE(KQIsPresetFileDataCompatible(&plain, either));
    EXPECT_FALSE(KQIsPresetFileDataCompatible(nullptr, either));

    // Nothing suitable gives S_FALSE and null; a suitable file with no preset
    // server installed gives the activation's failure.
    IUnknown* preset = reinterpret_cast<IUnknown*>(&manager);
    // The output starts non-null, so the null checked next was written by the call. The file is a
    // sound preset whose class lies outside the wanted family.
    EXPECT_EQ(KQGetPresetFromFileDataObject(&other, kGlowFamily, IID_IUnknown, reinterpret_cast<void**>(&preset)),
              S_FALSE);
    EXPECT_EQ(preset, nullptr);
    EXPECT_EQ(KQGetPresetFromFileDataObject(&both, either, IID_IUnknown, reinterpret_cast<void**>(&preset)), S_FALSE);
    // Set again because the calls above cleared it; otherwise the null after the failed activation
    // would prove nothing.
    preset = reinterpret_cast<IUnknown*>(&manager);
    EXPECT_EQ(KQGetPresetFromFileDataObject(&glow, kGlowFamily, IID_IUnknown, reinterpret_cast<void**>(&preset)),
              REGDB_E_CLASSNOTREG);
    EXPECT_EQ(preset, nullptr);
    // The output pointer is checked ahead of the activation: the same file and filter gave
    // REGDB_E_CLASSNOTREG just before.
    EXPECT_EQ(KQGetPresetFromFileDataObject(&glow, kGlowFamily, IID_IUnknown, nullptr), E_POINTER);
    KQTermGenericObjects(); // before the manager goes
}

} // namespace preset_files_test
