// Preset buttons: a toolbar button bound to one ".Preset" file. A click
// applies it, Alt + click replaces it with a preset of the selected effect,
// and a preset dropped on the button replaces it too. The presets that the
// toolbars keep in their own folder are counted, so that such a file goes
// when its last user goes.
#pragma once

#include <ctrl/complex_command.h>
#include <ctrl/toolbar_drag_drop.h>

#include <platform/cstring.h>

#include <map>
#include <string>

// Saved form of a preset button: chunk 'PRBT', version '0001', the path.
constexpr ULONG KQPRESETBUTTON_CHUNK = 0x50524254;
constexpr ULONG KQPRESETBUTTON_VERSION = 0x30303031;
// The usage file of the toolbar presets folder: chunk 'TBPR', version '0001'.
constexpr ULONG KQTOOLBARPRESETMGR_CHUNK = 0x54425052;
constexpr ULONG KQTOOLBARPRESETMGR_VERSION = 0x30303031;
inline constexpr const wchar_t* kKQToolbarPresetsUsageFile = L"ToolbarPresetsUsage";
inline constexpr const wchar_t* kKQToolbarPresetsUsageStream = L"KQTOOLBARPRESETMGRDATA";
// Where stored presets that lost their last user go, inside the presets folder.
inline constexpr const wchar_t* kKQToolbarPresetsTrash = L"Trash";

constexpr UINT KQ_IDS_PRESET_APPLY_FAILED = 14061;
constexpr UINT KQ_IDS_PRESET_TOOLTIP = 14076;
constexpr UINT KQ_IDS_PRESET_STATUS = 14078;
const wchar_t* KQPresetButtonText(UINT id);

// A missing preset file looked for again: under the factory preset folder
// for a path through a "KQPresets" folder, under the toolbar presets folders
// for a path through "toolbars". S_OK when the file exists (the path
// replaced when it was found elsewhere), E_FAIL when not found, E_INVALIDARG
// for an empty path.
HRESULT RepairPresetPath(CString& path);

// The reference to one preset file that preset buttons and menu entries share.
class CKQPresetCommand {
public:
    virtual ~CKQPresetCommand() = default;
    HRESULT SetPath(const wchar_t* path);
    // The path, repaired once after it was set.
    const CString& GetPath();
    // The file name without folder and extension, at most 255 characters.
    const CString& GetDisplayName();
    HRESULT Apply();
    HRESULT GetThumbnail(HBITMAP* thumbnail);

private:
    CString m_path;
    CString m_displayName;
    int m_bResolved = 0;
};

// The use counts of the files in the toolbar presets folder, read from its
// usage file when first used and written back when flushed.
//
// A stored file goes (into the folder's "Trash") only when the saved count
// says no layout uses it any more and no item of this process uses it: each
// live button or menu entry counts as a user, so a layout loaded twice counts
// twice, and a lost or damaged usage file never lets a used file go.
class CKQToolbarPresetMgr {
public:
    explicit CKQToolbarPresetMgr(const CString& folder);
    ~CKQToolbarPresetMgr();

    HRESULT AddReference(const wchar_t* path);
    // A user removed an item of the file.
    HRESULT ReleaseReference(const wchar_t* path);
    HRESULT ForgetIfMissing(const wchar_t* path);
    // An item of this process holds or lets go of the file.
    void AddLiveUser(const wchar_t* path);
    void RemoveLiveUser(const wchar_t* path);

    HRESULT Load();
    HRESULT Save();
    const CString& GetFolder() const { return m_folder; }
    const std::map<std::wstring, ULONG>& Counts() const { return m_counts; }
    ULONG LiveUsers(const wchar_t* path) const;

private:
    // The file name of a path inside the folder; empty for any other path.
    std::wstring NameInFolder(const wchar_t* path) const;

    CString m_folder;
    std::map<std::wstring, ULONG> m_counts;
    std::map<std::wstring, ULONG> m_live;
};

// The process's manager, made (and loaded) on first use; null without a presets folder.
CKQToolbarPresetMgr* KQGetToolbarPresetMgr();
// Saves and destroys the manager; the next use makes and loads a new one.
void KQFlushToolbarPresetMgr();

class CKQPresetButton : public CKQBaseCplxButton {
public:
    explicit CKQPresetButton(QWidget* parent = nullptr);
    ~CKQPresetButton() override;

    HRESULT ExternalQueryInterface(REFIID iid, void** out) override;
    HRESULT OnPostCreateNoLoad() override;
    HRESULT OnGetTooltip(wchar_t* buffer, UINT capacity) override;
    HRESULT OnGetStatusBarText(POINT point, wchar_t* buffer, UINT capacity) override;
    HRESULT OnRemovedByUser() override;
    HRESULT OnSetLoadingForCopy(BOOL copying) override;
    HRESULT OnIsDirty() override;
    HRESULT OnLoad(IStream* stream) override;
    HRESULT OnSave(IStream* stream, BOOL clearDirty) override;
    CKQButtonSize GetMinButtonSize(KQCOMMANDTOOLBAR_BUTTONMODE mode, KQCOMMANDTOOLBAR_BUTTONSIZE size) override;
    CKQButtonSize GetMaxButtonSize(KQCOMMANDTOOLBAR_BUTTONMODE mode, KQCOMMANDTOOLBAR_BUTTONSIZE size) override;

    HRESULT SetPresetFile(const wchar_t* path);
    HRESULT GetPresetFile(wchar_t* buffer, UINT capacity);
    // A click; Alt saves the selected effect into the button instead.
    void OnClick(bool alt);

    HRESULT OnDragEnter(const QMimeData* data, DWORD keys, POINTL point, DWORD* effect);
    HRESULT OnDragOver(DWORD keys, POINTL point, DWORD* effect);
    HRESULT OnDragLeave();
    HRESULT OnDrop(const QMimeData* data, DWORD keys, POINTL point, DWORD* effect);

    CKQPresetCommand& GetCommand() { return m_command; }
    bool IsDragOver() const { return m_bDragOver != 0; }
    int m_bDirty = 0;
    int m_bPresetLoaded = 0;

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void UpdateIcon();
    void SetDragState(int dragOver, int dropPossible);
    // Replaces the preset with a new file made for the button.
    void TakeNewFile(const wchar_t* path);

    struct XKQPresetButton final : IKQPresetButton {
        CKQPresetButton* owner = nullptr;
        STDMETHODIMP QueryInterface(REFIID iid, void** out) override;
        STDMETHODIMP_(ULONG) AddRef() override;
        STDMETHODIMP_(ULONG) Release() override;
        STDMETHODIMP GetPresetFile(wchar_t* buffer, UINT capacity) override;
        STDMETHODIMP SetPresetFile(const wchar_t* file) override;
    } m_xPresetButton;
    struct XDropTarget final : IDropTarget {
        CKQPresetButton* owner = nullptr;
        STDMETHODIMP QueryInterface(REFIID iid, void** out) override;
        STDMETHODIMP_(ULONG) AddRef() override;
        STDMETHODIMP_(ULONG) Release() override;
        STDMETHODIMP DragEnter(const QMimeData* data, DWORD keys, POINTL point, DWORD* effect) override;
        STDMETHODIMP DragOver(DWORD keys, POINTL point, DWORD* effect) override;
        STDMETHODIMP DragLeave() override;
        STDMETHODIMP Drop(const QMimeData* data, DWORD keys, POINTL point, DWORD* effect) override;
    } m_xDropTarget;

    int m_bLoadingForCopy = 0;
    int m_bRemovedByUser = 0;
    CKQPresetCommand m_command;
    HBITMAP m_hThumbnail = nullptr;
    int m_bDragOver = 0;
    int m_bDropPossible = 0;
    int m_bDragAccepted = 0;
    DWORD m_allowedEffects = 0;
    // The file this button counts as a live user of.
    CString m_liveFile;
};
