// The complex command control of a colour-channel command: three small
// toggle buttons, red, green and blue, each standing for one sub-command. A
// click asks the toolbar to run that sub-command (with bit 17 of the
// request set when the channel was off); the state of each sub-command shows
// on its button. Window class "KQRGBCCtrl".
//
// The colour controls of the UI controls module have a value editor of the
// same class name that shares nothing with this one: this library's class
// lives in namespace ctrl so that both can be linked together.
#pragma once

#include <ctrl/complex_command.h>
#include <ctrl/toolbar_button.h>

#include <corbel/command_maps.h>

#include <QWidget>

// The channel commands (KQCMD_RedChannel, KQCMD_GreenChannel, KQCMD_BlueChannel) are the
// viewer's, so their map is the viewer command set.
inline constexpr const GUID& KQCMDMAP_RGBChannels = KQCMDSET_Viewer;

// The channel buttons' control ids, which are also their sub-command numbers.
constexpr UINT KQRGB_RED = 4;
constexpr UINT KQRGB_GREEN = 2;
constexpr UINT KQRGB_BLUE = 1;
// The stylish strips of the three buttons (six 22 x 24 cells).
constexpr UINT KQ_IDB_RGB_BLUE = 14230;
constexpr UINT KQ_IDB_RGB_RED = 14231;
constexpr UINT KQ_IDB_RGB_GREEN = 14232;

namespace ctrl {

class CKQRGBCtrl : public QWidget {
public:
    explicit CKQRGBCtrl(QWidget* parent = nullptr);
    ~CKQRGBCtrl() override;

    ULONG ExternalAddRef() { return m_refs.AddRef(); }
    ULONG ExternalRelease();
    IKQComplexCommandControl* GetInterface() { return &m_xComplexCommandControl; }

    // -1 when a strip cannot be loaded.
    int OnCreate();
    HRESULT OnAddSubCommand(REFGUID map, REFGUID command, UINT* index);
    HRESULT OnCommandStateChanged(UINT index, DWORD state);
    HRESULT OnGetStatusBarText(POINT screen, wchar_t* buffer, UINT capacity);
    virtual HRESULT OnSetPreferredButtonSize(KQCOMMANDTOOLBAR_BUTTONSIZE) { return E_NOTIMPL; }
    // Posts "WM_KQCOMPLEXCOMMAND" with the number and bit 17 for "toggle on".
    void SendMsgtoParent(UINT number, BOOL toggleOn);
    // A button's tooltip text as it is now ("RGB Control" for the control itself).
    std::wstring CreateMsgForTooltips(HWND window);

    CKQToolbarButton* Button(UINT id) const;
    BOOL IsComplete() const { return m_bComplete; }

private:
    LRESULT WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    BOOL* StateOf(UINT id);

    struct XKQComplexCommandControl final
        : ::CKQWidgetFace<CKQRGBCtrl, IKQComplexCommandControl, IID_IKQComplexCommandControl> {
        STDMETHODIMP AddSubCommand(REFGUID map, REFGUID command, UINT* index) override
        {
            return owner->OnAddSubCommand(map, command, index);
        }
        STDMETHODIMP GetCmdArguments(REFGUID map, REFGUID command, IKQExecContext** arguments) override;
        STDMETHODIMP CommandStateChanged(UINT index, DWORD state) override
        {
            return owner->OnCommandStateChanged(index, state);
        }
        STDMETHODIMP ParentPropertyChanged(IKQDictionary*) override { return E_NOTIMPL; }
        STDMETHODIMP CanDoContextMenuAtPoint(POINT) override { return S_OK; }
        STDMETHODIMP PostCreateNoLoad() override { return S_OK; }
        STDMETHODIMP GetTooltip(wchar_t*, UINT) override { return E_NOTIMPL; }
        STDMETHODIMP SetPreferredButtonMode(KQCOMMANDTOOLBAR_BUTTONMODE) override { return E_NOTIMPL; }
        STDMETHODIMP SetPreferredButtonSize(KQCOMMANDTOOLBAR_BUTTONSIZE size) override
        {
            return owner->OnSetPreferredButtonSize(size);
        }
        STDMETHODIMP SetCommandGuids(REFGUID, REFGUID) override { return S_OK; }
        STDMETHODIMP GetStatusBarText(POINT point, wchar_t* buffer, UINT capacity) override
        {
            return owner->OnGetStatusBarText(point, buffer, capacity);
        }
        STDMETHODIMP RemovedByUser() override { return E_NOTIMPL; }
        STDMETHODIMP SetLoadingForCopy(BOOL) override { return E_NOTIMPL; }
    } m_xComplexCommandControl;

    CKQToolbarButton* m_red = nullptr;
    CKQToolbarButton* m_green = nullptr;
    CKQToolbarButton* m_blue = nullptr;
    BOOL m_bRed = FALSE;
    BOOL m_bGreen = FALSE;
    BOOL m_bBlue = FALSE;
    BOOL m_bComplete = FALSE;
    ::CKQWidgetCount m_refs;
};

} // namespace ctrl
