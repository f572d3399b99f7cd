// Tabbed property sheets: a dialog whose tabs switch between pages, each
// page created the first time its tab is chosen and applied while it
// exists. Pages are dialog pages of the deriving code, or dynamic pages that
// host an OLE property page made from its class identifier. The generic
// sheet (OK, Cancel, Apply, Help) is sized after its largest page, and
// KQOleCreatePropertyFrame runs one modally for a set of objects.
#pragma once

#include <ctrl/dialog.h>

#include <platform/cstring.h>
#include <platform/gdi.h>
#include <platform/property_pages.h>

#include <vector>

class QTabWidget;
class QPushButton;
class CKQPropertySheet;

// The library's dialog templates: the generic sheet, and the empty container of a dynamic page.
constexpr UINT IDD_KQGENERICPROPSHEET = 130;
constexpr UINT IDD_KQDYNAMICPAGECONTAINER = 289;
// The generic sheet's tab control.
constexpr UINT IDC_KQPROPSHEET_TAB = 2050;

// The module whose templates and strings pages and sheets use unless they name their own.
HINSTANCE KQPropertySheetResourceModule();

// A dialog page of a sheet: a child of the sheet's tab control while its window exists.
class CKQPropertySheetPage : public CKqDialog {
public:
    CKQPropertySheetPage(UINT dialogId, UINT captionId);
    CKQPropertySheetPage();
    ~CKQPropertySheetPage() override = default;
    CKQPropertySheetPage(const CKQPropertySheetPage&) = delete;
    CKQPropertySheetPage& operator=(const CKQPropertySheetPage&) = delete;

    // The page's window is gone: it may be created again.
    virtual void OnDestroy();
    // Makes the page's window from its template as a child of `parent`. On
    // failure the sheet is still remembered and the created flag is unchanged.
    virtual BOOL Create(QWidget* parent, CKQPropertySheet* sheet);
    // Saves the controls into the page (UpdateData); FALSE keeps the sheet open.
    virtual BOOL OnApply();
    virtual BOOL IsPageDirty() { return FALSE; }
    virtual void OnHelp() {}
    virtual BOOL IsCreated() { return m_bCreated; }
    // The caption string: at most length - 1 characters and a terminator for a
    // positive length, all of it for a negative one, nothing for 0. FALSE for a null buffer.
    virtual BOOL GetName(wchar_t* buffer, int length);
    // The template's size in pixels; 0 x 0 without a template.
    virtual SIZE GetSize();

    CKQPropertySheet* GetPropertySheet() const { return m_pPropertySheet; }
    // The page's Enter and Escape go to the sheet.
    virtual void OnOK();
    virtual void OnCancel();
    // The deriving page's data exchange; TRUE.
    virtual BOOL UpdateData(BOOL saveAndValidate);
    // The module that holds the page's template and caption.
    virtual HINSTANCE GetResourceInstance() { return KQPropertySheetResourceModule(); }

    // Takes the window out of the sheet (it is hidden and loses its parent) and tells the page.
    void DestroyWindow();

    void accept() override { OnOK(); }
    void reject() override { OnCancel(); }

protected:
    CKQPropertySheet* m_pPropertySheet = nullptr;
    BOOL m_bCreated = FALSE;
    UINT m_nDialogId;
    UINT m_nCaptionId;
};

// A page hosting the OLE property page of a class: the page is made and given
// its site when the sheet page is made, activated inside the page's container
// window when the tab is first chosen, and released with the sheet page.
class CKQDynamicPropertySheetPage : public CKQPropertySheetPage {
public:
    CKQDynamicPropertySheetPage(UINT dialogId, REFCLSID clsid);
    CKQDynamicPropertySheetPage();
    ~CKQDynamicPropertySheetPage() override;

    BOOL Create(QWidget* parent, CKQPropertySheet* sheet) override;
    // The hosted page's Apply when it reported a change; FALSE keeps the change.
    BOOL OnApply() override;
    BOOL IsPageDirty() override { return m_bPageDirty; }
    void OnHelp() override;
    // The hosted page's title; FALSE without a hosted page.
    BOOL GetName(wchar_t* buffer, int length) override;
    SIZE GetSize() override;
    // E_UNEXPECTED without a hosted page.
    virtual HRESULT SetObjects(ULONG count, IUnknown** objects);

    IPropertyPageSite* GetPageSite() { return &m_xPageSite; }
    IPropertyPage* GetHostedPage() const { return m_pPage; }

protected:
    // The site given to the hosted page; it lives with the sheet page and is not counted.
    class XPageSite final : public IPropertyPageSite {
    public:
        explicit XPageSite(CKQDynamicPropertySheetPage& owner) : m_owner(owner) {}
        STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
        STDMETHODIMP_(ULONG) AddRef() override { return 0; }
        STDMETHODIMP_(ULONG) Release() override { return 0; }
        STDMETHODIMP OnStatusChange(DWORD flags) override;
        STDMETHODIMP GetLocaleID(LCID*) override { return E_NOTIMPL; }
        STDMETHODIMP GetPageContainer(IUnknown**) override { return E_NOTIMPL; }
        STDMETHODIMP TranslateAcceleratorW(MSG*) override { return S_FALSE; }

    private:
        CKQDynamicPropertySheetPage& m_owner;
    };

    XPageSite m_xPageSite{*this};
    CLSID m_clsidPage{};
    IPropertyPage* m_pPage = nullptr;
    BOOL m_bPageDirty = FALSE;
};

class CKQPropertySheet : public CKqDialog {
public:
    CKQPropertySheet(UINT tabCtrlId, UINT captionId, UINT dialogId, QWidget* parent);
    CKQPropertySheet(UINT tabCtrlId, UINT captionId);
    CKQPropertySheet(UINT tabCtrlId, UINT captionId, UINT dialogId, ULONG objectCount, IUnknown** objects);
    ~CKQPropertySheet() override;
    CKQPropertySheet(const CKQPropertySheet&) = delete;
    CKQPropertySheet& operator=(const CKQPropertySheet&) = delete;

    // Appends a page that stays its owner's; a null page is not taken.
    virtual void AddPage(CKQPropertySheetPage* page);
    virtual HRESULT OnStatusChange(DWORD flags);
    // The pages each object names (ISpecifyPropertyPages), each page for that
    // object alone. S_FALSE for no objects, E_POINTER for a null array.
    virtual HRESULT AddObjectPages(ULONG objectCount, IUnknown** objects);
    // One page per class identifier, each for all the objects. E_INVALIDARG
    // for no objects or pages, E_POINTER for a null array.
    HRESULT AddObjectPages(ULONG objectCount, IUnknown** objects, ULONG pageCount, const CLSID* pageClsids);
    virtual void OnTabChange(void* notify, LRESULT* result);
    // Every created page's OnApply, in page order; TRUE when all succeed.
    virtual BOOL OnApply();

    int GetPageCount() const { return static_cast<int>(m_pages.size()); }
    CKQPropertySheetPage* GetPage(int index) const;
    CKQPropertySheetPage* GetActivePage() const { return m_pActivePage; }
    void SetDefaultSize(SIZE size) { m_sizeDefault = size; }
    QTabWidget* GetTabControl() const { return m_pTabCtrl; }
    // The page area in the tab control's page (the window the pages are children of).
    RECT GetPageRect() const { return m_rcPage; }

    BOOL OnInitDialog() override;
    // Ends the dialog with IDOK only when every created page applies.
    virtual void OnOK();
    virtual void OnCancel();
    // IDOK or IDCANCEL; -1, showing nothing, for a sheet without pages.
    int DoModal();
    // Creates the page at `index` in the page area, once.
    void CreatePropertyPage(int index);

    void accept() override { OnOK(); }
    void reject() override { OnCancel(); }

protected:
    // Makes the page at `index` the shown one; an index without a page changes nothing.
    virtual void SetCurrentChild(int index);
    virtual void GetCaption(CString& text);
    // The container in the tab control that holds the page at `index`.
    QWidget* PageContainer(int index) const;

    std::vector<CKQPropertySheetPage*> m_pages;
    std::vector<CKQPropertySheetPage*> m_ownedPages;
    CKQPropertySheetPage* m_pActivePage = nullptr;
    RECT m_rcPage{};
    UINT m_nCaptionId;
    UINT m_nTabCtrlId;
    BOOL m_bCenter;
    SIZE m_sizeDefault{};

private:
    void MakeTabControl(UINT dialogId);

    QTabWidget* m_pTabCtrl = nullptr;
};

class CKQGenericPropSheet : public CKQPropertySheet {
public:
    CKQGenericPropSheet(UINT captionId, UINT dialogId, QWidget* parent);
    CKQGenericPropSheet(UINT captionId, UINT dialogId, ULONG objectCount, IUnknown** objects);
    CKQGenericPropSheet(const wchar_t* captionText, UINT dialogId, QWidget* parent);

    BOOL OnInitDialog() override;
    HRESULT OnStatusChange(DWORD flags) override;
    void OnTabChange(void* notify, LRESULT* result) override;
    BOOL OnApply() override;
    // The active page's help.
    void OnHelp();

protected:
    void GetCaption(CString& text) override;
    // Apply is enabled exactly while the active page is dirty.
    void UpdateApplyButton();

    CString m_strCaption;

private:
    void MakeButtons();
};

// Runs a generic sheet titled "<caption> Properties" with one page per class
// for all the objects. S_OK when it ends with OK or Cancel, E_UNEXPECTED when
// it cannot open; E_INVALIDARG for no objects or pages, E_POINTER for null arrays.
HRESULT KQOleCreatePropertyFrame(HWND owner, const wchar_t* caption, ULONG objectCount, IUnknown** objects,
                                 ULONG pageCount, const CLSID* pageClsids);
