// Two complex command controls that stand for a list of sub-commands and
// show one of them, the current one. The toggle control cycles: a click asks
// its toolbar to run the next sub-command, and it shows whichever
// sub-command the command system reports as checked. The multi-command
// control keeps a chosen sub-command: its context menu chooses it, a click
// runs it and flips the button, and the choice is saved in its "DMCM" chunk.
#pragma once

#include <ctrl/complex_command.h>

#include <vector>

// The saved choice of a multi-command control ("DMCM", "0010" in stream order).
constexpr ULONG KQMULTICMD_CHUNK = 0x4D434D44;
constexpr ULONG KQMULTICMD_VERSION = 0x30313030;

class CKQToggleCtrl : public CKQBaseCplxButton {
public:
    struct Entry {
        GUID group{};
        GUID command{};
        DWORD state = 0;
    };

    explicit CKQToggleCtrl(QWidget* parent = nullptr);

    // Makes the window classes "KQTOGGLECCtrl" and "KQMultiCmdCCtrl" known by name.
    static void Register();

    HRESULT OnAddSubCommand(REFGUID group, REFGUID command, UINT* index) override;
    HRESULT OnGetCmdArguments(REFGUID group, REFGUID command, IKQExecContext** arguments) override;
    HRESULT OnCommandStateChanged(UINT index, DWORD state) override;
    HRESULT OnCanDoContextMenuAtPoint(POINT) override { return S_OK; }
    HRESULT OnPostCreateNoLoad() override { return S_OK; }
    HRESULT OnGetTooltip(wchar_t* buffer, UINT capacity) override;
    HRESULT OnGetStatusBarText(POINT point, wchar_t* buffer, UINT capacity) override;
    HRESULT OnSetCommandGuids(REFGUID, REFGUID) override { return S_OK; }
    HRESULT OnRemovedByUser() override { return S_OK; }
    HRESULT OnSetLoadingForCopy(BOOL) override { return S_OK; }
    HRESULT OnAddMenuItems(HMENU menu, UINT position, UINT firstId, UINT lastId, POINT screen, int context,
                           UINT* lastUsed) override;
    HRESULT OnInvokeMenuCommand(UINT id) override;
    virtual void UpdateState();

    HRESULT SwitchToCommand(UINT index);
    HRESULT SetCtrlUI(REFGUID group, REFGUID command);
    // The state word the command-map server reports.
    HRESULT GetCtrlState(REFGUID group, REFGUID command, DWORD* state);
    HRESULT UpdateCommandState(UINT index, DWORD state);
    // Posts "WM_KQCOMPLEXCOMMAND" for sub-command `index` to the parent.
    HRESULT SendMsgtoParent(UINT index);

    UINT GetCurrentIndex() const { return m_current; }
    const std::vector<Entry>& Entries() const { return m_entries; }

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    // The sub-command a click asks for.
    virtual UINT ClickedIndex() const;
    virtual bool FlipsOnClick() const { return false; }

    std::vector<Entry> m_entries;
    UINT m_current = 0;
    UINT m_firstMenuId = 0;
};

class CKQMultiCmdCtrl : public CKQToggleCtrl {
public:
    explicit CKQMultiCmdCtrl(QWidget* parent = nullptr);

    HRESULT OnCommandStateChanged(UINT index, DWORD state) override;
    HRESULT OnInvokeMenuCommand(UINT id) override;
    void UpdateState() override;
    HRESULT OnIsDirty() override { return m_bDirty ? S_OK : S_FALSE; }
    HRESULT OnLoad(IStream* stream) override;
    HRESULT OnSave(IStream* stream, BOOL clearDirty) override;

protected:
    UINT ClickedIndex() const override { return m_current; }
    bool FlipsOnClick() const override { return true; }

private:
    bool m_bDirty = false;
};
