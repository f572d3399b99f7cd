// The generic property frame: one inspector window for every effect, clip
// and tool of the media core. It hosts a child frame (created by class
// identifier) that shows the pages, and surrounds it with what all
// inspectors share: the inspected objects and the subscriptions to their
// changes, the caption, the select, help, preset and render buttons, the
// thumbnail and the disabled look. Modules that own an inspector derive
// from it, choose the child frame and lay out the controls, each carrying
// its number (tamsk::SetControlId).
//
// The frame is a Qt dialog. Its "window" exists from a non-modal Activate to
// Deactivate: the dialog is then placed inside the host's widget. Every call
// comes on the thread that owns the widgets, except the change codes of the
// inspected objects (IPropertyNotifySink::OnChanged), which are handed over
// through the process-wide cross-thread notifier.
#pragma once

#include <ctrl/dialog.h>

#include <corbel/expression_drop_site.h>
#include <corbel/inspector.h>
#include <corbel/notifier.h>
#include <corbel/property_container.h>
#include <corbel/property_frame.h>
#include <corbel/selection_consumer.h>
#include <corbel/transport_helpers.h>
#include <corbel/xthread_notifier.h>

#include <platform/connection_points.h>
#include <platform/cstring.h>
#include <platform/variant.h>

#include <QPointer>

#include <atomic>
#include <map>
#include <memory>
#include <vector>

class CKQAnyShellTransportHelper;
class CKqFrameAnimSet;
class CKqPropertyTreeNode;
class QPainter;
class QRect;
struct IKqAnim;
struct IKQPreset;
class QDrag;
struct IKqAnimUndo;
struct IKQProperties;
struct IKQImage;
struct IKQExpandableOperator;
struct IKQFamiliesManager;
struct IPersistStream;
struct tagKQEffectNode;
struct tagKQPropTreeNode;

// {00000121-0000-0000-C000-000000000046}
DEFINE_GUID(IID_IDropSource, 0x00000121, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);

// The source side of a drag.
struct IDropSource : IUnknown {
    STDMETHOD(QueryContinueDrag)(BOOL escapePressed, DWORD keyState) PURE;
    STDMETHOD(GiveFeedback)(DWORD effect) PURE;

protected:
    ~IDropSource() = default;
};

// Control numbers of a frame's window.
namespace tamsk::frame_ids {
constexpr int Help = 9;
constexpr int SavePreset = 1030;
constexpr int LoadPreset = 2030;
constexpr int Preview = 1032;
constexpr int Expand = 1033;
constexpr int Select = 1037;
constexpr int SelectPrev = 1038;
constexpr int SelectNext = 1039;
constexpr int CropCurve = 1084;
constexpr int AutoRender = 1085;
constexpr int OutputChild = 1086;
constexpr int Isolation = 1147;
constexpr int ChildEffect = 1129;
constexpr int Mode = 1130;
constexpr int ThumbnailFrame = 1100;
constexpr int PreviewLocked = 1007;
constexpr int RenderFrame = 1008;
constexpr int UseROI = 1083;
constexpr int Bypass = 1005;
constexpr int Thumbnail = 5000;
} // namespace tamsk::frame_ids

// The cross-hatch that covers a disabled frame. It takes no input.
class CKQDisabledOverlay : public QWidget {
public:
    CKQDisabledOverlay() = default;
    ~CKQDisabledOverlay() override = default;

protected:
    void paintEvent(QPaintEvent* event) override;
};

class CKqPropertyFrame : public CKqDialog {
public:
    // Throws the result E_OUTOFMEMORY (as an HRESULT) when the transport helper cannot be made.
    CKqPropertyFrame(UINT nTemplateID, GUID clsidChild);
    ~CKqPropertyFrame() override;
    CKqPropertyFrame(const CKqPropertyFrame&) = delete;
    CKqPropertyFrame& operator=(const CKqPropertyFrame&) = delete;

    // COM identity: one count for all faces.
    HRESULT ExternalQueryInterface(REFIID iid, void** out);
    ULONG ExternalAddRef();
    ULONG ExternalRelease();
    IKqFilterPropertyFrame* FrameFace() { return &m_xPropertyFrame; }
    IKQInspector* InspectorFace() { return &m_xKQInspector; }
    IKqNotifySink* NotifySinkFace() { return &m_xNotifySink; }
    IKQXThreadNotifySink* XThreadSinkFace() { return &m_xXThreadNotifySink; }
    IPropertyNotifySink* PropNotifySinkFace() { return &m_xPropNotifySink; }
    IKQPropertyNotifySink* KQPropertyNotifySinkFace() { return &m_xKQPropertyNotifySink; }
    IKQTransportNotifySink* TransportSinkFace() { return &m_xTransportNotifySink; }
    IKQSelectionConsumer* SelectionConsumerFace() { return &m_xKQSelectionConsumer; }

    // The class's own members (not behind a face).
    void SetCLSIDInspectedObjects(const GUID& clsid);
    const GUID& GetCLSIDInspectedObjects() { return m_clsidInspected; }
    void SetPendingClose() { m_bPendingClose = true; }
    void StopPendingClose() { m_bPendingClose = false; }
    bool IsPendingClose() { return m_bPendingClose; }
    void CloseParent();
    void ShowParent(UINT nCmdShow);
    void AsyncClose();
    HRESULT SetSelectedObjects(IUnknown** objects, ULONG count);
    void SelectNextPrev(BOOL forward);

    // The window: the dialog while it is placed in a host, else null.
    QWidget* GetSafeHwnd() const { return m_bWindow ? const_cast<CKqPropertyFrame*>(this) : nullptr; }
    // What a test or a derived frame may read.
    ULONG ObjectCount() const { return m_nObjects; }
    IUnknown* const* Objects() const { return m_ppObjects; }
    ULONG ConnectedCount() const { return m_nConnected; }
    const CString& Caption() const { return m_strCaption; }
    const CString& PropertyPath() const { return m_strPropertyPath; }
    // The text last handed to the host view.
    const CString& ShownCaption() const { return m_strShownCaption; }
    int LargeInspector() const { return m_nLargeInspector; }
    SIZE FrameSize() const { return m_size; }
    SIZE ChildMargin() const { return m_sizeChildMargin; }
    ULONG InspectingMode() const { return m_dwInspectingMode; }
    KQSyncState TransportState() const { return m_eTransportState; }
    bool ChangePending() const { return m_bChangePending; }
    BOOL ControlsEnabled() const { return m_bControlsEnabled; }
    BOOL IsActive() const { return m_bActive; }
    BOOL AutoKeyMode() const { return m_bAutoKeyMode; }
    BOOL Previewing() const { return m_bPreviewing; }
    BOOL AutoRenderOn() const { return m_bAutoRender; }
    const tagKQTIMESPAN& PreviewSpan() const { return m_spanPreview; }
    BOOL Busy() const { return m_bBusy; }
    double Preroll() const { return m_dPreroll; }
    double Postroll() const { return m_dPostroll; }
    double AudioSampleRate() const { return m_dAudioSampleRate; }
    LONG ProjectFrameRate() const { return m_eProjectFrameRate; }
    const GUID& Family() const { return m_guidFamily; }
    IKQSelectionProvider* SelectionProvider() const { return m_pSelectionProvider; }
    IKqFilterPropertyFrame* ChildFrame() const { return m_pChildFrame; }
    QWidget* Overlay() const { return m_overlay.data(); }
    // Where the thumbnail control of rectangle `item` draws its picture: 36
    // wide, centred, a quarter of the free height below the top.
    static QRect ThumbnailBox(const QRect& item);
    // The text the thumbnail control shows ("No visual", "Multi Sel"), empty when it shows a picture.
    const CString& ThumbnailText() const { return m_strThumbnailText; }

    // Virtual operations in slot order.
    virtual void AdviseKeyPageButton(ULONG count, IUnknown** objects);
    virtual double GetTickCount();
    virtual HRESULT ClearInspector();
    virtual HRESULT GetNextKey(double t, double* key);
    virtual HRESULT GetPreviousKey(double t, double* key);
    virtual HRESULT IsKey(double t);
    virtual BOOL GetLargeTemplateID(UINT* id);
    virtual void ReleaseInspectedObjects();
    virtual void Disconnect();
    virtual HRESULT Connect();
    virtual void UpdateThumbnail(QWidget* control);
    virtual void UpdateKeyPageState();
    virtual void UpdateBypassState();
    virtual void UpdateOutputChildUI();
    virtual void UpdateShowIsolationUI();
    virtual void UpdateSelectButtonState(IKQSelectionProvider* provider);
    // Drags `object` (a reference valid inside this process) with the frame as the drag's source.
    virtual HRESULT DragDropThis(IUnknown* object);
    virtual HRESULT SetCaptions(const CStringArray& captions);
    virtual void UpdateCaption();
    virtual void UpdateSelectionCaption(const CStringArray& names);
    // The preset name common to the inspected objects (or to `objects`, read
    // up to the number inspected and never past a null entry), or empty.
    virtual HRESULT GetPresetName(CString& name);
    virtual HRESULT GetPresetName(CString& name, IUnknown** objects);
    // Writes the name into each object; the writes' results are not checked.
    virtual HRESULT SetPresetName(const wchar_t* name);
    virtual HRESULT SetPresetName(const wchar_t* name, IUnknown** objects, ULONG count);
    virtual CString GetChildCaption(IUnknown* context, IUnknown* object);
    virtual BOOL IsObjectCompatible(IUnknown* object, BOOL flag, IKQFamiliesManager* manager, GUID* classOut);
    virtual HRESULT LookForCompatibleObjects(BOOL flag, IKQSelectionProvider* provider, ULONG count, IUnknown** objects,
                                             std::vector<IUnknown*>& compatible, CStringArray& names);
    virtual HRESULT GetCompatiblePath(const tagKQPropTreeNode* node, BOOL flag, CString& path, CStringArray& names,
                                      std::vector<IUnknown*>& compatible);
    virtual void GetPunksFromPath(const CKqPropertyTreeNode& node, const CString& path, std::vector<IUnknown*>& objects,
                                  CStringArray& names);
    virtual HRESULT GetCurrentToolPath(IUnknown* object, CString& path);
    virtual HRESULT GetPropTreeNodePath(const tagKQPropTreeNode* node, IUnknown* object, CString& path);
    // S_OK when the inspectable class is registered as presetable; S_FALSE for none or one that is not.
    virtual HRESULT IsObjectPresetable();
    virtual GUID GetCLSIDFromInspectableInnerObject();
    virtual HRESULT GetSelectableObject(ULONG index, REFIID iid, void** out);
    virtual HRESULT OnNotify(ULONG code, void* data);
    virtual HRESULT CreateChild(GUID clsid);
    virtual void OnSavePreset();
    virtual void OnLoadPreset();
    virtual void OnPreview();
    virtual void OnSelect();
    virtual void OnSelectNext();
    virtual void OnSelectPrev();
    virtual void OnHelpButton();
    virtual void OnCropCurve();
    // Paints control `id` into `rect` of its painter; the thumbnail control only.
    virtual void OnDrawItem(int id, QPainter& painter, const QRect& rect);
    virtual void OnAutoRender(bool on);
    virtual void OnAutoRender();
    virtual void OnCheckUseROI(bool on);
    virtual void OnCheckUseROI();
    virtual void OnRenderFrameButton();
    virtual void OnExpand();
    virtual void OnOutputChild();
    virtual void OnShowIsolation();
    virtual void OnSelectChild();
    virtual void OnSelectMode();
    virtual HRESULT ActivateROITool(BOOL on);
    // Loads the preset into the inspected objects as one undoable step and
    // inspects what the load left; the selection subscription is as before.
    virtual HRESULT LoadThisPreset(IKQPreset* preset);
    virtual HRESULT GetFamilyForPresets(GUID* family);
    virtual void EnableControls(BOOL enable);
    virtual HRESULT SetCurrentFamilyAndObjectIDs();
    virtual void SetChildFXUI();
    virtual QRect GetChildPropFrameRect();
    virtual HRESULT GetProjectSettings();
    virtual HRESULT GetSpan(tagKQTIMESPAN* span);
    virtual void SetAutoRenderState();
    virtual bool InitWindowSize();
    virtual void ResizeChildInspector(const SIZE& size);
    virtual HRESULT OnPropertyChanged(REFGUID property, const KQVARIANT* value, IUnknown* object,
                                      const KQPARAMS* params, WORD flags);
    virtual HRESULT OnPropertyChanged(const wchar_t* name, ULONG flags, const VARIANT* value);
    virtual HRESULT OnActivate(HWND parent, UINT x, UINT y, ULONG flags, BOOL modal);
    virtual HRESULT OnDeactivate();
    virtual HRESULT OnShow(UINT nCmdShow);
    virtual HRESULT OnMove(UINT x, UINT y);
    virtual HRESULT OnIsDirty();
    virtual HRESULT OnApply();
    virtual HRESULT OnSetCaption(const wchar_t* text);
    virtual HRESULT OnSetObjects(ULONG count, IUnknown** objects, ULONG a, const GUID* b, IKQPropPageNode** pageRoots);
    virtual HRESULT OnGetTabSelectionPath(wchar_t* buffer, UINT size);
    virtual HRESULT OnSetApplyButton(HWND button);
    virtual HRESULT OnSetRevertButton(HWND button);
    virtual HRESULT OnRevert();
    virtual HRESULT OnSetSoloCheckBox(HWND box);
    virtual HRESULT OnSetSoloState(UINT state);
    virtual HRESULT OnSetBypassCheckBox(HWND box);
    virtual HRESULT OnSetBypassState(UINT state);
    virtual HRESULT OnRefreshBypassState(UINT state);
    virtual HRESULT OnSetRenderAllButton(HWND button);
    virtual HRESULT OnRenderAll();
    virtual HRESULT OnSetPageMode(KQPROPERTYPAGEMODE mode);
    virtual HRESULT OnGetHWnd(HWND* out);
    virtual HRESULT OnGetSize(SIZE* size);
    virtual HRESULT OnSetSize(SIZE* size);
    virtual HRESULT OnGetTabCtrlStyle(ULONG* style);
    virtual HRESULT OnSetTabCtrlStyle(ULONG style);
    virtual HRESULT OnHelp();
    virtual HRESULT OnOnChanged(DISPID code);
    virtual HRESULT OnBeginChanges(REFGUID id, IUnknown* source);
    virtual HRESULT OnPropertyAdded(REFGUID id, const KQVARIANT* value, IUnknown* source, const KQPARAMS* params,
                                    WORD flags);
    virtual HRESULT OnPropertyRemoved(REFGUID id, const KQVARIANT* value, IUnknown* source, const KQPARAMS* params,
                                      WORD flags);
    virtual HRESULT OnEndChanges(REFGUID id, IUnknown* source);
    virtual HRESULT OnTransportNotify(KQSyncState state, double time, const tagKQTIME* kqTime);
    virtual HRESULT OnOnRequestEdit(DISPID code);
    virtual HRESULT OnSetFamily(REFGUID family);
    virtual HRESULT OnSetSelectionProvider(IKQSelectionProvider* provider);
    virtual HRESULT OnSetInspectingMode(ULONG mode);
    virtual HRESULT OnGetPropertyPath(CString& path);
    virtual HRESULT OnSetPropertyPath(const wchar_t* path);
    virtual HRESULT OnSetLargeInspector(BOOL large);
    // The preset the user chooses in the load browser; a cancel is a failure.
    virtual HRESULT OnQueryAndLoadPreset(IKQPreset** preset);
    virtual HRESULT OnSelectionChanged(IKQSelectionProvider* provider, ULONG count, IKQSelectionIdentifier** ids);
    virtual HRESULT OnAddedToSelection(IKQSelectionProvider* provider, ULONG count, IKQSelectionIdentifier** ids);
    virtual HRESULT OnRemovedFromSelection(IKQSelectionProvider* provider, ULONG count, IKQSelectionIdentifier** ids);
    virtual HRESULT OnCurrentProviderChanged(IKQSelectionProvider* oldProvider, IKQSelectionProvider* newProvider);
    virtual HRESULT OnProviderDetached(IKQSelectionProvider* provider);
    virtual HRESULT OnDragEnter(const QMimeData* data, DWORD keyState, POINTL point, DWORD* effect);
    virtual HRESULT OnDragLeave();
    virtual HRESULT OnDragOver(DWORD keyState, POINTL point, DWORD* effect);
    virtual HRESULT OnDrop(const QMimeData* data, DWORD keyState, POINTL point, DWORD* effect);
    virtual HRESULT OnQueryContinueDrag(BOOL escapePressed, DWORD keyState);
    virtual HRESULT OnGiveFeedback(DWORD effect);
    // Where and under which name the user saves a preset; anything but S_OK is a cancel.
    virtual HRESULT OnQueryPresetStorageInfo(CString& folder, CString& name, CString& description);
    virtual HRESULT RegisterNotifications(BOOL subscribe);
    virtual HRESULT EnablePPGNotifications(BOOL enable);
    virtual HRESULT ConnectToSelection();
    virtual HRESULT GetIKqAnim(int index, IKqAnim** anim);

    // The window's handlers.
    void OnDestroy();
    void OnEnable(BOOL enable);
    // The handler of a click (or selection change) on control `id`.
    void OnCommand(int id);
    // A registered message or WM_USER + 1000 sent to the frame's window (the
    // animation key controls send the "KQANIM_" messages); 0 for others.
    LRESULT OnWindowMessage(UINT message, WPARAM wParam, LPARAM lParam);
    // The animation commands of the key controls.
    LRESULT OnAnimationSetKey(WPARAM wParam, LPARAM lParam);
    LRESULT OnAnimationSetTempKey(WPARAM wParam, LPARAM lParam);
    LRESULT OnAnimationSetAllKey(WPARAM wParam, LPARAM lParam);
    LRESULT OnAnimationRemoveKey(WPARAM wParam, LPARAM lParam);
    LRESULT OnAnimationRemoveAnim(WPARAM wParam, LPARAM lParam);
    LRESULT OnAnimationRemoveExpression(WPARAM wParam, LPARAM lParam);
    LRESULT OnAnimationNext(WPARAM wParam, LPARAM lParam);
    LRESULT OnAnimationPrevious(WPARAM wParam, LPARAM lParam);
    LRESULT OnAnimationFirst(WPARAM wParam, LPARAM lParam);
    LRESULT OnAnimationLast(WPARAM wParam, LPARAM lParam);
    LRESULT OnAnimationEditFCurve(WPARAM wParam, LPARAM lParam);
    LRESULT OnAnimationCut(WPARAM wParam, LPARAM lParam);
    LRESULT OnAnimationCopy(WPARAM wParam, LPARAM lParam);
    LRESULT OnAnimationPaste(WPARAM wParam, LPARAM lParam);
    LRESULT OnAnimationGetContextState(WPARAM wParam, LPARAM lParam);
    LRESULT OnAnimationConstantCurve(WPARAM wParam, LPARAM lParam);
    LRESULT OnAnimationLinearCurve(WPARAM wParam, LPARAM lParam);
    LRESULT OnAnimationBezierCurve(WPARAM wParam, LPARAM lParam);
    LRESULT OnThumbnailMouseDown(WPARAM wParam, LPARAM lParam);
    // The body of the three set-key commands: type 1 (changed values), 2 (changed, not yet keyed) or 3 (all).
    HRESULT OnAnimationSetKey(UINT type);

    // Makes control `id` the key-page button, with the undo clients of the commands.
    void EnableKeyPageButton(UINT id);
    void AddTreeToList(IKQProperties* properties);
    void AddTreeToList(tagKQPropTreeNode* node);
    // Seeks the transport to `time` held within the inspected objects' span; FALSE while a change is pending.
    BOOL SeekWithinBounderyTime(double time);
    // How many animation objects the inspected objects gave.
    int AnimObjectCount() const;

protected:
    // The frame's transport: seek (not scrubbing), its context, and play or stop.
    virtual HRESULT SeekTransport(double seconds);
    virtual HRESULT GetTransportContext(KQTransportContext* context);
    virtual HRESULT SetTransportContext(KQTransportContext* context);
    virtual HRESULT PlayTransport(BOOL play);
    // Runs the drag until it ends (Qt's own loop).
    virtual void RunDrag(QDrag& drag);
    // Stores the auto-render switch of the inspected class.
    void SaveAutoRenderState(BOOL on);

public:

protected:
    // The name of the notification that switches auto render for the inspected class; empty for none.
    virtual CString GetAutoRenderPropertyName();
    void EnablePresetButtons();
    void SetCropCurveUI();
    // Finds the compound effect that holds the one inspected object and takes its child records.
    HRESULT GetParentChildNodes();
    // The family of the compound effect's place among its parents; GUID_NULL (S_FALSE) when none names one.
    HRESULT GetParentNodeFamily(GUID& family);
    BOOL IsNodeCurrentlyInpected(const tagKQEffectNode& record);
    // The deferred choice of a child effect (id 0).
    void OnTimer(UINT id);
    // Child control `id` of the frame, or null.
    QWidget* Control(int id) const;
    void changeEvent(QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The faces: each forwards to the frame.
    struct XPropertyFrame : IKqFilterPropertyFrame {
        CKqPropertyFrame* m_pFrame = nullptr;
        CKqPropertyFrame* Frame() { return m_pFrame; }
        STDMETHODIMP QueryInterface(REFIID iid, void** out) override;
        STDMETHODIMP_(ULONG) AddRef() override;
        STDMETHODIMP_(ULONG) Release() override;
        STDMETHODIMP Activate(HWND parent, UINT x, UINT y, ULONG flags, BOOL modal) override;
        STDMETHODIMP Deactivate() override;
        STDMETHODIMP Show(UINT command) override;
        STDMETHODIMP Move(UINT x, UINT y) override;
        STDMETHODIMP IsDirty() override;
        STDMETHODIMP Apply() override;
        STDMETHODIMP SetCaption(const wchar_t* text) override;
        STDMETHODIMP SetObjects(ULONG count, IUnknown** objects, ULONG pageCount, const GUID* pages,
                                IKQPropPageNode** nodes) override;
        STDMETHODIMP GetTabSelectionPath(wchar_t* buffer, UINT size) override;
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
        STDMETHODIMP SetRenderAllButton(HWND button) override;
        STDMETHODIMP SetSoloCheckBox(HWND box) override;
        STDMETHODIMP SetBypassCheckBox(HWND box) override;
        STDMETHODIMP RenderAll() override;
        STDMETHODIMP SetSoloState(UINT state) override;
        STDMETHODIMP SetBypassState(UINT state) override;
        STDMETHODIMP RefreshBypassState(UINT state) override;
        STDMETHODIMP EnablePPGNotifications(BOOL enable) override;
    };
    struct XKQInspector : IKQInspector {
        CKqPropertyFrame* m_pFrame = nullptr;
        CKqPropertyFrame* Frame() { return m_pFrame; }
        STDMETHODIMP QueryInterface(REFIID iid, void** out) override;
        STDMETHODIMP_(ULONG) AddRef() override;
        STDMETHODIMP_(ULONG) Release() override;
        STDMETHODIMP SetFamily(REFGUID family) override;
        STDMETHODIMP SetSelectionProvider(IKQSelectionProvider* provider) override;
        STDMETHODIMP SetInspectingMode(ULONG mode) override;
        STDMETHODIMP ConnectToSelection() override;
        STDMETHODIMP GetPropertyPath(wchar_t** path) override;
        STDMETHODIMP SetPropertyPath(const wchar_t* path) override;
        STDMETHODIMP RegisterNotifications(BOOL subscribe) override;
        STDMETHODIMP EnablePPGNotifications(BOOL enable) override;
        STDMETHODIMP SetLargeInspector(BOOL large) override;
    };
    struct XNotifySink : IKqNotifySink {
        CKqPropertyFrame* m_pFrame = nullptr;
        CKqPropertyFrame* Frame() { return m_pFrame; }
        STDMETHODIMP QueryInterface(REFIID iid, void** out) override;
        STDMETHODIMP_(ULONG) AddRef() override;
        STDMETHODIMP_(ULONG) Release() override;
        STDMETHODIMP Notify(const wchar_t* name, ULONG count, const VARIANT* values) override;
    };
    struct XKQSelectionConsumer : IKQSelectionConsumer {
        CKqPropertyFrame* m_pFrame = nullptr;
        CKqPropertyFrame* Frame() { return m_pFrame; }
        STDMETHODIMP QueryInterface(REFIID iid, void** out) override;
        STDMETHODIMP_(ULONG) AddRef() override;
        STDMETHODIMP_(ULONG) Release() override;
        STDMETHODIMP OnSelectionChanged(IKQSelectionProvider* provider, ULONG count,
                                        IKQSelectionIdentifier** ids) override;
        STDMETHODIMP OnAddedToSelection(IKQSelectionProvider* provider, ULONG count,
                                        IKQSelectionIdentifier** ids) override;
        STDMETHODIMP OnRemovedFromSelection(IKQSelectionProvider* provider, ULONG count,
                                            IKQSelectionIdentifier** ids) override;
        STDMETHODIMP OnCurrentProviderChanged(IKQSelectionProvider* oldProvider,
                                              IKQSelectionProvider* newProvider) override;
        STDMETHODIMP OnProviderDetached(IKQSelectionProvider* provider) override;
    };
    struct XPropNotifySink : IPropertyNotifySink {
        CKqPropertyFrame* m_pFrame = nullptr;
        CKqPropertyFrame* Frame() { return m_pFrame; }
        STDMETHODIMP QueryInterface(REFIID iid, void** out) override;
        STDMETHODIMP_(ULONG) AddRef() override;
        STDMETHODIMP_(ULONG) Release() override;
        STDMETHODIMP OnChanged(DISPID code) override;
        STDMETHODIMP OnRequestEdit(DISPID code) override;
    };
    struct XKQPropertyNotifySink : IKQPropertyNotifySink {
        CKqPropertyFrame* m_pFrame = nullptr;
        CKqPropertyFrame* Frame() { return m_pFrame; }
        STDMETHODIMP QueryInterface(REFIID iid, void** out) override;
        STDMETHODIMP_(ULONG) AddRef() override;
        STDMETHODIMP_(ULONG) Release() override;
        STDMETHODIMP BeginChanges(REFGUID id, IUnknown* source) override;
        STDMETHODIMP PropertyChanged(REFGUID id, const KQVARIANT* value, IUnknown* source, const KQPARAMS* params,
                                     WORD flags) override;
        STDMETHODIMP PropertyAdded(REFGUID id, const KQVARIANT* value, IUnknown* source, const KQPARAMS* params,
                                   WORD flags) override;
        STDMETHODIMP PropertyRemoved(REFGUID id, const KQVARIANT* value, IUnknown* source, const KQPARAMS* params,
                                     WORD flags) override;
        STDMETHODIMP EndChanges(REFGUID id, IUnknown* source) override;
    };
    struct XTransportNotifySink : IKQTransportNotifySink {
        CKqPropertyFrame* m_pFrame = nullptr;
        CKqPropertyFrame* Frame() { return m_pFrame; }
        STDMETHODIMP QueryInterface(REFIID iid, void** out) override;
        STDMETHODIMP_(ULONG) AddRef() override;
        STDMETHODIMP_(ULONG) Release() override;
        STDMETHODIMP TransportNotify(KQSyncState state, double time, const tagKQTIME* kqTime) override;
    };
    struct XXThreadNotifySink : IKQXThreadNotifySink {
        CKqPropertyFrame* m_pFrame = nullptr;
        CKqPropertyFrame* Frame() { return m_pFrame; }
        STDMETHODIMP QueryInterface(REFIID iid, void** out) override;
        STDMETHODIMP_(ULONG) AddRef() override;
        STDMETHODIMP_(ULONG) Release() override;
        STDMETHODIMP Notify(ULONG code, void* data) override;
        STDMETHODIMP ReleaseUserData(void* data) override;
    };
    struct XDropTarget : IDropTarget {
        CKqPropertyFrame* m_pFrame = nullptr;
        CKqPropertyFrame* Frame() { return m_pFrame; }
        STDMETHODIMP QueryInterface(REFIID iid, void** out) override;
        STDMETHODIMP_(ULONG) AddRef() override;
        STDMETHODIMP_(ULONG) Release() override;
        STDMETHODIMP DragEnter(const QMimeData* data, DWORD keyState, POINTL point, DWORD* effect) override;
        STDMETHODIMP DragOver(DWORD keyState, POINTL point, DWORD* effect) override;
        STDMETHODIMP DragLeave() override;
        STDMETHODIMP Drop(const QMimeData* data, DWORD keyState, POINTL point, DWORD* effect) override;
    };
    struct XDropSource : IDropSource {
        CKqPropertyFrame* m_pFrame = nullptr;
        CKqPropertyFrame* Frame() { return m_pFrame; }
        STDMETHODIMP QueryInterface(REFIID iid, void** out) override;
        STDMETHODIMP_(ULONG) AddRef() override;
        STDMETHODIMP_(ULONG) Release() override;
        STDMETHODIMP QueryContinueDrag(BOOL escapePressed, DWORD keyState) override;
        STDMETHODIMP GiveFeedback(DWORD effect) override;
    };

    void ShowText(QPainter& painter, const QRect& item, const QRect& box, const CString& text);
    HRESULT PostToSelf(ULONG code);
    void RebuildRoots(ULONG count, IUnknown** objects, bool allowLarge, std::vector<IKQPropPageNode*>& roots);
    void AdviseSelection(bool advise);
    void RunGraphChange(const VARIANT* value);
    void ReleaseChildRecords();
    CKqFrameAnimSet& AnimSet();
    tagKQTIMEFORMAT ProjectFormat() const;
    ULONG AnimState(double t);
    void SetCurveOfAll(unsigned type);
    void ShowRenderFrameButton();
    void AdviseOperatorSelection(IKQExpandableOperator* op, bool advise);

    XKQInspector m_xKQInspector;
    XNotifySink m_xNotifySink;
    XKQSelectionConsumer m_xKQSelectionConsumer;
    XPropertyFrame m_xPropertyFrame;
    XPropNotifySink m_xPropNotifySink;
    XKQPropertyNotifySink m_xKQPropertyNotifySink;
    XTransportNotifySink m_xTransportNotifySink;
    XXThreadNotifySink m_xXThreadNotifySink;
    XDropTarget m_xDropTarget;
    XDropSource m_xDropSource;

protected:
    CKQAnyShellTransportHelper* m_pTransport = nullptr;
    IKqAnimUndo* m_pKeyUndo = nullptr;
    IUnknown* m_pAnimationUndo = nullptr;
    IUnknown* m_pPresetUndo = nullptr;
    IKQImage* m_pThumbnail = nullptr;
    QWidget* m_pKeyPageButton = nullptr;
    IKQXThreadNotifier* m_pXThreadNotifier = nullptr;
    IKQSelectionProvider* m_pSelectionProvider = nullptr;
    IConnectionPoint** m_ppConnectionPoints = nullptr;
    IUnknown** m_ppObjects = nullptr;
    DWORD* m_pdwCookies = nullptr;
    IUnknown* m_pDropTargetHelper = nullptr;
    IUnknown* m_pDragSourceHelper = nullptr;
    IKqFilterPropertyFrame* m_pChildFrame = nullptr;
    IPersistStream* m_pPersistStream = nullptr;
    IUnknown* m_pParentNode = nullptr;
    IKQExpandableOperator* m_pEffectOperator = nullptr;
    tagKQEffectNode* m_pChildNodes = nullptr;
    double m_dAudioSampleRate = 0.0;
    double m_dPostroll = 1.0;
    double m_dPreroll = 2.0;
    LONG m_eProjectFrameRate = 10;
    // The animation objects of the inspected objects, made with the key-page button.
    std::unique_ptr<CKqFrameAnimSet> m_mapAnim;
    ULONG m_nChildNodes = 0;
    bool m_bDropAccepted = false;
    bool m_bDragSource = false;
    bool m_bPendingClose = false;
    // Set on a foreign thread by OnChanged, read on the frame's own.
    std::atomic<bool> m_bChangePending{false};
    int m_nLargeInspector = 0;
    ULONG m_nObjects = 0;
    ULONG m_nConnected = 0;
    GUID m_clsidInspected = GUID_NULL;
    KQSyncState m_eTransportState = 0;
    // What a preview keeps of the transport context: its setting and time span.
    struct {
        ULONG dwFlags;
        tagKQTIMESPAN tsSpan;
    } m_transportContextSaved{};
    tagKQTIMESPAN m_spanPreview{};
    BOOL m_bUseROI = 0;
    BOOL m_bBusy = 0;
    BOOL m_bControlsEnabled = 0;
    BOOL m_bPreviewing = 0;
    BOOL m_bActive = 0;
    BOOL m_bAutoRender = 1;
    BOOL m_bAutoKeyMode = FALSE;
    UINT m_nTemplateID;
    SIZE m_size{-1, -1};
    SIZE m_sizeChildMargin{0, 0};
    GUID m_clsidChild;
    GUID m_guidFamily = GUID_NULL;
    CString m_strPropertyPath;
    CString m_strCaption;
    CString m_strAutoRenderProperty;
    QPointer<CKQDisabledOverlay> m_overlay;
    ULONG m_dwInspectingMode = 2;

private:
    std::atomic<ULONG> m_dwRef{1};
    bool m_bWindow = false;
    // The controls' signals are connected at the first activation.
    bool m_bWired = false;
    // One deferred child choice at a time, as a timer of one identifier.
    bool m_bSelectChildQueued = false;
    // Whether the frame follows the selection through the selection manager.
    bool m_bSelectionAdvised = false;
    CString m_strShownCaption;
    CString m_strThumbnailText;
};
