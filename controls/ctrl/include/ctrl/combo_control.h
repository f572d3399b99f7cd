// The complex command control that shows a complex command as a drop-down
// list. Its entries and current choice come from the combo controller that
// the toolbar's host puts into the toolbar's dictionary as
// "ComboController"; a choice of the user goes back to the controller. The
// control runs no command itself. Window class "KQComboCtrl".
#pragma once

#include <ctrl/complex_command.h>

#include <QWidget>

class QComboBox;

// {28118B50-D061-465A-A2DF-09EF8BB6E4AB}
DEFINE_GUID(IID_IKQComboController, 0x28118B50, 0xD061, 0x465A, 0xA2, 0xDF, 0x09, 0xEF, 0x8B, 0xB6, 0xE4, 0xAB);

struct IKQComboController : IUnknown {
    // *list: null or entries separated by commas, allocated with malloc; the caller frees it.
    STDMETHOD(GetItems)(const GUID* command, long group, wchar_t** list) PURE; // 3
    STDMETHOD(GetSelection)(const GUID* command, long group, int* index) PURE; // 4
    STDMETHOD(SetSelection)(const GUID* command, long group, int index) PURE;  // 5

protected:
    ~IKQComboController() = default;
};

class CKQComboComplexControl : public QWidget {
public:
    explicit CKQComboComplexControl(QWidget* parent = nullptr);
    ~CKQComboComplexControl() override;

    ULONG ExternalAddRef() { return m_refs.AddRef(); }
    ULONG ExternalRelease();
    IKQComplexCommandControl* GetInterface() { return &m_xCommandCtrl; }

    HRESULT OnParentPropertyChanged(IKQDictionary* dictionary);
    HRESULT OnCommandStateChanged();
    // The user's choice goes to the controller.
    void OnSelChange(int index);

    QComboBox* Combo() const { return m_wndCombo; }
    long GetGroup() const { return m_nGroup; }

protected:
    void changeEvent(QEvent* event) override;

private:
    struct XKQCommandCtrl final
        : CKQWidgetFace<CKQComboComplexControl, IKQComplexCommandControl, IID_IKQComplexCommandControl> {
        STDMETHODIMP AddSubCommand(REFGUID, REFGUID, UINT*) override { return E_NOTIMPL; }
        STDMETHODIMP GetCmdArguments(REFGUID, REFGUID, IKQExecContext**) override { return E_NOTIMPL; }
        STDMETHODIMP CommandStateChanged(UINT, DWORD) override { return owner->OnCommandStateChanged(); }
        STDMETHODIMP ParentPropertyChanged(IKQDictionary* dictionary) override
        {
            return owner->OnParentPropertyChanged(dictionary);
        }
        STDMETHODIMP CanDoContextMenuAtPoint(POINT) override { return S_OK; }
        STDMETHODIMP PostCreateNoLoad() override { return S_OK; }
        STDMETHODIMP GetTooltip(wchar_t*, UINT) override { return E_NOTIMPL; }
        STDMETHODIMP SetPreferredButtonMode(KQCOMMANDTOOLBAR_BUTTONMODE) override { return E_NOTIMPL; }
        STDMETHODIMP SetPreferredButtonSize(KQCOMMANDTOOLBAR_BUTTONSIZE) override { return E_NOTIMPL; }
        STDMETHODIMP SetCommandGuids(REFGUID, REFGUID command) override
        {
            owner->m_guidCommand = command;
            return S_OK;
        }
        STDMETHODIMP GetStatusBarText(POINT, wchar_t*, UINT) override { return E_NOTIMPL; }
        STDMETHODIMP RemovedByUser() override { return E_NOTIMPL; }
        STDMETHODIMP SetLoadingForCopy(BOOL) override { return E_NOTIMPL; }
    } m_xCommandCtrl;

    GUID m_guidCommand{};
    QComboBox* m_wndCombo = nullptr;
    IKQComboController* m_pController = nullptr;
    long m_nGroup = -1;
    CKQWidgetCount m_refs;
};
