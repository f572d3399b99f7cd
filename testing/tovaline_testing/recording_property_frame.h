// A property frame that records what the modal property frame asks of it,
// installed as the frame the modal frame hosts for the life of the fixture
// (tests of several modules show their objects through it).
#pragma once

#include <corbel/property_frame.h>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace tovaline_test {

class RecordingPropertyFrame final : public IKqPropertyFrame {
public:
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override
    {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        if (iid != IID_IUnknown && iid != IID_IPropertyFrame && iid != IID_IKqPropertyFrame)
            return E_NOINTERFACE;
        *out = static_cast<IKqPropertyFrame*>(this);
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
    STDMETHODIMP_(ULONG) Release() override { return --refs; }

    STDMETHODIMP Activate(HWND window, UINT, UINT, ULONG lcid, BOOL isModal) override
    {
        parent = window;
        locale = lcid;
        modal = isModal;
        ++activations;
        return S_OK;
    }
    STDMETHODIMP Deactivate() override
    {
        ++deactivations;
        return S_OK;
    }
    STDMETHODIMP Show(UINT command) override
    {
        shown = command;
        return S_OK;
    }
    STDMETHODIMP Move(UINT, UINT) override { return S_OK; }
    STDMETHODIMP IsDirty() override { return S_FALSE; }
    STDMETHODIMP Apply() override
    {
        ++applies;
        return onApply ? onApply(objects) : S_OK;
    }
    STDMETHODIMP SetCaption(const wchar_t*) override { return S_OK; }
    STDMETHODIMP SetObjects(ULONG count, IUnknown** given, ULONG pageCount, const GUID* pageClasses,
                            IKQPropPageNode**) override
    {
        objects.assign(given, given + count);
        pages.assign(pageClasses, pageClasses + pageCount);
        return S_OK;
    }
    STDMETHODIMP GetTabSelectionPath(wchar_t*, UINT) override { return S_FALSE; }
    STDMETHODIMP SetApplyButton(HWND button) override
    {
        applyButton = button;
        return S_OK;
    }
    STDMETHODIMP SetRevertButton(HWND) override { return S_OK; }
    STDMETHODIMP Revert() override { return S_OK; }
    STDMETHODIMP SetPageMode(KQPROPERTYPAGEMODE) override { return S_OK; }
    STDMETHODIMP GetHWnd(HWND*) override { return E_NOTIMPL; }
    STDMETHODIMP GetSize(SIZE* size) override
    {
        *size = SIZE{200, 120};
        return S_OK;
    }
    STDMETHODIMP SetSize(SIZE*) override { return S_OK; }
    STDMETHODIMP GetTabCtrlStyle(ULONG*) override { return E_NOTIMPL; }
    STDMETHODIMP SetTabCtrlStyle(ULONG) override { return S_OK; }
    STDMETHODIMP Help() override { return S_OK; }

    ULONG refs = 0;
    int creations = 0;
    int activations = 0;
    int deactivations = 0;
    int applies = 0;
    HWND parent = nullptr;
    HWND applyButton = nullptr;
    ULONG locale = 0;
    BOOL modal = TRUE;
    UINT shown = 0;
    // Borrowed from the caller for the length of the modal call.
    std::vector<IUnknown*> objects;
    std::vector<GUID> pages;
    // What a page would do with its objects when applied.
    std::function<HRESULT(const std::vector<IUnknown*>&)> onApply;
};

// Installs a recording frame as the modal frame's hosted frame.
class ScopedRecordingFrame {
public:
    ScopedRecordingFrame()
    {
        KQSetPropertyFrameCreator([this](IKqPropertyFrame** out) {
            ++frame.creations;
            return frame.QueryInterface(IID_IKqPropertyFrame, reinterpret_cast<void**>(out));
        });
    }
    ~ScopedRecordingFrame()
    {
        KQSetPropertyFrameCreator({});
        EXPECT_EQ(frame.refs, 0u);
    }
    ScopedRecordingFrame(const ScopedRecordingFrame&) = delete;
    ScopedRecordingFrame& operator=(const ScopedRecordingFrame&) = delete;

    RecordingPropertyFrame frame;
};

} // namespace tovaline_test
