// Command menu buttons: a toolbar button whose popup menu the user builds by
// dropping commands, separators, presets and scripts on it. Choosing an
// entry runs it with the toolbar's properties as its arguments. The entries
// are a small class family; the button's own list is a sub-menu entry.
#pragma once

#include <ctrl/complex_command.h>
#include <ctrl/dialog.h>
#include <ctrl/preset_button.h>

#include <corbel/dictionary.h>

#include <platform/cstring.h>

#include <memory>
#include <vector>

// Declares the menu entry classes, the list that owns them, the dialog that edits the list and the
// button that ties them together. Code holding an entry works through the base class and asks
// GetType for its kind. The button embeds its list by value next to the argument dictionary, while
// the dialog reaches a list by pointer, so its edits act on the live entries and not on a copy.
// Drag calls arrive at a nested IDropTarget object, and the button keeps drag state between those
// calls. Saving and loading go through the list, with the button as the outer layer.
class QLineEdit;
class QListWidget;
class QPushButton;

// Saved forms: the button chunk 'CMDB' around the list chunk 'CMNU', both '0001'.
constexpr ULONG KQCOMMANDMENUBUTTON_CHUNK = 0x434D4442;
constexpr ULONG KQCOMMANDMENU_CHUNK = 0x434D4E55;
constexpr ULONG KQCOMMANDMENU_VERSION = 0x30303031;

// The command that stands for a separator in dropped and older data.
// {9FDC9BAF-8C7E-11D2-8D79-00A0C982A75A}
DEFINE_GUID(KQCMD_MenuSeparator, 0x9FDC9BAF, 0x8C7E, 0x11D2, 0x8D, 0x79, 0x00, 0xA0, 0xC9, 0x82, 0xA7, 0x5A);

// Dialog 327 and its controls.
constexpr UINT KQ_IDD_COMMANDMENUBUTTON = 327;
constexpr int KQ_IDC_COMMANDMENU_LABEL = 1236;
constexpr int KQ_IDC_COMMANDMENU_LIST = 1145;
constexpr int KQ_IDC_COMMANDMENU_UP = 1146;
constexpr int KQ_IDC_COMMANDMENU_DOWN = 1147;
constexpr int KQ_IDC_COMMANDMENU_REMOVE = 1148;

constexpr UINT KQ_IDS_COMMANDMENU_RENAME_TITLE = 14050;
constexpr UINT KQ_IDS_COMMANDMENU_CUSTOMIZE = 14051;
constexpr UINT KQ_IDS_COMMANDMENU_EMPTY = 14054;
constexpr UINT KQ_IDS_COMMANDMENU_PRESET = 14055;
constexpr UINT KQ_IDS_COMMANDMENU_SUBMENU = 14056;
constexpr UINT KQ_IDS_COMMANDMENU_UNTITLED = 14057;
constexpr UINT KQ_IDS_COMMANDMENU_SCRIPT = 14067;
constexpr UINT KQ_IDS_COMMANDMENU_TOOLTIP = 14071;
constexpr UINT KQ_IDS_COMMANDMENU_ITEMS_LOST = 14073;
const wchar_t* KQCommandMenuText(UINT id);

// Each entry class reports exactly one of these from GetType, which lets code holding a base
// pointer pick the right downcast.
enum KQCOMMANDMENU_ENTRY : int {
    KQCOMMANDMENU_COMMAND = 0,
    KQCOMMANDMENU_PRESET = 1,
    KQCOMMANDMENU_SEPARATOR = 2,
    KQCOMMANDMENU_SUBMENU = 3,
    KQCOMMANDMENU_SCRIPT = 4,
};

class CKQBaseCommandMenuItem {
public:
    // The list deletes entries through base pointers. Without a virtual destructor the preset and
    // script entries' own destructors would not run.
    virtual ~CKQBaseCommandMenuItem() = default;
    // Callers must expect failure here and from Execute: a sub-menu entry answers E_NOTIMPL to
    // both, and a separator answers it to Execute. The dictionary is const, so an entry can read
    // the arguments but not change them through this pointer.
    virtual HRESULT AddToMenu(HMENU menu, UINT id, const CKQDictionary* arguments) = 0;
    virtual HRESULT Execute(const CKQDictionary* arguments) = 0;
    virtual void GetDisplayText(CString& text) = 0;
    virtual int GetType() const = 0;
    // Separators and sub-menus keep this default; command, preset and script entries replace it
    // with a check of their own. Take uses the answer to decide whether a loaded entry joins the
    // list.
    virtual BOOL IsValid() { return TRUE; }
};

class CKQCommandMenuItem final : public CKQBaseCommandMenuItem {
public:
    // A command is identified by the pair of map and command GUID, so both are needed to find it
    // again.
    CKQCommandMenuItem(REFGUID map, REFGUID command) : m_map(map), m_command(command) {}
    HRESULT AddToMenu(HMENU menu, UINT id, const CKQDictionary* arguments) override;
    HRESULT Execute(const CKQDictionary* arguments) override;
    void GetDisplayText(CString& text) override;
    int GetType() const override { return KQCOMMANDMENU_COMMAND; }
    BOOL IsValid() override;
    GUID m_map;
    GUID m_command;

private:
    CString m_text;
};

class CKQPresetMenuItem final : public CKQBaseCommandMenuItem {
public:
    explicit CKQPresetMenuItem(const wchar_t* path);
    ~CKQPresetMenuItem() override;
    HRESULT AddToMenu(HMENU menu, UINT id, const CKQDictionary* arguments) override;
    HRESULT Execute(const CKQDictionary* arguments) override;
    void GetDisplayText(CString& text) override;
    int GetType() const override { return KQCOMMANDMENU_PRESET; }
    BOOL IsValid() override;
    CKQPresetCommand& GetCommand() { return m_command; }

private:
    CKQPresetCommand m_command;
    // The file this entry counts as a live user of.
    CString m_liveFile;
};

class CKQCommandMenuSeparator final : public CKQBaseCommandMenuItem {
public:
    HRESULT AddToMenu(HMENU menu, UINT id, const CKQDictionary* arguments) override;
    HRESULT Execute(const CKQDictionary*) override { return E_NOTIMPL; }
    // Stands in for the entry where entries are listed as text, since a separator has no name of
    // its own.
    void GetDisplayText(CString& text) override { text = L"---------------"; }
    int GetType() const override { return KQCOMMANDMENU_SEPARATOR; }
};

class CKQScriptMenuItem final : public CKQBaseCommandMenuItem {
public:
    CKQScriptMenuItem();
    ~CKQScriptMenuItem() override;
    HRESULT AddToMenu(HMENU menu, UINT id, const CKQDictionary* arguments) override;
    HRESULT Execute(const CKQDictionary* arguments) override;
    void GetDisplayText(CString& text) override;
    int GetType() const override { return KQCOMMANDMENU_SCRIPT; }
    BOOL IsValid() override;
    HRESULT SetScriptCommand(REFGUID command);
    HRESULT CreateScript(const wchar_t* file, const wchar_t* text);
    HRESULT GetScriptCommand(GUID* command) const;

private:
    // A raw interface pointer that starts out null, so code using it has to allow for an entry
    // without a script.
    IKQScriptCommand* m_pScript = nullptr;
};

// Owns its entries through unique_ptr, which also makes the class impossible to copy; pass it by
// reference or pointer.
class CKQSubMenuMenuItem final : public CKQBaseCommandMenuItem {
public:
    CKQSubMenuMenuItem();
    ~CKQSubMenuMenuItem() override;
    // A list cannot be placed inside another menu through this call. To show one, walk its entries
    // with GetCount and GetAt.
    HRESULT AddToMenu(HMENU, UINT, const CKQDictionary*) override { return E_NOTIMPL; }
    HRESULT Execute(const CKQDictionary*) override { return E_NOTIMPL; }
    void GetDisplayText(CString& text) override;
    int GetType() const override { return KQCOMMANDMENU_SUBMENU; }

    int GetCount() const { return static_cast<int>(m_items.size()); }
    // The list keeps ownership of the returned entry, so the pointer must not be deleted and
    // dangles once that entry is removed.
    CKQBaseCommandMenuItem* GetAt(int index) const;
    HRESULT GetDisplayTextAt(int index, CString& text) const;
    void MoveUp(int index);
    void MoveDown(int index);
    void Remove(int index);
    // Appends the entry (the list owns it); a preset entry is counted by the toolbar preset manager.
    void Append(CKQBaseCommandMenuItem* item);
    HRESULT Save(IStream* stream);
    // S_FALSE (after telling the user) when entries were lost.
    HRESULT Load(IStream* stream);

    CString m_name;
    int m_bRemovedByUser = 0;
    int m_bLoadingForCopy = 0;

private:
    // Adds an entry read from the stream when it is valid; false when it was not.
    bool Take(CKQBaseCommandMenuItem* item);
    // Vector order is the order of the entries, so an index is good only until the next move or
    // removal.
    std::vector<std::unique_ptr<CKQBaseCommandMenuItem>> m_items;
};

class CKQCommandMenuButtonDlg : public CKqDialog {
public:
    explicit CKQCommandMenuButtonDlg(CKQSubMenuMenuItem* list, QWidget* parent = nullptr);

    BOOL OnInitDialog() override;
    void Fill();
    void UpdateButtons();
    void OnMoveUp();
    void OnMoveDown();
    void OnRemove();
    // Public and 0 at the start, so the code that ran the dialog can read it after the dialog
    // closes.
    int m_bChanged = 0;

    QLineEdit* m_pLabel = nullptr;
    QListWidget* m_pList = nullptr;
    QPushButton* m_pUp = nullptr;
    QPushButton* m_pDown = nullptr;
    QPushButton* m_pRemove = nullptr;
    QPushButton* m_pClose = nullptr;

protected:
    // Qt's accept and reject both end here, and closing the window goes through reject, so work
    // placed here runs however the user leaves the dialog.
    void done(int result) override;

private:
    // The list must outlive the dialog. The button's own list is a direct member of the button, so
    // the dialog must not delete what this points to.
    CKQSubMenuMenuItem* m_pMenu;
};

class CKQCommandMenuButton : public CKQBaseCplxButton {
public:
    explicit CKQCommandMenuButton(QWidget* parent = nullptr);

    HRESULT ExternalQueryInterface(REFIID iid, void** out) override;
    HRESULT OnParentPropertyChanged(IKQDictionary* properties) override;
    HRESULT OnPostCreateNoLoad() override;
    HRESULT OnGetTooltip(wchar_t* buffer, UINT capacity) override;
    HRESULT OnGetStatusBarText(POINT point, wchar_t* buffer, UINT capacity) override;
    HRESULT OnSetPreferredButtonMode(KQCOMMANDTOOLBAR_BUTTONMODE mode) override;
    HRESULT OnRemovedByUser() override;
    HRESULT OnSetLoadingForCopy(BOOL copying) override;
    // Entries may use only ids from firstId to lastId, and lastUsed tells the caller where they
    // ended. The toolbar header reserves 34000 to 35000 for a control's entries, clear of its own
    // 30000 to 30002 and the host's 32000 to 33000.
    HRESULT OnAddMenuItems(HMENU menu, UINT position, UINT firstId, UINT lastId, POINT screen, int context,
                           UINT* lastUsed) override;
    // Receives an id handed out by OnAddMenuItems, so the two must agree on the numbering.
    HRESULT OnInvokeMenuCommand(UINT id) override;
    HRESULT OnIsDirty() override;
    HRESULT OnLoad(IStream* stream) override;
    HRESULT OnSave(IStream* stream, BOOL clearDirty) override;
    CKQButtonTheme* GetDefaultTheme() override;
    CKQButtonTheme* GetOnDragOverTheme() override;

    // The popup menu; S_FALSE when nothing was chosen.
    HRESULT ShowMenu();
    HRESULT Customize();

    // This and the next three take the same parameters as the IDropTarget methods, so the nested
    // target can pass its calls straight on.
    HRESULT OnDragEnter(const QMimeData* data, DWORD keys, POINTL point, DWORD* effect);
    HRESULT OnDragOver(DWORD keys, POINTL point, DWORD* effect);
    HRESULT OnDragLeave();
    HRESULT OnDrop(const QMimeData* data, DWORD keys, POINTL point, DWORD* effect);

    CKQSubMenuMenuItem& GetMenu() { return m_menu; }
    const CKQDictionary& GetArguments() const { return m_arguments; }
    int m_bDirty = 0;
    int m_bConfigured = 0;

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void ShowLabel();
    // Static and given only the command GUID, so neither the command's map nor the state of a
    // particular button plays a part.
    static bool IsRefusedCommand(REFGUID command);

    struct XDropTarget final : IDropTarget {
        // A nested struct has no implicit access to the enclosing button, so this must be set
        // before the first drag call arrives.
        CKQCommandMenuButton* owner = nullptr;
        STDMETHODIMP QueryInterface(REFIID iid, void** out) override;
        STDMETHODIMP_(ULONG) AddRef() override;
        STDMETHODIMP_(ULONG) Release() override;
        STDMETHODIMP DragEnter(const QMimeData* data, DWORD keys, POINTL point, DWORD* effect) override;
        STDMETHODIMP DragOver(DWORD keys, POINTL point, DWORD* effect) override;
        STDMETHODIMP DragLeave() override;
        STDMETHODIMP Drop(const QMimeData* data, DWORD keys, POINTL point, DWORD* effect) override;
    } m_xDropTarget;

    CKQSubMenuMenuItem m_menu;
    CKQDictionary m_arguments;
    UINT m_menuCommandId = 0;
    // DragOver and DragLeave receive no data object, so what DragEnter learned from the data has
    // to be remembered here and in the effects mask below.
    int m_bDragAccepted = 0;
    DWORD m_allowedEffects = 0;
};
