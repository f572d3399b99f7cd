// The VBScript deparser: recorded commands and comments as lines of source.
#include "content_test_support.h"

#include <dovrik/script_deparser.h>

#include <corbel/registry_keys.h>

#include <platform/com.h>
#include <platform/module.h>
#include <platform/variant.h>

#include <gtest/gtest.h>

#include <clocale>
#include <string>
#include <vector>

namespace {

using platform::ComPtr;

// Goes through the class factory as a client would, so the class identifier and the factory are
// exercised too. The checks are EXPECT because the ASSERT macros of gtest return without a value
// and cannot stand in a function that returns one.
ComPtr<IQBScriptDeparser> NewDeparser()
{
    ComPtr<IClassFactory> factory;
    EXPECT_EQ(DllGetClassObject(CLSID_QBVBScriptDeparser, IID_IClassFactory, factory.put_void()), S_OK);
    ComPtr<IQBScriptDeparser> deparser;
    EXPECT_EQ(factory->CreateInstance(nullptr, IID_IQBScriptDeparser, deparser.put_void()), S_OK);
    return deparser;
}

// Arguments of a case, owned.
class DeparserArguments {
public:
    // VT_EMPTY is 0, so a zeroed VARIANT is already an empty argument. Each of these builders
    // returns the object itself, which lets a case chain its arguments in call order.
    DeparserArguments& Empty() { return Add(VARIANT{}); }
    DeparserArguments& Long(LONG value)
    {
        VARIANT v{};
        v.vt = VT_I4;
        v.lVal = value;
        return Add(v);
    }
    DeparserArguments& Double(double value)
    {
        VARIANT v{};
        v.vt = VT_R8;
        v.dblVal = value;
        return Add(v);
    }
    DeparserArguments& Float(float value)
    {
        VARIANT v{};
        v.vt = VT_R4;
        v.fltVal = value;
        return Add(v);
    }
    DeparserArguments& Bool(VARIANT_BOOL value)
    {
        VARIANT v{};
        v.vt = VT_BOOL;
        v.boolVal = value;
        return Add(v);
    }
    // Only strings take flags, since quoting concerns them alone in these cases; the other
    // builders leave the flag at 0. The allocated string belongs to this object until its
    // destructor clears it.
    DeparserArguments& String(const wchar_t* text, LONG flags = 0)
    {
        VARIANT v{};
        v.vt = VT_BSTR;
        v.bstrVal = SysAllocString(text);
        return Add(v, flags);
    }
    // The interface pointer stays null from the zeroing, so the case depends on the type alone.
    DeparserArguments& Unknown()
    {
        VARIANT v{};
        v.vt = VT_UNKNOWN;
        return Add(v);
    }
    DeparserArguments& Null()
    {
        VARIANT v{};
        v.vt = VT_NULL;
        return Add(v);
    }
    DeparserArguments() = default;
    // A copy would hold the same string pointers, and both destructors would free them.
    DeparserArguments(const DeparserArguments&) = delete;
    DeparserArguments& operator=(const DeparserArguments&) = delete;
    ~DeparserArguments()
    {
        for (VARIANT& v : values)
            VariantClear(&v);
    }
    // The two vectors run in parallel: flags[i] belongs to values[i]. Deparse passes them on as
    // bare arrays with one common count, so they must grow only through Add.
    std::vector<VARIANT> values;
    std::vector<LONG> flags;

private:
    // Takes over the string inside the VARIANT without duplicating it, so a caller must not clear
    // its own copy afterwards.
    DeparserArguments& Add(VARIANT v, LONG flag = 0)
    {
        values.push_back(v);
        flags.push_back(flag);
        return *this;
    }
};

HRESULT Deparse(IQBScriptDeparser* deparser, const wchar_t* name, DeparserArguments& arguments, std::wstring& line)
{
    BSTR command = SysAllocString(name);
    BSTR out = nullptr;
    const HRESULT hr = deparser->DeparseCommand(command, static_cast<LONG>(arguments.values.size()),
                                                arguments.values.data(), nullptr, arguments.flags.data(), &out);
    // The length comes from the BSTR itself, so a zero character inside the line would not cut the
    // comparison short.
    line = out ? std::wstring(out, SysStringLen(out)) : L"<none>";
    SysFreeString(out);
    SysFreeString(command);
    return hr;
}

TEST(VBScriptDeparser, WritesTheLinesOfRecordedCommands)
{
    ComPtr<IQBScriptDeparser> deparser = NewDeparser();
    using Build = void (*)(DeparserArguments&);
    // Empty arguments keep their comma in the middle, as in "Name 1, , 3", but are dropped at the
    // end, as in "Name 1". An empty string and an object are written like an empty argument.
    // Quotes inside a string are doubled. Floating-point numbers have at least three decimals and
    // more where the value needs them: 2 gives 2.000 and 0.0004 stays 0.0004.
    const struct {
        const char* what;
        Build build;
        const wchar_t* line;
    } cases[] = {
        {"no arguments", [](DeparserArguments&) {}, L"Name"},
        {"empty, empty, 3", [](DeparserArguments& a) { a.Empty().Empty().Long(3); }, L"Name , , 3"},
        {"1, empty, 3", [](DeparserArguments& a) { a.Long(1).Empty().Long(3); }, L"Name 1, , 3"},
        {"1, empty", [](DeparserArguments& a) { a.Long(1).Empty(); }, L"Name 1"},
        {"quoted string", [](DeparserArguments& a) { a.String(L"abc"); }, L"Name \"abc\""},
        {"unquoted string", [](DeparserArguments& a) { a.String(L"abc", QBDEPARSE_UNQUOTED); }, L"Name abc"},
        {"empty string", [](DeparserArguments& a) { a.String(L"").Long(4); }, L"Name , 4"},
        {"embedded quote", [](DeparserArguments& a) { a.String(L"say \"hi\""); }, L"Name \"say \"\"hi\"\"\""},
        {"long", [](DeparserArguments& a) { a.Long(12); }, L"Name 12"},
        {"whole double", [](DeparserArguments& a) { a.Double(2); }, L"Name 2.000"},
        {"doubles", [](DeparserArguments& a) { a.Double(1.5).Double(-0.25); }, L"Name 1.500, -0.250"},
        {"more decimals", [](DeparserArguments& a) { a.Double(0.0004).Double(1.23456); }, L"Name 0.0004, 1.23456"},
        {"float", [](DeparserArguments& a) { a.Float(0.5f); }, L"Name 0.500"},
        {"booleans", [](DeparserArguments& a) { a.Bool(VARIANT_TRUE).Bool(VARIANT_FALSE); }, L"Name TRUE, FALSE"},
        {"objects are left out", [](DeparserArguments& a) { a.Long(1).Unknown().Long(2); }, L"Name 1, , 2"},
    };
    for (const auto& c : cases) {
        // Each case gets fresh arguments, because the builders only append.
        DeparserArguments arguments;
        c.build(arguments);
        std::wstring line;
        EXPECT_EQ(Deparse(deparser.get(), L"Name", arguments, line), S_OK) << c.what;
        EXPECT_EQ(line, c.line) << c.what;
    }
}

TEST(VBScriptDeparser, NumbersDoNotFollowTheProcessLocale)
{
    // A locale whose decimal mark is a comma, when the machine has one.
    const char* previous = std::setlocale(LC_NUMERIC, nullptr);
    // The pointer from setlocale may be overwritten by the next call, so the name is copied before
    // the locale is switched.
    const std::string saved = previous ? previous : "C";
    // The second name is tried only when the machine lacks the first. When both are missing the
    // test still runs, but then it proves nothing about commas.
    const bool switched = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") || std::setlocale(LC_NUMERIC, "fr_FR.UTF-8");
    ComPtr<IQBScriptDeparser> deparser = NewDeparser();
    DeparserArguments arguments;
    arguments.Double(2.5);
    std::wstring line;
    // The check is EXPECT and not ASSERT, so the line that restores the locale is reached after a
    // failure too. The locale belongs to the whole process and would otherwise leak into later
    // tests.
    EXPECT_EQ(Deparse(deparser.get(), L"Move", arguments, line), S_OK);
    std::setlocale(LC_NUMERIC, saved.c_str());
    // With the comma of the locale the line would be "Move 2,500", which reads as two arguments
    // instead of one.
    EXPECT_EQ(line, L"Move 2.500") << (switched ? "with a comma locale" : "in the C locale");
}

TEST(VBScriptDeparser, WritesCommentsAndItsFlags)
{
    ComPtr<IQBScriptDeparser> deparser = NewDeparser();
    BSTR text = SysAllocString(L"x");
    BSTR line = nullptr;
    EXPECT_EQ(deparser->DeparseComment(text, &line), S_OK);
    // The apostrophe is followed directly by the text, with no space added.
    EXPECT_EQ(std::wstring(line), L"'x");
    SysFreeString(line);
    EXPECT_EQ(deparser->DeparseComment(nullptr, &line), E_POINTER);
    EXPECT_EQ(deparser->DeparseComment(text, nullptr), E_POINTER);
    SysFreeString(text);
    // Starting at -1 shows that the 0 is written by the call.
    LONG flags = -1;
    EXPECT_EQ(deparser->GetFlags(&flags), S_OK);
    EXPECT_EQ(flags, 0);
    EXPECT_EQ(deparser->GetFlags(nullptr), E_POINTER);
}

TEST(VBScriptDeparser, RefusesWhatCannotBeALineAndWritesNoLine)
{
    ComPtr<IQBScriptDeparser> deparser = NewDeparser();
    using Build = void (*)(DeparserArguments&);
    // A null is refused, although an empty argument is merely left out. A line feed or carriage
    // return would split the command over two lines of source, so both are refused, and the
    // unquoted flag does not let them through.
    const struct {
        const char* what;
        Build build;
        HRESULT expected;
    } cases[] = {
        {"null", [](DeparserArguments& a) { a.Long(1).Null(); }, DISP_E_TYPEMISMATCH},
        {"line feed", [](DeparserArguments& a) { a.String(L"two\nlines"); }, E_INVALIDARG},
        {"carriage return", [](DeparserArguments& a) { a.String(L"cr\r", QBDEPARSE_UNQUOTED); }, E_INVALIDARG},
    };
    for (const auto& c : cases) {
        DeparserArguments arguments;
        c.build(arguments);
        std::wstring line;
        const HRESULT hr = Deparse(deparser.get(), L"Name", arguments, line);
        EXPECT_TRUE(FAILED(hr)) << c.what;
        // For the null argument any failure code will do, while the strings with line breaks must
        // give exactly E_INVALIDARG.
        if (c.expected != DISP_E_TYPEMISMATCH) {
            EXPECT_EQ(hr, c.expected) << c.what;
        }
        EXPECT_EQ(line, L"<none>") << c.what;
    }

    BSTR name = SysAllocString(L"Name");
    BSTR line = nullptr;
    VARIANT argument{};
    LONG flag = 0;
    // Four calls with one required pointer missing in each: the name, the output, the arguments,
    // the flags. The last two pass a count of 1, because the arrays matter only when there is
    // something to read from them.
    EXPECT_EQ(deparser->DeparseCommand(nullptr, 0, nullptr, nullptr, nullptr, &line), E_POINTER);
    EXPECT_EQ(deparser->DeparseCommand(name, 0, nullptr, nullptr, nullptr, nullptr), E_POINTER);
    EXPECT_EQ(deparser->DeparseCommand(name, 1, nullptr, nullptr, &flag, &line), E_POINTER);
    EXPECT_EQ(deparser->DeparseCommand(name, 1, &argument, nullptr, nullptr, &line), E_POINTER);
    // The pointer was null at the start and none of the refusals wrote to it, so there is nothing
    // to free.
    EXPECT_EQ(line, nullptr);
    SysFreeString(name);
}

TEST(VBScriptDeparser, AnswersThroughItsAutomationFace)
{
    ComPtr<IQBScriptDeparser> deparser = NewDeparser();
    ComPtr<IDispatch> dispatch;
    ASSERT_EQ(deparser->QueryInterface(IID_IDispatch, dispatch.put_void()), S_OK);
    // The count starts at 9, so the 0 must have been written by the object, which offers no type
    // information.
    UINT count = 9;
    EXPECT_EQ(dispatch->GetTypeInfoCount(&count), S_OK);
    EXPECT_EQ(count, 0u);

    // The lower-case spelling shows that method names are matched without regard to case.
    wchar_t methodName[] = L"deparsecomment";
    LPOLESTR names[] = {methodName};
    DISPID id = 0;
    ASSERT_EQ(dispatch->GetIDsOfNames(IID_NULL, names, 1, 0, &id), S_OK);
    EXPECT_EQ(id, DISPID_QBDEPARSER_DEPARSECOMMENT);
    VARIANT argument;
    VariantInit(&argument);
    argument.vt = VT_BSTR;
    argument.bstrVal = SysAllocString(L"note");
    // Only the text is passed. The output parameter is left out, and the line comes back as the
    // result of the call instead.
    DISPPARAMS params{&argument, nullptr, 1, 0};
    VARIANT result;
    VariantInit(&result);
    EXPECT_EQ(dispatch->Invoke(id, IID_NULL, 0, 1, &params, &result, nullptr, nullptr), S_OK);
    ASSERT_EQ(result.vt, VT_BSTR);
    EXPECT_EQ(std::wstring(result.bstrVal), L"'note");
    VariantClear(&result);
    VariantClear(&argument);

    // The command's arguments and flags by reference, the line by reference;
    // Invoke takes its arguments last first.
    wchar_t commandName[] = L"DeparseCommand";
    names[0] = commandName;
    ASSERT_EQ(dispatch->GetIDsOfNames(IID_NULL, names, 1, 0, &id), S_OK);
    VARIANT commandArguments[2]{};
    commandArguments[0].vt = VT_I4;
    commandArguments[0].lVal = 7;
    commandArguments[1].vt = VT_BOOL;
    commandArguments[1].boolVal = VARIANT_TRUE;
    LONG flags[2] = {0, 0};
    BSTR line = nullptr;
    // The slots are the parameters in reverse: args[5] is the command's name, args[4] the count,
    // args[3] the arguments, args[1] the flags and args[0] the line. args[2] stays empty, matching
    // the null that Deparse passes for the fourth parameter.
    VARIANT args[6];
    for (VARIANT& v : args)
        VariantInit(&v);
    args[5].vt = VT_BSTR;
    args[5].bstrVal = SysAllocString(L"Select");
    args[4].vt = VT_I4;
    args[4].lVal = 2;
    // The reference points to the first element of the array; how many follow is known only from
    // the count of 2 in args[4].
    args[3].vt = VT_BYREF | VT_VARIANT;
    args[3].pvarVal = commandArguments;
    args[1].vt = VT_BYREF | VT_I4;
    args[1].byref = flags;
    args[0].vt = VT_BYREF | VT_BSTR;
    args[0].byref = &line;
    DISPPARAMS commandParams{args, nullptr, 6, 0};
    EXPECT_EQ(dispatch->Invoke(id, IID_NULL, 0, 1, &commandParams, nullptr, nullptr, nullptr), S_OK);
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(std::wstring(line), L"Select 7, TRUE");
    SysFreeString(line);
    // Of the six slots only this one owns memory. The others hold a number, nothing, or references
    // to locals, and the line has been freed on its own.
    VariantClear(&args[5]);

    wchar_t unknownName[] = L"Parse";
    names[0] = unknownName;
    EXPECT_EQ(dispatch->GetIDsOfNames(IID_NULL, names, 1, 0, &id), DISP_E_UNKNOWNNAME);
    // The identifier is checked against the known methods, so a number that GetIDsOfNames never
    // gave out is refused even with usable arguments.
    EXPECT_EQ(dispatch->Invoke(99, IID_NULL, 0, 1, &params, nullptr, nullptr, nullptr), DISP_E_MEMBERNOTFOUND);
    // The method exists but needs its text, so the count of 0 is what gets refused here.
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    EXPECT_EQ(dispatch->Invoke(DISPID_QBDEPARSER_DEPARSECOMMENT, IID_NULL, 0, 1, &none, nullptr, nullptr, nullptr),
              DISP_E_BADPARAMCOUNT);
}

// gtest wants all tests of one suite to share a fixture class, so the test that needs the
// registered module cannot join the plain tests above.
class VBScriptDeparserRegistration : public dovrik_test::ContentModuleTest {};

TEST_F(VBScriptDeparserRegistration, RegistersUnderItsLanguageAndGoesAtUnregistration)
{
    // The handle only identifies the module when the key is built. Its reference can be given back
    // at once, because the module holding DllGetClassObject stays loaded while the test runs.
    HMODULE self = platform::ModuleFromAddress(reinterpret_cast<const void*>(&DllGetClassObject));
    if (self)
        FreeLibrary(self);
    wchar_t base[1024];
    ASSERT_EQ(KQResourceConstructRegKey(static_cast<HINSTANCE>(self), L"Script Deparser", base, 1024), S_OK);
    // The deparser is registered under the name of its language, below a key that belongs to the
    // module.
    const std::wstring key = std::wstring(base) + L"\\VBScript";
    HKEY handle = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_READ, &handle), ERROR_SUCCESS);
    wchar_t text[64] = {};
    // One character is held back from the size. Registry strings may be stored without a
    // terminator, and the zeroed buffer then still ends the text.
    DWORD bytes = sizeof text - sizeof(wchar_t);
    EXPECT_EQ(RegQueryValueExW(handle, L"CLSID", nullptr, nullptr, reinterpret_cast<BYTE*>(text), &bytes),
              ERROR_SUCCESS);
    // The key is closed before the module is unregistered, so no open handle is left on the key
    // that has to go.
    RegCloseKey(handle);
    EXPECT_EQ(std::wstring(text), platform::GuidToString(CLSID_QBVBScriptDeparser));
    ASSERT_EQ(DllUnregisterServer(), S_OK);
    EXPECT_FALSE(dovrik_test::KeyExists(HKEY_LOCAL_MACHINE, key));
}

} // namespace
