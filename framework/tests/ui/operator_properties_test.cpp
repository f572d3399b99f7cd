// An operator shows its property pages in the modal property frame.
#include <pendra/filter_oper.h>

#include <corbel/running_mode.h>

#include <tovaline_testing/offscreen_app.h>
#include <tovaline_testing/recording_property_frame.h>

#include <platform/property_pages.h>
#include <platform/variant.h>

#include <QDialog>
#include <QDialogButtonBox>
#include <QPushButton>

#include <gtest/gtest.h>

namespace {

// {2F4C6E80-1A3B-4D5C-8E9F-0A1B2C3D4E51}
const GUID kPageOne = {0x2F4C6E80, 0x1A3B, 0x4D5C, {0x8E, 0x9F, 0x0A, 0x1B, 0x2C, 0x3D, 0x4E, 0x51}};
// {2F4C6E80-1A3B-4D5C-8E9F-0A1B2C3D4E52}
const GUID kPageTwo = {0x2F4C6E80, 0x1A3B, 0x4D5C, {0x8E, 0x9F, 0x0A, 0x1B, 0x2C, 0x3D, 0x4E, 0x52}};

// A filter with two fixed pages that can hide ISpecifyPropertyPages. GetPropPageIDs still answers
// when they are hidden, so the refusal in QueryInterface is what makes it an operator without
// pages.
class CPagedOper final : public CFilter {
public:
    explicit CPagedOper(bool withPages) : m_withPages(withPages) {}
    HRESULT GetClassID(CLSID* clsid) override { return *clsid = GUID_NULL, S_OK; }
    const GUID* GetPropPageIDs(ULONG& count) override
    {
        // Static, because the caller is given a pointer to the array and no copy.
        static const GUID pages[] = {kPageOne, kPageTwo};
        count = 2;
        return pages;
    }
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        if (riid == IID_ISpecifyPropertyPages && !m_withPages) {
            *ppv = nullptr;
            return E_NOINTERFACE;
        }
        return CFilter::QueryInterface(riid, ppv);
    }

private:
    bool m_withPages;
};

// Holds the one reference that comes with new and releases it at the end of the test, also when an
// assertion leaves early. Copying is ruled out, since two holders would release it twice.
struct Oper {
    explicit Oper(bool withPages) : p(new CPagedOper(withPages)) {}
    ~Oper() { p->Release(); }
    Oper(const Oper&) = delete;
    Oper& operator=(const Oper&) = delete;
    CPagedOper* p;
};

// Calls the method as automation clients do, by looking up its name first, so the name, the id and
// the call are tested together.
HRESULT InvokeOnProperties(CPagedOper* oper)
{
    platform::ComPtr<IDispatch> dispatch;
    EXPECT_EQ(oper->QueryInterface(IID_IDispatch, dispatch.put_void()), S_OK);
    LPOLESTR name = const_cast<LPOLESTR>(L"OnProperties");
    DISPID id = 0;
    EXPECT_EQ(dispatch->GetIDsOfNames(IID_NULL, &name, 1, 0, &id), S_OK);
    EXPECT_EQ(id, 10000);
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    VARIANT result;
    VariantInit(&result);
    const HRESULT hr = dispatch->Invoke(id, IID_NULL, 0, DISPATCH_METHOD, &none, &result, nullptr, nullptr);
    // The method's outcome is the HRESULT alone; no value may be put in the result.
    EXPECT_EQ(result.vt, VT_EMPTY);
    return hr;
}

TEST(OperatorProperties, TheOperatorAloneIsShownWithItsPages)
{
    KQSetRunningMode(KQRUNMODE_INTERACTIVE);
    tovaline_test::ScopedRecordingFrame recording;
    tovaline_test::RecordingPropertyFrame& frame = recording.frame;
    Oper oper(true);
    platform::ComPtr<IUnknown> identity;
    // COM objects are compared by their IUnknown pointer, so this is the one to look for in the
    // frame's list.
    ASSERT_EQ(oper.p->QueryInterface(IID_IUnknown, identity.put_void()), S_OK);
    bool shown = false;
    // Set up before the call, because a modal dialog holds the call until someone closes it, here
    // the click on OK.
    tovaline_test::WhenModalShown<QDialog>([&](QDialog& dialog) {
        shown = true;
        EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Operator Properties"));
        EXPECT_EQ(dialog.pos(), QPoint(50, 50));
        EXPECT_EQ(dialog.parentWidget(), nullptr);
        ASSERT_EQ(frame.objects.size(), 1u);
        EXPECT_EQ(frame.objects[0], identity.get());
        dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
    });
    EXPECT_EQ(InvokeOnProperties(oper.p), S_OK);
    // Without this check the test could pass with the dialog's expectations never having run.
    EXPECT_TRUE(shown);
    EXPECT_EQ(frame.pages, (std::vector<GUID>{kPageOne, kPageTwo}));
    EXPECT_EQ(frame.locale, LOCALE_SYSTEM_DEFAULT);
    EXPECT_EQ(frame.applies, 1);
}

// The operator without pages reports S_FALSE. The one with pages is called in server mode, where
// it reports S_OK though nothing is shown.
TEST(OperatorProperties, NothingIsShownWithoutPagesOrWithoutAUser)
{
    KQSetRunningMode(KQRUNMODE_INTERACTIVE);
    tovaline_test::ScopedRecordingFrame recording;
    Oper bare(false);
    EXPECT_EQ(bare.p->OnProperties(), S_FALSE);
    Oper paged(true);
    KQSetRunningMode(KQRUNMODE_SERVER);
    EXPECT_EQ(InvokeOnProperties(paged.p), S_OK);
    // The mode is set through a free function, not on the operator, so it is put back for whatever
    // runs next.
    KQSetRunningMode(KQRUNMODE_INTERACTIVE);
    // One count covers both calls, as the recording frame is in place throughout.
    EXPECT_EQ(recording.frame.creations, 0);
}

} // namespace
