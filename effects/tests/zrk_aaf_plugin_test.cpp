// The AAF class-extension plug-in: its server, its definitions, and a project
// with bins written, read back and read again from a reopened file, all
// through the AAF library that loads the plug-in.
#include "zrk/aaf_definitions.h"
#include "zrk/aaf_extensions.h"

#include <aafsdk/aaf_client.h>
#include <aafsdk/aaf_ids.h>
#include <gtest/gtest.h>
#include <platform/com.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

extern "C" {
// The server's entry points, declared by hand with C linkage so that the tests can call them
// directly, without the toolkit in between.
aafUInt32 AAFGetClassCount();
HRESULT AAFGetClassObjectID(aafUInt32 index, CLSID* classId);
HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid, void** out);
HRESULT DllCanUnloadNow();
HRESULT DllRegisterServer();
}

using platform::ComPtr;
using namespace zrkaaf;

namespace {

// Results the tests expect from the toolkit: the first from looking up a definition the dictionary
// does not hold, the second from registering an identifier already taken, the third from reading a
// text into too small a buffer. The casts are needed because HRESULT is signed; the set high bit
// makes each a failure.
constexpr HRESULT kNoSuchDefinition = static_cast<HRESULT>(0x801200D9);
constexpr HRESULT kDuplicateDefinition = static_cast<HRESULT>(0x80120100);
constexpr HRESULT kSmallBuffer = static_cast<HRESULT>(0x8012006F);

// Asks an object for another interface. A null object or a refusal gives an empty pointer and
// reports nothing, so the result can be tested for absence as well as presence. Where a call
// follows directly on the result, the interface must be known to be there.
template <typename I> ComPtr<I> As(IUnknown* from)
{
    ComPtr<I> to;
    if (from)
        from->QueryInterface(AAFInterfaceID<I>::value, to.put_void());
    return to;
}

// A stand-alone (not aggregated) instance of an extension class.
template <typename I> ComPtr<I> Standalone(const CLSID& clsid)
{
    // Fatal assertions need a function that returns void, so this one only records a failure and
    // returns an empty pointer. Callers check the result before using it.
    ComPtr<IClassFactory> factory;
    EXPECT_EQ(DllGetClassObject(clsid, IID_IClassFactory, factory.put_void()), S_OK);
    ComPtr<I> out;
    if (factory) {
        EXPECT_EQ(factory->CreateInstance(nullptr, AAFInterfaceID<I>::value, out.put_void()), S_OK);
    }
    return out;
}

// The test's own link from the header to the project, as the interchange layer keeps one.
const aafUID_t kTestProjectRefType = {0x5A524B7E, 0x0001, 0x4000, {0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01}};
// AttachProject and Project both find the link on the header through this property identifier. The
// saved file carries it, so the value has to be the same when the file is opened again.
const aafUID_t kTestHeaderProject = {0x5A524B7E, 0x0002, 0x4000, {0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02}};

// One AAF file held in memory with the pointers the tests need from it. The calls build on each
// other: Open, then RegisterAll, then New and NewMob for the contents, then AttachProject, after
// which Project finds the project again. The storage is declared first and so released last, after
// everything that lives on it.
struct PluginFile {
    ComPtr<IAAFRawStorage> storage;
    ComPtr<IAAFFile> file;
    ComPtr<IAAFHeader> header;
    ComPtr<IAAFDictionary> dict;

    // Static, as the plug-in is registered with the toolkit's manager for the whole process and
    // not for one file. Besides S_OK one other code is accepted; anything else fails the test and
    // prints the code in hexadecimal.
    static void LoadPlugin()
    {
        ComPtr<IAAFPluginManager> manager;
        ASSERT_EQ(AAFGetPluginManager(manager.put()), S_OK);
        const HRESULT hr = manager->RegisterPluginFile(u"ZRK.dll");
        ASSERT_TRUE(hr == S_OK || hr == static_cast<HRESULT>(0x80120303)) << std::hex << hr;
    }

    // Creates a file on fresh storage or, when storage was set beforehand, opens what that storage
    // holds. The second way needs the existence flag for an existing file. Failures here are fatal
    // only to this function, which then leaves the later pointers empty.
    void Open(aafFileExistence_t existence = kAAFFileExistence_new)
    {
        // The identification holds plain pointers, one of them to version, so both are static and
        // stay valid after this call. The casts are there because the toolkit's struct takes its
        // texts as non-const.
        static aafProductVersion_t version{1, 0, 0, 0, kAAFVersionBeta};
        static aafProductIdentification_t ident{const_cast<aafCharacter*>(u"Tovaline"),
                                                const_cast<aafCharacter*>(u"Plug-in tests"),
                                                &version,
                                                const_cast<aafCharacter*>(u"1.0"),
                                                {0x5A524B7E, 0x0000, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 0}},
                                                nullptr};
        // Storage already present is kept: the reopening test hands over the storage of a closed
        // file this way.
        if (!storage) {
            ASSERT_EQ(AAFCreateRawStorageMemory(kAAFFileAccess_modify, storage.put()), S_OK);
        }
        ASSERT_EQ(AAFCreateAAFFileOnRawStorage(storage.get(), existence, kAAFFileAccess_modify, nullptr, 0, &ident,
                                               file.put()),
                  S_OK);
        ASSERT_EQ(file->Open(), S_OK);
        ASSERT_EQ(file->GetHeader(header.put()), S_OK);
        ASSERT_EQ(file->GetDictionary(dict.put()), S_OK);
    }

    // Registers every definition through the project extension and the test's header link.
    void RegisterAll()
    {
        // One call on the project extension registers the project class and everything it refers
        // to. It must come first, since the link below needs the project class in the dictionary.
        auto extension = Standalone<IAAFClassExtension>(CLSID_AAFZRKProject);
        ASSERT_TRUE(extension);
        ASSERT_EQ(extension->RegisterDefinitions(dict.get()), S_OK);
        ComPtr<IAAFTypeDef> known;
        // If the link type is known, the rest was done before and is stored with the file. This
        // lets a reopened file go through RegisterAll again without a duplicate registration.
        if (SUCCEEDED(dict->LookupTypeDef(kTestProjectRefType, known.put())))
            return;
        ComPtr<IAAFClassDef> project;
        ASSERT_EQ(dict->LookupClassDef(kClassZRKProject, project.put()), S_OK);
        ComPtr<IAAFTypeDefStrongObjRef> ref;
        ASSERT_EQ(dict->CreateMetaInstance(kAAFClassID_TypeDefStrongObjRef, IID_IAAFTypeDefStrongObjRef,
                                           reinterpret_cast<IUnknown**>(ref.put())),
                  S_OK);
        // A strong reference type is built for one class, is registered, and only then can serve
        // as the type of a property. The order of these steps follows from what each one takes as
        // its argument.
        ASSERT_EQ(ref->Initialize(kTestProjectRefType, project.get(), u"TestProjectReference"), S_OK);
        auto type = As<IAAFTypeDef>(ref.get());
        ASSERT_EQ(dict->RegisterTypeDef(type.get()), S_OK);
        ComPtr<IAAFClassDef> headerClass;
        ASSERT_EQ(dict->LookupClassDef(kAAFClassID_Header, headerClass.put()), S_OK);
        // The header property is optional, so a file in which no project was attached is still
        // complete.
        ComPtr<IAAFPropertyDef> property;
        ASSERT_EQ(
            headerClass->RegisterOptionalPropertyDef(kTestHeaderProject, u"TestProject", type.get(), property.put()),
            S_OK);
    }

    // Creates an AAF object of class cls and returns the extension interface the plug-in adds to
    // it. The object pointer is dropped on return; the extension is aggregated, so the reference
    // held on it keeps the object alive too.
    template <typename I> ComPtr<I> New(const aafUID_t& cls)
    {
        ComPtr<IAAFObject> object;
        EXPECT_EQ(dict->CreateInstance(cls, IID_IAAFObject, reinterpret_cast<IUnknown**>(object.put())), S_OK);
        ComPtr<I> extension;
        // Without an object the comparison is made with E_FAIL, which records a failure where a
        // call through null would crash.
        EXPECT_EQ(object ? object->QueryInterface(AAFInterfaceID<I>::value, extension.put_void()) : E_FAIL, S_OK);
        return extension;
    }

    // Adds a master mob to the file whose identifier differs by n in two places. n = 1 gives a
    // first field of 0x10000001, the number CheckProject looks for in the bin elements, so a
    // change here has to be made there too.
    ComPtr<IAAFMob> NewMob(std::uint8_t n)
    {
        ComPtr<IAAFMob> mob;
        EXPECT_EQ(dict->CreateInstance(kAAFClassID_MasterMob, IID_IAAFMob, reinterpret_cast<IUnknown**>(mob.put())),
                  S_OK);
        aafMobID_t id{};
        id.length = 0x13;
        id.material = {0x10000000u + n, 0x2222, 0x3333, {1, 2, 3, 4, 5, 6, 7, n}};
        EXPECT_EQ(mob->SetMobID(id), S_OK);
        EXPECT_EQ(header->AddMob(mob.get()), S_OK);
        return mob;
    }

    // Sets the project as the value of the test's header property. The property is found through
    // the header's own class, its type wraps the object as a property value, and the value is then
    // set. The lookups rely on RegisterAll having run. The first failure of the last two steps is
    // returned.
    HRESULT AttachProject(IUnknown* project)
    {
        auto headerObject = As<IAAFObject>(header.get());
        ComPtr<IAAFClassDef> cls;
        ComPtr<IAAFPropertyDef> property;
        ComPtr<IAAFTypeDef> type;
        headerObject->GetDefinition(cls.put());
        cls->LookupPropertyDef(kTestHeaderProject, property.put());
        property->GetTypeDef(type.put());
        ComPtr<IAAFPropertyValue> value;
        if (HRESULT hr = As<IAAFTypeDefObjectRef>(type.get())->CreateValue(project, value.put()); FAILED(hr))
            return hr;
        return headerObject->SetPropertyValue(property.get(), value.get());
    }

    // The way back from AttachProject: reads the header property, resolves the reference to an
    // object and asks that for the project interface.
    ComPtr<IAAFZRKProject> Project()
    {
        auto headerObject = As<IAAFObject>(header.get());
        ComPtr<IAAFClassDef> cls;
        ComPtr<IAAFPropertyDef> property;
        ComPtr<IAAFPropertyValue> value;
        ComPtr<IAAFTypeDef> type;
        ComPtr<IUnknown> object;
        EXPECT_EQ(headerObject->GetDefinition(cls.put()), S_OK);
        EXPECT_EQ(cls->LookupPropertyDef(kTestHeaderProject, property.put()), S_OK);
        EXPECT_EQ(headerObject->GetPropertyValue(property.get(), value.put()), S_OK);
        EXPECT_EQ(property->GetTypeDef(type.put()), S_OK);
        // The failed expectations above are recorded already; returning empty here avoids calls
        // through null pointers, and the caller's own check then stops the test.
        if (!value || !type)
            return {};
        EXPECT_EQ(As<IAAFTypeDefObjectRef>(type.get())->GetObject(value.get(), IID_IAAFObject, object.put()), S_OK);
        return As<IAAFZRKProject>(object.get());
    }
};

// The plug-in is loaded once before the first test of the suite, while each test gets a new file
// with a dictionary of its own. Definitions registered by one test are therefore unknown to the
// next, and tests that need them call RegisterAll themselves.
class AafPlugin : public ::testing::Test {
protected:
    static void SetUpTestSuite() { PluginFile::LoadPlugin(); }
    void SetUp() override { f.Open(); }
    PluginFile f;
};

std::u16string Text(aafUInt32 bytes, const std::vector<aafCharacter>& buffer)
{
    // bytes includes the terminator and each character takes two: 16 bytes are 8 units, so 7
    // characters are returned. bytes must be at least 2, or the subtraction would wrap.
    return std::u16string(buffer.data(), bytes / 2 - 1);
}

// Reads a text the way the interfaces offer it: first its length in bytes, then the text into a
// buffer of that size. The two methods come in as member pointers, so one helper serves every such
// pair.
template <typename I, typename LenFn, typename GetFn> std::u16string ReadText(I* from, LenFn len, GetFn get)
{
    aafUInt32 bytes = 0;
    EXPECT_EQ((from->*len)(&bytes), S_OK);
    if (bytes < 2)
        return {};
    // Filled with a pattern that is not zero, so the check on the last element proves that the
    // terminator was really written.
    std::vector<aafCharacter> buffer(bytes / 2, 0xAAAA);
    EXPECT_EQ((from->*get)(buffer.data(), bytes), S_OK);
    EXPECT_EQ(buffer.back(), 0);
    return Text(bytes, buffer);
}

// Yields an all-zero identifier when the object is no meta definition, which then fails the
// caller's comparison rather than stopping the test here.
aafUID_t DefinitionId(IUnknown* def)
{
    aafUID_t id{};
    if (auto meta = As<IAAFMetaDefinition>(def))
        meta->GetAUID(&id);
    return id;
}

std::u16string DefinitionName(IUnknown* def)
{
    auto meta = As<IAAFMetaDefinition>(def);
    aafUInt32 bytes = 0;
    if (!meta || FAILED(meta->GetNameBufLen(&bytes)) || bytes < 2)
        return {};
    std::vector<aafCharacter> name(bytes / 2);
    meta->GetName(name.data(), bytes);
    // Built from the bare pointer, so the name ends at its terminator and the units that bytes
    // counts beyond the characters are left out.
    return std::u16string(name.data());
}

// ---- the server ----------------------------------------------------------------

TEST(AafPluginServer, ClassTableAndFactories)
{
    // Nine classes means indexes 0 to 8. Both ends of the table are checked by identity, and 9 is
    // the first index to be refused.
    EXPECT_EQ(AAFGetClassCount(), 9u);
    CLSID id{};
    ASSERT_EQ(AAFGetClassObjectID(8, &id), S_OK);
    EXPECT_EQ(id, CLSID_AAFZRKXGSortColumn);
    ASSERT_EQ(AAFGetClassObjectID(0, &id), S_OK);
    EXPECT_EQ(id, CLSID_AAFZRKContainer);
    EXPECT_EQ(AAFGetClassObjectID(9, &id), E_INVALIDARG);
    EXPECT_EQ(AAFGetClassObjectID(0, nullptr), E_INVALIDARG);

    // The pointer starts as something other than null, so the check afterwards shows that a
    // refused request clears it. The identifier passed is that of an interface, which names no
    // class in the server.
    void* out = reinterpret_cast<void*>(0x1);
    EXPECT_EQ(DllGetClassObject(IID_IAAFZRKBin, IID_IClassFactory, &out), CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(DllGetClassObject(CLSID_AAFZRKBin, IID_IClassFactory, nullptr), E_INVALIDARG);

    ComPtr<IClassFactory> first, second;
    ASSERT_EQ(DllGetClassObject(CLSID_AAFZRKBin, IID_IClassFactory, first.put_void()), S_OK);
    ASSERT_EQ(DllGetClassObject(CLSID_AAFZRKBin, IID_IClassFactory, second.put_void()), S_OK);
    // Each request makes a new factory, and as long as one is held the server may not be unloaded.
    EXPECT_NE(first.get(), second.get());
    EXPECT_EQ(DllCanUnloadNow(), S_FALSE);

    // With an outer object only IUnknown may be asked for, and nothing is made otherwise.
    ComPtr<IUnknown> outer;
    ASSERT_EQ(first->CreateInstance(nullptr, IID_IUnknown, outer.put_void()), S_OK);
    void* refused = reinterpret_cast<void*>(0x1);
    EXPECT_EQ(first->CreateInstance(outer.get(), IID_IAAFZRKBin, &refused), E_INVALIDARG);
    EXPECT_EQ(refused, nullptr);
    // Here there is no outer object, but the bin class does not offer the project interface, so
    // the request fails with a different code and the pointer is cleared again.
    EXPECT_EQ(first->CreateInstance(nullptr, IID_IAAFZRKProject, &refused), E_NOINTERFACE);
    EXPECT_EQ(refused, nullptr);

    // All three references must go before the server reports that it can be unloaded; one still
    // held would keep the answer at S_FALSE.
    outer.reset();
    first.reset();
    second.reset();
    EXPECT_EQ(DllCanUnloadNow(), S_OK);
    ComPtr<IClassFactory> locked;
    ASSERT_EQ(DllGetClassObject(CLSID_AAFZRKProject, IID_IClassFactory, locked.put_void()), S_OK);
    // The lock outlives the factory it was set through: with the factory gone the server must
    // still stay loaded. The unlocking goes through a second factory, which shows that the lock
    // belongs to the server and not to one factory.
    EXPECT_EQ(locked->LockServer(TRUE), S_OK);
    locked.reset();
    EXPECT_EQ(DllCanUnloadNow(), S_FALSE);
    ASSERT_EQ(DllGetClassObject(CLSID_AAFZRKProject, IID_IClassFactory, locked.put_void()), S_OK);
    EXPECT_EQ(locked->LockServer(FALSE), S_OK);
    locked.reset();
    EXPECT_EQ(DllCanUnloadNow(), S_OK);
    EXPECT_EQ(DllRegisterServer(), S_OK);
}

// ---- the definitions -----------------------------------------------------------

TEST_F(AafPlugin, RegisteringAllDefinitionsDefinesTheTabledClassesOnce)
{
    ASSERT_NO_THROW(zrkRegisterAllDefinitions(f.dict.get()));
    // One property as the dictionary should describe it: its class, its name and type, and whether
    // it may be absent. Identifiers are kept as pointers to the shared constants. The table takes
    // a selection of the properties; the counts further down cover the rest.
    struct Expected {
        const aafUID_t* cls;
        const char16_t* className;
        const aafUID_t* property;
        const char16_t* name;
        const aafUID_t* type;
        bool optional;
    };
    const Expected table[] = {
        {&kClassZRKProject, u"ZRKProject", &kPropProjectInfo, u"XGProjectInfo", &kTypeXGProjectInfoRef, true},
        {&kClassZRKProject, u"ZRKProject", &kPropBins, u"Bin", &kTypeZRKBinRefVector, false},
        {&kClassZRKBin, u"ZRKBin", &kPropBinInfo, u"XGBinInfo", &kTypeXGBinInfoRef, true},
        {&kClassZRKBin, u"ZRKBin", &kPropBinElements, u"BinElement", &kTypeZRKBinElementRefVector, false},
        {&kClassZRKBinElement, u"ZRKBinElement", &kPropBinElementMobID, u"BinElementMobID", &kAAFTypeID_MobIDType,
         false},
        {&kClassZRKBinElement, u"ZRKBinElement", &kPropBinElementAttributes, u"BinElementAttributeList",
         &kAAFTypeID_TaggedValueVector, false},
        {&kClassXGProjectInfo, u"XGProjectInfo", &kPropFilmType, u"FilmType", &kAAFTypeID_UInt32, true},
        {&kClassXGProjectInfo, u"XGProjectInfo", &kPropIsFilmEditing, u"IsFilmEditing", &kAAFTypeID_Boolean, true},
        {&kClassXGProjectInfo, u"XGProjectInfo", &kPropIsMatchbackEditing, u"IsMatchbackEditing", &kAAFTypeID_Boolean,
         false},
        {&kClassXGBinInfo, u"XGBinInfo", &kPropBinName, u"BinName", &kAAFTypeID_String, false},
        {&kClassXGBinInfo, u"XGBinInfo", &kPropFontSize, u"FontSize", &kAAFTypeID_UInt32, true},
        {&kClassXGBinInfo, u"XGBinInfo", &kPropBinColumns, u"BinColumn", &kTypeBinColumnRefVector, false},
        {&kClassXGBinInfo, u"XGBinInfo", &kPropSortColumns, u"SortColumn", &kTypeSortColumnRefVector, false},
        {&kClassXGBinInfo, u"XGBinInfo", &kPropSiftCriteria, u"SiftCriteria", &kTypeSiftCriteriaRefVector, false},
        {&kClassXGBinColumn, u"XGBinColumn", &kPropColumnName, u"ColumnName", &kAAFTypeID_String, false},
        {&kClassXGBinColumn, u"XGBinColumn", &kPropIsHidden, u"IsHidden", &kAAFTypeID_Boolean, true},
        {&kClassXGSortColumn, u"XGSortColumn", &kPropSortKey, u"SortKey", &kAAFTypeID_String, false},
        {&kClassXGSortColumn, u"XGSortColumn", &kPropSortDirection, u"SortDirection", &kAAFTypeID_UInt32, true},
        {&kClassXGSiftCriteria, u"XGSiftCriteria", &kPropSiftColumn, u"SiftColumn", &kAAFTypeID_String, false},
        {&kClassXGSiftCriteria, u"XGSiftCriteria", &kPropSiftMethod, u"SiftMethod", &kAAFTypeID_UInt32, true},
    };
    for (const Expected& e : table) {
        // Names the row in any failure message. Copying each 16-bit character into a narrow one is
        // enough because the names are plain ASCII.
        SCOPED_TRACE(std::string(e.name, e.name + std::char_traits<char16_t>::length(e.name)));
        ComPtr<IAAFClassDef> cls;
        ASSERT_EQ(f.dict->LookupClassDef(*e.cls, cls.put()), S_OK);
        EXPECT_EQ(DefinitionName(cls.get()), e.className);
        ComPtr<IAAFClassDef> parent;
        ASSERT_EQ(cls->GetParent(parent.put()), S_OK);
        // Each class in the table derives directly from the interchange object; none derives from
        // another extension class.
        EXPECT_EQ(DefinitionId(parent.get()), kAAFClassID_InterchangeObject);
        ComPtr<IAAFPropertyDef> property;
        ASSERT_EQ(cls->LookupPropertyDef(*e.property, property.put()), S_OK);
        EXPECT_EQ(DefinitionName(property.get()), e.name);
        // 2 is neither true nor false, so a call that wrote nothing would be noticed.
        aafBoolean_t optional = 2;
        ASSERT_EQ(property->GetIsOptional(&optional), S_OK);
        EXPECT_EQ(optional, e.optional ? kAAFTrue : kAAFFalse);
        ComPtr<IAAFTypeDef> type;
        ASSERT_EQ(property->GetTypeDef(type.put()), S_OK);
        EXPECT_EQ(DefinitionId(type.get()), *e.type);
    }
    // The number of properties each class adds itself. XGBinInfo has 14 although only five of them
    // are in the table above, so a lost or surplus property shows up here.
    const std::pair<const aafUID_t*, aafUInt32> counts[] = {
        {&kClassZRKProject, 2}, {&kClassZRKBin, 2},      {&kClassZRKBinElement, 2}, {&kClassXGProjectInfo, 5},
        {&kClassXGBinInfo, 14}, {&kClassXGBinColumn, 4}, {&kClassXGSortColumn, 2},  {&kClassXGSiftCriteria, 3}};
    // The toolkit counts inherited properties along with a class's own, so the parent's count is
    // taken off: 5 reported by a class whose parent reports 3 would mean 2 of its own.
    auto ownCount = [&](const aafUID_t& id) {
        ComPtr<IAAFClassDef> cls, parent;
        aafUInt32 own = 0, inherited = 0;
        f.dict->LookupClassDef(id, cls.put());
        cls->CountPropertyDefs(&own);
        cls->GetParent(parent.put());
        parent->CountPropertyDefs(&inherited);
        return own - inherited;
    };
    for (const auto& [cls, n] : counts)
        EXPECT_EQ(ownCount(*cls), n);
    // The element vectors hold strong references to their classes.
    ComPtr<IAAFTypeDef> vector, element;
    ASSERT_EQ(f.dict->LookupTypeDef(kTypeSortColumnRefVector, vector.put()), S_OK);
    ASSERT_EQ(As<IAAFTypeDefVariableArray>(vector.get())->GetType(element.put()), S_OK);
    EXPECT_EQ(DefinitionId(element.get()), kTypeSortColumnRef);
    ComPtr<IAAFClassDef> referenced;
    ASSERT_EQ(As<IAAFTypeDefObjectRef>(element.get())->GetObjectType(referenced.put()), S_OK);
    EXPECT_EQ(DefinitionId(referenced.get()), kClassXGSortColumn);
    ComPtr<IAAFClassDef> container;
    // The container class is not among the definitions registered together; it has its own
    // function, called at the end of this test.
    EXPECT_EQ(f.dict->LookupClassDef(kClassZRKContainer, container.put()), kNoSuchDefinition);

    // The check reports its progress on standard output, so that is captured and compared whole.
    // Both the wording and the order of the lines are fixed by this test.
    testing::internal::CaptureStdout();
    EXPECT_NO_THROW(zrkVerifyRegistration(f.dict.get()));
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Verifying ZRKBin class has been registered.\n"
              "Verifying ZRKXGBinInfo class has been registered.\n"
              "Verifying ZRKBinElement class has been registered.\n"
              "Verifying ZRKProject class has been registered.\n"
              "Verifying ZRKBinReference type has been registered.\n"
              "Verifying ZRKBinElementReference type has been registered.\n"
              "Verifying ZRKBinElementReferenceVector type has been registered.\n"
              "Verifying ZRKXGBinColumn type has been registered.\n"
              "Verifying ZRKXGBinColumnStrongReference type has been registered.\n"
              "Verifying ZRKXGBinColumnStrongReferenceVector type has been registered.\n");

    // A second registration finds everything and changes nothing.
    ASSERT_NO_THROW(zrkRegisterAllDefinitions(f.dict.get()));
    // Still 14, so nothing was added twice. The container class then registers with no properties
    // of its own.
    EXPECT_EQ(ownCount(kClassXGBinInfo), 14u);
    ASSERT_NO_THROW(zrkRegisterZRKContainerClass(f.dict.get()));
    EXPECT_EQ(ownCount(kClassZRKContainer), 0u);
}

TEST_F(AafPlugin, RegistrationFailuresLeaveEarlierStepsAndReturnTheToolkitCode)
{
    // The bin needs its reference types, which a fresh dictionary lacks.
    try {
        // The registration functions report failure by throwing the toolkit's result as a long.
        // ADD_FAILURE after the call catches the case in which nothing was thrown.
        zrkRegisterZRKBinClass(f.dict.get());
        ADD_FAILURE() << "registered without its types";
    } catch (long code) {
        EXPECT_EQ(static_cast<HRESULT>(code), kNoSuchDefinition);
    }
    ComPtr<IAAFClassDef> bin;
    // The failed call must not leave a half-made bin class in the dictionary.
    EXPECT_EQ(f.dict->LookupClassDef(kClassZRKBin, bin.put()), kNoSuchDefinition);

    // A class that already owns the bin view's "BinName" property makes the tenth step fail.
    ComPtr<IAAFClassDef> squatter, parent;
    ASSERT_EQ(f.dict->CreateMetaInstance(kAAFClassID_ClassDef, IID_IAAFClassDef,
                                         reinterpret_cast<IUnknown**>(squatter.put())),
              S_OK);
    ASSERT_EQ(f.dict->LookupClassDef(kAAFClassID_InterchangeObject, parent.put()), S_OK);
    // An identifier of the test's own, so that only the property clashes with the plug-in's
    // definitions and not the class.
    const aafUID_t squatterId = {0x5A524B7E, 0x0009, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 9}};
    ASSERT_EQ(squatter->Initialize(squatterId, parent.get(), u"Squatter", kAAFTrue), S_OK);
    ComPtr<IAAFTypeDef> string;
    ASSERT_EQ(f.dict->LookupTypeDef(kAAFTypeID_String, string.put()), S_OK);
    ComPtr<IAAFPropertyDef> taken;
    // The name differs but the identifier is that of the bin name. Property identifiers are unique
    // across the dictionary, so the later attempt to define the real one is refused.
    ASSERT_EQ(squatter->RegisterNewPropertyDef(kPropBinName, u"Taken", string.get(), kAAFTrue, kAAFFalse, taken.put()),
              S_OK);
    ASSERT_EQ(f.dict->RegisterClassDef(squatter.get()), S_OK);

    auto project = Standalone<IAAFClassExtension>(CLSID_AAFZRKProject);
    ASSERT_TRUE(project);
    // Through the interface the thrown code comes back as an ordinary result, as no exception may
    // cross a COM call.
    EXPECT_EQ(project->RegisterDefinitions(f.dict.get()), kDuplicateDefinition);
    ComPtr<IAAFClassDef> cls;
    ComPtr<IAAFTypeDef> type;
    // There is no rollback. The sort column class and its vector type were registered before the
    // failing step and stay; the bin view class failed, and the project class, which comes after
    // it, was never reached.
    EXPECT_EQ(f.dict->LookupClassDef(kClassXGSortColumn, cls.put()), S_OK);
    EXPECT_EQ(f.dict->LookupTypeDef(kTypeSortColumnRefVector, type.put()), S_OK);
    EXPECT_EQ(f.dict->LookupClassDef(kClassXGBinInfo, cls.put()), kNoSuchDefinition);
    EXPECT_EQ(f.dict->LookupClassDef(kClassZRKProject, cls.put()), kNoSuchDefinition);
    EXPECT_EQ(project->RegisterDefinitions(nullptr), kZRKNullParam);
}

// ---- the extension object ------------------------------------------------------

TEST_F(AafPlugin, PluginInterfaceOfEachExtension)
{
    // Each server class with the AAF class it extends; the loop checks that the plug-in interface
    // reports exactly that class.
    const std::pair<const CLSID*, const aafUID_t*> extensions[] = {
        {&CLSID_AAFZRKContainer, &kClassZRKContainer},      {&CLSID_AAFZRKProject, &kClassZRKProject},
        {&CLSID_AAFZRKXGProjectInfo, &kClassXGProjectInfo}, {&CLSID_AAFZRKBin, &kClassZRKBin},
        {&CLSID_AAFZRKXGBinInfo, &kClassXGBinInfo},         {&CLSID_AAFZRKBinElement, &kClassZRKBinElement},
        {&CLSID_AAFZRKXGBinColumn, &kClassXGBinColumn},     {&CLSID_AAFZRKXGSiftCriteria, &kClassXGSiftCriteria},
        {&CLSID_AAFZRKXGSortColumn, &kClassXGSortColumn}};
    for (const auto& [clsid, extended] : extensions) {
        auto plugin = Standalone<IAAFPlugin>(*clsid);
        ASSERT_TRUE(plugin);
        aafUInt32 count = 0;
        EXPECT_EQ(plugin->CountDefinitions(&count), S_OK);
        EXPECT_EQ(count, 1u);
        aafUID_t id{};
        // Index 5 lies beyond the count of 1 and is still answered with the one identifier.
        // GetIndexedDefinitionObject below is stricter and refuses index 1.
        EXPECT_EQ(plugin->GetIndexedDefinitionID(5, &id), S_OK);
        EXPECT_EQ(id, *extended);
        EXPECT_EQ(plugin->CountDefinitions(nullptr), kZRKNullParam);
        EXPECT_EQ(plugin->GetPluginDescriptorID(nullptr), kZRKNullParam);
    }
    auto project = Standalone<IAAFPlugin>(CLSID_AAFZRKProject);
    ComPtr<IAAFDefObject> def;
    EXPECT_EQ(project->GetIndexedDefinitionObject(1, f.dict.get(), def.put()), kZRKBadDefinitionIndex);
    ComPtr<IAAFClassDef> cls;
    // The bad index was refused before anything was registered, so the dictionary does not know
    // the project class yet.
    EXPECT_EQ(f.dict->LookupClassDef(kClassZRKProject, cls.put()), kNoSuchDefinition);
    EXPECT_EQ(project->GetIndexedDefinitionObject(0, nullptr, def.put()), kZRKNullParam);
    // Asking for the definition registers it on demand together with all it depends on, which is
    // why the sift criteria class is present afterwards. The container class is no part of that
    // and stays unknown.
    ASSERT_EQ(project->GetIndexedDefinitionObject(0, f.dict.get(), def.put()), S_OK);
    aafUID_t id{};
    ASSERT_EQ(def->GetAUID(&id), S_OK);
    EXPECT_EQ(id, kClassZRKProject);
    EXPECT_EQ(f.dict->LookupClassDef(kClassXGSiftCriteria, cls.put()), S_OK);
    EXPECT_EQ(f.dict->LookupClassDef(kClassZRKContainer, cls.put()), kNoSuchDefinition);

    // Without an AAF object to belong to, an extension cannot resolve it.
    auto container = Standalone<IAAFZRKContainer>(CLSID_AAFZRKContainer);
    EXPECT_EQ(container->Initialize(), E_NOINTERFACE);
    auto info = Standalone<IAAFZRKXGProjectInfo>(CLSID_AAFZRKXGProjectInfo);
    EXPECT_EQ(info->Initialize(), E_NOINTERFACE);
    aafUInt32 value = 5;
    EXPECT_EQ(info->SetFilmType(&value), E_NOINTERFACE);
}

// When the toolkit creates an object of an extended class it aggregates the extension, and both
// must then behave as one COM object, whichever of the two is asked.
TEST_F(AafPlugin, AggregatedExtensionAnswersForItsObject)
{
    f.RegisterAll();
    ComPtr<IAAFObject> object;
    ASSERT_EQ(f.dict->CreateInstance(kClassZRKBin, IID_IAAFObject, reinterpret_cast<IUnknown**>(object.put())), S_OK);
    auto bin = As<IAAFZRKBin>(object.get());
    ASSERT_TRUE(bin);
    // Going from the object to the extension and back must end at the very same pointer.
    EXPECT_EQ(As<IAAFObject>(bin.get()).get(), object.get());
    ComPtr<IUnknown> a, b;
    // COM defines identity by IUnknown: two interfaces belong to one object exactly when this
    // request gives equal pointers from both.
    bin->QueryInterface(IID_IUnknown, a.put_void());
    object->QueryInterface(IID_IUnknown, b.put_void());
    EXPECT_EQ(a.get(), b.get());
    EXPECT_TRUE(As<IAAFPlugin>(object.get()));
    // A bin carries the bin extension alone, so the interface of another extension class is
    // refused.
    EXPECT_FALSE(As<IAAFZRKProject>(object.get()));
    // An object of a class without an extension answers none of the private interfaces.
    ComPtr<IAAFObject> mob;
    ASSERT_EQ(f.dict->CreateInstance(kAAFClassID_MasterMob, IID_IAAFObject, reinterpret_cast<IUnknown**>(mob.put())),
              S_OK);
    EXPECT_FALSE(As<IAAFZRKBin>(mob.get()));
    // Succeeds here because there is an object to belong to; the stand-alone extensions in the
    // test above fail the same call.
    EXPECT_EQ(bin->Initialize(), S_OK);
}

// ---- a project written, read, saved and read again -----------------------------

struct ProjectValues {
    aafUInt32 videoFormat = 0xFFFFFFFF, sourceFormat = 2;
    aafBoolean_t film = 7, matchback = 0;
};

// Writes a project with two bins through the extension interfaces, from the inside out: each
// object gets its contents before it is put into its owner, and the project is attached to the
// header last. CheckProject repeats these values as literals, so the two functions have to be
// changed together.
void BuildProject(PluginFile& f)
{
    ProjectValues v;
    auto project = f.New<IAAFZRKProject>(kClassZRKProject);
    auto info = f.New<IAAFZRKXGProjectInfo>(kClassXGProjectInfo);
    ASSERT_TRUE(project && info);
    ASSERT_EQ(info->SetVideoFormat(&v.videoFormat), S_OK);
    ASSERT_EQ(info->SetSourceFormat(&v.sourceFormat), S_OK);
    ASSERT_EQ(info->SetIsFilmEditing(&v.film), S_OK);
    ASSERT_EQ(info->SetIsMatchbackEditing(&v.matchback), S_OK);
    ASSERT_EQ(project->SetXGProjectInfo(info.get()), S_OK);
    // Both mobs are shared: each bin gets one element for each, so the file holds two mobs and
    // four bin elements.
    auto mob1 = f.NewMob(1), mob2 = f.NewMob(2);
    const char16_t* names[] = {u"Dailies", u"Selects"};
    for (int b = 0; b < 2; ++b) {
        auto bin = f.New<IAAFZRKBin>(kClassZRKBin);
        auto binInfo = f.New<IAAFZRKXGBinInfo>(kClassXGBinInfo);
        ASSERT_EQ(binInfo->Initialize(names[b]), S_OK);
        ASSERT_EQ(binInfo->SetFontName(u"Sans"), S_OK);
        // The display modes are 3 for the first bin and 4 for the second, so reading the wrong bin
        // would show.
        aafUInt32 mode = 3 + b, twelve = 12;
        ASSERT_EQ(binInfo->SetDisplayMode(&mode), S_OK);
        // Only the second bin has a font size, which lets CheckProject see both a present and an
        // absent optional property.
        if (b == 1) {
            ASSERT_EQ(binInfo->SetFontSize(&twelve), S_OK);
        }
        for (const char16_t* column : {u"Name", u"Tape"}) {
            auto c = f.New<IAAFZRKXGBinColumn>(kClassXGBinColumn);
            // The last argument hides the column: Tape begins with T and is hidden, Name is not.
            ASSERT_EQ(c->Initialize(column, 3, 0, column[0] == u'T' ? 1 : 0), S_OK);
            ASSERT_EQ(binInfo->AppendBinColumn(c.get()), S_OK);
        }
        auto sort = f.New<IAAFZRKXGSortColumn>(kClassXGSortColumn);
        ASSERT_EQ(sort->Initialize(u"Start", 1), S_OK);
        ASSERT_EQ(binInfo->AppendSortColumn(sort.get()), S_OK);
        auto sift = f.New<IAAFZRKXGSiftCriteria>(kClassXGSiftCriteria);
        // The order is the text to look for, the column to look in, then the method; CheckProject
        // reads back A0 as the string and Tape as the column.
        ASSERT_EQ(sift->Initialize(u"A0", u"Tape", 2), S_OK);
        ASSERT_EQ(binInfo->AppendSiftCriteria(sift.get()), S_OK);
        ASSERT_EQ(bin->SetXGBinInfo(binInfo.get()), S_OK);
        for (IAAFMob* mob : {mob1.get(), mob2.get()}) {
            auto element = f.New<IAAFZRKBinElement>(kClassZRKBinElement);
            ASSERT_EQ(element->SetMob(f.dict.get(), mob), S_OK);
            // The attribute list is a required property: an empty list.
            auto elementObject = As<IAAFObject>(element.get());
            ComPtr<IAAFClassDef> cls;
            ComPtr<IAAFPropertyDef> attributes;
            ComPtr<IAAFTypeDef> type;
            ComPtr<IAAFPropertyValue> empty;
            elementObject->GetDefinition(cls.put());
            cls->LookupPropertyDef(kPropBinElementAttributes, attributes.put());
            attributes->GetTypeDef(type.put());
            ASSERT_EQ(As<IAAFTypeDefVariableArray>(type.get())->CreateEmptyValue(empty.put()), S_OK);
            ASSERT_EQ(elementObject->SetPropertyValue(attributes.get(), empty.get()), S_OK);
            ASSERT_EQ(bin->AppendBinElement(element.get()), S_OK);
        }
        ASSERT_EQ(project->AppendBin(bin.get()), S_OK);
    }
    ASSERT_EQ(f.AttachProject(project.get()), S_OK);
}

// Reads back what BuildProject wrote. It runs on the file in memory and again on the reopened one,
// so it uses nothing but the header link to reach the data.
void CheckProject(PluginFile& f)
{
    auto project = f.Project();
    ASSERT_TRUE(project);
    ASSERT_EQ(project->Initialize(), S_OK);
    ComPtr<IAAFZRKXGProjectInfo> info;
    ASSERT_EQ(project->GetXGProjectInfo(info.put()), S_OK);
    aafUInt32 number = 0x55;
    EXPECT_EQ(info->GetVideoFormat(&number), S_OK);
    EXPECT_EQ(number, 0xFFFFFFFFu);
    EXPECT_EQ(info->GetSourceFormat(&number), S_OK);
    EXPECT_EQ(number, 2u);
    number = 0x55;
    // The film type was never set. The getter says so with a code of its own and leaves the
    // caller's variable as it was, which the 0x55 put in beforehand proves.
    EXPECT_EQ(info->GetFilmType(&number), kZRKPropertyNotPresent);
    EXPECT_EQ(number, 0x55u);
    aafBoolean_t flag = 9;
    EXPECT_EQ(info->GetIsFilmEditing(&flag), S_OK);
    // Written as 7, read as true; flag started at 9, so a getter that wrote nothing would fail
    // here.
    EXPECT_EQ(flag, kAAFTrue);
    EXPECT_EQ(info->GetIsMatchbackEditing(&flag), S_OK);
    EXPECT_EQ(flag, kAAFFalse);

    aafUInt32 bins = 0;
    ASSERT_EQ(project->CountBins(&bins), S_OK);
    ASSERT_EQ(bins, 2u);
    ComPtr<IEnumAAFPropertyValues> values;
    ASSERT_EQ(project->GetBins(values.put()), S_OK);
    int enumerated = 0;
    // NextOne stops giving S_OK once the last bin has been handed out, which ends the loop. The
    // count has to agree with CountBins.
    for (ComPtr<IAAFPropertyValue> value; values->NextOne(value.put()) == S_OK;)
        ++enumerated;
    EXPECT_EQ(enumerated, 2);
    ComPtr<IAAFZRKBin> past;
    // Two bins have indexes 0 and 1, so 2 is the first beyond the end.
    EXPECT_EQ(project->GetBinAt(2, past.put()), E_INVALIDARG);

    const char16_t* names[] = {u"Dailies", u"Selects"};
    for (aafUInt32 b = 0; b < 2; ++b) {
        ComPtr<IAAFZRKBin> bin;
        ASSERT_EQ(project->GetBinAt(b, bin.put()), S_OK);
        ComPtr<IAAFZRKXGBinInfo> binInfo;
        ASSERT_EQ(bin->GetXGBinInfo(binInfo.put()), S_OK);
        aafUInt32 bytes = 0;
        ASSERT_EQ(binInfo->GetBinNameBufLen(&bytes), S_OK);
        EXPECT_EQ(bytes, 16u); // seven characters and the terminator
        EXPECT_EQ(ReadText(binInfo.get(), &IAAFZRKXGBinInfo::GetBinNameBufLen, &IAAFZRKXGBinInfo::GetBinName),
                  names[b]);
        EXPECT_EQ(ReadText(binInfo.get(), &IAAFZRKXGBinInfo::GetFontNameBufLen, &IAAFZRKXGBinInfo::GetFontName),
                  u"Sans");
        number = 0x77;
        EXPECT_EQ(binInfo->GetFontSize(&number), b == 0 ? kZRKPropertyNotPresent : S_OK);
        // In the first bin the size is absent and 0x77 must survive; in the second it is 12.
        EXPECT_EQ(number, b == 0 ? 0x77u : 12u);
        EXPECT_EQ(binInfo->GetDisplayMode(&number), S_OK);
        EXPECT_EQ(number, 3 + b);

        aafUInt32 columns = 0;
        ASSERT_EQ(binInfo->CountBinColumns(&columns), S_OK);
        ASSERT_EQ(columns, 2u);
        ComPtr<IAAFZRKXGBinColumn> column;
        // Index 1 is the second column appended, Tape, so this also checks that the vector keeps
        // its order.
        ASSERT_EQ(binInfo->GetBinColumnAt(1, column.put()), S_OK);
        EXPECT_EQ(ReadText(column.get(), &IAAFZRKXGBinColumn::GetColumnNameBufLen, &IAAFZRKXGBinColumn::GetColumnName),
                  u"Tape");
        EXPECT_EQ(column->GetType(&number), S_OK);
        EXPECT_EQ(number, 3u);
        EXPECT_EQ(column->GetIsHidden(&flag), S_OK);
        EXPECT_EQ(flag, kAAFTrue);
        EXPECT_EQ(binInfo->GetBinColumnAt(2, column.put()), E_INVALIDARG);

        ComPtr<IAAFZRKXGSortColumn> sort;
        ASSERT_EQ(binInfo->GetSortColumnAt(0, sort.put()), S_OK);
        EXPECT_EQ(ReadText(sort.get(), &IAAFZRKXGSortColumn::GetSortKeyBufLen, &IAAFZRKXGSortColumn::GetSortKey),
                  u"Start");
        EXPECT_EQ(sort->GetSortDirection(&number), S_OK);
        EXPECT_EQ(number, 1u);
        ComPtr<IAAFZRKXGSiftCriteria> sift;
        ASSERT_EQ(binInfo->GetSiftCriteriaAt(0, sift.put()), S_OK);
        EXPECT_EQ(
            ReadText(sift.get(), &IAAFZRKXGSiftCriteria::GetSiftColumnBufLen, &IAAFZRKXGSiftCriteria::GetSiftColumn),
            u"Tape");
        EXPECT_EQ(
            ReadText(sift.get(), &IAAFZRKXGSiftCriteria::GetSiftStringBufLen, &IAAFZRKXGSiftCriteria::GetSiftString),
            u"A0");
        EXPECT_EQ(sift->GetSiftMethod(&number), S_OK);
        EXPECT_EQ(number, 2u);

        aafUInt32 elements = 0;
        ASSERT_EQ(bin->CountBinElements(&elements), S_OK);
        ASSERT_EQ(elements, 2u);
        for (aafUInt32 e = 0; e < 2; ++e) {
            ComPtr<IAAFZRKBinElement> element;
            ASSERT_EQ(bin->GetBinElementAt(e, element.put()), S_OK);
            ComPtr<IAAFPropertyValue> value;
            auto object = As<IAAFObject>(element.get());
            ComPtr<IAAFClassDef> cls;
            ComPtr<IAAFPropertyDef> property;
            // The mob identifier is read through the generic property calls: the property is found
            // in the element's class, and its record type copies the value into a plain struct of
            // the same size.
            object->GetDefinition(cls.put());
            cls->LookupPropertyDef(kPropBinElementMobID, property.put());
            ASSERT_EQ(object->GetPropertyValue(property.get(), value.put()), S_OK);
            ComPtr<IAAFTypeDef> type;
            value->GetType(type.put());
            aafMobID_t id{};
            ASSERT_EQ(As<IAAFTypeDefRecord>(type.get())
                          ->GetStruct(value.get(), reinterpret_cast<aafMemPtr_t>(&id), sizeof id),
                      S_OK);
            // Elements keep the order in which they were appended: element 0 holds mob 1 with
            // 0x10000001, element 1 holds mob 2 with 0x10000002.
            EXPECT_EQ(id.material.Data1, 0x10000001u + e);
        }
        ComPtr<IAAFZRKBinElement> none;
        EXPECT_EQ(bin->GetBinElementAt(2, none.put()), E_INVALIDARG);
    }
}

// The same checks run before saving and after reopening, so a failure in the second pass alone
// points to saving or loading rather than to the setters.
TEST_F(AafPlugin, ProjectWithBinsSurvivesSavingAndReopening)
{
    f.RegisterAll();
    BuildProject(f);
    ASSERT_NO_FATAL_FAILURE(CheckProject(f));
    ASSERT_EQ(f.file->Save(), S_OK);
    ASSERT_EQ(f.file->Close(), S_OK);

    PluginFile again;
    // The storage is shared first; then f drops everything it holds, its own reference to the
    // storage included. The bytes live on through the new owner, and no pointer into the closed
    // file is left when it is opened again.
    again.storage = f.storage;
    f = PluginFile{};
    again.Open(kAAFFileExistence_existing);
    // The definitions came back with the file, so this finds them in place and adds nothing.
    again.RegisterAll();
    ASSERT_NO_FATAL_FAILURE(CheckProject(again));
}

// Goes through null pointers, indexes beyond the end, a buffer that is too small and an object of
// the wrong class. Each must be refused with a definite code, and what a refused call might have
// changed is looked at again afterwards.
TEST_F(AafPlugin, BadArgumentsAreRefusedWithNothingWritten)
{
    f.RegisterAll();
    auto binInfo = f.New<IAAFZRKXGBinInfo>(kClassXGBinInfo);
    auto bin = f.New<IAAFZRKBin>(kClassZRKBin);
    auto project = f.New<IAAFZRKProject>(kClassZRKProject);
    auto element = f.New<IAAFZRKBinElement>(kClassZRKBinElement);
    auto column = f.New<IAAFZRKXGBinColumn>(kClassXGBinColumn);
    auto sift = f.New<IAAFZRKXGSiftCriteria>(kClassXGSiftCriteria);
    ASSERT_TRUE(binInfo && bin && project && element && column && sift);

    EXPECT_EQ(binInfo->SetBinName(nullptr), E_INVALIDARG);
    EXPECT_EQ(binInfo->SetFontSize(nullptr), E_INVALIDARG);
    EXPECT_EQ(binInfo->SetIsIconic(nullptr), E_INVALIDARG);
    EXPECT_EQ(binInfo->GetFontSize(nullptr), E_INVALIDARG);
    EXPECT_EQ(binInfo->GetBinNameBufLen(nullptr), E_INVALIDARG);
    EXPECT_EQ(binInfo->GetBinName(nullptr, 16), E_INVALIDARG);
    EXPECT_EQ(binInfo->AppendBinColumn(nullptr), E_INVALIDARG);
    EXPECT_EQ(binInfo->CountSortColumns(nullptr), E_INVALIDARG);
    EXPECT_EQ(binInfo->GetSortColumnAt(0, nullptr), E_INVALIDARG);
    EXPECT_EQ(bin->SetXGBinInfo(nullptr), E_INVALIDARG);
    EXPECT_EQ(bin->GetXGBinInfo(nullptr), E_INVALIDARG);
    EXPECT_EQ(project->AppendBin(nullptr), E_INVALIDARG);
    EXPECT_EQ(project->GetBins(nullptr), E_INVALIDARG);
    EXPECT_EQ(element->SetMob(nullptr, nullptr), E_INVALIDARG);
    EXPECT_EQ(element->SetMob(f.dict.get(), nullptr), E_INVALIDARG);
    EXPECT_EQ(column->Initialize(nullptr, 3, 0, 0), E_INVALIDARG);
    EXPECT_EQ(sift->Initialize(u"A", nullptr, 1), E_INVALIDARG);
    aafUInt32 number = 0;
    // The column was created but never successfully initialised, so its type is absent, which is a
    // different answer from a bad argument.
    EXPECT_EQ(column->GetType(&number), kZRKPropertyNotPresent);
    ComPtr<IAAFZRKXGBinColumn> none;
    EXPECT_EQ(binInfo->GetBinColumnAt(0, none.put()), E_INVALIDARG);
    // The element classes define no vectors: the lookup of the property fails as the toolkit fails it.
    ComPtr<IAAFClassDef> columnClass;
    ComPtr<IAAFPropertyDef> missing;
    ASSERT_EQ(As<IAAFObject>(column.get())->GetDefinition(columnClass.put()), S_OK);
    // The toolkit's own result is recorded and used as the expected value, so the test does not
    // depend on which code that is.
    const HRESULT lookup = columnClass->LookupPropertyDef(kPropBinColumns, missing.put());
    ASSERT_TRUE(FAILED(lookup));
    EXPECT_EQ(column->CountBinColumns(&number), lookup);
    EXPECT_EQ(column->GetBinColumnAt(0, none.put()), lookup);
    // On the right class a vector that was never filled counts as empty: the call succeeds with 0.
    EXPECT_EQ(binInfo->CountBinColumns(&number), S_OK);
    EXPECT_EQ(number, 0u);

    // A Boolean of 7 is stored as true and reads back as 1.
    aafBoolean_t seven = 7, flag = 0;
    ASSERT_EQ(binInfo->SetIsIconic(&seven), S_OK);
    ASSERT_EQ(binInfo->GetIsIconic(&flag), S_OK);
    EXPECT_EQ(flag, 1);

    // A buffer one character too small is refused and left untouched.
    ASSERT_EQ(binInfo->SetBinName(u"Dailies"), S_OK);
    // Dailies needs 8 units with its terminator, 16 bytes; this buffer offers 7 units, 14 bytes.
    std::vector<aafCharacter> buffer(7, 0xAAAA);
    EXPECT_EQ(binInfo->GetBinName(buffer.data(), 14), kSmallBuffer);
    for (aafCharacter c : buffer)
        EXPECT_EQ(c, 0xAAAA);

    // An empty text takes 2 bytes to read: its terminator.
    ASSERT_EQ(binInfo->SetFontName(u""), S_OK);
    EXPECT_EQ(ReadText(binInfo.get(), &IAAFZRKXGBinInfo::GetFontNameBufLen, &IAAFZRKXGBinInfo::GetFontName), u"");

    // An object of another class cannot enter a vector; nothing is appended.
    EXPECT_NE(binInfo->AppendSortColumn(column.get()), S_OK);
    EXPECT_EQ(binInfo->CountSortColumns(&number), S_OK);
    EXPECT_EQ(number, 0u);
}

TEST(AafPluginText, WideStringsWriteOnlyConvertedCharacters)
{
    // The "C" locale has no narrow form for e-acute: it is left out, and nothing unconverted follows.
    const struct {
        const wchar_t* text;
        const char* written;
    } cases[] = {{L"", ""}, {L"Bin 1", "Bin 1"}, {L"Caf\u00e9 bin", "Caf bin"}};
    for (const auto& c : cases) {
        std::ostringstream out;
        // Called by its qualified name so that the global overload for wide strings is the one
        // tested. It must return the stream it was given, or output could not be chained.
        std::ostream& returned = ::operator<<(out, c.text);
        EXPECT_EQ(&returned, &out);
        EXPECT_EQ(out.str(), c.written);
    }
}

// Each extension describes itself by a plug-in definition. The test compares every descriptor with
// its row and registers all nine in one dictionary.
TEST_F(AafPlugin, AllNineDescriptorsRegisterInOneDictionary)
{
    const aafUID_t binDescriptor = {0x416F652B, 0x9158, 0x4C03, {0x90, 0x87, 0x57, 0x2F, 0xB7, 0x16, 0x88, 0x61}};
    const aafUID_t projectDescriptor = {0x11B6781B, 0xD749, 0x4A95, {0x94, 0xF0, 0x37, 0x1A, 0x2D, 0x59, 0x6F, 0x25}};
    // A null descriptor means that the identifier is not pinned here, only compared with what the
    // extension itself reports. The bin's row must stay ahead of the others with its identifier,
    // since the lookup after the loop expects the first one registered.
    const struct {
        const CLSID* clsid;
        const aafUID_t* descriptor;
        const char16_t* name;
        const char16_t* description;
    } rows[] = {
        {&CLSID_AAFZRKBin, &binDescriptor, u"ZRK Bin Class Extension", u"Handles Access to ZRK Bin objects"},
        {&CLSID_AAFZRKProject, &projectDescriptor, u"ZRK Project Class Extension",
         u"Handles Access to ZRK Project objects"},
        {&CLSID_AAFZRKContainer, nullptr, u"Example AAF Container Class Extension",
         u"Handles Access to ZRK Container objects"},
        {&CLSID_AAFZRKBinElement, nullptr, u"ZRK BinElement Class Extension",
         u"Handles Access to ZRK BinElement objects"},
        {&CLSID_AAFZRKXGProjectInfo, &binDescriptor, u"ZRK XGProjectInfo Class Extension",
         u"Handles Access to ZRK XGProjectInfo objects"},
        {&CLSID_AAFZRKXGBinInfo, &binDescriptor, u"ZRK XGBinInfo Class Extension",
         u"Handles Access to ZRK XGBinInfo objects"},
        {&CLSID_AAFZRKXGBinColumn, &binDescriptor, u"ZRK XGBinColumn Class Extension",
         u"Handles Access to ZRK XGBinColumn objects"},
        {&CLSID_AAFZRKXGSortColumn, &binDescriptor, u"ZRK XGSortColumn Class Extension",
         u"Handles Access to ZRK XGSortColumn objects"},
        {&CLSID_AAFZRKXGSiftCriteria, &binDescriptor, u"ZRK XGSiftCriteria Class Extension",
         u"Handles Access to ZRK XGSiftCriteria objects"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.name, row.name + std::char_traits<char16_t>::length(row.name)));
        auto plugin = Standalone<IAAFPlugin>(*row.clsid);
        ASSERT_TRUE(plugin);
        ComPtr<IAAFPluginDef> descriptor;
        EXPECT_EQ(plugin->CreateDescriptor(nullptr, descriptor.put()), kZRKNullParam);
        ASSERT_EQ(plugin->CreateDescriptor(f.dict.get(), descriptor.put()), S_OK);
        aafUID_t id{}, own{};
        ASSERT_EQ(descriptor->GetAUID(&id), S_OK);
        ASSERT_EQ(plugin->GetPluginDescriptorID(&own), S_OK);
        // The identifier inside the descriptor and the one the extension gives without building a
        // descriptor must agree.
        EXPECT_EQ(id, own);
        if (row.descriptor) {
            EXPECT_EQ(id, *row.descriptor);
        }
        EXPECT_EQ(ReadText(descriptor.get(), &IAAFPluginDef::GetNameBufLen, &IAAFPluginDef::GetName), row.name);
        EXPECT_EQ(ReadText(descriptor.get(), &IAAFPluginDef::GetDescriptionBufLen, &IAAFPluginDef::GetDescription),
                  row.description);
        EXPECT_EQ(ReadText(descriptor.get(), &IAAFPluginDef::GetPluginVersionStringBufLen,
                           &IAAFPluginDef::GetPluginVersionString),
                  u"Rev 0.1");
        aafUID_t category{};
        ASSERT_EQ(descriptor->GetCategoryClass(&category), S_OK);
        EXPECT_EQ(category, kAAFClassID_DefinitionObject);
        // Each flag starts at the opposite of what is expected, so a call that succeeds without
        // writing its answer is caught.
        aafBoolean_t software = 0, accelerated = 1, authentication = 1;
        EXPECT_EQ(descriptor->IsSoftwareOnly(&software), S_OK);
        EXPECT_EQ(descriptor->IsAccelerated(&accelerated), S_OK);
        EXPECT_EQ(descriptor->SupportsAuthentication(&authentication), S_OK);
        EXPECT_EQ(software, kAAFTrue);
        EXPECT_EQ(accelerated, kAAFFalse);
        EXPECT_EQ(authentication, kAAFFalse);
        ComPtr<IAAFNetworkLocator> site;
        EXPECT_EQ(descriptor->GetManufacturerInfo(site.put()), S_OK);
        aafUInt32 locators = 0;
        EXPECT_EQ(descriptor->CountLocators(&locators), S_OK);
        EXPECT_EQ(locators, 1u);
        // Six extensions share the bin's identifier: each registers, and the first stands for all.
        EXPECT_EQ(f.dict->RegisterPluginDef(descriptor.get()), S_OK);
    }
    ComPtr<IAAFPluginDef> shared;
    // Six descriptors were registered under this identifier, and the name shows that the bin's,
    // the first of them, was kept.
    ASSERT_EQ(f.dict->LookupPluginDef(binDescriptor, shared.put()), S_OK);
    EXPECT_EQ(ReadText(shared.get(), &IAAFPluginDef::GetNameBufLen, &IAAFPluginDef::GetName),
              u"ZRK Bin Class Extension");
    ASSERT_EQ(f.dict->LookupPluginDef(projectDescriptor, shared.put()), S_OK);
}

// zrkCheck throws the code as a long when it is a failure and returns otherwise. S_FALSE is not
// S_OK but still counts as success, so a comparison with S_OK would be too strict.
TEST(AafPluginText, OnlyFailuresEndAnOperation)
{
    EXPECT_NO_THROW(zrkCheck(S_OK));
    EXPECT_NO_THROW(zrkCheck(S_FALSE)); // a success with news goes on
    try {
        zrkCheck(kZRKNullParam);
        ADD_FAILURE() << "a failure went on";
    } catch (long code) {
        EXPECT_EQ(static_cast<HRESULT>(code), kZRKNullParam);
    }
}

} // namespace
