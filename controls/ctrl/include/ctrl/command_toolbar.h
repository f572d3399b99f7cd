// The command toolbar: a toolbar whose controls are commands of the command
// system. A simple command shows as a command button, a complex one (as the
// complex-command registry declares it) as a live complex control. Clicks
// run the command through the command-map server with the toolbar's property
// dictionary copied into its arguments; state notifications of a command
// keep every item that shows it enabled or greyed, pushed or not; the item
// set saves and loads through IPersistStream.
//
// Items carry dialog-control ids from 1001 on; an id is not reused while the
// toolbar holds items.
#pragma once

#include <ctrl/base_toolbar.h>
#include <ctrl/complex_command.h>
#include <ctrl/toolbar_button.h>
#include <ctrl/toolbar_utils.h>

#include <corbel/command_maps.h>
#include <corbel/dictionary.h>
#include <corbel/expression_drop_site.h>
#include <corbel/notifier.h>

#include <wickel/windows.h>

#include <platform/com.h>
#include <platform/persist_stream.h>

#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

struct IKQComplexCmdMgr;
class CKQDropHandler;
class QDrag;
class QMimeData;

// {4795E9D2-9C92-4600-98ED-96539F1B0B81}
DEFINE_GUID(CLSID_KQCommandToolbar, 0x4795E9D2, 0x9C92, 0x4600, 0x98, 0xED, 0x96, 0x53, 0x9F, 0x1B, 0x0B, 0x81);

struct IKQCommandToolbar : IUnknown {
    STDMETHOD(AddCommand)(REFGUID map, REFGUID command, IKQExecContext* context) PURE;                   // 3
    STDMETHOD(AddCommandAt)(REFGUID map, REFGUID command, IKQExecContext* context, int index) PURE;      // 4
    STDMETHOD(RemoveCommand)(REFGUID map, REFGUID command) PURE;                                         // 5
    STDMETHOD(SetButtonSize)(UINT minWidth, UINT minHeight, UINT maxWidth, UINT maxHeight) PURE;         // 6
    STDMETHOD(SetButtonUnitSize)(UINT width, UINT height) PURE;                                          // 7
    STDMETHOD(SetPreferredButtonMode)(KQCOMMANDTOOLBAR_BUTTONMODE mode) PURE;                            // 8
    STDMETHOD(SetUserCustomizable)(BOOL customizable) PURE;                                              // 9
    STDMETHOD_(BOOL, IsUserCustomizable)() PURE;                                                         // 10
    STDMETHOD(SetButtonMinRegionSize)(double width, double height) PURE;                                 // 11
    STDMETHOD(SetPreferredButtonSize)(KQCOMMANDTOOLBAR_BUTTONSIZE size) PURE;                            // 12
    STDMETHOD(RemovedByUser)() PURE;                                                                     // 13
    STDMETHOD(SetLoadingForCopy)(BOOL copying) PURE;                                                     // 14

protected:
    ~IKQCommandToolbar() = default;
};

// Chunk ids and version of saved toolbars and their items ("00BT", "10BT", "0010" in stream order).
constexpr ULONG KQCOMMANDTOOLBAR_CHUNK = 0x54423030;
constexpr ULONG KQCOMMANDTOOLBAR_ITEM_CHUNK = 0x54423031;
constexpr ULONG KQCOMMANDTOOLBAR_VERSION = 0x30313030;
// The customisation command of the command system.
// {EFCED01F-3E4A-4FCE-8F7B-B4D1DAA69C72}, {3D3FEDCE-7822-4590-A78B-FC067E4508EC}
DEFINE_GUID(KQCMDMAP_ToolbarCustomize, 0xEFCED01F, 0x3E4A, 0x4FCE, 0x8F, 0x7B, 0xB4, 0xD1, 0xDA, 0xA6, 0x9C, 0x72);
DEFINE_GUID(KQCMD_ToolbarCustomize, 0x3D3FEDCE, 0x7822, 0x4590, 0xA7, 0x8B, 0xFC, 0x06, 0x7E, 0x45, 0x08, 0xEC);
// {BF6E0DCB-8BBD-11D2-8D79-00A0C982A75A}: the complex toolbar commands' map
DEFINE_GUID(KQCMDMAP_ComplexToolbar, 0xBF6E0DCB, 0x8BBD, 0x11D2, 0x8D, 0x79, 0x00, 0xA0, 0xC9, 0x82, 0xA7, 0x5A);
// Item classes of the older saved layout, each loaded as a complex command of
// KQCMDMAP_ComplexToolbar; as command GUIDs they are refused on drag and drop.
// The first three stand for one complex command each.
// {BF6E0DCE-8BBD-11D2-8D79-00A0C982A75A}
DEFINE_GUID(KQOLDTOOLBAR_Complex1, 0xBF6E0DCE, 0x8BBD, 0x11D2, 0x8D, 0x79, 0x00, 0xA0, 0xC9, 0x82, 0xA7, 0x5A);
// {BF6E0DCF-8BBD-11D2-8D79-00A0C982A75A}
DEFINE_GUID(KQOLDTOOLBAR_Complex2, 0xBF6E0DCF, 0x8BBD, 0x11D2, 0x8D, 0x79, 0x00, 0xA0, 0xC9, 0x82, 0xA7, 0x5A);
// {C82DB7E1-EC5D-11D2-8E0A-00A0C982B661}
DEFINE_GUID(KQOLDTOOLBAR_Complex3, 0xC82DB7E1, 0xEC5D, 0x11D2, 0x8E, 0x0A, 0x00, 0xA0, 0xC9, 0x82, 0xB6, 0x61);
// The other three leave the command to a look-ahead into the record; the second also marks,
// inside a record, one whose control reads the record from its start.
// {BF6E0DCC-8BBD-11D2-8D79-00A0C982A75A}
DEFINE_GUID(KQOLDTOOLBAR_LookAhead, 0xBF6E0DCC, 0x8BBD, 0x11D2, 0x8D, 0x79, 0x00, 0xA0, 0xC9, 0x82, 0xA7, 0x5A);
// {87FC807B-8E41-11D2-8DD9-00A0C982B661}
DEFINE_GUID(KQOLDTOOLBAR_LookAheadMark, 0x87FC807B, 0x8E41, 0x11D2, 0x8D, 0xD9, 0x00, 0xA0, 0xC9, 0x82, 0xB6, 0x61);
// {C82DB7E0-EC5D-11D2-8E0A-00A0C982B661}
DEFINE_GUID(KQOLDTOOLBAR_LookAhead2, 0xC82DB7E0, 0xEC5D, 0x11D2, 0x8E, 0x0A, 0x00, 0xA0, 0xC9, 0x82, 0xB6, 0x61);
// Context-menu ids: the toolbar's own entries, the host window's and the control's.
constexpr UINT KQ_ID_TOOLBAR_REMOVEITEM = 30000;
constexpr UINT KQ_ID_TOOLBAR_CUSTOMIZE = 30001;
constexpr UINT KQ_ID_TOOLBAR_SHOWHIDDEN = 30002;
constexpr UINT KQ_ID_TOOLBAR_HOST_FIRST = 32000;
constexpr UINT KQ_ID_TOOLBAR_HOST_LAST = 33000;
constexpr UINT KQ_ID_TOOLBAR_CONTROL_FIRST = 34000;
constexpr UINT KQ_ID_TOOLBAR_CONTROL_LAST = 35000;

// The message naming a toolbar whose items could not all be restored.
constexpr UINT KQ_IDS_TOOLBAR_ITEMS_LOST = 14060;

// One shown command.
class CKQCommandToolbarItem {
public:
    virtual ~CKQCommandToolbarItem() = default;
    GUID m_map{};
    GUID m_command{};
};

class CKQCommandToolbarButtonItem final : public CKQCommandToolbarItem {
public:
    ~CKQCommandToolbarButtonItem() override;
    // Takes the context's reference.
    void SetContext(IKQExecContext* context);
    IKQExecContext* GetContext() const { return m_context; }
    // The item owns the button from here on.
    void SetButton(CKQCommandButton* button) { m_button = button; }
    CKQCommandButton* GetButton() const { return m_button; }
    HWND GetWindow() const;

private:
    IKQExecContext* m_context = nullptr;
    CKQCommandButton* m_button = nullptr;
};

class CKQCommandToolbarComplexItem final : public CKQCommandToolbarItem {
public:
    using SubCommand = std::pair<GUID, GUID>;

    // Takes the control's reference; its final release destroys the control and its window.
    CKQCommandToolbarComplexItem(IKQComplexCommandControl* control, HWND window) : m_control(control), m_window(window)
    {
    }
    ~CKQCommandToolbarComplexItem() override;
    // E_FAIL without a control; the control's failure records nothing.
    HRESULT AddSubCommand(REFGUID map, REFGUID command);
    IKQComplexCommandControl* GetControl() const { return m_control; }
    HWND GetWindow() const { return m_window; }
    bool HasSubCommand(REFGUID map, REFGUID command) const;
    const std::map<UINT, SubCommand>& SubCommands() const { return m_subCommands; }
    // The control has gone with its window: nothing is released any more.
    void ForgetControl()
    {
        m_control = nullptr;
        m_window = nullptr;
    }

private:
    IKQComplexCommandControl* m_control = nullptr;
    HWND m_window = nullptr;
    std::map<UINT, SubCommand> m_subCommands;
};

// ---- Item factories and records --------------------------------------------------

// A complex control of the command's registered window class as a child of
// the toolbar, with its sub-commands, the toolbar's dictionary and, when
// `state` is given, its saved state (a state chunk or an older bare record).
HRESULT CreateComplexItem(HWND toolbar, UINT id, REFGUID map, REFGUID command, IStream* state,
                          CKQCommandToolbarComplexItem** result, BOOL loadingForCopy);
// A command button of the pair as a child of the toolbar with its argument source.
HRESULT CreateButtonItem(HWND toolbar, UINT id, REFGUID map, REFGUID command, IUnknown* context,
                         CKQCommandToolbarButtonItem** result);
// The pair, then for a complex item its state chunk; the first write failure is returned.
HRESULT SaveToolbarItem(CKQCommandToolbarItem* item, IStream* stream, BOOL clearDirty);
// S_OK only for a complex control whose IsDirty says so.
HRESULT IsToolbarItemDirty(CKQCommandToolbarItem* item);
// A new memory stream, at its start, holding the control's state chunk.
HRESULT SaveComplexControlState(IPersistStream* control, IStream** result);

// ---- The toolbar --------------------------------------------------------------------

class CKQCommandToolbar : public CKQBaseToolbar {
public:
    CKQCommandToolbar();
    ~CKQCommandToolbar() override;

    // A new command toolbar asked for `iid`; the pointer carries the object's reference.
    static HRESULT CreateInstance(REFIID iid, void** out);

    HRESULT OnCreate(HWND parent, DWORD style, DWORD toolbarStyle, const RECT& rect, HWND* created) override;
    HRESULT OnRemoveControl(HWND control) override;
    bool PosControls(SIZE& size, int measureOnly) override;
    using CKQBaseToolbar::PosControls;
    void AdjustSize(SIZE* size) override;

    // Items.
    HRESULT OnAddCommand(REFGUID map, REFGUID command, IKQExecContext* context, int index, IStream* stream);
    HRESULT AddSimpleCommand(REFGUID map, REFGUID command, IKQExecContext* context, int index, IStream* stream);
    HRESULT AddComplexCommand(REFGUID map, REFGUID command, IKQExecContext* context, int index, IStream* stream);
    HRESULT InsertToolbarItem(UINT id, CKQCommandToolbarItem* item, int index);
    HRESULT DestroyItem(UINT id);
    HRESULT DestroyAllItems();
    HRESULT OnRemovedByUser();
    BOOL HasCommand(REFGUID map, REFGUID command) const;
    BOOL IsItemInMap(const CKQCommandToolbarItem* item) const;
    HRESULT GetItemFromPoint(POINT point, CKQCommandToolbarItem** item);
    HRESULT EnableItem(CKQCommandToolbarItem* item, BOOL enable);
    CKQCommandToolbarItem* GetItem(UINT id) const;
    const std::map<UINT, CKQCommandToolbarItem*>& Items() const { return m_items; }

    // Sizes and modes.
    HRESULT OnSetButtonSize(UINT minWidth, UINT minHeight, UINT maxWidth, UINT maxHeight);
    HRESULT OnSetButtonUnitSize(UINT width, UINT height);
    HRESULT OnSetPreferredButtonMode(KQCOMMANDTOOLBAR_BUTTONMODE mode);
    HRESULT OnSetPreferredButtonSize(KQCOMMANDTOOLBAR_BUTTONSIZE size);
    HRESULT SetPreferredButtonSize(CKQCommandToolbarItem* item, KQCOMMANDTOOLBAR_BUTTONSIZE size);
    HRESULT OnSetButtonMinRegionSize(double width, double height);
    KQCOMMANDTOOLBAR_BUTTONMODE GetPreferredButtonMode() const { return m_preferredMode; }
    KQCOMMANDTOOLBAR_BUTTONSIZE GetPreferredButtonSize() const { return m_preferredSize; }
    SIZE GetUnitSize() const { return m_unitSize; }
    CKQButtonSize GetMinButtonSize() const { return m_minButtonSize; }
    CKQButtonSize GetMaxButtonSize() const { return m_maxButtonSize; }
    HRESULT OnSetUserCustomizable(BOOL customizable)
    {
        m_bUserCustomizable = customizable;
        return S_OK;
    }
    BOOL OnIsUserCustomizable() const { return m_bUserCustomizable; }
    HRESULT OnSetLoadingForCopy(BOOL copying)
    {
        m_bLoadingForCopy = copying;
        return S_OK;
    }
    BOOL m_bUserCustomizable = TRUE;
    BOOL m_bLoadingForCopy = FALSE;

    // The dictionary.
    HRESULT OnSetProperty(const wchar_t* name, const CKQVariant& value);
    HRESULT OnGetProperty(const wchar_t* name, CKQVariant& value) { return m_dictionary.GetProperty(name, value); }
    HRESULT OnRemoveProperty(const wchar_t* name) { return m_dictionary.RemoveProperty(name); }
    KQPOSITION OnGetStartPosition() const { return m_dictionary.GetStartPosition(); }
    HRESULT OnGetNextName(KQPOSITION&, wchar_t**) { return E_NOTIMPL; }
    HRESULT OnGetNextAssociation(KQPOSITION& position, wchar_t** name, CKQVariant& value);
    const CKQDictionary& GetDictionary() const { return m_dictionary; }

    // Commands and their state.
    HRESULT GetCmdState(REFGUID map, REFGUID command, IUnknown* context, DWORD* state);
    HRESULT UpdateCmdVisual(CKQCommandToolbarItem* item);
    HRESULT UpdateAllCmdVisual();
    HRESULT OnAllSubCmdStateChanged(CKQCommandToolbarComplexItem* item);
    HRESULT OnCommandStateChanged(REFGUID map, REFGUID command);
    HRESULT OnPropertyChanged(const wchar_t* name);
    HRESULT ExecuteCommand(UINT id, UINT number);
    // TRUE when handled.
    BOOL OnCommand(WPARAM wParam, LPARAM lParam);
    LRESULT OnComplexCommand(WPARAM wParam, LPARAM lParam);

    // The context menu, customisation, tooltips and status text.
    // The menu of a right click at the client point: title rows are grey
    // entries with id 0; `menu` is an empty popup the caller destroys.
    HRESULT BuildPopupMenu(POINT client, HMENU menu, std::vector<std::pair<UINT, std::wstring>>* titles);
    // Builds, shows and destroys the menu; the chosen entry arrives as WM_COMMAND.
    void PopupMenu(POINT client);
    // A right button at the client point, on the toolbar or one of its
    // children: no menu when a complex control there handles it itself.
    void OnRButtonDown(POINT client);
    BOOL OnMenuCommand(UINT id);
    HRESULT OnCustomize();
    HRESULT OnShowHiddenItems();
    // The text of a window's tool as it is now (complex control or command button).
    std::wstring CreateMsgForTooltips(HWND window);
    // A child's right button (x and y signed 16-bit client coordinates in lParam).
    void OnParentNotify(UINT message, LPARAM lParam);
    // The buttons' mouse messages (x and y unsigned 16-bit screen coordinates in lParam).
    LRESULT OnKQToolbarControlMouseEnter(WPARAM wParam, LPARAM lParam);
    LRESULT OnKQToolbarControlMouseLeave(WPARAM wParam, LPARAM lParam);
    void OnMouseLeave();
    HRESULT GetStatusBarText(POINT screen, CString& text);
    void ShowStatusText(POINT screen);
    HWND GetMenuItemWindow() const { return m_hMenuItemWindow; }

    // Persistence.
    HRESULT OnIsDirty();
    HRESULT OnLoad(IStream* stream);
    HRESULT OnOldLoad(IStream* stream);
    HRESULT OnSave(IStream* stream, BOOL clearDirty);
    BOOL m_bDirty = FALSE;

    // Drag and drop of items. The drag loop runs the drag of the QDrag's data
    // with the allowed effects and answers the effect of the drop; a program
    // without a windowing system (a test) puts its own.
    using KQDragLoop = std::function<DWORD(CKQCommandToolbar* source, QDrag* drag, DWORD allowed)>;
    static void SetDragLoop(KQDragLoop loop);
    // FALSE for the commands a toolbar never takes from dropped data.
    static BOOL IsSupportedCommand(REFGUID map, REFGUID command);
    static BOOL IsSameObject(IUnknown* a, IUnknown* b);
    // Drags the item under the client point: S_OK when the drop had an
    // effect, S_FALSE when not, E_FAIL when the keys do not allow a drag.
    HRESULT DoDrag(POINT client, UINT keys, DWORD* effect);
    HRESULT StartDrag(POINT screen, UINT keys, DWORD* effect);
    // A left press on the toolbar: true when it started a drag (else the press is handled as usual).
    bool OnLButtonDown(QMouseEvent* event);
    HRESULT OnDragEnter(const QMimeData* data, DWORD keys, POINTL screen, DWORD* effect);
    HRESULT OnDragOver(DWORD keys, POINTL screen, DWORD* effect);
    HRESULT OnDragLeave();
    HRESULT OnDrop(const QMimeData* data, DWORD keys, POINTL screen, DWORD* effect);
    // The drop target of the item whose central zone holds the screen point.
    HRESULT GetChildDropTarget(POINTL screen, IDropTarget** target);
    int GetDragDataKind() const { return m_dragDataKind; }
    CKQDropHandler* GetDropHandler() const { return m_pDropHandler; }
    IDropTarget* GetChildTarget() const { return m_pChildDropTarget; }
    IDropTarget* GetDropTarget() { return &m_xDropTarget; }

    IKQCommandToolbar* GetCommandToolbar() { return &m_xCommandToolbar; }
    IKQDictionary* GetDictionaryInterface() { return &m_xDictionary; }
    IPersistStream* GetPersistStream() { return &m_xPersistStream; }
    IKqNotifySink* GetNotifySink() { return &m_xNotifySink; }

protected:
    HRESULT InternalQueryInterface(REFIID iid, void** out) override;
    void changeEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    LRESULT WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    void OnDestroy();
    void OnEnable(BOOL enable);
    // The window of a button or complex item; null for anything else.
    static HWND ItemWindow(const CKQCommandToolbarItem* item);
    void ReportLostItems();

    struct XKQCommandToolbar final : IKQCommandToolbar {
        CKQCommandToolbar* owner = nullptr;
        STDMETHODIMP QueryInterface(REFIID iid, void** out) override;
        STDMETHODIMP_(ULONG) AddRef() override;
        STDMETHODIMP_(ULONG) Release() override;
        STDMETHODIMP AddCommand(REFGUID map, REFGUID command, IKQExecContext* context) override;
        STDMETHODIMP AddCommandAt(REFGUID map, REFGUID command, IKQExecContext* context, int index) override;
        STDMETHODIMP RemoveCommand(REFGUID map, REFGUID command) override;
        STDMETHODIMP SetButtonSize(UINT minWidth, UINT minHeight, UINT maxWidth, UINT maxHeight) override;
        STDMETHODIMP SetButtonUnitSize(UINT width, UINT height) override;
        STDMETHODIMP SetPreferredButtonMode(KQCOMMANDTOOLBAR_BUTTONMODE mode) override;
        STDMETHODIMP SetUserCustomizable(BOOL customizable) override;
        STDMETHODIMP_(BOOL) IsUserCustomizable() override;
        STDMETHODIMP SetButtonMinRegionSize(double width, double height) override;
        STDMETHODIMP SetPreferredButtonSize(KQCOMMANDTOOLBAR_BUTTONSIZE size) override;
        STDMETHODIMP RemovedByUser() override;
        STDMETHODIMP SetLoadingForCopy(BOOL copying) override;
    } m_xCommandToolbar;
    struct XKQDictionary final : IKQDictionary {
        CKQCommandToolbar* owner = nullptr;
        STDMETHODIMP QueryInterface(REFIID iid, void** out) override;
        STDMETHODIMP_(ULONG) AddRef() override;
        STDMETHODIMP_(ULONG) Release() override;
        STDMETHODIMP SetProperty(const wchar_t* name, const CKQVariant& value) override;
        STDMETHODIMP GetProperty(const wchar_t* name, CKQVariant& value) override;
        STDMETHODIMP RemoveProperty(const wchar_t* name) override;
        STDMETHODIMP_(KQPOSITION) GetStartPosition() override;
        STDMETHODIMP GetNextName(KQPOSITION& position, wchar_t** name) override;
        STDMETHODIMP GetNextAssociation(KQPOSITION& position, wchar_t** name, CKQVariant& value) override;
    } m_xDictionary;
    struct XPersistStream final : IPersistStream {
        CKQCommandToolbar* owner = nullptr;
        STDMETHODIMP QueryInterface(REFIID iid, void** out) override;
        STDMETHODIMP_(ULONG) AddRef() override;
        STDMETHODIMP_(ULONG) Release() override;
        STDMETHODIMP GetClassID(CLSID* id) override;
        STDMETHODIMP IsDirty() override;
        STDMETHODIMP Load(IStream* stream) override;
        STDMETHODIMP Save(IStream* stream, BOOL clearDirty) override;
        STDMETHODIMP GetSizeMax(ULARGE_INTEGER* size) override;
    } m_xPersistStream;
    struct XKQStartDragParent final : IKQStartDragParent {
        CKQCommandToolbar* owner = nullptr;
        STDMETHODIMP QueryInterface(REFIID iid, void** out) override;
        STDMETHODIMP_(ULONG) AddRef() override;
        STDMETHODIMP_(ULONG) Release() override;
        STDMETHODIMP StartDrag(POINT screen, UINT flags, DWORD* effect) override;
    } m_xStartDragParent;
    struct XDropTarget final : IDropTarget {
        CKQCommandToolbar* owner = nullptr;
        STDMETHODIMP QueryInterface(REFIID iid, void** out) override;
        STDMETHODIMP_(ULONG) AddRef() override;
        STDMETHODIMP_(ULONG) Release() override;
        STDMETHODIMP DragEnter(const QMimeData* data, DWORD keys, POINTL point, DWORD* effect) override;
        STDMETHODIMP DragOver(DWORD keys, POINTL point, DWORD* effect) override;
        STDMETHODIMP DragLeave() override;
        STDMETHODIMP Drop(const QMimeData* data, DWORD keys, POINTL point, DWORD* effect) override;
    } m_xDropTarget;
    struct XKQNotifySink final : IKqNotifySink {
        CKQCommandToolbar* owner = nullptr;
        STDMETHODIMP QueryInterface(REFIID iid, void** out) override;
        STDMETHODIMP_(ULONG) AddRef() override;
        STDMETHODIMP_(ULONG) Release() override;
        STDMETHODIMP Notify(const wchar_t* name, ULONG count, const VARIANT* values) override;
    } m_xNotifySink;

    std::map<UINT, CKQCommandToolbarItem*> m_items;
    CKQDictionary m_dictionary;
    int m_lastItemId = 1000;
    CKQButtonSize m_minButtonSize;
    CKQButtonSize m_maxButtonSize;
    SIZE m_unitSize{0, 0};
    KQCOMMANDTOOLBAR_BUTTONMODE m_preferredMode = KQCOMMANDTOOLBAR_BUTTONMODE_ICON;
    KQCOMMANDTOOLBAR_BUTTONSIZE m_preferredSize = KQCOMMANDTOOLBAR_BUTTONSIZE_THIN;
    IKQComplexCmdMgr* m_registry = nullptr;
    double m_minRegionWidth = 2.0;
    double m_minRegionHeight = 2.0;
    bool m_bLayoutSuppressed = false;
    KQCtlWindowProc m_baseProc;
    HWND m_hMenuItemWindow = nullptr;
    IKQContextMenu* m_pMenuItemHandler = nullptr;
    bool m_bTrackingMouseLeave = false;
    // The drag over the toolbar: its data, the child that receives it, the
    // handler that builds items from it and whether it carries toolbar items.
    const QMimeData* m_pDragData = nullptr;
    IDropTarget* m_pChildDropTarget = nullptr;
    CKQDropHandler* m_pDropHandler = nullptr;
    int m_dragDataKind = 0;
};
