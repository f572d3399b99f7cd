// Common dispatch: one automation face over several parts tried in table
// order, and the dispatch-identifier records.

#include <corbel/common_dispatch.h>

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

namespace {

// Parts share reference counting, identity and a trace of who was asked.
class Part : public CKQCommonDispatch {
public:
    explicit Part(std::vector<std::string>* trace, const char* name) : m_trace(trace), m_name(name) {}
    STDMETHODIMP QueryInterface(REFIID, void** out) override
    {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    STDMETHODIMP GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID lcid, DISPID* ids) override
    {
        return CommonGetIDsOfNames(riid, names, count, lcid, ids);
    }
    STDMETHODIMP Invoke(DISPID id, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result,
                        EXCEPINFO* exception, UINT* argError) override
    {
        return CommonInvoke(id, riid, lcid, flags, params, result, exception, argError);
    }
    HRESULT DispGetIDsOfNames(IDispatch* part, REFIID riid, LPOLESTR* names, UINT count, LCID lcid,
                              DISPID* ids) override
    {
        m_trace->push_back(m_name + " names");
        return CKQCommonDispatch::DispGetIDsOfNames(part, riid, names, count, lcid, ids);
    }
    HRESULT DispInvoke(IDispatch* part, DISPID id, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params,
                       VARIANT* result, EXCEPINFO* exception, UINT* argError) override
    {
        m_trace->push_back(m_name + " invoke");
        return CKQCommonDispatch::DispInvoke(part, id, riid, lcid, flags, params, result, exception, argError);
    }
    const CKQCommonDispatchEntry* GetDispatchTable() override { return m_table.data(); }
    GUID GetTypeLibID() override { return GUID_NULL; }
    WORD GetTypeLibMajorVersion() override { return 1; }
    WORD GetTypeLibMinorVersion() override { return 0; }
    GUID GetDispatchIID() override { return GUID_NULL; }

    std::vector<CKQCommonDispatchEntry> m_table{{KQDISPATCH_SELF, 0}, {}};

protected:
    HRESULT Called(const char* what, VARIANT* result, LONG value)
    {
        m_trace->push_back(what);
        if (result) {
            result->vt = VT_I4;
            result->lVal = value;
        }
        return S_FALSE; // any success is answered as S_OK
    }
    std::vector<std::string>* m_trace;
    std::string m_name;
};

class Helper : public Part {
public:
    using Part::Part;
    HRESULT OnClose(WORD, DISPPARAMS*, VARIANT* result) { return Called("helper close", result, 20); }
    const KQDISPATCH_NAME* GetDispatchNames() override
    {
        static const KQDISPATCH_NAME names[] = {
            {L"Close", 20, static_cast<KQDISPATCH_MEMBER>(&Helper::OnClose)},
            {nullptr, 0, nullptr},
        };
        return names;
    }
};

class Document : public Part {
public:
    explicit Document(std::vector<std::string>* trace) : Part(trace, "document"), helper(trace, "helper")
    {
        const auto at = [this](const void* member) {
            return static_cast<long>(static_cast<const BYTE*>(member) - reinterpret_cast<const BYTE*>(this));
        };
        m_table = {{KQDISPATCH_SELF, 0},
                   {KQDISPATCH_POINTER, at(&missing)},
                   {KQDISPATCH_EMBEDDED, at(static_cast<CKQCommonDispatch*>(&helper))},
                   {}};
    }
    HRESULT OnOpen(WORD, DISPPARAMS*, VARIANT* result) { return Called("document open", result, 10); }
    const KQDISPATCH_NAME* GetDispatchNames() override
    {
        static const KQDISPATCH_NAME names[] = {
            {L"Open", 10, static_cast<KQDISPATCH_MEMBER>(&Document::OnOpen)},
            {nullptr, 0, nullptr},
        };
        return names;
    }

    CKQCommonDispatch* missing = nullptr; // a part not made: never reached
    Helper helper;
};

TEST(CommonDispatch, ANameOnlyTheSecondPartKnowsResolvesThroughIt)
{
    std::vector<std::string> trace;
    Document document(&trace);
    wchar_t close[] = L"close";
    LPOLESTR names[] = {close};
    DISPID id = 0;
    ASSERT_EQ(document.GetIDsOfNames(IID_NULL, names, 1, 0, &id), S_OK);
    EXPECT_EQ(id, 20);
    EXPECT_EQ(trace, (std::vector<std::string>{"document names", "helper names"}));

    trace.clear();
    DISPPARAMS params{};
    VARIANT result;
    VariantInit(&result);
    EXPECT_EQ(document.Invoke(20, IID_NULL, 0, 1, &params, &result, nullptr, nullptr), S_OK);
    EXPECT_EQ(result.lVal, 20);
    EXPECT_EQ(trace, (std::vector<std::string>{"document invoke", "helper invoke", "helper close"}));

    trace.clear();
    EXPECT_EQ(document.Invoke(10, IID_NULL, 0, 1, &params, &result, nullptr, nullptr), S_OK);
    EXPECT_EQ(result.lVal, 10);
    EXPECT_EQ(trace, (std::vector<std::string>{"document invoke", "document open"}));

    // Unknown to every part: the last part's failure.
    wchar_t other[] = L"Print";
    names[0] = other;
    EXPECT_EQ(document.GetIDsOfNames(IID_NULL, names, 1, 0, &id), DISP_E_UNKNOWNNAME);
    EXPECT_EQ(id, -1);
    EXPECT_EQ(document.Invoke(99, IID_NULL, 0, 1, &params, &result, nullptr, nullptr), DISP_E_MEMBERNOTFOUND);
    // Argument names are not known.
    wchar_t open[] = L"OPEN";
    wchar_t argument[] = L"path";
    LPOLESTR withArgument[] = {open, argument};
    DISPID ids[2] = {};
    EXPECT_EQ(document.GetIDsOfNames(IID_NULL, withArgument, 2, 0, ids), DISP_E_UNKNOWNNAME);
}

TEST(CommonDispatch, BadRequestsAreRefusedBeforeAnyPartIsAsked)
{
    std::vector<std::string> trace;
    Document document(&trace);
    wchar_t open[] = L"Open";
    LPOLESTR names[] = {open};
    LPOLESTR nullName[] = {nullptr};
    DISPID id = 0;
    DISPPARAMS params{};
    EXPECT_EQ(document.GetIDsOfNames(IID_IDispatch, names, 1, 0, &id), DISP_E_UNKNOWNINTERFACE);
    EXPECT_EQ(document.Invoke(10, IID_IDispatch, 0, 1, &params, nullptr, nullptr, nullptr), DISP_E_UNKNOWNINTERFACE);
    EXPECT_EQ(document.GetIDsOfNames(IID_NULL, nullptr, 1, 0, &id), E_POINTER);
    EXPECT_EQ(document.GetIDsOfNames(IID_NULL, names, 1, 0, nullptr), E_POINTER);
    EXPECT_EQ(document.GetIDsOfNames(IID_NULL, names, 0, 0, &id), E_INVALIDARG);
    EXPECT_EQ(document.GetIDsOfNames(IID_NULL, nullName, 1, 0, &id), E_INVALIDARG);
    EXPECT_EQ(document.Invoke(10, IID_NULL, 0, 1, nullptr, nullptr, nullptr, nullptr), E_POINTER);
    EXPECT_TRUE(trace.empty());

    // A table without parts, and one with a row of no known type.
    document.m_table = {{}};
    EXPECT_EQ(document.GetIDsOfNames(IID_NULL, names, 1, 0, &id), DISP_E_UNKNOWNNAME);
    EXPECT_EQ(document.Invoke(10, IID_NULL, 0, 1, &params, nullptr, nullptr, nullptr), DISP_E_UNKNOWNINTERFACE);
    document.m_table = {{static_cast<tagETYPE>(5), 0}, {KQDISPATCH_SELF, 0}, {}};
    EXPECT_EQ(document.GetIDsOfNames(IID_NULL, names, 1, 0, &id), E_UNEXPECTED);
    EXPECT_TRUE(trace.empty());
}

TEST(CommonDispatch, NoTypeInformationIsServed)
{
    std::vector<std::string> trace;
    Document document(&trace);
    UINT count = 7;
    EXPECT_EQ(document.GetTypeInfoCount(&count), S_OK);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(document.GetTypeInfoCount(nullptr), E_POINTER);
    for (UINT index : {0u, 1u}) {
        ITypeInfo* info = reinterpret_cast<ITypeInfo*>(&document);
        EXPECT_EQ(document.GetTypeInfo(index, 0, &info), TYPE_E_ELEMENTNOTFOUND);
        EXPECT_EQ(info, nullptr);
    }
    EXPECT_EQ(document.GetTypeInfo(0, 0, nullptr), E_POINTER);

    const CKQCommonDispatchEntry end;
    EXPECT_EQ(end.GetType(), KQDISPATCH_END);
    EXPECT_EQ(end.GetOffset(), 0);
}

TEST(DispidInfo, DocumentRecordsOwnTheirTextsAndCompareWithoutCase)
{
    CKQDocumentDispidInfo a(7, L"Clip Name", L"Tape");
    const CKQDocumentDispidInfo b(7, L"CLIP name", L"tape");
    EXPECT_TRUE(a == b);
    EXPECT_FALSE(a == CKQDocumentDispidInfo(8, L"Clip Name", L"Tape"));
    EXPECT_FALSE(a == CKQDocumentDispidInfo(7, L"Clip Name", nullptr));
    EXPECT_FALSE(a == CKQDocumentDispidInfo(7, L"Clip Nam", L"Tape"));
    EXPECT_TRUE(CKQDocumentDispidInfo() == CKQDocumentDispidInfo(0, nullptr, nullptr));

    CKQDocumentDispidInfo copy(a);
    long id = 0;
    const wchar_t* first = nullptr;
    const wchar_t* second = nullptr;
    const wchar_t* original = nullptr;
    ASSERT_EQ(copy.Get(&id, &first, &second), S_OK);
    a.Get(&id, &original, &second);
    EXPECT_NE(first, original);
    EXPECT_STREQ(first, L"Clip Name");
    a = a;
    EXPECT_TRUE(a == copy);
    a.Set(1, nullptr, L"x");
    a.Get(&id, &first, &second);
    EXPECT_EQ(id, 1);
    EXPECT_EQ(first, nullptr);
    EXPECT_STREQ(second, L"x");
    copy = a;
    EXPECT_TRUE(copy == a);
    EXPECT_EQ(a.Get(nullptr, &first, &second), E_POINTER);
    EXPECT_EQ(a.Get(&id, &first, nullptr), E_POINTER);
    a.Term();
    a.Get(&id, &first, &second);
    EXPECT_EQ(second, nullptr);
}

TEST(DispidInfo, CommandRecordsHoldTwoGuids)
{
    constexpr GUID kMap = {1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
    constexpr GUID kCmd = {12, 13, 14, {15, 16, 17, 18, 19, 20, 21, 22}};
    const CKQCommandDispidInfo zero;
    GUID map{}, cmd{};
    ASSERT_EQ(zero.Get(&map, &cmd), S_OK);
    EXPECT_EQ(map, GUID_NULL);
    EXPECT_EQ(cmd, GUID_NULL);
    const CKQCommandDispidInfo info(kMap, kCmd);
    CKQCommandDispidInfo copy;
    copy = info;
    EXPECT_TRUE(copy == info);
    EXPECT_FALSE(CKQCommandDispidInfo(kMap, kMap) == info);
    ASSERT_EQ(copy.Get(&map, &cmd), S_OK);
    EXPECT_EQ(map, kMap);
    EXPECT_EQ(cmd, kCmd);
    EXPECT_EQ(copy.Get(nullptr, &cmd), E_POINTER);
}

} // namespace
