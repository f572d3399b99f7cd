// The modal property frame around a hosted property frame, on the offscreen platform.
#include <corbel/property_frame.h>
#include <corbel/running_mode.h>

#include <tovaline_testing/offscreen_app.h>
#include <tovaline_testing/recording_property_frame.h>

#include <platform/variant.h>

#include <QDialog>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QWidget>

#include <gtest/gtest.h>

#include <vector>

namespace {

// {6B1E0A10-5D2C-4C1B-9A43-0C6E7F4D2A11}
const CLSID kPageA = {0x6B1E0A10, 0x5D2C, 0x4C1B, {0x9A, 0x43, 0x0C, 0x6E, 0x7F, 0x4D, 0x2A, 0x11}};
// {6B1E0A10-5D2C-4C1B-9A43-0C6E7F4D2A12}
const CLSID kPageB = {0x6B1E0A10, 0x5D2C, 0x4C1B, {0x9A, 0x43, 0x0C, 0x6E, 0x7F, 0x4D, 0x2A, 0x12}};

// Serves only as an identity to compare: it answers no interface, and its reference counts are
// constants because the fixture owns it as a member.
class Inspected final : public IUnknown {
public:
    STDMETHODIMP QueryInterface(REFIID, void** out) override
    {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
};

// Null when the dialog has no button box or the box lacks that button. The tests click the result
// directly, so a missing button would crash and not merely fail.
QPushButton* Button(QDialog& dialog, QDialogButtonBox::StandardButton which)
{
    auto* box = dialog.findChild<QDialogButtonBox*>();
    return box ? box->button(which) : nullptr;
}

class ModalPropertyFrame : public tovaline_test::OffscreenApplicationTest {
protected:
    // Blocks while the dialog is open, so a test that expects one must call whenShown beforehand.
    // Passes one object with two pages.
    HRESULT Show(HWND owner = nullptr)
    {
        IUnknown* objects[] = {&object};
        const CLSID pages[] = {kPageA, kPageB};
        return OleCreatePropertyFrame(owner, 30, 40, L"Layer", 1, objects, 2, pages, LOCALE_USER_DEFAULT, 0,
                                      nullptr);
    }

    Inspected object;
    tovaline_test::ScopedRecordingFrame recording;
    // Refers into the member above and must stay declared after it, since members are initialised
    // in declaration order.
    tovaline_test::RecordingPropertyFrame& frame = recording.frame;
};

TEST_F(ModalPropertyFrame, OkAppliesThePagesOfTheObjectsAndCloses)
{
    QWidget owner;
    owner.move(100, 60);
    owner.show();
    bool seen = false;
    whenShown<QDialog>([&](QDialog& dialog) {
        seen = true;
        EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Layer Properties"));
        // The offsets 30 and 40 count from the owner's top left corner, not from the screen's.
        EXPECT_EQ(dialog.pos(), owner.mapToGlobal(QPoint(30, 40)));
        EXPECT_EQ(dialog.parentWidget(), &owner);
        // The hosted frame lives in the dialog, not modal itself, and drives Apply.
        auto* host = static_cast<QWidget*>(frame.parent);
        ASSERT_NE(host, nullptr);
        EXPECT_EQ(host->window(), &dialog);
        EXPECT_EQ(host->size(), QSize(200, 120));
        EXPECT_FALSE(frame.modal);
        EXPECT_EQ(frame.applyButton, static_cast<HWND>(Button(dialog, QDialogButtonBox::Apply)));
        // Opening the dialog applies nothing, so the single apply counted afterwards comes from
        // OK.
        EXPECT_EQ(frame.applies, 0);
        Button(dialog, QDialogButtonBox::Ok)->click();
    });
    EXPECT_EQ(Show(static_cast<HWND>(&owner)), S_OK);
    EXPECT_TRUE(seen);
    EXPECT_EQ(frame.creations, 1);
    ASSERT_EQ(frame.objects.size(), 1u);
    EXPECT_EQ(frame.objects[0], &object);
    EXPECT_EQ(frame.pages, (std::vector<GUID>{kPageA, kPageB}));
    EXPECT_EQ(frame.locale, LOCALE_USER_DEFAULT);
    EXPECT_EQ(frame.applies, 1);
    EXPECT_EQ(frame.deactivations, 1);
    // The frame must have let go of the button by now, because the button belongs to a dialog that
    // is finished.
    EXPECT_EQ(frame.applyButton, nullptr);
}

TEST_F(ModalPropertyFrame, CancelAndApplyDecideWhatIsApplied)
{
    struct Case {
        bool applyFirst;
        int applies;
    };
    // Cancel alone applies nothing. Apply followed by Cancel leaves one apply: cancelling neither
    // takes it back nor adds another.
    for (const Case& c : {Case{false, 0}, Case{true, 1}}) {
        // The same recording frame serves both passes, so its counters start again for each.
        frame.applies = 0;
        frame.deactivations = 0;
        whenShown<QDialog>([&](QDialog& dialog) {
            if (c.applyFirst)
                Button(dialog, QDialogButtonBox::Apply)->click();
            Button(dialog, QDialogButtonBox::Cancel)->click();
        });
        // A cancelled frame answers as a confirmed one does.
        EXPECT_EQ(Show(), S_OK);
        EXPECT_EQ(frame.applies, c.applies) << c.applyFirst;
        EXPECT_EQ(frame.deactivations, 1);
    }
}

TEST_F(ModalPropertyFrame, AnApplyThatFailsKeepsTheFrameOpen)
{
    int refusals = 1;
    // The first call compares 1 > 0 and fails, leaving 0; the second compares 0 > 0 and succeeds.
    frame.onApply = [&](const std::vector<IUnknown*>&) { return refusals-- > 0 ? E_FAIL : S_OK; };
    int clicks = 0;
    whenShown<QDialog>([&](QDialog& dialog) {
        Button(dialog, QDialogButtonBox::Ok)->click();
        ++clicks;
        // click() runs its handlers before it returns, so the refused OK has already been dealt
        // with and the dialog must still be up for the second one.
        EXPECT_TRUE(dialog.isVisible());
        Button(dialog, QDialogButtonBox::Ok)->click();
        ++clicks;
    });
    EXPECT_EQ(Show(), S_OK);
    EXPECT_EQ(clicks, 2);
    // The refused attempt counts too: one failed apply and one that succeeded.
    EXPECT_EQ(frame.applies, 2);
}

TEST_F(ModalPropertyFrame, WithoutAUserNothingIsShown)
{
    // In server mode the call reports success without even creating a frame. No callback is
    // registered, so a dialog that did open would have nobody to close it.
    KQSetRunningMode(KQRUNMODE_SERVER);
    EXPECT_EQ(Show(), S_OK);
    KQSetRunningMode(KQRUNMODE_INTERACTIVE);
    EXPECT_EQ(frame.creations, 0);
    EXPECT_EQ(frame.applies, 0);
}

TEST_F(ModalPropertyFrame, BadArgumentsAndFailedFramesShowNothing)
{
    IUnknown* objects[] = {&object};
    // No objects, then one object announced with a null array: both are invalid arguments. Two
    // pages announced with a null array give E_POINTER instead. The creation count shows that all
    // three are turned down before a frame is made.
    EXPECT_EQ(OleCreatePropertyFrame(nullptr, 0, 0, L"x", 0, objects, 0, nullptr, 0, 0, nullptr), E_INVALIDARG);
    EXPECT_EQ(OleCreatePropertyFrame(nullptr, 0, 0, L"x", 1, nullptr, 0, nullptr, 0, 0, nullptr), E_INVALIDARG);
    EXPECT_EQ(OleCreatePropertyFrame(nullptr, 0, 0, L"x", 1, objects, 2, nullptr, 0, 0, nullptr), E_POINTER);
    EXPECT_EQ(frame.creations, 0);
    // Replaces the creator for the last call, whose error must come back from Show unchanged.
    KQSetPropertyFrameCreator([](IKqPropertyFrame** out) {
        *out = nullptr;
        return REGDB_E_CLASSNOTREG;
    });
    EXPECT_EQ(Show(), REGDB_E_CLASSNOTREG);
}

} // namespace
