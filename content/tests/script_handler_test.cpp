/*
 * Runs script functions from files and from passed text through the handler object, then drives a
 * script host directly. A file run with a function name leaves its host in a cache, where later
 * calls for the same path find it until the file's modification time changes. Passed texts and
 * runs without a function name close their host again. Failures come back as result codes, and the
 * message of a script error waits in the thread's error information. HostObjectsAlive lets the
 * tests count the hosts left over after a call.
 */
#include "scripting/script_manager.h"
#include "scripting_test_support.h"

#include <corbel/generic_objects.h>
#include <corbel/scripting_languages.h>
#include <platform/error_info.h>
#include <platform/inproc.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using dovrik_test::ComPtr;
using dovrik_test::CountingHost;
using dovrik_test::Wide;
using dovrik_test::WriteText;

// A number owns no memory, so the result can be copied into arrays and dropped without being
// cleared.
KQVARIANT HandlerLong(LONG value)
{
    KQVARIANT v;
    KQVariantInit(&v);
    v.vt = VT_I4;
    v.lVal = value;
    return v;
}

class ScriptHandler : public dovrik_test::ScriptingTest {
protected:
    void SetUp() override
    {
        ScriptingTest::SetUp();
        InstallFolders(m_folder, m_folder);
        // The handler is made last, once the base class and the folders are in place.
        ASSERT_EQ(KQCoCreateInstance(CLSID_KQScriptHandler, IID_IKQScriptHandler, m_handler.put_void()), S_OK);
    }
    void TearDown() override
    {
        // The handler is released while the scripting environment of the base class still stands.
        m_handler.reset();
        ScriptingTest::TearDown();
    }
    // Asks for count names and checks the code: S_OK when all were delivered, S_FALSE when fewer
    // were left. The names arrive as task memory that the caller owns, so each one is copied and
    // then freed.
    std::vector<std::wstring> FunctionNames(ULONG first, ULONG count, HRESULT expected)
    {
        std::vector<wchar_t*> names(count, nullptr);
        ULONG fetched = 99;
        EXPECT_EQ(m_handler->GetFunctionNames(first, count, names.data(), &fetched), expected);
        std::vector<std::wstring> out;
        for (ULONG i = 0; i < fetched; ++i) {
            out.emplace_back(names[i]);
            CoTaskMemFree(names[i]);
        }
        return out;
    }
    ComPtr<IKQScriptHandler> m_handler;
};

TEST_F(ScriptHandler, RunsAFunctionOfAFileAndLoadsTheFileOnceUntilItChanges)
{
    const auto file = m_scripts / "add.js";
    WriteText(file, "function add(a, b) { return a + b; }\n");
    const std::wstring path = Wide(file);
    KQVARIANT args[2] = {HandlerLong(2), HandlerLong(3)};
    KQVARIANT result;
    // The script comes either from a path or from a text; the text is null here because the path
    // is given.
    ASSERT_EQ(m_handler->RunFunction(L"JavaScript", path.c_str(), nullptr, L"add", 2, args, &result), S_OK);
    ASSERT_EQ(result.vt, VT_I4);
    EXPECT_EQ(result.lVal, 5);
    // JavaScript passes by value: the arguments come back converted but unchanged.
    EXPECT_EQ(args[0].vt, VT_I4);
    EXPECT_EQ(args[0].lVal, 2);
    EXPECT_EQ(args[1].lVal, 3);

    // New text under the old modification time is not read: the cached host answers.
    const auto stamp = std::filesystem::last_write_time(file);
    WriteText(file, "function add(a, b) { return a * b; }\n");
    std::filesystem::last_write_time(file, stamp);
    ASSERT_EQ(m_handler->RunFunction(L"JavaScript", path.c_str(), nullptr, L"add", 2, args, &result), S_OK);
    EXPECT_EQ(result.lVal, 5);

    // A changed modification time is what makes the cached host stale, so now the new text is
    // loaded and the answer is 6.
    dovrik_test::Touch(file);
    ASSERT_EQ(m_handler->RunFunction(L"JavaScript", path.c_str(), nullptr, L"add", 2, args, &result), S_OK);
    EXPECT_EQ(result.lVal, 6);
    KQVariantClear(&result);

    // Texts and numbers cross both ways.
    WriteText(file, "function greet(name, times) { return 'hi ' + name + ' ' + times * 1.5; }\n");
    // The time has to change once more, or the cached host, which knows only add, would be asked
    // for greet.
    dovrik_test::Touch(file, 20);
    KQVARIANT mixed[2];
    KQVariantInit(&mixed[0]);
    mixed[0].vt = VT_BSTR;
    mixed[0].bstrVal = SysAllocString(L"Ada");
    mixed[1] = HandlerLong(3);
    ASSERT_EQ(m_handler->RunFunction(L"JavaScript", path.c_str(), nullptr, L"greet", 2, mixed, &result), S_OK);
    ASSERT_EQ(result.vt, VT_BSTR);
    // The second argument arrives as a number and not as a text: 3 * 1.5 is 4.5.
    EXPECT_STREQ(result.bstrVal, L"hi Ada 4.5");
    KQVariantClear(&result);
    // The string is still the caller's after the call and is freed here, while the number in
    // mixed[1] needs no clearing.
    KQVariantClear(&mixed[0]);
}

TEST_F(ScriptHandler, LoadScriptListsFunctionsWithTheirParameterNames)
{
    // The variable is not counted, so three functions remain in the order of the source. The last
    // one has a default value and a rest parameter, and only the bare names of both are listed.
    ASSERT_EQ(m_handler->LoadScript(L"JavaScript", L"var unused = 1;\n"
                                                   L"function add(a, b) { return a + b; }\n"
                                                   L"function none() {}\n"
                                                   L"function spread(first, second = 2, ...rest) {}\n"),
              S_OK);
    ULONG count = 0;
    ASSERT_EQ(m_handler->GetFunctionCount(&count), S_OK);
    ASSERT_EQ(count, 3u);
    EXPECT_EQ(FunctionNames(0, 3, S_OK), (std::vector<std::wstring>{L"add", L"none", L"spread"}));
    // Five names are asked for from index 2, but only one is left. A start just past the end, as
    // in the next line, is no error and gives S_FALSE with no names.
    EXPECT_EQ(FunctionNames(2, 5, S_FALSE), (std::vector<std::wstring>{L"spread"}));
    EXPECT_EQ(FunctionNames(3, 1, S_FALSE), (std::vector<std::wstring>{}));
    const std::vector<std::vector<std::wstring>> params = {{L"a", L"b"}, {}, {L"first", L"second", L"rest"}};
    for (ULONG f = 0; f < 3; ++f) {
        ULONG n = 99;
        ASSERT_EQ(m_handler->GetParamCount(f, &n), S_OK);
        ASSERT_EQ(n, params[f].size());
        // Four slots are more than any of these functions needs, so S_FALSE is right for every one
        // of them, even for spread with its three names.
        wchar_t* names[4] = {};
        ULONG fetched = 0;
        EXPECT_EQ(m_handler->GetParamNames(f, 0, 4, names, &fetched), S_FALSE);
        ASSERT_EQ(fetched, n);
        for (ULONG i = 0; i < fetched; ++i) {
            EXPECT_EQ(std::wstring(names[i]), params[f][i]);
            CoTaskMemFree(names[i]);
        }
        VARTYPE type = VT_EMPTY;
        ASSERT_EQ(m_handler->GetReturnType(f, &type), S_OK);
        // JavaScript functions declare no return type, so the general type is reported for each.
        EXPECT_EQ(type, VT_VARIANT);
    }
    ULONG n = 0;
    VARTYPE type = VT_EMPTY;
    // Unlike the start of a listing, a function index must name an existing function, so 3 is
    // refused with three functions loaded.
    EXPECT_EQ(m_handler->GetParamCount(3, &n), E_INVALIDARG);
    // The pointers are null as well, yet the answer is about the index: the index is checked
    // first.
    EXPECT_EQ(m_handler->GetParamNames(3, 0, 1, nullptr, nullptr), E_INVALIDARG);
    EXPECT_EQ(m_handler->GetReturnType(3, &type), E_INVALIDARG);
    EXPECT_EQ(m_handler->GetFunctionNames(0, 1, nullptr, nullptr), E_POINTER);
    // The text's host was closed after the listing.
    EXPECT_EQ(HostObjectsAlive(), 0);
}

TEST_F(ScriptHandler, AThrowIsAnExceptionWithItsMessageInTheThreadsErrorInformation)
{
    const auto file = m_scripts / "fail.js";
    // The throw stands on the second line of the file, which is where the ":2" in the error's
    // source comes from.
    WriteText(file, "function check(x) {\n  throw new Error('value ' + x + ' is out of range');\n}\n");
    KQVARIANT args[1] = {HandlerLong(9)};
    KQVARIANT result;
    EXPECT_EQ(m_handler->RunFunction(L"JavaScript", Wide(file).c_str(), nullptr, L"check", 1, args, &result),
              DISP_E_EXCEPTION);
    // A failed call still sets the result, to empty, so the caller has nothing to clear.
    EXPECT_EQ(result.vt, VT_EMPTY);
    ComPtr<IErrorInfo> info;
    ASSERT_EQ(GetErrorInfo(0, info.put()), S_OK);
    BSTR text = nullptr;
    ASSERT_EQ(info->GetDescription(&text), S_OK);
    EXPECT_STREQ(text, L"value 9 is out of range");
    SysFreeString(text);
    ASSERT_EQ(info->GetSource(&text), S_OK);
    EXPECT_EQ(std::wstring(text), Wide(file) + L":2");
    SysFreeString(text);

    // A text that does not compile is refused with its message.
    EXPECT_EQ(m_handler->RunFunction(L"JavaScript", nullptr, L"function broken( {", L"broken", 0, nullptr, &result),
              KQSCRIPTHOST_E_SCRIPTERROR);
    // GetErrorInfo hands over the error object and clears the thread's slot. What is read here
    // therefore belongs to the compile error and is not left from the throw above.
    ASSERT_EQ(GetErrorInfo(0, info.put()), S_OK);
    ASSERT_EQ(info->GetDescription(&text), S_OK);
    // The wording is up to the script engine, so the test asks only for some text.
    EXPECT_NE(std::wstring(text), L"");
    SysFreeString(text);
    // An unknown function is the dispatch object's answer.
    EXPECT_EQ(m_handler->RunFunction(L"JavaScript", nullptr, L"function f() {}", L"g", 0, nullptr, &result),
              DISP_E_UNKNOWNNAME);
    EXPECT_EQ(HostObjectsAlive(), 1); // the file's host stays cached
}

TEST_F(ScriptHandler, ATextWithoutAFunctionNameLoadsCallsNothingAndClosesItsHost)
{
    // The result starts with a value, so the empty type afterwards shows that the call reset it
    // although no function ran.
    KQVARIANT result = HandlerLong(4);
    ASSERT_EQ(m_handler->RunFunction(L"JavaScript", nullptr, L"function f() { return 1; }", L"", 0, nullptr, &result),
              S_OK);
    EXPECT_EQ(result.vt, VT_EMPTY);
    EXPECT_EQ(HostObjectsAlive(), 0);
    // A file run without a function name is not cached either.
    const auto file = m_scripts / "plain.js";
    WriteText(file, "var x = 1;\n");
    // A null function name works like the empty one above, and the result may be null too, since
    // nothing is called that could return one.
    ASSERT_EQ(m_handler->RunFunction(L"JavaScript", Wide(file).c_str(), nullptr, nullptr, 0, nullptr, nullptr), S_OK);
    EXPECT_EQ(HostObjectsAlive(), 0);
}

TEST_F(ScriptHandler, BadRequestsAreRefusedWithNothingRun)
{
    const auto file = m_scripts / "add.js";
    WriteText(file, "function add(a, b) { return a + b; }\n");
    const std::wstring path = Wide(file);
    KQVARIANT args[2] = {HandlerLong(2), HandlerLong(3)};
    KQVARIANT result = HandlerLong(1);
    // A path and a text together are ambiguous and refused. The result held 1 before the call and
    // is empty afterwards, so even a refused request resets it.
    EXPECT_EQ(m_handler->RunFunction(L"JavaScript", path.c_str(), L"function add() {}", L"add", 2, args, &result),
              E_INVALIDARG);
    EXPECT_EQ(result.vt, VT_EMPTY);
    // With neither a path nor a text there is no script, which counts as a missing pointer and not
    // as a bad argument.
    EXPECT_EQ(m_handler->RunFunction(L"JavaScript", nullptr, nullptr, L"add", 2, args, &result), E_POINTER);
    EXPECT_EQ(m_handler->RunFunction(nullptr, path.c_str(), nullptr, L"add", 2, args, &result), E_POINTER);
    EXPECT_EQ(m_handler->LoadScript(L"JavaScript", nullptr), E_POINTER);
    // A language without an engine here: unknown by name, or known but not run by the host.
    EXPECT_EQ(m_handler->RunFunction(L"VBScript", path.c_str(), nullptr, L"add", 2, args, &result), CO_E_CLASSSTRING);
    // With this entry the name resolves to a class, so the request gets past the lookup and is
    // refused by the script host instead, with a different code.
    dovrik_test::SetString(HKEY_CLASSES_ROOT, L"KQBasic\\CLSID", nullptr, L"{0E59F1D5-1FBE-11D0-8FF2-00A0D10038BC}");
    EXPECT_EQ(m_handler->RunFunction(L"KQBasic", path.c_str(), nullptr, L"add", 2, args, &result),
              KQSCRIPTHOST_E_LANGUAGENOTAVAILABLE);
    EXPECT_EQ(m_handler->RunFunction(L"JavaScript", Wide(m_scripts / "missing.js").c_str(), nullptr, L"add", 2, args,
                                     &result),
              HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(args[0].lVal, 2);
    EXPECT_EQ(args[1].lVal, 3);
    EXPECT_EQ(HostObjectsAlive(), 0);
}

TEST_F(ScriptHandler, TheJavaScriptEngineIsFoundByItsFileExtension)
{
    GUID language{};
    // The upper-case extension shows that the lookup ignores case.
    ASSERT_EQ(KQGetScriptingLanguageFromExtension(L".JS", &language), S_OK);
    EXPECT_EQ(language, CLSID_KQJavaScriptEngine);
}

// A function of the test's own that writes its by-reference arguments, as
// languages that pass by reference do.
class WritingDispatch final : public dovrik_test::StackUnknown<IDispatch, IID_IDispatch> {
public:
    STDMETHODIMP GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
    STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    // Only the exact name "swap" is known. Its identifier, 17, is the one that Invoke insists on.
    STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR* names, UINT, LCID, DISPID* ids) override
    {
        *ids = 17;
        return std::wstring(names[0]) == L"swap" ? S_OK : DISP_E_UNKNOWNNAME;
    }
    // First checks that the handler built the call as expected, and any deviation gives
    // E_UNEXPECTED, which makes RunFunction fail in the test. Then it replaces the second argument
    // through its reference, changing both type and value, and leaves the first alone.
    STDMETHODIMP Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO*,
                        UINT*) override
    {
        if (id != 17 || flags != DISPATCH_METHOD || params->cArgs != 2 || params->cNamedArgs != 0)
            return E_UNEXPECTED;
        // The first argument is the last slot; each slot refers to a value.
        VARIANT* first = params->rgvarg[1].pvarVal;
        VARIANT* second = params->rgvarg[0].pvarVal;
        if (params->rgvarg[1].vt != (VT_BYREF | VT_VARIANT) || first->vt != VT_I4 || second->vt != VT_BSTR)
            return E_UNEXPECTED;
        seenFirst = first->lVal;
        // The slot still owns a string, which has to be freed before the type is overwritten or it
        // would leak.
        VariantClear(second);
        second->vt = VT_I4;
        second->lVal = 42;
        result->vt = VT_BOOL;
        result->boolVal = VARIANT_TRUE;
        return S_OK;
    }
    // Keeps the number received, so the test can tell that the first argument arrived in the right
    // order.
    LONG seenFirst = 0;
};

TEST_F(ScriptHandler, ArgumentsTheFunctionChangesComeBackToTheCaller)
{
    const auto file = m_scripts / "swap.vbs";
    // This text is never run. The cache entry added below for the same path answers with the
    // test's own dispatch object, so the language passed to RunFunction does not matter either.
    WriteText(file, "' stands for a script of a language that writes its arguments\n");
    const std::wstring path = Wide(file);
    // Host and dispatch object live on the stack, so the cache must let go of them before the test
    // ends. RemoveEntry below takes care of that.
    CountingHost host;
    WritingDispatch dispatch;
    ComPtr<IKQScriptCache> cache;
    ASSERT_EQ(KQQueryGenericObject(CLSID_KQScriptManager, IID_IKQScriptCache, cache.put_void()), S_OK);
    // The false lets the pointer take over the reference that the new entry starts with, without
    // adding another.
    ComPtr<IKQScriptCacheEntry> entry(new dovrik::CKQScriptCacheEntry(&host, &dispatch), false);
    ASSERT_EQ(cache->AddEntry(path.c_str(), entry.get()), S_OK);
    // From here on the cache holds the entry alone, so removing it later ends the entry and closes
    // the host.
    entry.reset();

    KQVARIANT args[2] = {HandlerLong(7)};
    KQVariantInit(&args[1]);
    args[1].vt = VT_BSTR;
    args[1].bstrVal = SysAllocString(L"before");
    KQVARIANT result;
    ASSERT_EQ(m_handler->RunFunction(L"JavaScript", path.c_str(), nullptr, L"swap", 2, args, &result), S_OK);
    EXPECT_EQ(dispatch.seenFirst, 7);
    EXPECT_EQ(args[0].vt, VT_I4);
    EXPECT_EQ(args[0].lVal, 7);
    // The string "before" has become the number 42, so the type was copied back along with the
    // value. Nothing is left to free in the arguments.
    ASSERT_EQ(args[1].vt, VT_I4);
    EXPECT_EQ(args[1].lVal, 42);
    EXPECT_EQ(result.vt, VT_BOOL);
    EXPECT_EQ(host.prepares, 1);
    EXPECT_EQ(host.closes, 0); // a cached host stays open
    // Taking the entry out of the cache is what closes the host: the count goes from 0 to 1.
    cache->RemoveEntry(path.c_str());
    EXPECT_EQ(host.closes, 1);
}

TEST_F(ScriptHandler, HandlerCanBeAggregated)
{
    ComPtr<IClassFactory> factory;
    ASSERT_EQ(DllGetClassObject(CLSID_KQScriptHandler, IID_IClassFactory, factory.put_void()), S_OK);
    dovrik_test::StackUnknown<IUnknown, IID_IUnknown> outer;
    ComPtr<IUnknown> inner;
    // COM requires that an object created inside another is first asked for IUnknown. This inner
    // pointer keeps its own count, which is why the outer object is still at 1 after it.
    ASSERT_EQ(factory->CreateInstance(&outer, IID_IUnknown, inner.put_void()), S_OK);
    ComPtr<IKQScriptHandler> face;
    ASSERT_EQ(inner->QueryInterface(IID_IKQScriptHandler, face.put_void()), S_OK);
    // The face counts on the outer object.
    EXPECT_EQ(outer.Refs(), 2u);
    face.reset();
    EXPECT_EQ(outer.Refs(), 1u);
}

TEST(ScriptHost, RefusesOtherLanguagesAndServesNothingAfterClose)
{
    // The host is loaded from its own library and used without the handler, so this test needs no
    // fixture.
    HMODULE module = LoadLibraryW((platform::FromUtf8(TOVALINE_BIN_DIR) + L"/libScriptHost.so").c_str());
    ASSERT_NE(module, nullptr);
    auto getClass = platform::ProcAs<HRESULT (*)(REFCLSID, REFIID, void**)>(module, "DllGetClassObject");
    ComPtr<IClassFactory> factory;
    ASSERT_EQ(getClass(CLSID_KQScriptHost, IID_IClassFactory, factory.put_void()), S_OK);
    ComPtr<IKQScriptHost> host;
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_IKQScriptHost, host.put_void()), S_OK);
    // An engine has to be selected before a text can be loaded. The refused selection in the next
    // line does no harm, and a valid one can still follow.
    EXPECT_EQ(host->LoadScriptText(L"function f() {}", 0), KQSCRIPTHOST_E_NOTREADY);
    EXPECT_EQ(host->SelectEngine(CLSID_KQScriptHost), KQSCRIPTHOST_E_LANGUAGENOTAVAILABLE);
    ASSERT_EQ(host->SelectEngine(CLSID_KQJavaScriptEngine), S_OK);
    ASSERT_EQ(host->LoadScriptText(L"function twice(x) { return x * 2; }", 0), S_OK);
    ComPtr<IDispatch> dispatch;
    ASSERT_EQ(host->GetScriptDispatch(nullptr, dispatch.put()), S_OK);
    wchar_t name[] = L"twice";
    LPOLESTR names[] = {name};
    DISPID id = 0;
    ASSERT_EQ(dispatch->GetIDsOfNames(IID_NULL, names, 1, 0, &id), S_OK);
    VARIANT arg;
    VariantInit(&arg);
    arg.vt = VT_R8;
    // 1.25 and its double 2.5 are exact in binary, so the result can be compared with plain
    // equality.
    arg.dblVal = 1.25;
    DISPPARAMS params{&arg, nullptr, 1, 0};
    VARIANT result;
    VariantInit(&result);
    ASSERT_EQ(dispatch->Invoke(id, IID_NULL, 0, DISPATCH_METHOD, &params, &result, nullptr, nullptr), S_OK);
    EXPECT_EQ(result.vt, VT_R8);
    EXPECT_EQ(result.dblVal, 2.5);
    // The dispatch object is still held after Close. A later call through it must give an error
    // code and must not reach an engine that is gone.
    ASSERT_EQ(host->Close(), S_OK);
    EXPECT_EQ(dispatch->Invoke(id, IID_NULL, 0, DISPATCH_METHOD, &params, &result, nullptr, nullptr),
              KQSCRIPTHOST_E_NOTREADY);
    FreeLibrary(module);
}

} // namespace
