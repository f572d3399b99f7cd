/*
 * Writes small type library descriptions to a temporary folder, loads them with LoadTypeLib, and
 * walks the resulting COM-style objects from library to type to constant or function. A second
 * group feeds it unusable input and checks the error code and the cleared output pointer, and a
 * last test covers the per-thread error record. Descriptors go back to the object that handed them
 * out, strings are freed by the caller, and interfaces are released once done with.
 */
#include <platform/error_info.h>
#include <platform/text.h>
#include <platform/typeinfo.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

// The order of the entries matters: the types are numbered from 0 in this order, so the interface
// is 0 and the dispinterface 4. The constants cover decimal, hexadecimal and negative values.
const char kLibrary[] = R"(<?xml version="1.0"?>
<typelib uuid="{6B1F0C40-1A2B-4C3D-8E9F-0A1B2C3D4E5F}" version="2.3" lcid="1033" name="KQColours">
  <interface name="IKQThing" uuid="{6B1F0C41-1A2B-4C3D-8E9F-0A1B2C3D4E5F}"/>
  <enum name="KQColour" uuid="{6B1F0C42-1A2B-4C3D-8E9F-0A1B2C3D4E5F}">
    <const name="kqRed" value="1"/>
    <const name="kqGreen" value="0x10"/>
    <const name="kqDeep" value="-3"/>
  </enum>
  <alias name="KQHue" type="KQColour"/>
  <alias name="KQCount" type="VT_I4"/>
  <dispinterface name="DKQThing">
    <function name="Run" id="7" result="VT_BSTR"><param name="count"/><param name="label"/></function>
  </dispinterface>
</typelib>)";

// Gives each test a folder of its own and removes it with everything in it afterwards, so the
// written files need no cleanup in the tests.
class TypeLibFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id and test name together keep tests that run at the same time in separate
        // processes from sharing a folder.
        m_folder =
            std::filesystem::temp_directory_path() / ("typeinfo_" + std::to_string(getpid()) + "_" +
                                                      ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(m_folder);
    }
    void TearDown() override { std::filesystem::remove_all(m_folder); }
    std::wstring Write(const std::string& name, const std::string& bytes)
    {
        const auto path = m_folder / name;
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before the path is handed to a reader. Binary mode keeps the bytes as given.
        std::ofstream(path, std::ios::binary) << bytes;
        return platform::FromUtf8(path.string());
    }
    std::filesystem::path m_folder;
};

TEST_F(TypeLibFile, DescriptionServesAttributesConstantsAliasesAndFunctions)
{
    ITypeLib* lib = nullptr;
    ASSERT_EQ(LoadTypeLib(Write("colours.tlb", kLibrary).c_str(), &lib), S_OK);
    ASSERT_EQ(lib->GetTypeInfoCount(), 5u);
    TLIBATTR* libAttr = nullptr;
    ASSERT_EQ(lib->GetLibAttr(&libAttr), S_OK);
    EXPECT_EQ(libAttr->wMajorVerNum, 2);
    EXPECT_EQ(libAttr->wMinorVerNum, 3);
    EXPECT_EQ(libAttr->lcid, 1033u);
    lib->ReleaseTLibAttr(libAttr);

    TYPEKIND kind{};
    ASSERT_EQ(lib->GetTypeInfoType(0, &kind), S_OK);
    EXPECT_EQ(kind, TKIND_INTERFACE);
    // With five types the valid indexes are 0 to 4, so 5 is the first one past the end.
    EXPECT_EQ(lib->GetTypeInfoType(5, &kind), TYPE_E_ELEMENTNOTFOUND);

    // Names are found ignoring case; the hash is not read.
    BOOL found = FALSE;
    wchar_t name[] = L"kqcolour";
    ASSERT_EQ(lib->IsName(name, 0, &found), S_OK);
    EXPECT_TRUE(found);
    wchar_t absent[] = L"KQShade";
    ASSERT_EQ(lib->IsName(absent, 0, &found), S_OK);
    EXPECT_FALSE(found);

    ITypeInfo* hue = nullptr;
    MEMBERID id = 0;
    // Holds the room for matches on the way in and the number found on the way out.
    USHORT count = 1;
    wchar_t hueName[] = L"KQHue";
    ASSERT_EQ(lib->FindName(hueName, 0, &hue, &id, &count), S_OK);
    ASSERT_EQ(count, 1);
    // No member id means that the name matched the type itself and not something inside it.
    EXPECT_EQ(id, MEMBERID_NIL);
    TYPEATTR* attr = nullptr;
    ASSERT_EQ(hue->GetTypeAttr(&attr), S_OK);
    ASSERT_EQ(attr->typekind, TKIND_ALIAS);
    ASSERT_EQ(attr->tdescAlias.vt, VT_USERDEFINED);
    ITypeInfo* colour = nullptr;
    // An alias of another described type holds only a reference, which the alias's own type info
    // resolves. It must be read before the attributes are released on the next line.
    ASSERT_EQ(hue->GetRefTypeInfo(attr->tdescAlias.hreftype, &colour), S_OK);
    hue->ReleaseTypeAttr(attr);
    hue->Release();

    ASSERT_EQ(colour->GetTypeAttr(&attr), S_OK);
    EXPECT_EQ(attr->typekind, TKIND_ENUM);
    ASSERT_EQ(attr->cVars, 3);
    colour->ReleaseTypeAttr(attr);
    // In file order, with 0x10 read as 16.
    const std::pair<const wchar_t*, LONG> constants[] = {{L"kqRed", 1}, {L"kqGreen", 16}, {L"kqDeep", -3}};
    for (UINT i = 0; i < 3; ++i) {
        VARDESC* var = nullptr;
        ASSERT_EQ(colour->GetVarDesc(i, &var), S_OK);
        EXPECT_EQ(var->varkind, VAR_CONST);
        ASSERT_EQ(var->lpvarValue->vt, VT_I4);
        EXPECT_EQ(var->lpvarValue->lVal, constants[i].second);
        BSTR varName = nullptr;
        UINT names = 0;
        // The member id from the descriptor, not the loop index, is what looks the name up.
        ASSERT_EQ(colour->GetNames(var->memid, &varName, 1, &names), S_OK);
        ASSERT_EQ(names, 1u);
        EXPECT_STREQ(varName, constants[i].first);
        SysFreeString(varName);
        colour->ReleaseVarDesc(var);
    }
    colour->Release();

    ITypeInfo* thing = nullptr;
    ASSERT_EQ(lib->GetTypeInfo(4, &thing), S_OK);
    FUNCDESC* function = nullptr;
    ASSERT_EQ(thing->GetFuncDesc(0, &function), S_OK);
    EXPECT_EQ(function->memid, 7);
    EXPECT_EQ(function->cParams, 2);
    EXPECT_EQ(function->elemdescFunc.tdesc.vt, VT_BSTR);
    // Room for four but three are filled: the function's name first, then its two parameters in
    // order.
    BSTR names[4] = {};
    UINT got = 0;
    ASSERT_EQ(thing->GetNames(function->memid, names, 4, &got), S_OK);
    ASSERT_EQ(got, 3u);
    EXPECT_STREQ(names[0], L"Run");
    EXPECT_STREQ(names[1], L"count");
    EXPECT_STREQ(names[2], L"label");
    for (UINT i = 0; i < got; ++i)
        SysFreeString(names[i]);
    thing->ReleaseFuncDesc(function);
    EXPECT_EQ(thing->GetFuncDesc(1, &function), TYPE_E_ELEMENTNOTFOUND);
    thing->Release();
    lib->Release();
}

TEST_F(TypeLibFile, RefusesBinaryLibrariesAndMalformedDescriptions)
{
    // The binary headers contain zero bytes, so they are built with explicit lengths; a plain
    // literal would stop at the first zero. The text cases each break one thing, such as a missing
    // end tag, an unknown alias target or a value too large for 32 bits.
    const std::pair<std::string, HRESULT> cases[] = {
        {std::string("MSFT\x02\x00\x01\x00", 8), TYPE_E_UNSUPFORMAT},
        {std::string("SLTG\x01\x00", 6), TYPE_E_UNSUPFORMAT},
        {std::string("MZ\x90\x00", 4), TYPE_E_UNSUPFORMAT},
        {"", TYPE_E_INVDATAREAD},
        {"<typelib uuid=\"{6B1F0C40-1A2B-4C3D-8E9F-0A1B2C3D4E5F}\"><enum name=\"E\"><const name=\"a\" value=\"x\"/>",
         TYPE_E_INVDATAREAD},
        {"<typelib uuid=\"not a guid\"/>", TYPE_E_INVDATAREAD},
        {"<typelib uuid=\"{6B1F0C40-1A2B-4C3D-8E9F-0A1B2C3D4E5F}\"><alias name=\"A\" type=\"Missing\"/></typelib>",
         TYPE_E_INVDATAREAD},
        {"<typelib uuid=\"{6B1F0C40-1A2B-4C3D-8E9F-0A1B2C3D4E5F}\"><enum name=\"E\"><const name=\"a\" "
         "value=\"99999999999\"/></enum></typelib>",
         TYPE_E_INVDATAREAD},
        {"<typelib uuid=\"{6B1F0C40-1A2B-4C3D-8E9F-0A1B2C3D4E5F}\"><widget name=\"W\"/></typelib>", TYPE_E_INVDATAREAD},
    };
    int n = 0;
    for (const auto& [bytes, expected] : cases) {
        // Traced before n is incremented below, so the number in a failure message matches the
        // file name: 0 goes with case0.tlb.
        SCOPED_TRACE(n);
        // A non-null pointer that is not a library, so the null check shows that the failing call
        // cleared it. It must not be dereferenced.
        ITypeLib* lib = reinterpret_cast<ITypeLib*>(this);
        EXPECT_EQ(LoadTypeLib(Write("case" + std::to_string(n++) + ".tlb", bytes).c_str(), &lib), expected);
        EXPECT_EQ(lib, nullptr);
    }
    ITypeLib* lib = nullptr;
    // A file that cannot be opened gets a different code from one whose contents cannot be read.
    EXPECT_EQ(LoadTypeLib((platform::FromUtf8(m_folder.string()) + L"/missing.tlb").c_str(), &lib), TYPE_E_IOERROR);
    EXPECT_EQ(LoadTypeLib(nullptr, &lib), E_INVALIDARG);
}

TEST(ErrorInfo, RecordIsTheThreadsUntilTakenAndEachThreadHasItsOwn)
{
    ICreateErrorInfo* create = nullptr;
    ASSERT_EQ(CreateErrorInfo(&create), S_OK);
    wchar_t description[] = L"the script failed";
    wchar_t source[] = L"add.js:3";
    create->SetDescription(description);
    create->SetSource(source);
    IErrorInfo* info = nullptr;
    ASSERT_EQ(create->QueryInterface(IID_IErrorInfo, reinterpret_cast<void**>(&info)), S_OK);
    create->Release();
    ASSERT_EQ(SetErrorInfo(0, info), S_OK);
    // The test gives up its last reference here; the record stays alive through the one the
    // thread's slot holds.
    info->Release();

    // Starts non-null to show that an empty slot also clears the output. The other thread sees
    // nothing although this thread has a record set.
    IErrorInfo* other = reinterpret_cast<IErrorInfo*>(&info);
    std::thread([&other] { EXPECT_EQ(GetErrorInfo(0, &other), S_FALSE); }).join();
    EXPECT_EQ(other, nullptr);

    IErrorInfo* taken = nullptr;
    ASSERT_EQ(GetErrorInfo(0, &taken), S_OK);
    BSTR text = nullptr;
    ASSERT_EQ(taken->GetDescription(&text), S_OK);
    EXPECT_STREQ(text, L"the script failed");
    SysFreeString(text);
    ASSERT_EQ(taken->GetSource(&text), S_OK);
    EXPECT_STREQ(text, L"add.js:3");
    SysFreeString(text);
    taken->Release();
    // Taking the record emptied the slot, so a second call finds none.
    EXPECT_EQ(GetErrorInfo(0, &taken), S_FALSE);
    EXPECT_EQ(taken, nullptr);
}

} // namespace
