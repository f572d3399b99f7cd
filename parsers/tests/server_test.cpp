/*
 * Checks the module as a class server: which classes it makes, when it may be unloaded, and what
 * registering it changes. The ParserServer tests call the module's entry points directly in this
 * process and use the parser and class tables as the list to expect. The Registration test runs
 * the registration program on a scratch registry file and then looks the classes up through that
 * file. Objects, factories and locks count for the whole process, so each test has to let go of
 * its own or the unload test fails.
 */
#include "io/file_cache.h"
#include "parser_objects.h"
#include "server/class_table.h"
#include "test_files.h"

#include <corbel/file_parsers.h>
#include <corbel/generic_objects.h>
#include <pendra/expression.h>

#include <platform/module.h>
#include <platform/registry.h>

#include <set>

using namespace harlen_test;

namespace {

// Joins both tables without removing repeats, so the caller can detect an identifier used twice.
std::vector<GUID> AllClasses()
{
    std::vector<GUID> all;
    for (const auto& row : harlen::ParserRows())
        all.push_back(row.clsid);
    for (const auto& row : harlen::ClassRows())
        all.push_back(row.clsid);
    return all;
}

TEST(ParserServer, ServesExactlyItsThirtyFiveClasses)
{
    const auto all = AllClasses();
    // The set drops repeats, so a new row that takes over the identifier of an existing one, in
    // place of its own, lowers the count.
    EXPECT_EQ(std::set<GUID>(all.begin(), all.end()).size(), 35u);
    for (const GUID& clsid : all) {
        SCOPED_TRACE(platform::GuidToString(clsid));
        Com<IClassFactory> factory;
        ASSERT_EQ(DllGetClassObject(clsid, IID_IClassFactory, factory.put_void()), S_OK);
        Com<IUnknown> object;
        const HRESULT hr = factory->CreateInstance(nullptr, IID_IUnknown, object.put_void());
        bool known = false;
        // A factory is handed out for every row, even one without a creator; only CreateInstance
        // shows that such a class can't be made.
        if (harlen::CreatorOf(clsid, &known)) {
            EXPECT_EQ(hr, S_OK);
            EXPECT_TRUE(object);
        } else {
            // A parser that is not part of this build.
            EXPECT_EQ(hr, CLASS_E_CLASSNOTAVAILABLE);
            EXPECT_FALSE(object);
        }
        Com<IUnknown> aggregated;
        // Any non-null outer object will do to ask for aggregation, and the factory is at hand.
        EXPECT_EQ(factory->CreateInstance(factory.get(), IID_IUnknown, aggregated.put_void()), CLASS_E_NOAGGREGATION);
        // A null result pointer gives different codes: an invalid argument from QueryInterface,
        // E_POINTER from CreateInstance.
        EXPECT_EQ(factory->QueryInterface(IID_IClassFactory, nullptr), E_INVALIDARG);
        EXPECT_EQ(factory->CreateInstance(nullptr, IID_IUnknown, nullptr), E_POINTER);
    }
    // Starts as a non-null value, so the check for null below proves that a refused request clears
    // it.
    void* out = &out;
    const GUID foreign = {0x12345678, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};
    EXPECT_EQ(DllGetClassObject(foreign, IID_IClassFactory, &out), CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(out, nullptr);
    // The class is known, but the interface is asked of its factory, which doesn't have it; that
    // gives another code than an unknown class.
    EXPECT_EQ(DllGetClassObject(CLSID_KQAudioParserAIFF, IID_IKQGeneric, &out), E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);
}

// The parser classes whose media the video HAL may know by names of its own
// are parsers that this server registers and makes.
TEST(ParserServer, TheVideoHalsParserClassesAreThisServersParsers)
{
    std::set<GUID> registered;
    for (const auto& row : harlen::ParserRows())
        registered.insert(row.clsid);
    const auto listed = CKQHALExprInfo::HalParserClasses();
    EXPECT_EQ(listed.size(), 4u);
    for (const GUID& clsid : listed) {
        SCOPED_TRACE(platform::GuidToString(clsid));
        EXPECT_EQ(registered.count(clsid), 1u);
        bool known = false;
        // Stricter than the test of all classes, which accepts a row without a creator: these
        // parsers have to be part of the build.
        EXPECT_NE(harlen::CreatorOf(clsid, &known), nullptr);
    }
}

TEST(ParserServer, TheFileCacheManagerIsOneObjectAndTheStreamParserNeedsAFormat)
{
    Com<IClassFactory> factory;
    ASSERT_EQ(DllGetClassObject(CLSID_KQFileCacheManager, IID_IClassFactory, factory.put_void()), S_OK);
    Com<IKQGeneric> first, second;
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_IKQGeneric, first.put_void()), S_OK);
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_IKQGeneric, second.put_void()), S_OK);
    // Two requests to the factory return the same pointer, so state set through one is seen by the
    // other; that is why the second Init below reports S_FALSE.
    EXPECT_EQ(first.get(), second.get());
    EXPECT_EQ(first->Init(), S_OK);
    EXPECT_EQ(first->Init(), S_FALSE);

    auto parser = CreateParser(CLSID_KQAudioParserAIFF);
    // No file has been opened, so there is no format and the stream interface is withheld. The
    // clip interface doesn't wait for one: the AIFF parser answers it at once, while the ZPW
    // parser doesn't have it.
    EXPECT_FALSE(Query<IKQAudioStreamParser>(parser.get(), IID_IKQAudioStreamParser));
    EXPECT_TRUE(Query<IKQHwAudioClip>(parser.get(), IID_IKQHwAudioClip));
    auto zpw = CreateParser(CLSID_KQMediaFileParserZPW);
    EXPECT_FALSE(Query<IKQHwAudioClip>(zpw.get(), IID_IKQHwAudioClip));
}

TEST(ParserServer, UnloadsOnlyWithoutObjectsFactoriesOrLocks)
{
    // Requires that tests run earlier in this process have released everything.
    ASSERT_EQ(DllCanUnloadNow(), S_OK);
    Com<IClassFactory> factory;
    ASSERT_EQ(DllGetClassObject(CLSID_KQMediaFileParserZPW, IID_IClassFactory, factory.put_void()), S_OK);
    EXPECT_EQ(DllCanUnloadNow(), S_FALSE);
    EXPECT_EQ(factory->LockServer(TRUE), S_OK);
    factory.reset();
    EXPECT_EQ(DllCanUnloadNow(), S_FALSE); // the lock alone holds the module
    // The factory that took the lock is gone. The lock belongs to the module and not to the
    // factory, so a new factory can release it.
    ASSERT_EQ(DllGetClassObject(CLSID_KQMediaFileParserZPW, IID_IClassFactory, factory.put_void()), S_OK);
    factory->LockServer(FALSE);
    Com<IKQMediaFileParser> parser;
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_IKQMediaFileParser, parser.put_void()), S_OK);
    // From here the parser alone keeps the module loaded.
    factory.reset();
    EXPECT_EQ(DllCanUnloadNow(), S_FALSE);
    parser.reset();
    EXPECT_EQ(DllCanUnloadNow(), S_OK);
}

// Registration as the build does it: the registration program on the built module.
class Registration : public ScratchTest {
protected:
    // The scratch folder has to exist before the registry path is placed in it. The same file is
    // passed to the registration program, so this process sees what the program writes.
    void SetUp() override
    {
        ScratchTest::SetUp();
        m_db = Path("registry.db");
        platform::SetRegistryPath(Wide(m_db));
    }
    void TearDown() override
    {
        // Also covers a test that stops at a fatal assertion between setting the generic objects
        // up and ending them.
        KQTermGenericObjects();
        ScratchTest::TearDown();
    }
    int RegisterProgram(const std::string& verb) { return RegisterParserModule(m_db.string(), verb); }
    std::filesystem::path m_db;
};

TEST_F(Registration, ExtensionsLeadToTheClassesAndUnregistrationRemovesEveryRow)
{
    ASSERT_EQ(RegisterProgram("register"), 0);
    GUID found{};
    ASSERT_EQ(KQFindFileParser(L"/media/take1.AIFC", &found), S_OK);
    EXPECT_EQ(found, CLSID_KQAudioParserAIFF);
    for (const auto& row : harlen::ParserRows()) {
        // A row has room for seven extensions and a null ends a shorter list; the bound stops the
        // loop when all seven are used.
        for (int i = 0; i < 7 && row.extensions[i]; ++i) {
            // No such file exists: the lookup goes by the extension alone.
            const std::wstring path = std::wstring(L"clip.") + row.extensions[i];
            EXPECT_EQ(KQFindFileParser(path.c_str(), &found), S_OK);
            EXPECT_EQ(found, row.clsid) << platform::ToUtf8(path);
        }
    }
    EXPECT_TRUE(FAILED(KQFindFileParser(L"clip.zpw", &found))); // a plain class: no extension leads to it
    ASSERT_EQ(KQInitGenericObjects(), S_OK);
    // A class with a generic name is registered but not yet made, which gives S_FALSE; one without
    // a name is not a generic object at all and gives E_FAIL.
    for (const auto& row : harlen::ClassRows())
        EXPECT_EQ(KQGenericObjectIsInstantiated(row.clsid), row.genericName ? S_FALSE : E_FAIL);
    Com<IKQMediaFileParser> parser;
    EXPECT_EQ(KQCoCreateInstance(CLSID_KQAudioParserAIFF, IID_IKQMediaFileParser, parser.put_void()), S_OK);
    parser.reset();
    KQTermGenericObjects();

    // One row already gone: unregistration goes on through every other row.
    HMODULE module = GetModuleHandleW(L"libharlen.so");
    ASSERT_NE(module, nullptr);
    // Takes out one row from inside the table, so there are rows both before and after the gap for
    // the program to remove.
    ASSERT_EQ(KQUnregisterFileParser(harlen::ParserRows()[20].clsid, module), S_OK);
    // The result isn't checked, as one row is already missing; the loops below judge the outcome
    // by the registry itself.
    RegisterProgram("unregister");
    for (const auto& row : harlen::ParserRows()) {
        // Relies on every parser row having at least one extension, since a null can't be appended
        // to the string.
        const std::wstring path = std::wstring(L"clip.") + row.extensions[0];
        EXPECT_TRUE(FAILED(KQFindFileParser(path.c_str(), &found))) << platform::ToUtf8(path);
    }
    // The generic objects were ended above and are set up again here, so the answers come from the
    // registry as it is after unregistration.
    ASSERT_EQ(KQInitGenericObjects(), S_OK);
    for (const auto& row : harlen::ClassRows())
        EXPECT_EQ(KQGenericObjectIsInstantiated(row.clsid), E_FAIL);
}

} // namespace
