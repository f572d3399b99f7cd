/*
 * Tests the automation helpers, the help folder path, the address check and clipboard text.
 * Automated is a scripted IDispatch: a test sets its failing or status field, calls a helper, then
 * reads back what Invoke recorded in calls, addressed and arguments. The clipboard test needs the
 * one Qt application object that Application creates on first use.
 */
#include <pendra/automation.h>

#include <corbel/os_access_helper.h>
#include <kestral/time_value.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include <gtest/gtest.h>

#include <cwchar>
#include <string>
#include <vector>

namespace {

// An automation object with one property (DISPID 7), kept per time or index
// argument, and one method "Check" (DISPID 9) that answers a status.
class Automated final : public IDispatch {
public:
    // Takes over the VARIANT, which the destructor clears, so the caller must not clear it as
    // well.
    explicit Automated(VARIANT value) : m_value(value) {}
    ~Automated() { VariantClear(&m_value); }
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        *ppv = nullptr;
        if (riid != IID_IUnknown && riid != IID_IDispatch)
            return E_NOINTERFACE;
        *ppv = static_cast<IDispatch*>(this);
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
    // The objects live on the test's stack, so reaching zero deletes nothing. The count starts at
    // 1, and a test can compare it with 1 to see that the helpers balance their references.
    STDMETHODIMP_(ULONG) Release() override { return --refs; }
    STDMETHODIMP GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
    STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR* names, UINT, LCID, DISPID* ids) override
    {
        if (std::wstring(names[0]) != L"Check")
            return DISP_E_UNKNOWNNAME;
        *ids = 9;
        return S_OK;
    }
    STDMETHODIMP Invoke(DISPID member, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO*,
                        UINT*) override
    {
        // Counted before the failure check, so refused calls are included.
        ++calls;
        if (failing)
            return failing;
        if (member == 9 && flags == DISPATCH_METHOD) {
            // Arguments arrive last first.
            for (UINT i = params->cArgs; i-- > 0;)
                arguments.push_back(params->rgvarg[i]);
            // The status travels inside the result, while Invoke itself reports success. This lets
            // a test tell the two apart.
            result->vt = VT_ERROR;
            result->scode = status;
            return S_OK;
        }
        if (member != 7)
            return DISP_E_MEMBERNOTFOUND;
        if (flags == DISPATCH_PROPERTYGET) {
            // With no time or index argument this becomes a zeroed VARIANT, so a value from an
            // earlier call does not linger.
            addressed = params->cArgs == 1 ? params->rgvarg[0] : VARIANT{};
            return VariantCopy(result, &m_value);
        }
        // A property put must name its value argument with DISPID_PROPERTYPUT. Since arguments
        // arrive last first, the value is at 0 and the time or index at 1.
        if (flags == DISPATCH_PROPERTYPUT && params->cNamedArgs == 1 &&
            params->rgdispidNamedArgs[0] == DISPID_PROPERTYPUT) {
            addressed = params->cArgs == 2 ? params->rgvarg[1] : VARIANT{};
            VariantClear(&m_value);
            return VariantCopy(&m_value, &params->rgvarg[0]);
        }
        return DISP_E_MEMBERNOTFOUND;
    }
    const VARIANT& Value() const { return m_value; }

    ULONG refs = 1;
    int calls = 0;
    // Any value other than S_OK is returned from Invoke before it looks at the member.
    HRESULT failing = S_OK;
    SCODE status = S_OK;
    VARIANT addressed{};
    std::vector<VARIANT> arguments;

private:
    VARIANT m_value;
};

// Numeric VARIANTs own no memory, so the tests can pass them as temporaries without clearing them.
VARIANT I4(LONG v)
{
    VARIANT r;
    VariantInit(&r);
    r.vt = VT_I4;
    r.lVal = v;
    return r;
}

VARIANT R8(double v)
{
    VARIANT r;
    VariantInit(&r);
    r.vt = VT_R8;
    r.dblVal = v;
    return r;
}

TEST(MultiObjectAutomation, ValuesOfDifferentTypesDiffer)
{
    Automated a(I4(1)), b(R8(1.0)), c(I4(1));
    VARIANT values[2];
    VariantInit(&values[0]);
    VariantInit(&values[1]);
    IDispatch* mixed[] = {&a, &b};
    // Both hold the number 1, but as VT_I4 and VT_R8, and that alone makes the answer S_FALSE. The
    // time reaches the object as a VT_R8 argument.
    EXPECT_EQ(KQInvokeGetValues(mixed, 2, 7, values, CKQTime(2.5), TRUE), S_FALSE);
    EXPECT_EQ(b.addressed.vt, VT_R8);
    EXPECT_EQ(b.addressed.dblVal, 2.5);
    IDispatch* same[] = {&a, &c};
    EXPECT_EQ(KQInvokeGetIndexedValues(same, 2, 7, values, 4), S_OK);
    EXPECT_EQ(c.addressed.vt, VT_I4);
    EXPECT_EQ(c.addressed.lVal, 4);
    // No objects is a success with nothing to do, whereas a null array with a count of 2 is an
    // error.
    EXPECT_EQ(KQInvokeGetValues(same, 0, 7, values, CKQTime(), FALSE), S_OK);
    EXPECT_EQ(KQInvokeGetValues(nullptr, 2, 7, values, CKQTime(), FALSE), E_POINTER);

    // The first failure stops the call; later objects are not asked.
    a.failing = DISP_E_TYPEMISMATCH;
    EXPECT_EQ(KQInvokeGetValues(same, 2, 7, values, CKQTime(), FALSE), DISP_E_TYPEMISMATCH);
    // The single call is the indexed read above. Neither the call with a count of 0 nor the one
    // stopped by the failure of a reached this object.
    EXPECT_EQ(c.calls, 1);
    VariantClear(&values[0]);
    VariantClear(&values[1]);
}

TEST(MultiObjectAutomation, PutsAddressTheValueByTimeOrIndex)
{
    Automated a(I4(0)), b(I4(0));
    IDispatch* both[] = {&a, &b};
    // With a count of 0 the objects in the array must not be touched, which the call counter
    // confirms.
    EXPECT_EQ(KQInvokeSetValue(both, 0, 7, I4(5), CKQTime(), FALSE), S_OK);
    EXPECT_EQ(a.calls, 0);
    ASSERT_EQ(KQInvokeSetValue(both, 2, 7, R8(0.5), CKQTime(3.0), TRUE), S_OK);
    EXPECT_EQ(b.Value().vt, VT_R8);
    EXPECT_EQ(b.Value().dblVal, 0.5);
    EXPECT_EQ(b.addressed.dblVal, 3.0);
    // One value per object, matched by position: 10 goes to a and 20 to b, both under index 6.
    const VARIANT own[] = {I4(10), I4(20)};
    ASSERT_EQ(KQInvokeSetIndexedValues(both, 2, 7, own, 6), S_OK);
    EXPECT_EQ(a.Value().lVal, 10);
    EXPECT_EQ(b.Value().lVal, 20);
    EXPECT_EQ(a.addressed.lVal, 6);
    b.failing = E_ACCESSDENIED;
    EXPECT_EQ(KQInvokeSetIndexedValue(both, 2, 7, I4(1), 0), E_ACCESSDENIED);
    // The put is not undone: a was set before b refused, so it keeps the new value although the
    // call failed.
    EXPECT_EQ(a.Value().lVal, 1);
}

TEST(SingleObjectAutomation, AMethodsStatusIsTheResultWhenAskedFor)
{
    Automated object(I4(0));
    object.status = S_FALSE;
    // Variadic arguments carry no types, so this zero-ended list tells the helper how to read each
    // one. Its order must match the arguments passed.
    const BYTE types[] = {VT_I4, VT_BSTR, VT_R8, 0};
    // Starts as E_FAIL so that the later S_FALSE proves the helper wrote it.
    SCODE status = E_FAIL;
    EXPECT_EQ(KQInvokeMethodHelper(&object, L"Check", VT_ERROR, &status, types, 3L, L"text", 1.5), S_FALSE);
    EXPECT_EQ(status, S_FALSE);
    ASSERT_EQ(object.arguments.size(), 3u);
    EXPECT_EQ(object.arguments[0].lVal, 3);
    EXPECT_EQ(object.arguments[2].dblVal, 1.5);
    // The method still answers S_FALSE, but no result is asked for, so only the success of Invoke
    // comes back.
    EXPECT_EQ(KQInvokeMethodHelper(&object, DISPID(9), VT_EMPTY, nullptr, types, 3L, L"text", 1.5), S_OK);
    EXPECT_EQ(KQInvokeMethodHelper(&object, L"Missing", VT_EMPTY, nullptr, types, 3L, L"x", 1.0), DISP_E_UNKNOWNNAME);
    // None of the listed arguments is passed here, so the null object has to be refused before
    // they are read.
    EXPECT_EQ(KQInvokeMethodHelper(nullptr, DISPID(9), VT_EMPTY, nullptr, types), E_POINTER);

    ASSERT_EQ(KQInvokeSetPropertyHelper(&object, 7, VT_R8, 4.25), S_OK);
    EXPECT_EQ(object.Value().dblVal, 4.25);
    EXPECT_EQ(object.refs, 1u);
}

TEST(HelpFolder, APathThatNeedsItsTerminatorsPlaceDoesNotFit)
{
    std::wstring application;
    COSAccessHelper* helper = nullptr;
    ASSERT_EQ(KQGetOSAccessHelper(&helper), S_OK);
    ASSERT_NE(helper, nullptr);
    ASSERT_EQ(helper->GetApplicationPath(application), S_OK);
    const std::wstring expected = application + L"/Help";
    // Exactly the path and its terminator. The x filling means the terminator must come from the
    // call and not from a zeroed buffer.
    std::vector<wchar_t> buffer(expected.size() + 1, L'x');
    ASSERT_EQ(KqGetHelpFilesPath(buffer.data(), ULONG(buffer.size())), S_OK);
    EXPECT_EQ(std::wstring(buffer.data()), expected);
    // One place short: the call reports an error but still leaves a terminated text with the last
    // character cut. A path of 20 characters needs 21 places, and 20 places keep 19 of them.
    EXPECT_EQ(KqGetHelpFilesPath(buffer.data(), ULONG(expected.size())), HRESULT(0x800700EA));
    EXPECT_EQ(std::wstring(buffer.data()), expected.substr(0, expected.size() - 1));
    EXPECT_EQ(KqGetHelpFilesPath(nullptr, 10), E_POINTER);
    // An empty range is valid even at null, while a single byte there is not.
    EXPECT_TRUE(KqIsValidAddress(nullptr, 0, TRUE));
    EXPECT_FALSE(KqIsValidAddress(nullptr, 1, FALSE));
}

QGuiApplication& Application()
{
    // QGuiApplication keeps a reference to argc and uses argv for its whole life, so these must be
    // static.
    static int argc = 1;
    static char name[] = "pendra_tests";
    static char* argv[] = {name, nullptr};
    // Must be set before the application is constructed, as the platform plugin is chosen then.
    // Offscreen needs no display, and a value already in the environment is respected.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    static auto* app = new QGuiApplication(argc, argv);
    return *app;
}

TEST(ClipboardText, TextRoundTripsAndTheFirstTextFormatWins)
{
    QClipboard* clipboard = Application().clipboard();
    auto* source = new QMimeData;
    ASSERT_EQ(KQSetStringInDataSource(source, L"Größe ✓"), S_OK);
    // The clipboard takes ownership of source, so the test does not delete it.
    clipboard->setMimeData(source);
    wchar_t buffer[32];
    ASSERT_EQ(KQGetStringFromDataObject(clipboard->mimeData(), buffer, 32), S_OK);
    EXPECT_STREQ(buffer, L"Größe ✓");
    // Cut to the buffer, terminated in its last place.
    ASSERT_EQ(KQGetStringFromDataObject(clipboard->mimeData(), buffer, 4), S_OK);
    EXPECT_STREQ(buffer, L"Grö");

    // The two formats carry different text, so the result shows which one was read.
    QMimeData both;
    both.setData("text/plain;charset=utf-8", QByteArray("unicode"));
    both.setData("text/plain", QByteArray("plain"));
    ASSERT_EQ(KQGetStringFromDataObject(&both, buffer, 32), S_OK);
    EXPECT_STREQ(buffer, L"unicode");
    QMimeData none;
    none.setData("image/png", QByteArray("x"));
    // No text format and a zero-length buffer both give S_FALSE; null pointers are errors instead.
    EXPECT_EQ(KQGetStringFromDataObject(&none, buffer, 32), S_FALSE);
    EXPECT_EQ(KQGetStringFromDataObject(&both, buffer, 0), S_FALSE);
    EXPECT_EQ(KQGetStringFromDataObject(&both, nullptr, 4), E_POINTER);
    EXPECT_EQ(KQGetStringFromDataObject(nullptr, buffer, 4), E_POINTER);
}

} // namespace
