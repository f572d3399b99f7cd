/*
 * Drives a name-keyed COM collection three ways: through its own interface, through the
 * enumerators it hands out, and through IDispatch as a script would. The fixture gets a new
 * collection from the class factory before each of its tests, so no entries carry over from one to
 * the next. Most checks add a few named numbers and then read them back by name, by position or by
 * walking an enumerator, comparing both the HRESULT and the value. The last two tests cover adding
 * from several threads and being created inside an outer object.
 */
#include "content_test_support.h"

#include <dovrik/scripting.h>
#include <platform/error_info.h>

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

using platform::ComPtr;

// A VT_I4 variant owns no memory, so the callers can drop the result without VariantClear.
VARIANT DictLong(LONG value)
{
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_I4;
    v.lVal = value;
    return v;
}

// The type decides which union member is filled. VT_ERROR ignores the value and stores
// DISP_E_PARAMNOTFOUND, which is how Automation marks an optional argument that was left out.
VARIANT DictIndex(VARTYPE vt, LONG value = 0)
{
    VARIANT v;
    VariantInit(&v);
    v.vt = vt;
    if (vt == VT_I2)
        v.iVal = static_cast<SHORT>(value);
    else if (vt == VT_ERROR)
        v.scode = DISP_E_PARAMNOTFOUND;
    else
        v.lVal = value;
    return v;
}

class Dictionary : public ::testing::Test {
protected:
    void SetUp() override
    {
        ComPtr<IClassFactory> factory;
        ASSERT_EQ(DllGetClassObject(CLSID_QBVTCollection, IID_IClassFactory, factory.put_void()), S_OK);
        ASSERT_EQ(factory->CreateInstance(nullptr, IID_IQBVTCollection, m_items.put_void()), S_OK);
    }
    // The name is freed as soon as the call returns, so later lookups can work only if the
    // collection keeps its own copy.
    HRESULT Add(const wchar_t* name, LONG value)
    {
        BSTR text = SysAllocString(name);
        VARIANT v = DictLong(value);
        HRESULT hr = m_items->Add(text, &v);
        SysFreeString(text);
        return hr;
    }
    // A failed lookup is recorded but does not stop the test; the returned number means something
    // only when the call gave S_OK.
    LONG ByName(const wchar_t* name)
    {
        BSTR text = SysAllocString(name);
        VARIANT v;
        VariantInit(&v);
        EXPECT_EQ(m_items->get_ItemByName(text, &v), S_OK);
        SysFreeString(text);
        return v.lVal;
    }
    ComPtr<IQBVTCollection> m_items;
};

TEST_F(Dictionary, NamesAreUniqueCaseSensitiveAndOrderedByCode)
{
    // "b" goes in before "a" so that insertion order differs from the order expected below.
    ASSERT_EQ(Add(L"b", 2), S_OK);
    ASSERT_EQ(Add(L"a", 1), S_OK);
    // A second "a" is refused, and the lookup after it shows that the first value, 1, was not
    // overwritten by 9.
    EXPECT_EQ(Add(L"a", 9), E_FAIL);
    EXPECT_EQ(ByName(L"a"), 1);
    ASSERT_EQ(Add(L"A", 3), S_OK);
    LONG count = 0;
    ASSERT_EQ(m_items->get_Count(&count), S_OK);
    EXPECT_EQ(count, 3);

    // Positions follow the names' codes: "A", "a", "b".
    const LONG expected[] = {3, 1, 2};
    // The counter is a SHORT because positions are passed as VT_I2.
    for (SHORT i = 0; i < 3; ++i) {
        VARIANT v;
        VariantInit(&v);
        ASSERT_EQ(m_items->get_Item(DictIndex(VT_I2, i), &v), S_OK);
        EXPECT_EQ(v.lVal, expected[i]);
    }

    BSTR name = SysAllocString(L"a");
    ASSERT_EQ(m_items->Remove(name), S_OK);
    // Once the name is gone, removing, reading and writing it all fail. The write must not create
    // the entry again, which the count of 2 below confirms.
    EXPECT_EQ(m_items->Remove(name), E_FAIL);
    VARIANT v;
    VariantInit(&v);
    EXPECT_EQ(m_items->get_ItemByName(name, &v), E_FAIL);
    VARIANT seven = DictLong(7);
    EXPECT_EQ(m_items->put_ItemByName(name, &seven), E_FAIL);
    SysFreeString(name);
    ASSERT_EQ(m_items->get_Count(&count), S_OK);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(m_items->Add(nullptr, &seven), E_INVALIDARG);
    EXPECT_EQ(m_items->get_Count(nullptr), E_INVALIDARG);
}

TEST_F(Dictionary, IndexCases)
{
    ASSERT_EQ(Add(L"a", 1), S_OK);
    ASSERT_EQ(Add(L"b", 2), S_OK);
    // This sets the collection's own value, the one that get_Item returns when the index is left
    // out.
    VARIANT fallback = DictLong(50);
    ASSERT_EQ(m_items->put_Value(&fallback), S_OK);
    BSTR present = SysAllocString(L"b");
    BSTR absent = SysAllocString(L"zz");
    // The two name variants only borrow their strings. They are never cleared; the strings are
    // freed once, at the end of the test, after the last use of the table.
    VARIANT byName = DictIndex(VT_EMPTY);
    byName.vt = VT_BSTR;
    byName.bstrVal = present;
    VARIANT missingName = byName;
    missingName.bstrVal = absent;

    struct Case {
        const char* what;
        VARIANT index;
        // Read and write results are kept apart because they can differ: a VT_I4 index gives
        // E_UNEXPECTED on a read but DISP_E_BADINDEX on a write.
        HRESULT get;
        LONG got; // when get succeeds
        HRESULT put;
    };
    const Case cases[] = {
        {"position 0", DictIndex(VT_I2, 0), S_OK, 1, S_OK},
        {"position count", DictIndex(VT_I2, 2), E_FAIL, 0, E_FAIL},
        {"position -1", DictIndex(VT_I2, -1), E_FAIL, 0, E_FAIL},
        {"missing index", DictIndex(VT_ERROR), S_OK, 50, S_OK},
        {"name", byName, S_OK, 2, S_OK},
        {"absent name", missingName, DISP_E_BADINDEX, 0, DISP_E_BADINDEX},
        {"VT_I4 index", DictIndex(VT_I4, 0), E_UNEXPECTED, 0, DISP_E_BADINDEX},
    };
    // All reads run before any write, since the accepted writes replace the values 1, 2 and 50
    // that this loop expects.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        VARIANT v;
        VariantInit(&v);
        ASSERT_EQ(m_items->get_Item(c.index, &v), c.get);
        if (SUCCEEDED(c.get)) {
            EXPECT_EQ(v.lVal, c.got);
        }
        VariantClear(&v);
    }
    // Writes: every refused index leaves the collection as it was.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Three cases accept the write of 100: position 0 reaches "a", the missing index reaches
        // the collection's own value, and the name reaches "b". The count stays 2, so writing to
        // "zz" added nothing.
        VARIANT value = DictLong(100);
        ASSERT_EQ(m_items->put_Item(c.index, &value), c.put);
    }
    EXPECT_EQ(ByName(L"a"), 100);
    EXPECT_EQ(ByName(L"b"), 100);
    VARIANT v;
    VariantInit(&v);
    ASSERT_EQ(m_items->get_Value(&v), S_OK);
    EXPECT_EQ(v.lVal, 100);
    LONG count = 0;
    m_items->get_Count(&count);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(m_items->get_Item(DictIndex(VT_I2, 0), nullptr), E_INVALIDARG);
    EXPECT_EQ(m_items->put_Item(DictIndex(VT_I2, 0), nullptr), E_INVALIDARG);
    SysFreeString(present);
    SysFreeString(absent);
}

TEST_F(Dictionary, EnumeratorsAreSnapshots)
{
    ASSERT_EQ(Add(L"c", 3), S_OK);
    ASSERT_EQ(Add(L"a", 1), S_OK);
    ASSERT_EQ(Add(L"b", 2), S_OK);
    ComPtr<IUnknown> unknown;
    ASSERT_EQ(m_items->get__NewEnum(unknown.put()), S_OK);
    ComPtr<IEnumVARIANT> walker;
    ASSERT_EQ(unknown->QueryInterface(IID_IEnumVARIANT, walker.put_void()), S_OK);
    // The enumerator already exists when "a" is removed and "d" is added. It must still yield a,
    // b, c with the values 1, 2, 3, in name order and not in the order of the Add calls.
    BSTR name = SysAllocString(L"a");
    ASSERT_EQ(m_items->Remove(name), S_OK);
    SysFreeString(name);
    ASSERT_EQ(Add(L"d", 4), S_OK);

    VARIANT values[10];
    ULONG fetched = 0;
    // Asking for 10 when 3 are left returns S_FALSE, yet the 3 items are delivered and counted.
    ASSERT_EQ(walker->Next(10, values, &fetched), S_FALSE);
    ASSERT_EQ(fetched, 3u);
    for (ULONG i = 0; i < fetched; ++i)
        EXPECT_EQ(values[i].lVal, static_cast<LONG>(i + 1));
    EXPECT_EQ(walker->Reset(), S_OK);
    EXPECT_EQ(walker->Skip(2), S_OK);
    // After Reset and Skip(2) the walker stands on "c", and the clone copies that position. The
    // second Skip(2) finds only one item left and returns S_FALSE; the clone still reads 3, so the
    // two move independently.
    ComPtr<IEnumVARIANT> clone;
    ASSERT_EQ(walker->Clone(clone.put()), S_OK);
    EXPECT_EQ(walker->Skip(2), S_FALSE);
    // The fetched count may be null here because exactly one item is requested.
    ASSERT_EQ(clone->Next(1, values, nullptr), S_OK);
    EXPECT_EQ(values[0].lVal, 3);
    EXPECT_EQ(clone->Next(1, values, &fetched), S_FALSE);
    EXPECT_EQ(fetched, 0u);
}

TEST_F(Dictionary, ScriptsWalkAnEnumeratorThroughAutomation)
{
    ASSERT_EQ(Add(L"a", 1), S_OK);
    ASSERT_EQ(Add(L"b", 2), S_OK);
    ComPtr<IUnknown> unknown;
    ASSERT_EQ(m_items->get__NewEnum(unknown.put()), S_OK);
    ComPtr<IDispatch> walker;
    ASSERT_EQ(unknown->QueryInterface(IID_IDispatch, walker.put_void()), S_OK);
    // Going from IDispatch back to IEnumVARIANT checks that both interfaces can be reached from
    // each other.
    ComPtr<IEnumVARIANT> back;
    ASSERT_EQ(walker->QueryInterface(IID_IEnumVARIANT, back.put_void()), S_OK);
    ComPtr<ITypeInfo> info;
    ASSERT_EQ(walker->GetTypeInfo(0, 0, info.put()), S_OK);
    TYPEATTR* attr = nullptr;
    ASSERT_EQ(info->GetTypeAttr(&attr), S_OK);
    EXPECT_EQ(attr->cFuncs, 4);
    info->ReleaseTypeAttr(attr);

    // Calls a member the way a script does: look up its id by name, then Invoke with one argument
    // or none. The name is copied into a wstring because GetIDsOfNames takes non-const strings.
    auto call = [&walker](const wchar_t* member, VARIANT* arg, VARIANT* result) {
        std::wstring text(member);
        LPOLESTR names[] = {text.data()};
        DISPID id = 0;
        EXPECT_EQ(walker->GetIDsOfNames(IID_NULL, names, 1, 0, &id), S_OK) << text;
        DISPPARAMS params{arg, nullptr, arg ? 1u : 0u, 0};
        return walker->Invoke(id, IID_NULL, 0, DISPATCH_METHOD, &params, result, nullptr, nullptr);
    };
    VARIANT result;
    VariantInit(&result);
    // The lower-case name must resolve too. Next without an argument fetches one item and returns
    // the item itself, not an array.
    ASSERT_EQ(call(L"next", nullptr, &result), S_OK);
    EXPECT_EQ(result.lVal, 1);
    VARIANT one = DictLong(1);
    ASSERT_EQ(call(L"Next", &one, &result), S_OK);
    EXPECT_EQ(result.lVal, 2);
    // Past the end the call gives S_FALSE and an empty result, so the 2 from the previous call
    // must not remain.
    EXPECT_EQ(call(L"Next", nullptr, &result), S_FALSE);
    EXPECT_EQ(result.vt, VT_EMPTY);
    ASSERT_EQ(call(L"Reset", nullptr, nullptr), S_OK);
    ASSERT_EQ(call(L"Skip", &one, nullptr), S_OK);
    ASSERT_EQ(call(L"Clone", nullptr, &result), S_OK);
    ASSERT_EQ(result.vt, VT_UNKNOWN);
    ComPtr<IEnumVARIANT> clone;
    ASSERT_EQ(result.punkVal->QueryInterface(IID_IEnumVARIANT, clone.put_void()), S_OK);
    // This drops the reference held by the result; the clone pointer has its own.
    VariantClear(&result);
    VARIANT value;
    ASSERT_EQ(clone->Next(1, &value, nullptr), S_OK);
    EXPECT_EQ(value.lVal, 2); // the clone starts where its original stood

    // Bad calls change nothing: the walker still stands on "b".
    VARIANT two = DictLong(2);
    VARIANT minus = DictLong(-1);
    // Through Automation, Next refuses a count of 2, and Skip refuses a negative count and insists
    // on having one.
    EXPECT_EQ(call(L"Next", &two, &result), E_INVALIDARG);
    EXPECT_EQ(call(L"Skip", &minus, nullptr), E_INVALIDARG);
    EXPECT_EQ(call(L"Skip", nullptr, nullptr), DISP_E_BADPARAMCOUNT);
    std::wstring unknownName(L"Item");
    LPOLESTR names[] = {unknownName.data()};
    DISPID id = 0;
    EXPECT_EQ(walker->GetIDsOfNames(IID_NULL, names, 1, 0, &id), DISP_E_UNKNOWNNAME);
    EXPECT_EQ(walker->Invoke(77, IID_NULL, 0, DISPATCH_METHOD, nullptr, &result, nullptr, nullptr),
              DISP_E_MEMBERNOTFOUND);
    ASSERT_EQ(call(L"Next", nullptr, &result), S_OK);
    EXPECT_EQ(result.lVal, 2);
}

TEST_F(Dictionary, ScriptsReachItThroughAutomation)
{
    ComPtr<IDispatch> dispatch;
    ASSERT_EQ(m_items->QueryInterface(IID_IDispatch, dispatch.put_void()), S_OK);
    UINT infos = 0;
    ASSERT_EQ(dispatch->GetTypeInfoCount(&infos), S_OK);
    EXPECT_EQ(infos, 1u);
    ComPtr<ITypeInfo> info;
    ASSERT_EQ(dispatch->GetTypeInfo(0, 0, info.put()), S_OK);
    TYPEATTR* attr = nullptr;
    ASSERT_EQ(info->GetTypeAttr(&attr), S_OK);
    EXPECT_EQ(attr->typekind, TKIND_DISPATCH);
    EXPECT_EQ(attr->cFuncs, 7);
    info->ReleaseTypeAttr(attr);

    auto id = [&dispatch](const wchar_t* member) {
        std::wstring text(member);
        LPOLESTR names[] = {text.data()};
        DISPID out = 0;
        EXPECT_EQ(dispatch->GetIDsOfNames(IID_NULL, names, 1, 0, &out), S_OK);
        return out;
    };
    // Add("speed", 12), then Item("speed") and Count.
    VARIANT args[2];
    // DISPPARAMS holds arguments last to first, so the value 12 sits in args[0] and the name in
    // args[1].
    VariantInit(&args[0]);
    args[0] = DictLong(12);
    VariantInit(&args[1]);
    args[1].vt = VT_BSTR;
    args[1].bstrVal = SysAllocString(L"speed");
    DISPPARAMS add{args, nullptr, 2, 0};
    ASSERT_EQ(dispatch->Invoke(id(L"add"), IID_NULL, 0, DISPATCH_METHOD, &add, nullptr, nullptr, nullptr), S_OK);
    DISPPARAMS item{&args[1], nullptr, 1, 0};
    VARIANT result;
    VariantInit(&result);
    ASSERT_EQ(dispatch->Invoke(id(L"Item"), IID_NULL, 0, DISPATCH_PROPERTYGET, &item, &result, nullptr, nullptr), S_OK);
    EXPECT_EQ(result.lVal, 12);
    // Item("speed") = 13: the new value comes first.
    VARIANT put[2] = {DictLong(13), args[1]};
    // -3 is DISPID_PROPERTYPUT, the named argument that marks the new value in a property put. The
    // second element of put shares its string with args[1], so only args[1] is cleared later.
    DISPID named = -3;
    DISPPARAMS assign{put, &named, 2, 1};
    // DISPID_VALUE names the default member, so this put must reach the same entry as
    // Item("speed").
    ASSERT_EQ(dispatch->Invoke(DISPID_VALUE, IID_NULL, 0, DISPATCH_PROPERTYPUT, &assign, nullptr, nullptr, nullptr),
              S_OK);
    EXPECT_EQ(ByName(L"speed"), 13);
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    ASSERT_EQ(dispatch->Invoke(id(L"Count"), IID_NULL, 0, DISPATCH_PROPERTYGET, &none, &result, nullptr, nullptr),
              S_OK);
    EXPECT_EQ(result.lVal, 1);
    ASSERT_EQ(dispatch->Invoke(DISPID_NEWENUM, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, &result, nullptr, nullptr),
              S_OK);
    EXPECT_EQ(result.vt, VT_UNKNOWN);
    VariantClear(&result);
    VariantClear(&args[1]);

    ComPtr<ISupportErrorInfo> errors;
    ASSERT_EQ(m_items->QueryInterface(IID_ISupportErrorInfo, errors.put_void()), S_OK);
    // Rich error information is promised for the collection's own interface only, not for
    // IDispatch.
    EXPECT_EQ(errors->InterfaceSupportsErrorInfo(IID_IQBVTCollection), S_OK);
    EXPECT_EQ(errors->InterfaceSupportsErrorInfo(IID_IDispatch), S_FALSE);
}

TEST_F(Dictionary, ThreadsAddingAtOnceLoseNothing)
{
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([this, t] {
            // Thread and item numbers form the name, "0-0" to "3-49", so the 200 names are all
            // distinct and a refused Add cannot be a duplicate.
            for (int i = 0; i < 50; ++i)
                EXPECT_EQ(Add((std::to_wstring(t) + L"-" + std::to_wstring(i)).c_str(), i), S_OK);
        });
    // All threads must end before the count is read, and before the fixture they use through this
    // goes away.
    for (auto& thread : threads)
        thread.join();
    LONG count = 0;
    ASSERT_EQ(m_items->get_Count(&count), S_OK);
    EXPECT_EQ(count, 200);
}

TEST(DictionaryAggregation, TheOuterObjectCountsTheFaces)
{
    ComPtr<IClassFactory> factory;
    ASSERT_EQ(DllGetClassObject(CLSID_QBVTCollection, IID_IClassFactory, factory.put_void()), S_OK);
    // Declared before the pointers below, the outer object is destroyed after them, so their
    // releases never reach a dead object.
    dovrik_test::StackUnknown<IUnknown, IID_IUnknown> outer;
    ComPtr<IUnknown> inner;
    // An aggregated object must be created through IID_IUnknown; that inner pointer keeps a count
    // of its own.
    ASSERT_EQ(factory->CreateInstance(&outer, IID_IUnknown, inner.put_void()), S_OK);
    ComPtr<IQBVTCollection> face;
    ASSERT_EQ(inner->QueryInterface(IID_IQBVTCollection, face.put_void()), S_OK);
    // Taking a face raises the outer count from 1 to 2 and releasing it gives 1 again, so the face
    // counts on the outer object while inner does not.
    EXPECT_EQ(outer.Refs(), 2u);
    face.reset();
    EXPECT_EQ(outer.Refs(), 1u);
}

} // namespace
