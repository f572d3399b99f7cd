// A property page without control map, animation or notifications: it runs
// the OLE page protocol over a plain dialog widget and leaves the controls to
// the derived page, which fills them in DisplayPage. It hosts no ActiveX
// controls, and its help requests answer that there is no help.
#pragma once

#include <platform/property_pages.h>

class QWidget;

class CKQLightBasePropertyPage : public IPropertyPage {
public:
    CKQLightBasePropertyPage(LONG dialogId, LONG titleId);
    CKQLightBasePropertyPage(const CKQLightBasePropertyPage&) = delete;
    CKQLightBasePropertyPage& operator=(const CKQLightBasePropertyPage&) = delete;

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP SetPageSite(IPropertyPageSite* site) override;
    STDMETHODIMP Activate(HWND parent, const RECT* rect, BOOL modal) override;
    STDMETHODIMP Deactivate() override;
    STDMETHODIMP GetPageInfo(PROPPAGEINFO* info) override;
    STDMETHODIMP SetObjects(ULONG count, IUnknown** objects) override;
    STDMETHODIMP Show(UINT command) override;
    STDMETHODIMP Move(const RECT* rect) override;
    STDMETHODIMP IsPageDirty() override;
    // Takes the keyboard focus away, so a control that commits on losing it commits now.
    STDMETHODIMP Apply() override;
    STDMETHODIMP Help(LPCOLESTR helpDir) override;
    STDMETHODIMP TranslateAcceleratorW(MSG* message) override;
    virtual ~CKQLightBasePropertyPage();
    virtual HINSTANCE GetResourceInstance() = 0;
    virtual BOOL OnInitDialog();
    virtual LRESULT OnWindowDestroy(HWND window);
    virtual void EnableWindow(BOOL enable);
    virtual LRESULT WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    // Derived pages fill their controls here.
    virtual HRESULT DisplayPage();
    virtual HRESULT ShowWinHelp();

    // A clean page that becomes dirty tells its site once.
    void SetPageDirtyState(BOOL dirty);
    void FreeAllObjects();
    void SetPPGState(LONG state) { m_lState = state; }
    LONG GetPPGState() const { return m_lState; }
    void SetHDialog(HWND dialog) { m_hDialog = dialog; }
    HWND GetHDialog() const { return m_hDialog; }
    HWND GetHwndControl(LONG controlId) const;
    void InvalidateControl(LONG controlId);
    IUnknown** GetObjects() const { return m_ppObjects; }
    ULONG GetObjectCount() const { return m_ulObjects; }

    // Dialog units of a font to pixels; a face the system does not have
    // falls back to the system's dialog base units.
    static void ConvertDialogUnitsToPixels(const wchar_t* faceName, int pointSize, int x, int y, SIZE* size);

protected:
    IUnknown** m_ppObjects = nullptr;
    ULONG m_ulObjects = 0;
    LONG m_lWidth = 0;
    LONG m_lHeight = 0;
    BOOL m_bDirty = FALSE;
    LONG m_lState = 0;
    HWND m_hDialog = nullptr;
    LONG m_lDialogId;
    LONG m_lTitleId;
    IPropertyPageSite* m_pSite = nullptr;
    QWidget* m_pWindow = nullptr; // the dialog widget; owned
};
