// The base from which plug-in modules build a property inspector: a frame
// widget, placed inside a view of the host, that inspects a set of objects
// of one family. It does not draw the objects' properties itself: it makes
// a child frame by class identifier, places it inside itself and passes most
// page operations on to it. Around the child it keeps what every inspector
// shares: activation (in place, or modally in a dialog of its own), sizing,
// the inspected objects and the subscription to their component changes
// (handed to the user-interface thread through the cross-thread notifier),
// filter keywords for the inspector page, a hatched look while disabled, the
// preset and help buttons and a thumbnail.
//
// The class is abstract: the concrete frame supplies IUnknown's three
// operations (its IUnknown is the identity the frame advises with), where
// the child frame goes, the thumbnail control, and the face operations left
// open here (GetTabSelectionPath, SetSelectionProvider, SetLargeInspector and
// the named notifications of IKqNotifySink).
#pragma once

#include <ctrl/dialog.h>
#include <nornik/disabled_overlay.h>

#include <corbel/component_hierarchy.h>
#include <corbel/desktop_accessors.h>
#include <corbel/inspector.h>
#include <corbel/notifier.h>
#include <corbel/property_frame.h>
#include <corbel/variant.h>
#include <corbel/xthread_notifier.h>

#include <platform/cstring.h>
#include <platform/gdi.h>

#include <QPointer>
#include <QRect>

#include <vector>

class QPainter;
struct IKQPreset;
struct IKQProperties;

// {27D9AE4E-91F5-11D3-AFE6-00A0C982A75A}
DEFINE_GUID(IID_IKQRequestViewSize, 0x27D9AE4E, 0x91F5, 0x11D3, 0xAF, 0xE6, 0x00, 0xA0, 0xC9, 0x82, 0xA7, 0x5A);
// The smallest and largest size a view may give its content.
struct IKQRequestViewSize : IUnknown {
    STDMETHOD(GetMinMaxSize)(SIZE* minimum, SIZE* maximum) PURE;

protected:
    ~IKQRequestViewSize() = default;
};

// Control numbers of the frame's window.
namespace nornik::frame_ids {
constexpr int Help = 9;
constexpr int SavePreset = 1030;
constexpr int LoadPreset = 2030;
} // namespace nornik::frame_ids

// The cross-thread code of a component change.
constexpr ULONG KQ_FRAME_COMPONENT_CHANGED = 0x1000;

// Removes the first `separator` and the next one (the characters after each
// are kept): "a|b|cd" becomes "abcd". TRUE.
BOOL RemoveSeparators(CString& text, wchar_t separator);

class CKQBasePropertyFrame : public CKqDialog,
                             public IKqPropertyFrame,
                             public IKQXThreadNotifySink,
                             public IKqNotifySink,
                             public IKQInspector,
                             public IKQComponentHierarchyNotifySink,
                             public IKQEditor,
                             public IKQRequestViewSize {
public:
    // `templateId` names the frame's layout; the child frame is made from `clsidChild`.
    CKQBasePropertyFrame(UINT templateId, const GUID& guidFamily, const GUID& clsidChild);
    ~CKQBasePropertyFrame() override;
    CKQBasePropertyFrame(const CKQBasePropertyFrame&) = delete;
    CKQBasePropertyFrame& operator=(const CKQBasePropertyFrame&) = delete;

    // The faces' common QueryInterface: the seven faces, not IUnknown (the concrete frame's).
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override;
    STDMETHODIMP_(ULONG) AddRef() override = 0;
    STDMETHODIMP_(ULONG) Release() override = 0;

    // IKqPropertyFrame
    STDMETHODIMP Activate(HWND parent, UINT x, UINT y, ULONG flags, BOOL modal) override;
    STDMETHODIMP Deactivate() override;
    STDMETHODIMP Show(UINT command) override;
    STDMETHODIMP Move(UINT x, UINT y) override;
    STDMETHODIMP IsDirty() override;
    STDMETHODIMP Apply() override;
    STDMETHODIMP SetCaption(const wchar_t* text) override;
    STDMETHODIMP SetObjects(ULONG count, IUnknown** objects, ULONG pageCount, const GUID* pages,
                            IKQPropPageNode** nodes) override;
    STDMETHODIMP SetApplyButton(HWND button) override;
    STDMETHODIMP SetRevertButton(HWND button) override;
    STDMETHODIMP Revert() override;
    STDMETHODIMP SetPageMode(KQPROPERTYPAGEMODE mode) override;
    STDMETHODIMP GetHWnd(HWND* window) override;
    STDMETHODIMP GetSize(SIZE* size) override;
    STDMETHODIMP SetSize(SIZE* size) override;
    STDMETHODIMP GetTabCtrlStyle(ULONG* style) override;
    STDMETHODIMP SetTabCtrlStyle(ULONG style) override;
    STDMETHODIMP Help() override;

    // IKQXThreadNotifySink
    STDMETHODIMP Notify(ULONG code, void* data) override;
    STDMETHODIMP ReleaseUserData(void* data) override;

    // IKQInspector
    STDMETHODIMP SetFamily(REFGUID family) override;
    STDMETHODIMP SetInspectingMode(ULONG mode) override;
    STDMETHODIMP ConnectToSelection() override;
    STDMETHODIMP GetPropertyPath(wchar_t** path) override;
    STDMETHODIMP SetPropertyPath(const wchar_t* path) override;
    STDMETHODIMP RegisterNotifications(BOOL subscribe) override;
    STDMETHODIMP EnablePPGNotifications(BOOL enable) override;

    // IKQComponentHierarchyNotifySink: any thread.
    STDMETHODIMP ComponentChanged(const tagKQComponent& component, IUnknown* object, WORD word1, WORD word2,
                                  const KQPARAMS* params) override;

    // IKQEditor
    STDMETHODIMP GetFilterKeywords(wchar_t** keywords) override;
    STDMETHODIMP SetFilterKeywords(const wchar_t* keywords) override;

    // IKQRequestViewSize
    STDMETHODIMP GetMinMaxSize(SIZE* minimum, SIZE* maximum) override;

    // The frame's widget while it is placed in a host, else null.
    QWidget* GetSafeHwnd() const { return m_bWindow ? const_cast<CKQBasePropertyFrame*>(this) : nullptr; }
    // What a derived frame or a test may read.
    const GUID& Family() const { return m_guidFamily; }
    SIZE FrameSize() const { return m_size; }
    const CString& Caption() const { return m_strCaption; }
    const CString& FilterKeywords() const { return m_strFilterKeywords; }
    ULONG ObjectCount() const { return m_nObjects; }
    const std::vector<IKQProperties*>& InspectedObjects() const { return m_objects; }
    IKqPropertyFrame* ChildFrame() const { return m_pChildFrame; }
    BOOL IsActive() const { return m_bActive; }
    CKQDisabledOverlayWnd* Overlay() const { return m_overlay.data(); }
    // The text the thumbnail showed at its last drawing ("No visual.", "Too many objects."), empty for none.
    const CString& ThumbnailText() const { return m_strThumbnailText; }

    // Virtual operations the frames add, in their order.
    // Draws control `id` into `rect`; the thumbnail only, other controls draw themselves.
    virtual void OnDrawItem(int id, QPainter& painter, const QRect& rect);
    virtual QRect GetChildPropFrameRect();
    virtual HRESULT Connect();
    virtual HRESULT Disconnect();
    virtual HRESULT ReleaseInspectedObjects();
    virtual HRESULT EnableControls(BOOL enable);
    virtual HRESULT RedrawThumbnail(QWidget* thumbnail);
    virtual HRESULT FSendPreLoadPresetNotification();
    virtual HRESULT FSendPostLoadPresetNotification();
    virtual HRESULT LoadObjectsFromPreset(IKQPreset* preset, IUnknown** objects, ULONG count);
    virtual QWidget* GetChildFrameWnd() = 0;
    virtual int GetThumbnailID() = 0;
    virtual QWidget* GetThumbnailWnd() = 0;
    virtual HRESULT GetInspectorPagePSets(IUnknown*** sets, ULONG* count);
    virtual HRESULT SetAnimationObjects();
    // The save dialog's optional check box: whether to show it, its text, its
    // first state, and the picture that goes with the preset when it is ticked.
    virtual HRESULT GetBrowserCheckInfo(int* show, CString* text, int* value, HBITMAP* bitmap);
    virtual HRESULT SetInspectorPageFilters();
    virtual HRESULT OnComponentChanged(const tagKQComponent& component, IUnknown* object, USHORT word1, USHORT word2,
                                       const KQPARAMS* params);
    virtual HRESULT PropertyChanged(const wchar_t* name, ULONG id, const VARIANT* value, int flag);

    // The button handlers.
    virtual void OnLoadPreset();
    virtual void OnSavePreset();
    virtual void OnHelp();
    // A click on control `id`.
    void OnCommand(int id);

protected:
    // Runs the frame modally; -1 when it could not be shown. Tests replace the dialog's run.
    virtual int RunModalFrame(UINT x, UINT y, ULONG flags, QWidget* parent);
    // Tells the user (a message box owned by the frame, OK only).
    virtual void ShowMessage(const wchar_t* text, const wchar_t* caption);
    // The preset browser for loading; a failure means cancelled.
    virtual HRESULT BrowseLoadPreset(const GUID& family, const GUID& objectClass, const wchar_t* filter,
                                     IKQPreset** preset);
    // Saves the preset file of the object; its result is reported.
    virtual HRESULT CreateNewPreset(IUnknown* object, const wchar_t* folder, const wchar_t* name, const wchar_t* text,
                                    const wchar_t* description, const GUID& family, HBITMAP* bitmap);
    void ShowParent(UINT command);
    // The child frame's active inspector page, asked for `iid`.
    HRESULT GetInspectorPage(REFIID iid, void** out);
    // The frame's window comes and goes with activation; the concrete frame's controls are laid out once.
    virtual BOOL CreateFrameWindow(QWidget* parent);
    void DestroyFrameWindow();
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void OnEnable(BOOL enable);
    // The preset targets: the page's property sets, else the inspected objects (task memory, one reference each).
    HRESULT GetPresetTargets(IUnknown*** targets, ULONG* count);

    GUID m_guidFamily;
    SIZE m_size{-1, -1};
    QPointer<CKQDisabledOverlayWnd> m_overlay;
    CString m_strCaption;
    CString m_strFilterKeywords;
    std::vector<IKQProperties*> m_objects;
    IKqPropertyFrame* m_pChildFrame = nullptr;
    UINT m_nTemplateID;
    BOOL m_bActive = FALSE;
    ULONG m_nObjects = 0;
    IKQXThreadNotifier* m_pXThreadNotifier = nullptr;

private:
    struct ComponentChangeRecord;
    void WireControls();

    bool m_bWindow = false;
    bool m_bWired = false;
    QWidget* m_thumbnailFiltered = nullptr;
    CString m_strThumbnailText;
};
