// The pages a module adds to the application's preferences dialog: each binds
// the controls of its dialog to named user preferences through a preference
// map, loads them from the current-properties manager when it is activated
// and stores them back when the host applies it.
#pragma once

#include <corbel/com_object.h>
#include <corbel/user_preferences.h>

#include <platform/property_pages.h>

class QWidget;

// The page mechanics without a reference count: deriving pages add one (or
// derive from CKQUserPropertySheetPage) and name the module of their dialog.
class CKQBaseUserPropertySheetPage : public IPropertyPage {
public:
    CKQBaseUserPropertySheetPage(UINT dialogId, UINT captionId, CKQUserPreferenceMapEntry* map);
    CKQBaseUserPropertySheetPage();
    CKQBaseUserPropertySheetPage(const CKQBaseUserPropertySheetPage&) = delete;
    CKQBaseUserPropertySheetPage& operator=(const CKQBaseUserPropertySheetPage&) = delete;

    // IID_IPropertyPage alone; IUnknown included, anything else is refused.
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP SetPageSite(IPropertyPageSite* site) override;
    STDMETHODIMP Activate(HWND parent, const RECT* rect, BOOL modal) override;
    STDMETHODIMP Deactivate() override;
    STDMETHODIMP GetPageInfo(PROPPAGEINFO* info) override;
    STDMETHODIMP SetObjects(ULONG count, IUnknown** objects) override;
    STDMETHODIMP Show(UINT cmdShow) override;
    STDMETHODIMP Move(const RECT* rect) override;
    STDMETHODIMP IsPageDirty() override;
    // Stores every bound control; S_FALSE when a control could not be read,
    // whose preference is then left as it was.
    STDMETHODIMP Apply() override;
    STDMETHODIMP Help(LPCOLESTR helpDir) override;
    STDMETHODIMP TranslateAcceleratorW(MSG* message) override;
    virtual ~CKQBaseUserPropertySheetPage();

    // Loads every control of the map; TRUE.
    virtual BOOL OnInitDialog();
    virtual void OnCancel() {}
    virtual void OnOK() {}
    virtual BOOL Create(HWND, void*) { return FALSE; }
    // FALSE refuses Apply.
    virtual BOOL OnApply() { return TRUE; }
    virtual BOOL IsCreated() { return FALSE; }
    virtual BOOL GetName(wchar_t*, UINT) { return FALSE; }
    // The module that holds the dialog template and the caption string.
    virtual HINSTANCE GetResourceInstance() = 0;
    virtual LRESULT OnCommand(WPARAM, LPARAM) { return 0; }
    // The dialog's other messages after its creation; 0 leaves them to the default handling.
    LRESULT WindowProc(HWND, UINT, WPARAM, LPARAM) { return 0; }

    HWND GetHWnd() const { return m_hWnd; }

protected:
    // The dialog template's controls are widgets made by the deriving page on
    // the new dialog, each with its dialog item id, before they are loaded.
    virtual void CreateControls(QWidget*) {}

    // E_POINTER for a null value, E_INVALIDARG without a dialog item of that
    // id, E_NOINTERFACE for an item without a control value face.
    HRESULT SetControlValue(UINT controlId, VARIANT* value);
    HRESULT GetControlValue(UINT controlId, VARIANT* value);
    // One control again from the store, with the row's default where the
    // store has none; S_FALSE when no row binds that control.
    HRESULT ResetControlValue(UINT controlId);

    CKQUserPreferenceMapEntry* m_pPreferenceMap = nullptr;
    IPropertyPageSite* m_pPageSite = nullptr;
    UINT m_nDialogId = 0xFFFFFFFF;
    UINT m_nCaptionId = 0xFFFFFFFF;
    SIZE m_sizePage{};
    HWND m_hWnd = nullptr;

private:
    void DestroyPageWindow();
};

// The base page with a reference count of its own, born with the creator's reference.
class CKQUserPropertySheetPage : public CKQBaseUserPropertySheetPage, public CKQCOMObject {
public:
    CKQUserPropertySheetPage(UINT dialogId, UINT captionId, CKQUserPreferenceMapEntry* map);
    CKQUserPropertySheetPage();

    // The page's faces first, then IUnknown.
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;
    ~CKQUserPropertySheetPage() override = default;
};
