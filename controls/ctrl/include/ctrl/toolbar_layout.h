// Toolbar layout items: the items of a command toolbar that carry no command
// and only shape its rows (a horizontal space, a line break, an empty line, a
// line separator and a named group label). Each is a control of its own
// window class, made by the toolbar like any complex command control, that
// answers the complex-command interfaces, IPersistStream, the layout face
// the row layout reads and change notifications. Layout items are always
// disabled: clicks go through to the toolbar.
#pragma once

#include <ctrl/base_toolbar.h>
#include <ctrl/complex_command.h>

#include <corbel/com_object.h>
#include <corbel/notifier.h>

#include <platform/com.h>
#include <platform/gdi.h>
#include <platform/persist_stream.h>

#include <QFont>
#include <QImage>
#include <QWidget>

#include <string>

class QPainter;

// Saved form of a group label: chunk 'TBGL', version '0001', the label text.
constexpr ULONG KQTOOLBARGROUPLABEL_CHUNK = 0x5442474C;
constexpr ULONG KQTOOLBARGROUPLABEL_VERSION = 0x30303031;

// Bitmaps of the hidden items.
constexpr UINT KQ_IDB_TOOLBAR_HSPACE = 14254;
constexpr UINT KQ_IDB_TOOLBAR_LINEBREAK = 14256;
constexpr UINT KQ_IDB_TOOLBAR_EMPTYLINE = 14263;
// Texts of the group label.
constexpr UINT KQ_IDS_TOOLBAR_GROUP_TITLE = 14046;
constexpr UINT KQ_IDS_TOOLBAR_GROUP_UNTITLED = 14047;
constexpr UINT KQ_IDS_TOOLBAR_GROUP_RENAME = 14048;
const wchar_t* KQToolbarLayoutText(UINT id);
// The picture of a hidden item's bitmap; a null image for another id.
QImage KQToolbarLayoutBitmap(UINT id);

// A full-width line drawn from a look's bitmap in three parts (a left cap, a
// tiled middle and a right cap), with an optional text before it. One theme
// object per name lives as long as the module; it loads on first use and
// reloads whenever the current look changes.
class CKQToolbarLineTheme : public CKQCOMObject, public IKqNotifySink {
public:
    explicit CKQToolbarLineTheme(const wchar_t* name);
    ~CKQToolbarLineTheme() override;

    // The module's theme of that name ("ToolbarLineSeparator", "ToolbarGroupLabel"); null for another.
    static CKQToolbarLineTheme* Get(const wchar_t* name);

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override { return CKQCOMObject::AddRef(); }
    STDMETHODIMP_(ULONG) Release() override { return CKQCOMObject::Release(); }
    // "LookManagerCurrentTheme" re-reads the bitmap and values when loaded;
    // any other name is E_INVALIDARG.
    STDMETHODIMP Notify(const wchar_t* name, ULONG count, const VARIANT* values) override;

    // Draws the text and the line into the rectangle of the painter's device.
    virtual HRESULT Draw(QPainter* painter, const RECT* rect, const wchar_t* text, int top, int bottom);
    // size[0] the minimum width (the two caps), size[1] the bitmap height.
    virtual HRESULT GetSize(int* size);
    virtual void ReleaseBitmap();
    virtual HRESULT LoadValues();
    virtual HRESULT EnsureLoaded();

    const std::wstring& GetName() const { return m_name; }
    bool IsLoaded() const { return m_bLoaded; }

private:
    std::wstring m_name;
    HBITMAP m_hBitmap = nullptr;
    QImage m_image;
    int m_leftExpand = 0;
    int m_rightExpand = 0;
    int m_leftNoTextBorder = 0;
    bool m_bLineStartsAfterText = false;
    int m_extraSpace = 0;
    COLORREF m_textColor = 0;
    QFont m_font;
    bool m_bHasFont = false;
    int m_bitmapWidth = 0;
    int m_bitmapHeight = 0;
    bool m_bLoaded = false;
    bool m_bRegistered = false;
};

// The common base of the layout items. The object is reference counted; its
// window holds one reference, published in "KQCTLIFACE", and the last
// release deletes it with its window.
class CKQToolbarLayoutCtrl : public QWidget {
public:
    explicit CKQToolbarLayoutCtrl(QWidget* parent = nullptr);
    ~CKQToolbarLayoutCtrl() override;

    ULONG ExternalAddRef();
    ULONG ExternalRelease();
    virtual HRESULT ExternalQueryInterface(REFIID iid, void** out);
    IUnknown* GetControllingUnknown();
    HWND GetSafeHwnd() const;

    // The item's part of window creation: false fails it.
    virtual bool OnCreate();

    virtual HRESULT PropertyChanged(const wchar_t* name, DWORD kind, const VARIANT* value);
    virtual HRESULT AddSubCommand(REFGUID map, REFGUID command, UINT* index);
    virtual HRESULT GetCmdArguments(REFGUID map, REFGUID command, IKQExecContext** arguments);
    virtual HRESULT CommandStateChanged(UINT index, DWORD state);
    virtual HRESULT ParentPropertyChanged(IKQDictionary* properties);
    virtual HRESULT CanDoContextMenuAtPoint(POINT screen);
    virtual HRESULT PostCreateNoLoad();
    virtual HRESULT GetTooltip(wchar_t* buffer, UINT capacity);
    virtual HRESULT SetPreferredButtonMode(KQCOMMANDTOOLBAR_BUTTONMODE mode);
    virtual HRESULT SetPreferredButtonSize(KQCOMMANDTOOLBAR_BUTTONSIZE size);
    virtual HRESULT AddMenuItems(HMENU menu, UINT position, UINT firstId, UINT lastId, POINT screen, int context,
                                 UINT* lastUsed);
    virtual HRESULT InvokeMenuCommand(UINT id);
    virtual HRESULT GetClassID(GUID* id);
    virtual HRESULT IsDirty();
    virtual HRESULT GetSizeMax(ULARGE_INTEGER* size);
    virtual HRESULT Load(IStream* stream);
    virtual HRESULT Save(IStream* stream, BOOL clearDirty);
    virtual HRESULT GetLayoutFlags(int* flags) = 0;
    virtual HRESULT GetMinimumWidth(int* width);

    int m_bDirty = 0;

protected:
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    // Tells the toolbar to lay out again.
    void NotifyParentResized();

private:
    struct XKQComplexCommandControl final : IKQComplexCommandControl {
        CKQToolbarLayoutCtrl* owner = nullptr;
        STDMETHODIMP QueryInterface(REFIID iid, void** out) override;
        STDMETHODIMP_(ULONG) AddRef() override;
        STDMETHODIMP_(ULONG) Release() override;
        STDMETHODIMP AddSubCommand(REFGUID map, REFGUID command, UINT* index) override;
        STDMETHODIMP GetCmdArguments(REFGUID map, REFGUID command, IKQExecContext** arguments) override;
        STDMETHODIMP CommandStateChanged(UINT index, DWORD state) override;
        STDMETHODIMP ParentPropertyChanged(IKQDictionary* properties) override;
        STDMETHODIMP CanDoContextMenuAtPoint(POINT screen) override;
        STDMETHODIMP PostCreateNoLoad() override;
        STDMETHODIMP GetTooltip(wchar_t* buffer, UINT capacity) override;
        STDMETHODIMP SetPreferredButtonMode(KQCOMMANDTOOLBAR_BUTTONMODE mode) override;
        STDMETHODIMP SetPreferredButtonSize(KQCOMMANDTOOLBAR_BUTTONSIZE size) override;
        STDMETHODIMP SetCommandGuids(REFGUID map, REFGUID command) override;
        STDMETHODIMP GetStatusBarText(POINT point, wchar_t* buffer, UINT capacity) override;
        STDMETHODIMP RemovedByUser() override;
        STDMETHODIMP SetLoadingForCopy(BOOL copying) override;
    } m_xComplexCommandControl;
    struct XKQContextMenu final : IKQContextMenu {
        CKQToolbarLayoutCtrl* owner = nullptr;
        STDMETHODIMP QueryInterface(REFIID iid, void** out) override;
        STDMETHODIMP_(ULONG) AddRef() override;
        STDMETHODIMP_(ULONG) Release() override;
        STDMETHODIMP AddMenuItems(HMENU menu, UINT position, UINT firstId, UINT lastId, POINT screen, int context,
                                  UINT* lastUsed) override;
        STDMETHODIMP InvokeMenuCommand(UINT id) override;
    } m_xContextMenu;
    struct XPersistStream final : IPersistStream {
        CKQToolbarLayoutCtrl* owner = nullptr;
        STDMETHODIMP QueryInterface(REFIID iid, void** out) override;
        STDMETHODIMP_(ULONG) AddRef() override;
        STDMETHODIMP_(ULONG) Release() override;
        STDMETHODIMP GetClassID(CLSID* id) override;
        STDMETHODIMP IsDirty() override;
        STDMETHODIMP Load(IStream* stream) override;
        STDMETHODIMP Save(IStream* stream, BOOL clearDirty) override;
        STDMETHODIMP GetSizeMax(ULARGE_INTEGER* size) override;
    } m_xPersistStream;
    struct XKQToolbarLayoutCtrl final : IKQToolbarLayoutCtrl {
        CKQToolbarLayoutCtrl* owner = nullptr;
        STDMETHODIMP QueryInterface(REFIID iid, void** out) override;
        STDMETHODIMP_(ULONG) AddRef() override;
        STDMETHODIMP_(ULONG) Release() override;
        STDMETHODIMP GetLayoutFlags(int* flags) override;
        STDMETHODIMP GetMinimumWidth(int* width) override;
    } m_xLayoutCtrl;
    struct XKQNotifySink final : IKqNotifySink {
        CKQToolbarLayoutCtrl* owner = nullptr;
        STDMETHODIMP QueryInterface(REFIID iid, void** out) override;
        STDMETHODIMP_(ULONG) AddRef() override;
        STDMETHODIMP_(ULONG) Release() override;
        STDMETHODIMP Notify(const wchar_t* name, ULONG count, const VARIANT* values) override;
    } m_xNotifySink;

    CKQWidgetCount m_refs;

protected:
    IKqNotifySink* NotifySink() { return &m_xNotifySink; }
};

// An item that shows a small bitmap only while the user asks to see hidden
// items ("KQ_TOOLBARSHOWHIDDENITEMS"); a line break then also collapses to nothing.
class CKQToolbarLayoutCtrlHidden : public CKQToolbarLayoutCtrl {
public:
    CKQToolbarLayoutCtrlHidden(QWidget* parent, bool hideCollapses);
    ~CKQToolbarLayoutCtrlHidden() override;

    bool OnCreate() override;
    HRESULT PropertyChanged(const wchar_t* name, DWORD kind, const VARIANT* value) override;
    virtual UINT GetBitmapId() const = 0;

    bool IsShown() const { return m_bShown != 0; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void ApplySize();

    int m_bHideCollapses = 0;
    QImage m_bitmap;
    int m_bitmapWidth = 0;
    int m_bitmapHeight = 0;
    int m_bShown = 0;
    bool m_bRegistered = false;
};

class CKQToolbarHorizontalSpace final : public CKQToolbarLayoutCtrlHidden {
public:
    explicit CKQToolbarHorizontalSpace(QWidget* parent = nullptr) : CKQToolbarLayoutCtrlHidden(parent, false) {}
    UINT GetBitmapId() const override { return KQ_IDB_TOOLBAR_HSPACE; }
    HRESULT GetLayoutFlags(int* flags) override;
    HRESULT SetPreferredButtonSize(KQCOMMANDTOOLBAR_BUTTONSIZE size) override;
};

class CKQToolbarLineBreak final : public CKQToolbarLayoutCtrlHidden {
public:
    explicit CKQToolbarLineBreak(QWidget* parent = nullptr) : CKQToolbarLayoutCtrlHidden(parent, true) {}
    UINT GetBitmapId() const override { return KQ_IDB_TOOLBAR_LINEBREAK; }
    HRESULT GetLayoutFlags(int* flags) override;
};

class CKQToolbarEmptyLine final : public CKQToolbarLayoutCtrlHidden {
public:
    explicit CKQToolbarEmptyLine(QWidget* parent = nullptr) : CKQToolbarLayoutCtrlHidden(parent, false) {}
    UINT GetBitmapId() const override { return KQ_IDB_TOOLBAR_EMPTYLINE; }
    HRESULT GetLayoutFlags(int* flags) override;
};

// A full-width item drawn by a line theme between a top and a bottom margin.
class CKQBaseToolbarLineSeparator : public CKQToolbarLayoutCtrl {
public:
    CKQBaseToolbarLineSeparator(QWidget* parent, CKQToolbarLineTheme* theme, int topMargin, int bottomMargin);

    bool OnCreate() override;
    HRESULT GetLayoutFlags(int* flags) override;
    HRESULT GetMinimumWidth(int* width) override;
    CKQToolbarLineTheme* GetTheme() const { return m_pTheme; }

protected:
    void paintEvent(QPaintEvent* event) override;

    CKQToolbarLineTheme* m_pTheme = nullptr;
    int m_topMargin = 0;
    int m_bottomMargin = 0;
};

class CKQToolbarLineSeparator final : public CKQBaseToolbarLineSeparator {
public:
    explicit CKQToolbarLineSeparator(QWidget* parent = nullptr);
    bool OnCreate() override;
};

class CKQToolbarGroupLabel final : public CKQBaseToolbarLineSeparator {
public:
    explicit CKQToolbarGroupLabel(QWidget* parent = nullptr);

    bool OnCreate() override;
    HRESULT AddMenuItems(HMENU menu, UINT position, UINT firstId, UINT lastId, POINT screen, int context,
                         UINT* lastUsed) override;
    HRESULT InvokeMenuCommand(UINT id) override;
    HRESULT PostCreateNoLoad() override;
    HRESULT Load(IStream* stream) override;
    HRESULT Save(IStream* stream, BOOL clearDirty) override;
    // Asks the user for a new label; E_FAIL when cancelled.
    HRESULT Rename();

    std::wstring GetLabel() const;
    void SetLabel(const std::wstring& label);
    int m_bLoaded = 0;
    UINT m_menuCommandId = 0;
};
