// The control notifier: a current-properties entry "{object}/{property}"
// pushed into a control's property, and the property written back on the
// control's commit (code 15).
#include "wickel_test_support.h"

#include <wickel/control_notifier.h>

#include <corbel/cpm.h>
#include <corbel/generic_objects.h>

#include "cpm_doubles.h"

#include <map>

using namespace wickel_test;

namespace {

// {0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0}
DEFINE_GUID(kBoundObject, 0x0F1E2D3C, 0x4B5A, 0x6978, 0x87, 0x96, 0xA5, 0xB4, 0xC3, 0xD2, 0xE1, 0xF0);
// {0F1E2D3D-4B5A-6978-8796-A5B4C3D2E1F0}
DEFINE_GUID(kNoSuchProperty, 0x0F1E2D3D, 0x4B5A, 0x6978, 0x87, 0x96, 0xA5, 0xB4, 0xC3, 0xD2, 0xE1, 0xF0);

// The fixture puts doubles of the manager and the process notifier into the generic-object table,
// which is how the object under test gets at them. They must be set before Bound runs, because
// Init already registers the entry and reads its value.
class ControlNotifier : public ControlTest {
protected:
    void SetUp() override
    {
        ControlTest::SetUp();
        KQInitGenericObjects();
        m_cpm = new CurrentProperties;
        m_notifier = new Notifier;
        ASSERT_EQ(KQSetGenericObject(CLSID_KQCurrentProperties, FALSE, static_cast<IKQGeneric*>(m_cpm)), S_OK);
        ASSERT_EQ(KQSetGenericObject(CLSID_KqNotifier, FALSE, static_cast<IKQGeneric*>(m_notifier)), S_OK);
        wchar_t object[40], property[40];
        StringFromGUID2(kBoundObject, object, 40);
        StringFromGUID2(KQCTLPROP_Tip, property, 40);
        m_entry = std::wstring(object) + L"/" + property;
    }
    // The base fixture goes first, then the table, and the fixture's own references last, so both
    // doubles outlive the controls and table entries that may still use them.
    void TearDown() override
    {
        ControlTest::TearDown();
        KQTermGenericObjects();
        m_cpm->Release();
        m_notifier->Release();
    }
    // Binds to control id 7 of the test dialog, with the property taken as a string. The caller
    // owns the reference returned and must release it, since the last release is what unregisters
    // the entry.
    IKQControlNotifier* Bound(REFGUID property)
    {
        void* out = nullptr;
        EXPECT_EQ(CKQControlNotifier::CreateInstance(IID_IKQControlNotifier, &out), S_OK);
        auto* notifier = static_cast<IKQControlNotifier*>(out);
        EXPECT_EQ(notifier->Init(kBoundObject, m_dialogWindow, 7, property, VT_BSTR), S_OK);
        return notifier;
    }

    CurrentProperties* m_cpm = nullptr;
    Notifier* m_notifier = nullptr;
    std::wstring m_entry;
};

TEST_F(ControlNotifier, TheEntryIsPushedIntoTheControlAndItsCommitIsWrittenBack)
{
    HWND window = Make(L";tip=Before");
    TextVar first(L"From the manager");
    m_cpm->SetValue(m_entry.c_str(), &first.v);
    // Seeding the entry went through SetValue, which counts as a write.
    m_cpm->writes = 0;

    IKQControlNotifier* notifier = Bound(KQCTLPROP_Tip);
    // A GUID in text form is 38 characters with its braces, so the entry is 38 + 1 + 38 = 77 long.
    EXPECT_EQ(m_entry.size(), 38u + 1 + 38);
    EXPECT_EQ(m_notifier->registered, std::vector<std::wstring>{m_entry});
    // Init alone has replaced the initial "Before"; no change has been announced yet.
    EXPECT_EQ(Control(window)->GetTip(), L"From the manager");

    // A change of another entry does nothing; of the bound one the manager's
    // value is read again (not the value the change carries).
    void* sinkFace = nullptr;
    ASSERT_EQ(notifier->QueryInterface(IID_IKqNotifySink, &sinkFace), S_OK);
    auto* sink = static_cast<IKqNotifySink*>(sinkFace);
    TextVar second(L"Second"), carried(L"Carried");
    // m_cpm has no notifier set, so this store tells nobody, and the control can change only
    // through the explicit Notify calls below.
    m_cpm->SetValue(m_entry.c_str(), &second.v);
    EXPECT_EQ(sink->Notify(L"{00000000-0000-0000-0000-000000000000}/x", 1, &carried.v), S_OK);
    EXPECT_EQ(Control(window)->GetTip(), L"From the manager");
    EXPECT_EQ(sink->Notify(m_entry.c_str(), 1, &carried.v), S_OK);
    EXPECT_EQ(Control(window)->GetTip(), L"Second");
    sink->Release();

    // The control commits through its sink: code 0 writes nothing, 15 writes the property.
    void* notifyFace = nullptr;
    ASSERT_EQ(notifier->QueryInterface(IID_IKQCtlNotify, &notifyFace), S_OK);
    ASSERT_TRUE(KQCtlAdvise(window, static_cast<IUnknown*>(notifyFace)));
    TextVar edited(L"Edited");
    Control(window)->SetCtlProperty(&KQCTLPROP_Tip, -1, &edited.v);
    // Cleared after the edit, so the counts below measure the two notifications alone.
    m_cpm->writes = 0;
    Control(window)->NotifyParent(KQCTLN_CHANGED, 0, TRUE);
    EXPECT_EQ(m_cpm->writes, 0);
    Control(window)->NotifyParent(KQCTLN_SETTINGSCHANGED, 0, TRUE);
    EXPECT_EQ(m_cpm->writes, 1);
    EXPECT_EQ(m_cpm->Text(m_entry), L"Edited");
    KQCtlUnadvise(window);
    static_cast<IUnknown*>(notifyFace)->Release();

    // A caller that forwards the dialog's notification: only the bound dialog and id.
    TextVar again(L"Again");
    // The sink is unadvised by now, so this text reaches the manager only through the forwarded
    // calls.
    Control(window)->SetCtlProperty(&KQCTLPROP_Tip, -1, &again.v);
    QWidget other;
    // A foreign dialog or id is answered with S_OK too, so the stored text is what tells a skipped
    // call from a written one.
    EXPECT_EQ(notifier->OnKQControlNotify(KQCtlWindowFromWidget(&other), 7, 15), S_OK);
    EXPECT_EQ(notifier->OnKQControlNotify(m_dialogWindow, 8, 15), S_OK);
    EXPECT_EQ(m_cpm->Text(m_entry), L"Edited");
    EXPECT_EQ(notifier->OnKQControlNotify(m_dialogWindow, 7, 15), S_OK);
    EXPECT_EQ(m_cpm->Text(m_entry), L"Again");

    // The last release unregisters.
    notifier->Release();
    // Both queried faces were released earlier; one still held would keep the object alive and
    // this list empty.
    EXPECT_EQ(m_notifier->unregistered, std::vector<std::wstring>{m_entry});
}

TEST_F(ControlNotifier, APropertyThatCannotBeReadWritesNothingAndTheFailureIsAnswered)
{
    HWND window = Make(L"");
    IKQControlNotifier* notifier = Bound(kNoSuchProperty);
    void* face = nullptr;
    ASSERT_EQ(notifier->QueryInterface(IID_IKQCtlNotify, &face), S_OK);
    auto* notify = static_cast<IKQCtlNotify*>(face);
    void* control = nullptr;
    static_cast<IUnknown*>(KQCtlGetProp(window, L"KQCTLIFACE"))->QueryInterface(IID_IKQControl, &control);
    m_cpm->writes = 0;
    EXPECT_TRUE(FAILED(notify->Notify(7, static_cast<IKQControl*>(control), KQCTLN_SETTINGSCHANGED)));
    EXPECT_EQ(m_cpm->writes, 0);
    // Without a control face there is nothing to read.
    EXPECT_EQ(notify->Notify(7, nullptr, KQCTLN_SETTINGSCHANGED), E_POINTER);
    // Id 99 is not the bound 7, so this succeeds although reading the bound property would fail.
    EXPECT_EQ(notifier->OnKQControlNotify(m_dialogWindow, 99, 15), S_OK);
    static_cast<IUnknown*>(control)->Release();
    notify->Release();
    notifier->Release();

    // An interface the object does not answer: nothing is made.
    void* out = &face;
    // out starts non-null, so finding it null shows that the failing call cleared it.
    EXPECT_EQ(CKQControlNotifier::CreateInstance(IID_IKQControl, &out), E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(CKQControlNotifier::CreateInstance(IID_IUnknown, nullptr), E_POINTER);
}

} // namespace
