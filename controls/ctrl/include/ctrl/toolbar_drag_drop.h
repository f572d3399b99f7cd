// Dragging toolbar items and dropping things on toolbars: the byte layouts
// that travel in the drag data, the handlers that write them when a drag
// starts and read them when it ends, the handlers that turn dropped data into
// new toolbar items, and the files behind preset and script buttons.
//
// Drag data is Qt's mime data. Each of this library's formats is a block
// named after its format; values are little-endian and GUIDs in their 16-byte
// memory layout. File lists travel as URLs ("text/uri-list", what every peer
// reads) and, for peers that ask for the wide list, as a block "CF_HDROP"
// with a 20-byte header.
#pragma once

#include <ctrl/command_toolbar.h>

#include <corbel/command_maps.h>
#include <corbel/expression_drop_site.h>
#include <corbel/script_command.h>
#include <corbel/selection_consumer.h>

#include <platform/com.h>
#include <platform/cstring.h>

#include <QByteArray>

#include <vector>

class QMimeData;
struct IKQPreset;

// The key state bits of a drag besides the mouse buttons.
constexpr DWORD MK_SHIFT = 0x0004;
constexpr DWORD MK_CONTROL = 0x0008;

// Format names.
inline constexpr const char* kKQToolbarButtonFormat = "KQToolbarButtonClipboardFormat";
inline constexpr const char* kKQComplexCommandFormat = "KQComplexCommandClipboardFormat";
inline constexpr const char* kKQScriptCommandFormat = "KQScriptCommandClipboardFormat";
inline constexpr const char* kKQFileDropFormat = "CF_HDROP";
inline constexpr const char* kKQPreferredDropEffectFormat = "Preferred DropEffect";
inline constexpr const char* kKQPerformedDropEffectFormat = "Performed DropEffect";
// The mark of data whose drag a toolbar of this process started: the
// process id, 32 bits.
inline constexpr const char* kKQToolbarDragSourceFormat = "KQToolbarDragSource";

// Block sizes.
constexpr int KQTOOLBARBUTTON_FORMAT_SIZE = 32;
// The pair, then in place of a stream pointer a token of this process's
// table of drag states (0: none) and the id of the process that made it.
constexpr int KQCOMPLEXCOMMAND_FORMAT_SIZE = 40;
constexpr int KQSCRIPTCOMMAND_FORMAT_SIZE = 16;
constexpr int KQFILEDROP_HEADER_SIZE = 20;
constexpr int KQDROPEFFECT_FORMAT_SIZE = 4;

// Fixed command identities.
// KQCMDMAP_ComplexToolbar: ctrl/command_toolbar.h
// {C143C3C3-7F0A-4297-A551-6BB08925BBAF}
DEFINE_GUID(KQCMD_PresetButton, 0xC143C3C3, 0x7F0A, 0x4297, 0xA5, 0x51, 0x6B, 0xB0, 0x89, 0x25, 0xBB, 0xAF);
// {CC8BE4F1-3EBE-46EE-9D47-6267622DED02}
DEFINE_GUID(KQCMD_ScriptButton, 0xCC8BE4F1, 0x3EBE, 0x46EE, 0x9D, 0x47, 0x62, 0x67, 0x62, 0x2D, 0xED, 0x02);

// {DA85163A-A0D2-4348-A7E5-FF14595467B2}
DEFINE_GUID(IID_IKQPresetButton, 0xDA85163A, 0xA0D2, 0x4348, 0xA7, 0xE5, 0xFF, 0x14, 0x59, 0x54, 0x67, 0xB2);
// {FC95A1F6-5EBF-4AAB-9389-061AE8C08C55}
DEFINE_GUID(IID_IKQScriptButton, 0xFC95A1F6, 0x5EBF, 0x4AAB, 0x93, 0x89, 0x06, 0x1A, 0xE8, 0xC0, 0x8C, 0x55);

// Path buffers of the button interfaces, in characters.
constexpr UINT KQ_TOOLBAR_PATH_CAPACITY = 260;

// The button that stands for a preset file.
struct IKQPresetButton : IUnknown {
    STDMETHOD(GetPresetFile)(wchar_t* buffer, UINT capacity) PURE;
    STDMETHOD(SetPresetFile)(const wchar_t* file) PURE;

protected:
    ~IKQPresetButton() = default;
};

// The button that stands for a script command.
struct IKQScriptButton : IUnknown {
    STDMETHOD(GetScriptFile)(wchar_t* buffer, UINT capacity) PURE;
    STDMETHOD(GetScriptCommand)(GUID* command) PURE;
    // `file` may be null: the text becomes a new script file.
    STDMETHOD(CreateScript)(const wchar_t* file, const wchar_t* text) PURE;
    STDMETHOD(SetScriptCommand)(const GUID* command) PURE;

protected:
    ~IKQScriptButton() = default;
};

// Messages of the drop handlers and the script buttons.
constexpr UINT KQ_IDS_PRESET_BUTTON_FAILED = 14064;
constexpr UINT KQ_IDS_SCRIPT_BUTTON_FAILED = 14068;
constexpr UINT KQ_IDS_SCRIPT_RUN_FAILED = 14062;
constexpr UINT KQ_IDS_SCRIPT_EDIT_FAILED = 14066;
constexpr UINT KQ_IDS_SCRIPT_EDIT = 14065;
constexpr UINT KQ_IDS_SCRIPT_TOOLTIP = 14077;
// Asked before text or a script file from another program becomes a runnable script.
constexpr UINT KQ_IDS_SCRIPT_DROP_CONFIRM = 14080;
// The text of one of the ids above, with "%ls" where names go.
const wchar_t* KQToolbarDropText(UINT id);

// ---- Block layouts ---------------------------------------------------------------------

QByteArray KQPackCommandPair(REFGUID map, REFGUID command);
// False for a block shorter than 32 bytes.
bool KQUnpackCommandPair(const QByteArray& block, GUID* map, GUID* command);
// The wide file list: header {20, 0, 0, 0, 1}, each name in UTF-16 with its
// NUL, then one more NUL.
QByteArray KQPackFileList(const std::vector<std::wstring>& files);
// The names of a wide (or, with the wide flag clear, 8-bit) list; false for a
// header that does not fit the block. A name runs to its NUL or the block's end.
bool KQUnpackFileList(const QByteArray& block, std::vector<std::wstring>* files);

// ---- Complex control states in flight ----------------------------------------------------

// Keeps the stream (one reference taken) for a drag of this process; the token (never 0).
ULONG KQPutDragState(IStream* stream);
// The stream of a token of this process, taken out of the table (the caller
// owns the reference); null for an unknown or already taken token, or a
// token of another process.
IStream* KQTakeDragState(ULONG token, ULONG processId);
// The number of states kept (for checks that each is released once).
size_t KQDragStateCount();

// ---- Data-object utilities ----------------------------------------------------------------

// A copy of the format's block; E_FAIL when the data does not offer it.
HRESULT GetDataObjectCopy(const QMimeData* data, const char* format, QByteArray* copy);
HRESULT SetPreferredDropEffect(QMimeData* data, DWORD effect);
// The 32-bit effect of "Preferred DropEffect" or "Performed DropEffect"; E_FAIL when absent or short.
HRESULT GetDropEffectData(const QMimeData* data, const char* format, DWORD* effect);
HRESULT SetPerformedDropEffect(QMimeData* data, DWORD effect);
// *effect holds the allowed effects on entry and the chosen one on exit:
// move with Shift, else copy for foreign data, with Ctrl or when move is not
// allowed, else none.
HRESULT ComputeDropEffect(BOOL toolbarData, DWORD keyState, DWORD* effect);
BOOL IsShiftKey(DWORD keyState);
BOOL HasToolbarItemData(const QMimeData* data);
HRESULT GetToolbarButtonData(const QMimeData* data, GUID* map, GUID* command);
HRESULT GetScriptCommandData(const QMimeData* data, GUID* command);
BOOL HasScriptCommandData(const QMimeData* data);
HRESULT SetScriptCommandData(QMimeData* data, const GUID* command);
BOOL HasTextData(const QMimeData* data);
HRESULT GetTextFromDrop(const QMimeData* data, CString& text);
// The URLs and the wide list "CF_HDROP".
HRESULT SetFileDropData(const std::vector<std::wstring>& files, QMimeData* data);
// The dropped local files, each up to 260 characters.
std::vector<std::wstring> KQDroppedFiles(const QMimeData* data);
// The dropped files when every one is a ".Preset" file (any case); else empty and E_FAIL.
HRESULT GetPresetFilesFromDrop(const QMimeData* data, std::vector<std::wstring>& files);
HRESULT GetSinglePresetFileFromDrop(const QMimeData* data, CString& file);
BOOL HasPresetFiles(const QMimeData* data, BOOL allowMany);
BOOL HasPresetObject(const QMimeData* data);
// One dropped file whose extension a scripting language claims.
HRESULT GetScriptFileFromDrop(const QMimeData* data, CString& file);
BOOL HasScriptFile(const QMimeData* data);
// The script of a dropped script file (its bytes as text, *file its name)
// or of dropped text (*file null). Both BSTRs are the caller's.
HRESULT GetScriptFromDataObject(const QMimeData* data, BSTR* file, BSTR* text);
// The window of a button or complex item; E_UNEXPECTED for anything else.
HRESULT GetToolbarItemWindow(CKQCommandToolbarItem* item, HWND* window);
// A complex item whose description is flagged draggable without keys.
BOOL IsAlwaysDraggable(CKQCommandToolbarItem* item);
// The command of a dragged button of the script commands' map; E_FAIL otherwise.
HRESULT GetScriptCommandFromButtonData(const QMimeData* data, GUID* command);
// Marks the data as dragged from a toolbar of this process.
void KQMarkToolbarDragSource(QMimeData* data);
// True when a toolbar of this process started the drag of the data.
bool KQIsToolbarDragSource(const QMimeData* data);
// Text or a script file from another program becomes a runnable script only
// when the user agrees; data of this process's toolbars goes through.
bool KQConfirmScriptFromDrop(const QMimeData* data);

// ---- Drag handlers ------------------------------------------------------------------------

class CKQDragHandler {
public:
    virtual ~CKQDragHandler() = default;
    // x, y: the drag start in the item window's client coordinates.
    virtual HRESULT SetDragData(CKQCommandToolbarItem* item, int x, int y, QMimeData* data) = 0;
    virtual HRESULT AfterDrag(QMimeData* data, DWORD effect, DWORD* finalEffect, BOOL* notifyView) = 0;
};

class CKQSimpleCommandDragHandler final : public CKQDragHandler {
public:
    HRESULT SetDragData(CKQCommandToolbarItem* item, int x, int y, QMimeData* data) override;
    HRESULT AfterDrag(QMimeData*, DWORD, DWORD*, BOOL*) override { return S_OK; }
};

class CKQComplexCommandDragHandler final : public CKQDragHandler {
public:
    HRESULT SetDragData(CKQCommandToolbarItem* item, int x, int y, QMimeData* data) override;
    // A drag without effect releases the state that nobody took.
    HRESULT AfterDrag(QMimeData* data, DWORD effect, DWORD* finalEffect, BOOL* notifyView) override;
};

// The shell's drag image has no counterpart here: the handler takes part in
// the sequence and adds nothing.
class CKQWindowThumbnailDragHandler final : public CKQDragHandler {
public:
    HRESULT SetDragData(CKQCommandToolbarItem*, int, int, QMimeData*) override { return S_FALSE; }
    HRESULT AfterDrag(QMimeData*, DWORD, DWORD*, BOOL*) override { return S_OK; }
};

class CKQPresetButtonDragHandler final : public CKQDragHandler {
public:
    HRESULT SetDragData(CKQCommandToolbarItem* item, int x, int y, QMimeData* data) override;
    HRESULT AfterDrag(QMimeData* data, DWORD effect, DWORD* finalEffect, BOOL* notifyView) override;
};

class CKQScriptButtonDragHandler final : public CKQDragHandler {
public:
    HRESULT SetDragData(CKQCommandToolbarItem* item, int x, int y, QMimeData* data) override;
    HRESULT AfterDrag(QMimeData* data, DWORD effect, DWORD* finalEffect, BOOL* notifyView) override;
};

// ---- Drop handlers ------------------------------------------------------------------------

// Whether the toolbar may hold the command.
using KQSupportedCommandFn = BOOL (*)(REFGUID map, REFGUID command);
using KQToolbarItemList = std::vector<CKQCommandToolbarItem*>;

class CKQDropHandler {
public:
    virtual ~CKQDropHandler() = default;
    // Appends each item made, numbered from firstId; the caller inserts them.
    virtual HRESULT CreateItems(const QMimeData* data, DWORD keyState, UINT firstId, HWND toolbar,
                                KQToolbarItemList* items) = 0;
    virtual HRESULT CanAccept(const QMimeData* data, KQSupportedCommandFn supported) = 0;
};

class CKQBaseCommandDropHandler : public CKQDropHandler {
public:
    explicit CKQBaseCommandDropHandler(const char* format) : m_format(format) {}
    HRESULT CanAccept(const QMimeData* data, KQSupportedCommandFn supported) override;
    virtual HRESULT GetCommandData(const QMimeData* data, QByteArray* copy);

protected:
    // The command pair of a drop's block; the block stays for the caller to read further.
    HRESULT CommandOf(const QMimeData* data, QByteArray* block, GUID* map, GUID* command);
    // The same for a drop that makes items: a toolbar and a list to fill come first.
    HRESULT DroppedCommand(const QMimeData* data, HWND toolbar, const KQToolbarItemList* items, QByteArray* block,
                           GUID* map, GUID* command);

    const char* m_format;
};

class CKQSimpleCommandDropHandler final : public CKQBaseCommandDropHandler {
public:
    CKQSimpleCommandDropHandler() : CKQBaseCommandDropHandler(kKQToolbarButtonFormat) {}
    HRESULT CreateItems(const QMimeData* data, DWORD keyState, UINT firstId, HWND toolbar,
                        KQToolbarItemList* items) override;
};

class CKQComplexCommandDropHandler final : public CKQBaseCommandDropHandler {
public:
    CKQComplexCommandDropHandler() : CKQBaseCommandDropHandler(kKQComplexCommandFormat) {}
    // Only a block with a state token of this process (or none) counts.
    HRESULT GetCommandData(const QMimeData* data, QByteArray* copy) override;
    HRESULT CreateItems(const QMimeData* data, DWORD keyState, UINT firstId, HWND toolbar,
                        KQToolbarItemList* items) override;
};

class CKQPresetDropHandler final : public CKQDropHandler {
public:
    HRESULT CreateItems(const QMimeData* data, DWORD keyState, UINT firstId, HWND toolbar,
                        KQToolbarItemList* items) override;
    HRESULT CanAccept(const QMimeData* data, KQSupportedCommandFn supported) override;
};

class CKQScriptDropHandler final : public CKQDropHandler {
public:
    HRESULT CreateItems(const QMimeData* data, DWORD keyState, UINT firstId, HWND toolbar,
                        KQToolbarItemList* items) override;
    HRESULT CanAccept(const QMimeData* data, KQSupportedCommandFn supported) override;
};

// ---- Drivers ------------------------------------------------------------------------------

// Every drag handler adds its data for the item, in order.
HRESULT PutDragData(CKQCommandToolbarItem* item, int x, int y, QMimeData* data);
// Every drag handler sees the outcome; *effect may change, *notifyView tells
// that the drop ran the command.
HRESULT FinishDrag(QMimeData* data, DWORD* effect, BOOL* notifyView);
// The first handler (complex, simple, preset, script) that accepts the data; the caller owns it.
HRESULT SelectDropHandler(const QMimeData* data, KQSupportedCommandFn supported, CKQDropHandler** handler);

// ---- Items made for drops ---------------------------------------------------------------

HRESULT CreatePresetItem(HWND toolbar, UINT id, const wchar_t* presetFile, CKQCommandToolbarComplexItem** out);
HRESULT CreateScriptItem(HWND toolbar, UINT id, CKQCommandToolbarComplexItem** out);
HRESULT CreateScriptItemFromText(HWND toolbar, UINT id, const wchar_t* file, const wchar_t* text,
                                 CKQCommandToolbarComplexItem** out);
HRESULT CreateScriptItemFromCommand(HWND toolbar, UINT id, const GUID* script, CKQCommandToolbarComplexItem** out);

// ---- Preset and script files --------------------------------------------------------------

// Presets applied through KQCMD_ApplyPreset in KQCMDMAP_ApplyPreset (corbel/command_maps.h): the
// viewer properties' family.
inline constexpr const GUID& KQFAMILY_CommandPresets = KQFAMILY_ViewerProperties;
// The preset is applied, without a command, to the viewer of the viewer
// controller's active handler (corbel/node_queries.h), through this face.
// {3AECD701-4F79-11D5-9665-0090271B938B}
DEFINE_GUID(IID_IKQPresetTarget, 0x3AECD701, 0x4F79, 0x11D5, 0x96, 0x65, 0x00, 0x90, 0x27, 0x1B, 0x93, 0x8B);
// The selection kind of a saved effect: the selected objects' innermost effects.
inline constexpr const GUID& KQSELECTION_Effects = KQSELECTION_KIND_EFFECT;

struct IKQPresetTarget : IUnknown {
    STDMETHOD(ApplyPreset)(IUnknown* preset) PURE;

protected:
    ~IKQPresetTarget() = default;
};

// The user's toolbar preference folder joined with "Presets", made when
// missing; E_UNEXPECTED without a preference folder.
HRESULT GetPresetTempFolder(CString& folder);
// `base` joined with "Presets": one separator between them, a leading
// double separator (a network path) kept.
CString KQPresetTempFolderOf(const CString& base);
HRESULT DropPresetToTempFolder(const QMimeData* data, CString& path, BOOL shift);
HRESULT SavePresetToTempFolder(IUnknown* effect, CString& path, BOOL flag);
HRESULT SaveSelectedEffectAsPreset(CString& path, BOOL flag);
HRESULT LoadPresetFile(const wchar_t* file, BOOL handsOff, IUnknown** preset);
// Makes the preset objects that preset files are loaded into; null (the
// default) makes the core's preset class. A program without that class (a
// test) puts its own.
using KQPresetObjectMaker = HRESULT (*)(IKQPreset** preset);
void KQSetPresetObjectMaker(KQPresetObjectMaker maker);
HRESULT GetPresetThumbnail(const wchar_t* file, HBITMAP* thumbnail);
HRESULT ApplyPresetObject(IUnknown* preset);
HRESULT ApplyPresetFile(const wchar_t* file);
// The box's answer; 0 for a null script.
UINT ShowScriptMessage(UINT messageId, UINT boxFlags, IKQScriptCommand* script);
