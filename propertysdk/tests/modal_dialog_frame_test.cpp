// The modal dialog frame: it runs a frame inside itself with the frame's size
// as its client area, and refuses to open when the frame cannot be activated
// or sized.
#include <tamsk/modal_dialog_frame.h>

#include <tovaline_testing/offscreen_app.h>

#include <QTimer>

#include <gtest/gtest.h>

namespace {

// A property frame with a size, whose activation and size may fail.
class FrameDouble final : public IKqPropertyFrame {
public:
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override
    {
        *out = nullptr;
        if (iid != IID_IUnknown && iid != IID_IPropertyFrame && iid != IID_IKqPropertyFrame)
            return E_NOINTERFACE;
        *out = static_cast<IKqPropertyFrame*>(this);
        AddRef();
        return S_OK;
    }
    // Only counted, never deleted, because the tests hold the frame as a local. The count starts
    // at 1 for the test itself.
    STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
    STDMETHODIMP_(ULONG) Release() override { return --refs; }
    STDMETHODIMP Activate(HWND window, UINT, UINT, ULONG flags, BOOL modal) override
    {
        // The call is recorded before the result is returned, so an activation that fails is
        // counted too.
        ++activations;
        activatedParent = window;
        activatedFlags = flags;
        activatedModal = modal;
        return activateResult;
    }
    STDMETHODIMP Deactivate() override { return ++deactivations, S_OK; }
    STDMETHODIMP Show(UINT) override { return S_OK; }
    STDMETHODIMP Move(UINT, UINT) override { return S_OK; }
    STDMETHODIMP IsDirty() override { return S_FALSE; }
    STDMETHODIMP Apply() override { return S_OK; }
    STDMETHODIMP SetCaption(const wchar_t*) override { return S_OK; }
    STDMETHODIMP SetObjects(ULONG, IUnknown**, ULONG, const GUID*, IKQPropPageNode**) override { return S_OK; }
    STDMETHODIMP GetTabSelectionPath(wchar_t*, UINT) override { return S_FALSE; }
    STDMETHODIMP SetApplyButton(HWND) override { return S_OK; }
    STDMETHODIMP SetRevertButton(HWND) override { return S_OK; }
    STDMETHODIMP Revert() override { return S_OK; }
    STDMETHODIMP SetPageMode(KQPROPERTYPAGEMODE) override { return S_OK; }
    STDMETHODIMP GetHWnd(HWND* window) override { return *window = nullptr, S_FALSE; }
    // The size is filled in even when the result is a failure, so a dialog that ignored the result
    // would still find a usable size and open.
    STDMETHODIMP GetSize(SIZE* out) override
    {
        *out = size;
        return sizeResult;
    }
    STDMETHODIMP SetSize(SIZE*) override { return S_OK; }
    STDMETHODIMP GetTabCtrlStyle(ULONG*) override { return E_NOTIMPL; }
    STDMETHODIMP SetTabCtrlStyle(ULONG) override { return S_OK; }
    STDMETHODIMP Help() override { return S_OK; }

    ULONG refs = 1;
    int activations = 0;
    int deactivations = 0;
    HWND activatedParent = nullptr;
    ULONG activatedFlags = 0;
    // Starts as TRUE so that the FALSE expected later can only come from the dialog's call.
    BOOL activatedModal = TRUE;
    HRESULT activateResult = S_OK;
    HRESULT sizeResult = S_OK;
    SIZE size{120, 80};
};

class ModalDialogFrame : public tovaline_test::OffscreenApplicationTest {};

TEST_F(ModalDialogFrame, TheClientAreaIsTheFramesSizeAndTheFrameIsActivatedInside)
{
    FrameDouble frame;
    // Differs from the default of 120 by 80, so the client size checked below must have come from
    // this frame.
    frame.size = {300, 200};
    QSize client;
    QWidget* activatedIn = nullptr;
    {
        CModalDialogFrame dialog(&frame, 40, 50, 7, nullptr);
        // The timer fires once DoModal runs its event loop, the only time the open dialog can be
        // measured. The reject call ends that loop; without it DoModal would not return.
        QTimer::singleShot(0, &dialog, [&] {
            client = dialog.size();
            activatedIn = &dialog;
            dialog.reject();
        });
        // A rejected dialog returns 0, which differs from the -1 of a dialog that never opened.
        EXPECT_EQ(dialog.DoModal(), 0);
        EXPECT_EQ(frame.activatedParent, static_cast<HWND>(activatedIn));
        // Checked inside the block, while the dialog exists and holds its own reference. After the
        // block the count must be back at 1.
        EXPECT_GT(frame.refs, 1u);
    }
    EXPECT_EQ(client, QSize(300, 200));
    EXPECT_EQ(frame.activations, 1);
    // The flags passed to the constructor reach Activate unchanged.
    EXPECT_EQ(frame.activatedFlags, 7u);
    EXPECT_EQ(frame.activatedModal, FALSE);
    EXPECT_EQ(frame.deactivations, 0) << "the dialog does not deactivate the frame";
    EXPECT_EQ(frame.refs, 1u) << "the dialog lets the frame go";
}

TEST_F(ModalDialogFrame, AFrameThatCannotBeActivatedOrSizedOpensNoDialog)
{
    // The first pass fails the activation with a valid size, the second activates and then fails
    // the size, so each failure is tested alone.
    for (bool failSize : {false, true}) {
        FrameDouble frame;
        frame.activateResult = failSize ? S_OK : E_FAIL;
        frame.sizeResult = failSize ? E_FAIL : S_OK;
        // Declared after the frame and so destroyed before it, which lets the dialog release the
        // frame while it still exists.
        CModalDialogFrame dialog(&frame, 0, 0, 0, nullptr);
        EXPECT_EQ(dialog.DoModal(), -1);
        EXPECT_FALSE(dialog.isVisible());
    }
    // A dialog without a frame can be constructed and destroyed. It refuses only when asked to
    // run, with the same -1.
    CModalDialogFrame none(nullptr, 0, 0, 0, nullptr);
    EXPECT_EQ(none.DoModal(), -1);
}

} // namespace
