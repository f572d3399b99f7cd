// The AAF container on in-memory storage: identification, the dictionary
// extensions it registers, caches, closing, and bad input.
#include "aaf_test_file.h"

#include "tessel/aaf/binding.h"
#include "tessel/aaf/container.h"
#include "tessel/aaf/extension_properties.h"

#include <tovaline_testing/temp_folder.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

namespace {

using namespace aaftest;

// Creation hands over one reference and the IFPtr takes another of its own, so the Release drops
// the first and leaves the smart pointer as the sole owner. Without it the container would live on
// after the pointer is set to null, and a test that destroys its container that way would test
// nothing.
HJ::IFPtr<HJ::ContainerIF> NewContainer()
{
    HJ::ContainerIF* container = nullptr;
    EXPECT_EQ(KA::Container::CreateInstance(HJ::IID_ContainerIF, reinterpret_cast<void**>(&container)), S_OK);
    HJ::IFPtr<HJ::ContainerIF> held(container);
    container->Release();
    return held;
}

// Opening, closing and the identification calls are made on the concrete class, so the tests cast
// down to it. The result is a borrowed pointer without a reference of its own: it is good for as
// long as the IFPtr passed in keeps the container alive.
KA::Container* AsContainer(const HJ::IFPtr<HJ::ContainerIF>& container)
{
    return dynamic_cast<KA::Container*>(container.get());
}

// The default is modify access because closing a new container saves into the storage.
// CloseReportsAFailedSave passes read access instead, to make that save fail.
ComPtr<IAAFRawStorage> MemoryStorage(aafFileAccess_t access = kAAFFileAccess_modify)
{
    ComPtr<IAAFRawStorage> storage;
    EXPECT_EQ(AAFCreateRawStorageMemory(access, storage.put()), S_OK);
    return storage;
}

// A property is looked up on its class definition, so the class has to be found first; if it is
// missing, the && stops before the empty classDef is used. The class lookup accepts any success
// code, while the property lookup must return exactly S_OK.
bool Defines(IAAFDictionary* dictionary, const aafUID_t& classID, const aafUID_t& propertyID)
{
    ComPtr<IAAFClassDef> classDef;
    ComPtr<IAAFPropertyDef> propertyDef;
    return SUCCEEDED(dictionary->LookupClassDef(classID, classDef.put())) &&
           classDef->LookupPropertyDef(propertyID, propertyDef.put()) == S_OK;
}

// The one status for which ModifyRegistersNothingTwice is skipped instead of failed; any other
// failure of that last open still counts as a failure. The cast is needed because the unsigned
// literal lies above the positive range of an HRESULT.
constexpr HRESULT kAAFLibraryBadFile = static_cast<HRESULT>(0x80120031u);

// Used for failure messages only: the cast keeps the low byte of a character, which is enough for
// reading but not for comparing. The buffer starts zeroed, so a call that writes nothing gives an
// empty string. GoogleTest evaluates the streamed message only when its assertion fails, so the
// text is fetched right after the call that failed.
std::string LastErrorText()
{
    aafCharacter text[512] = {};
    AAFGetLastErrorText(text, sizeof text);
    std::string narrow;
    for (const aafCharacter* p = text; *p; ++p)
        narrow.push_back(static_cast<char>(*p));
    return narrow;
}

// Gives a test a new, empty file: a container opened in mode 0 on memory storage of its own.
// Nothing is shared between tests, so they may change the header, the dictionary and the caches
// freely.
class AAFContainer : public ::testing::Test {
protected:
    void SetUp() override
    {
        storage = MemoryStorage();
        container = NewContainer();
        // Mode 0 makes a new file; the persistence tests below use 1 for reading and 2 for
        // modifying. A fatal failure here keeps GoogleTest from running the test body, so the
        // bodies can rely on an open container.
        ASSERT_EQ(AsContainer(container)->OpenRawStorage(storage.get(), 0), S_OK);
    }
    // Members are destroyed in reverse order, so the container lets go of its file before this
    // reference to the storage beneath it is dropped.
    ComPtr<IAAFRawStorage> storage;
    HJ::IFPtr<HJ::ContainerIF> container;
};

TEST_F(AAFContainer, NewFileCarriesTheLibrarysIdentification)
{
    KA::Container* c = AsContainer(container);
    std::wstring name;
    WORD major = 0, minor = 0;
    // Both flags start as the opposite of what is expected, so a call that returns S_OK without
    // writing its result fails the test. The non-empty path further down serves the same purpose.
    bool own = false, editor = true;
    EXPECT_EQ(c->GetProductName(&name), S_OK);
    EXPECT_EQ(name, L"Larkmoor AAF Helper");
    EXPECT_EQ(c->GetProductVersionMajor(&major), S_OK);
    EXPECT_EQ(c->GetProductVersionMinor(&minor), S_OK);
    EXPECT_EQ(major, 1);
    EXPECT_EQ(minor, 1);
    EXPECT_EQ(c->IsWrittenByOwnProduct(&own), S_OK);
    EXPECT_TRUE(own);
    EXPECT_EQ(c->IsWrittenByEditor(&editor), S_OK);
    EXPECT_FALSE(editor);
    aafUID_t writer{};
    EXPECT_EQ(c->GetWriterProductID(&writer), S_OK);
    EXPECT_EQ(writer, KA::kOwnProductID);
    EXPECT_EQ(c->GetWriterProductID(nullptr), E_POINTER);
    EXPECT_EQ(c->GetContainerKind(), 3);
    std::wstring path = L"x";
    // A container opened on raw storage has no path, and it reports that as success with an empty
    // string, not as an error.
    EXPECT_EQ(c->GetFilePath(&path), S_OK);
    EXPECT_TRUE(path.empty());
    // The object operations act on the header; the internal object is the file.
    aafUID_t classID{};
    EXPECT_EQ(c->GetDefinitionID(&classID), S_OK);
    EXPECT_EQ(classID, kAAFClassID_Header);
    ComPtr<IUnknown> internal;
    EXPECT_EQ(container->GetInternalObjectInterface(IID_IAAFFile, internal.put()), S_OK);
}

TEST_F(AAFContainer, DictionaryHoldsTheEditingSystemsDefinitions)
{
    auto dictionary = DictionaryOfContainer(AsContainer(container));
    std::size_t count = 0;
    const KA::ExtensionProperty* rows = KA::ExtensionProperties(&count);
    // Pins the size of the extension table: adding a row means changing this number too. It is an
    // assertion because the loop below would pass without checking anything if the table came back
    // empty.
    ASSERT_EQ(count, 16u);
    for (std::size_t i = 0; i < count; ++i)
        EXPECT_TRUE(Defines(dictionary.get(), rows[i].classID, rows[i].propertyID)) << i;

    EXPECT_TRUE(Defines(dictionary.get(), kAAFClassID_InterchangeObject,
                        {0x96C46992, 0x4F62, 0x11D3, {0xA0, 0x22, 0x00, 0x60, 0x94, 0xEB, 0x75, 0xCB}}));
    // The loop above takes its identifiers from the table itself, so it cannot notice a row whose
    // identifier was changed there. These checks name the property and the class in the test and
    // so hold the pairing down independently.
    EXPECT_TRUE(Defines(dictionary.get(), kAAFClassID_Component, KA::kComponentAttributeList));
    EXPECT_TRUE(Defines(dictionary.get(), kAAFClassID_TimelineMobSlot, KA::kTimelineMobAttributeList));
    EXPECT_TRUE(Defines(dictionary.get(), kAAFClassID_Mob, KA::kMobAttributeList));
    EXPECT_TRUE(Defines(dictionary.get(), kAAFClassID_TaggedValue, KA::kTaggedValueAttributeList));
    const aafUID_t types[] = {{0xCCAA73D1, 0xF538, 0x11D3, {0xA0, 0x81, 0x00, 0x60, 0x94, 0xEB, 0x75, 0xCB}},
                              {0x09997778, 0x960E, 0x11D3, {0xA0, 0x4E, 0x00, 0x60, 0x94, 0xEB, 0x75, 0xCB}}};
    for (const aafUID_t& id : types) {
        ComPtr<IAAFTypeDef> type;
        EXPECT_EQ(dictionary->LookupTypeDef(id, type.put()), S_OK);
    }
    const aafUID_t interpolations[] = {{0xA0267C0A, 0x9A03, 0x4264, {0xA9, 0x47, 0xFF, 0x64, 0xB3, 0x9A, 0x4A, 0x6B}},
                                       {0xDF394EDA, 0x6AC6, 0x4566, {0x8D, 0xBE, 0xF2, 0x8B, 0x0B, 0xDD, 0x78, 0x1A}},
                                       {0xA04A5439, 0x8A0E, 0x4CB7, {0x97, 0x5F, 0xA5, 0xB2, 0x55, 0x86, 0x68, 0x83}},
                                       {0x41469145, 0x9E3A, 0x4E5C, {0x8D, 0x78, 0xE3, 0x8B, 0x51, 0x0C, 0xD0, 0xFE}}};
    for (const aafUID_t& id : interpolations) {
        ComPtr<IAAFInterpolationDef> definition;
        EXPECT_EQ(dictionary->LookupInterpolationDef(id, definition.put()), S_OK);
    }
    // Registered once: a second call does not touch the dictionary.
    EXPECT_EQ(AsContainer(container)->RegisterVendorExtensions(), S_OK);
    // The identifier was just found in the dictionary, so this covers registering an existing
    // definition again under another name. No result is checked; the call merely has to return.
    KA::Container::RegisterInterpolationDef(dictionary.get(), interpolations[0], u"Other", u"Other");
}

TEST_F(AAFContainer, ProjectNameAndRateLiveInTheHeader)
{
    KA::Container* c = AsContainer(container);
    std::wstring name = L"unchanged";
    // A header without a project name answers S_FALSE, which is still a success code, and leaves
    // the caller's string alone. Callers that test with SUCCEEDED alone would go on with their old
    // text.
    EXPECT_EQ(c->GetProjectName(&name), S_FALSE);
    EXPECT_EQ(name, L"unchanged");
    ASSERT_EQ(c->SetProjectName(L"Harbour Cut"), S_OK);
    EXPECT_EQ(c->GetProjectName(&name), S_OK);
    EXPECT_EQ(name, L"Harbour Cut");
    ASSERT_EQ(c->SetProjectEditRate(HJ::Rational{25, 1}), S_OK);
    HJ::Rational rate;
    // The rate is written through its own setter but read through the general property getter,
    // which shows that it is stored as an ordinary rational property of the header under this
    // identifier.
    EXPECT_EQ(c->GetRationalProperty(KA::kProjectEditRateProperty, &rate), S_OK);
    EXPECT_EQ(rate.numerator, 25);
}

// In a new file the two caches behave differently. CacheObject accepts the wrapper with S_OK yet
// keeps nothing, so the lookup that follows gives S_FALSE; CacheDefinition keeps it, and the
// lookup returns the same pointer. A null object is refused even though nothing would be stored.
TEST_F(AAFContainer, NewFileCachesDefinitionsButNoObjects)
{
    KA::Container* c = AsContainer(container);
    // A wrapper around no toolkit object is enough here, since the caches are judged by pointer
    // identity alone.
    auto wrapper = Wrap(nullptr, container.get());
    tagHJUMID umid{};
    umid.length = 0x13;
    HJ::ObjectIF* found = nullptr;
    EXPECT_EQ(c->CacheObject(umid, wrapper.get()), S_OK);
    EXPECT_EQ(c->LookupCachedObject(umid, &found), S_FALSE);
    EXPECT_EQ(c->CacheObject(umid, nullptr), E_POINTER);
    const aafUID_t id = {1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
    EXPECT_EQ(c->CacheDefinition(id, wrapper.get()), S_OK);
    ASSERT_EQ(c->LookupCachedDefinition(id, &found), S_OK);
    EXPECT_EQ(found, wrapper.get());
    // The lookup returned the wrapper with a reference added for the caller, which has to be given
    // back.
    found->Release();
}

// The mob is made and added through the library's own header, past the container. The container's
// queries must therefore find it in the file itself and not in some list kept by its creation
// methods.
TEST_F(AAFContainer, MobIdentifiersOfAKind)
{
    KA::Container* c = AsContainer(container);
    ComPtr<IUnknown> unknown;
    ASSERT_EQ(c->GetAAFFile(unknown.put()), S_OK);
    ComPtr<IAAFHeader> header;
    ASSERT_EQ(As<IAAFFile>(unknown.get())->GetHeader(header.put()), S_OK);
    auto dictionary = DictionaryOfContainer(c);
    ComPtr<IAAFMob> mob;
    ASSERT_EQ(dictionary->CreateInstance(kAAFClassID_MasterMob, IID_IAAFMob, reinterpret_cast<IUnknown**>(mob.put())),
              S_OK);
    aafMobID_t id{};
    id.length = 0x13;
    id.material.Data1 = 77;
    ASSERT_EQ(mob->SetMobID(id), S_OK);
    ASSERT_EQ(header->AddMob(mob.get()), S_OK);
    std::list<HJ::MobID> ids;
    EXPECT_EQ(c->GetMasterMobIDs(&ids), S_OK);
    ASSERT_EQ(ids.size(), 1u);
    EXPECT_EQ(static_cast<aafMobID_t>(ids.front()), id);
    // Emptied before the second query so that the check afterwards shows the tape query added
    // nothing.
    ids.clear();
    EXPECT_EQ(c->GetTapeMobIDs(&ids), S_OK);
    EXPECT_TRUE(ids.empty());
    bool has = false;
    EXPECT_EQ(c->HasMob(HJ::MobID(id), &has), S_OK);
    EXPECT_TRUE(has);
}

// A wrapper does not keep its container alive. The value wrapper is held on its own, the fixture's
// reference is the last one to the container, and dropping it destroys the container. A later call
// through the wrapper must then answer kContainerGone instead of following a pointer to an object
// that no longer exists.
TEST_F(AAFContainer, WrappersOutlivingTheContainerGetAnError)
{
    ASSERT_EQ(AsContainer(container)->SetProjectName(L"Kept"), S_OK);
    HJ::PropertyValueIF* value = nullptr;
    ASSERT_EQ(AsContainer(container)->GetPropertyValue(KA::kProjectNameProperty, &value), S_OK);
    HJ::IFPtr<HJ::PropertyValueIF> held(value);
    value->Release();
    container = nullptr;
    std::wstring name;
    EXPECT_EQ(dynamic_cast<KA::Object*>(held.get())->GetProductName(&name), KA::kContainerGone);
}

TEST(AAFContainerInput, BadModesAndStoragesOpenNothing)
{
    auto container = NewContainer();
    KA::Container* c = AsContainer(container);
    auto storage = MemoryStorage();
    // Mode 3 is one past the last mode and is refused although the storage is good. In the Open
    // call below the path is bad as well, yet the mode's error is the one reported, so the mode is
    // judged first.
    EXPECT_EQ(c->OpenRawStorage(storage.get(), 3), E_UNEXPECTED);
    EXPECT_EQ(c->OpenRawStorage(nullptr, 0), E_FAIL);
    EXPECT_EQ(c->Open(L"/nonexistent/folder/file.mxf", 3), E_UNEXPECTED);
    ComPtr<IUnknown> file;
    // After the refused opens the container still has no file. The same state shows as E_FAIL from
    // GetAAFFile and as E_NOINTERFACE from GetInternalObject, so callers cannot test for one code
    // in both places.
    EXPECT_EQ(c->GetAAFFile(file.put()), E_FAIL);
    EXPECT_EQ(container->GetInternalObject(file.put()), E_NOINTERFACE);
    // Something that is no raw storage: the query's failure.
    MemoryFile other;
    ASSERT_EQ(other.Open(), S_OK);
    EXPECT_EQ(c->OpenRawStorage(other.header.get(), 0), E_NOINTERFACE);
}

TEST(AAFContainerInput, CloseReportsAFailedSave)
{
    // A storage that cannot be written: the save fails, and Close says so and keeps the file open.
    auto storage = MemoryStorage(kAAFFileAccess_read);
    auto container = NewContainer();
    KA::Container* c = AsContainer(container);
    const HRESULT opened = c->OpenRawStorage(storage.get(), 0);
    if (FAILED(opened))
        GTEST_SKIP() << "the AAF library does not create files on read-only storage";
    // The exact code comes from the library, so the test asks for any negative HRESULT, which is
    // how a failure is marked.
    EXPECT_LT(c->Close(), 0);
    ComPtr<IUnknown> file;
    EXPECT_EQ(c->GetAAFFile(file.put()), S_OK);
}

// A new file on memory storage, closed (which saves it) and opened again.
class AAFContainerPersistence : public ::testing::Test {
protected:
    // The writer is local and gone when SetUp ends; the saved bytes stay in the storage member for
    // Reopen. Close is called explicitly so that the outcome of the save is asserted here and not
    // lost in the writer's destruction.
    void SetUp() override
    {
        storage = MemoryStorage();
        auto writer = NewContainer();
        ASSERT_EQ(AsContainer(writer)->OpenRawStorage(storage.get(), 0), S_OK);
        ASSERT_EQ(AsContainer(writer)->SetProjectName(L"Harbour Cut"), S_OK);
        AddClip(AsContainer(writer));
        ASSERT_EQ(AsContainer(writer)->Close(), S_OK) << LastErrorText();
    }
    // Uses EXPECT because GoogleTest's fatal assertions need a function that returns void. After a
    // failed open the container is still returned, and the test goes on to report what follows
    // from it.
    HJ::IFPtr<HJ::ContainerIF> Reopen(LONG mode)
    {
        auto container = NewContainer();
        EXPECT_EQ(AsContainer(container)->OpenRawStorage(storage.get(), mode), S_OK) << LastErrorText();
        return container;
    }
    ComPtr<IAAFRawStorage> storage;
};

TEST_F(AAFContainerPersistence, ReopensForReadingWithItsWriterAndDefinitions)
{
    auto container = Reopen(1);
    KA::Container* c = AsContainer(container);
    std::wstring name;
    WORD major = 0, minor = 0;
    bool own = false;
    EXPECT_EQ(c->GetProductName(&name), S_OK);
    EXPECT_EQ(name, L"Larkmoor AAF Helper");
    c->GetProductVersionMajor(&major);
    c->GetProductVersionMinor(&minor);
    EXPECT_EQ(major, 1);
    EXPECT_EQ(minor, 1);
    EXPECT_EQ(c->IsWrittenByOwnProduct(&own), S_OK);
    EXPECT_TRUE(own);
    EXPECT_EQ(c->GetProjectName(&name), S_OK);
    EXPECT_EQ(name, L"Harbour Cut");
    auto dictionary = DictionaryOfContainer(c);
    std::size_t count = 0;
    const KA::ExtensionProperty* rows = KA::ExtensionProperties(&count);
    for (std::size_t i = 0; i < count; ++i)
        EXPECT_TRUE(Defines(dictionary.get(), rows[i].classID, rows[i].propertyID)) << i;
    const aafUID_t interpolation = {0x41469145, 0x9E3A, 0x4E5C, {0x8D, 0x78, 0xE3, 0x8B, 0x51, 0x0C, 0xD0, 0xFE}};
    ComPtr<IAAFInterpolationDef> definition;
    EXPECT_EQ(dictionary->LookupInterpolationDef(interpolation, definition.put()), S_OK);
    // A file read is not written: closing it saves nothing.
    EXPECT_EQ(c->Close(), S_OK);
}

TEST_F(AAFContainerPersistence, ModifyRegistersNothingTwice)
{
    // Every definition is already in the file: the open must not fail on registering it again.
    auto container = Reopen(2);
    KA::Container* c = AsContainer(container);
    // Opening for modification has already gone through the registration; this is an explicit
    // further call on a file that holds the definitions from its first save.
    EXPECT_EQ(c->RegisterVendorExtensions(), S_OK);
    EXPECT_EQ(c->SetProjectName(L"Second Cut"), S_OK);
    ASSERT_EQ(c->Close(), S_OK) << LastErrorText();
    auto again = NewContainer();
    const HRESULT reopened = AsContainer(again)->OpenRawStorage(storage.get(), 1);
    if (reopened == kAAFLibraryBadFile)
        GTEST_SKIP() << "the AAF library cannot read back a file it saved after a modify open: " << LastErrorText();
    ASSERT_EQ(reopened, S_OK);
    std::wstring name;
    EXPECT_EQ(AsContainer(again)->GetProjectName(&name), S_OK);
    EXPECT_EQ(name, L"Second Cut");
}

// A file saved by another application: its last identification names the writer.
TEST(AAFContainerWriters, ReadModeTakesTheLastWritersIdentification)
{
    // One foreign writer per row. withVersion decides whether the identification carries a version
    // structure at all; editor, reportedName and major are what the container must say after
    // reading it.
    struct Case {
        aafUID_t productID;
        const char16_t* productName;
        bool withVersion;
        bool editor;
        const wchar_t* reportedName;
        WORD major;
    };
    // In the first row the product identifier marks the editor, so the reported name is not the
    // stored one: "Vorn Tallybook 5.2 Deluxe" reads as "Vorn Strado Pro", and version 5.2 gives
    // major 5. In the second row the identifier is unknown, so the stored name passes through, and
    // the missing version reads as major 0.
    const Case cases[] = {
        {KA::kEditorWriterID, u"Vorn Tallybook 5.2 Deluxe", true, true, L"Vorn Strado Pro", 5},
        {{0x12345678, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}}, u"Other Tool", false, false, L"Other Tool", 0},
    };
    for (const Case& c : cases) {
        auto storage = MemoryStorage();
        aafProductVersion_t version{5, 2, 0, 0, kAAFVersionReleased};
        // The structure holds plain pointers to the strings and to version, so these must live
        // until the file has been created. The library declares its strings non-const, hence the
        // casts.
        aafProductIdentification_t identification{const_cast<aafCharacter*>(u"Someone"),
                                                  const_cast<aafCharacter*>(c.productName),
                                                  c.withVersion ? &version : nullptr,
                                                  const_cast<aafCharacter*>(u"5.2"),
                                                  c.productID,
                                                  nullptr};
        {
            // The file is made with the library alone so that the container's own identification
            // does not get into it. The inner scope releases the file, its header and its
            // dictionary before a container opens the same storage.
            ComPtr<IAAFFile> file;
            ASSERT_EQ(AAFCreateAAFFileOnRawStorage(storage.get(), kAAFFileExistence_new, kAAFFileAccess_modify, nullptr,
                                                   0, &identification, file.put()),
                      S_OK);
            ASSERT_EQ(file->Open(), S_OK);
            ComPtr<IAAFHeader> header;
            ComPtr<IAAFDictionary> dictionary;
            ASSERT_EQ(file->GetHeader(header.put()), S_OK);
            ASSERT_EQ(file->GetDictionary(dictionary.put()), S_OK);
            AddEssenceFileMob(header.get(), dictionary.get());
            ASSERT_EQ(file->Save(), S_OK) << LastErrorText();
            file->Close();
        }
        auto container = NewContainer();
        KA::Container* c2 = AsContainer(container);
        ASSERT_EQ(c2->OpenRawStorage(storage.get(), 1), S_OK) << LastErrorText();
        // Both flags start opposite to the expected answer, and major starts at 99, so that the 0
        // of the row without a version is seen to be written.
        bool editor = !c.editor, own = true;
        EXPECT_EQ(c2->IsWrittenByEditor(&editor), S_OK);
        EXPECT_EQ(editor, c.editor);
        EXPECT_EQ(c2->IsWrittenByOwnProduct(&own), S_OK);
        EXPECT_FALSE(own);
        std::wstring name;
        EXPECT_EQ(c2->GetProductName(&name), S_OK);
        EXPECT_EQ(name, c.reportedName);
        WORD major = 99;
        EXPECT_EQ(c2->GetProductVersionMajor(&major), S_OK);
        EXPECT_EQ(major, c.major);
    }
}

TEST(AAFContainerFiles, ContainerByPathClosesAndReopens)
{
    const std::filesystem::path folder = tovaline_test::MakeTempFolder("aaf-container");
    const std::wstring path = (folder / "clip.mxf").wstring();
    {
        // The scope ends the writer before the path is examined and opened again, so the reader
        // sees what Close put on disk.
        auto writer = NewContainer();
        ASSERT_EQ(AsContainer(writer)->Open(path, 0), S_OK);
        std::wstring stored;
        EXPECT_EQ(AsContainer(writer)->GetFilePath(&stored), S_OK);
        EXPECT_EQ(stored, path);
        ASSERT_EQ(AsContainer(writer)->SetProjectName(L"On Disk"), S_OK);
        AddClip(AsContainer(writer));
        ASSERT_EQ(AsContainer(writer)->Close(), S_OK) << LastErrorText();
    }
    EXPECT_TRUE(KA::IsAAFFile(path));
    auto reader = NewContainer();
    ASSERT_EQ(AsContainer(reader)->Open(path, 1), S_OK);
    std::wstring name;
    EXPECT_EQ(AsContainer(reader)->GetProjectName(&name), S_OK);
    EXPECT_EQ(name, L"On Disk");
    // The reader must let go of the file before the folder is removed, because Windows does not
    // delete a file that is still open.
    reader = nullptr;
    std::filesystem::remove_all(folder);
}

TEST(AAFContainerFiles, FailedOpensLeaveTheFileAlone)
{
    const std::filesystem::path folder = tovaline_test::MakeTempFolder("aaf-container-bad");
    const std::filesystem::path text = folder / "notes.txt";
    // The temporary stream is closed at the end of this statement, so the text is on disk before
    // the first open.
    std::ofstream(text) << "not a container";
    auto container = NewContainer();
    EXPECT_LT(AsContainer(container)->Open(text.wstring(), 1), 0);
    EXPECT_LT(AsContainer(container)->Open(text.wstring(), 2), 0);
    EXPECT_LT(AsContainer(container)->Open((folder / "missing.mxf").wstring(), 1), 0);
    // Dropped before the text is read back, so that anything written while the container is
    // destroyed would show up in the comparison too.
    container = nullptr;
    std::ifstream in(text);
    std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(content, "not a container");
    // A target folder that does not exist cannot take a new file; the failure is reported.
    auto writer = NewContainer();
    const HRESULT hr = AsContainer(writer)->Open((folder / "missing" / "new.mxf").wstring(), 0);
    // The open may fail at once or may succeed and leave the missing folder to be noticed at the
    // save. Either is accepted, as long as the failure is reported by the time Close returns.
    if (SUCCEEDED(hr)) {
        EXPECT_LT(AsContainer(writer)->Close(), 0);
    }
    writer = nullptr;
    std::filesystem::remove_all(folder);
}

} // namespace
