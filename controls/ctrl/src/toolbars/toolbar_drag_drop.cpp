// The drag data of toolbar items and the handlers that write it at the start
// of a drag, read it at the end, and build new items from dropped data.
#include "toolbar_support.h"

#include <ctrl/toolbar_drag_drop.h>

#include <corbel/complex_commands.h>
#include <corbel/generic_objects.h>
#include <corbel/message_box.h>
#include <corbel/object_identity.h>
#include <corbel/preset_files.h>
#include <corbel/scripting_languages.h>
#include <corbel/session_services.h>
#include <corbel/stream_helper.h>

#include <wickel/windows.h>

#include <platform/file.h>
#include <platform/storage.h>
#include <platform/variant.h>

#include <QFile>
#include <QMimeData>
#include <QString>
#include <QUrl>

#include <unistd.h>

#include <cwctype>
#include <map>
#include <memory>
#include <new>

namespace {

// KQDroppedFiles cuts each dropped path to this many wide characters; a longer path is shortened,
// not refused.
constexpr size_t kPathLimit = 260;

// Writes the low byte first whatever the host's byte order, so 0x01020304 is stored as 04 03 02
// 01. The bytes are overwritten in place, so callers size the block before calling.
void PutLE32(QByteArray& out, int at, ULONG value)
{
    for (int i = 0; i < 4; ++i)
        out[at + i] = static_cast<char>(value >> (8 * i));
}

// Starts at the highest byte and shifts it up as the lower ones come in. The cast to unsigned char
// keeps a byte of 0x80 or more from being sign-extended over the rest. There is no length check
// here: the caller must know that four bytes exist at this position.
ULONG GetLE32(const QByteArray& in, int at)
{
    ULONG value = 0;
    for (int i = 3; i >= 0; --i)
        value = value << 8 | static_cast<unsigned char>(in[at + i]);
    return value;
}

// Lays a GUID out in 16 bytes: Data1 at 0 to 3, Data2 at 4 and 5, Data3 at 6 and 7, all low byte
// first, then the eight bytes of Data4 in their own order. GetGuid must mirror any change made
// here.
void PutGuid(QByteArray& out, int at, const GUID& g)
{
    PutLE32(out, at, g.Data1);
    out[at + 4] = static_cast<char>(g.Data2);
    out[at + 5] = static_cast<char>(g.Data2 >> 8);
    out[at + 6] = static_cast<char>(g.Data3);
    out[at + 7] = static_cast<char>(g.Data3 >> 8);
    for (int i = 0; i < 8; ++i)
        out[at + 8 + i] = static_cast<char>(g.Data4[i]);
}

// The inverse of PutGuid. It reads 16 bytes from the given position without checking the length,
// so a size test has to come first.
GUID GetGuid(const QByteArray& in, int at)
{
    GUID g{};
    g.Data1 = GetLE32(in, at);
    g.Data2 = static_cast<USHORT>(static_cast<unsigned char>(in[at + 4]) | static_cast<unsigned char>(in[at + 5]) << 8);
    g.Data3 = static_cast<USHORT>(static_cast<unsigned char>(in[at + 6]) | static_cast<unsigned char>(in[at + 7]) << 8);
    for (int i = 0; i < 8; ++i)
        g.Data4[i] = static_cast<BYTE>(in[at + 8 + i]);
    return g;
}

// The process id as it is stamped into drag data. Tokens and drag-source marks are compared with
// it, because a token has a meaning only in the process that issued it.
ULONG ThisProcess()
{
    return static_cast<ULONG>(::getpid());
}

QString FormatName(const char* format)
{
    return QString::fromLatin1(format);
}

// Goes from an item to its window and from there to the interface. The result is an empty pointer
// when the item is null or is neither a button item nor a complex item.
template <class I> platform::ComPtr<I> ItemFace(CKQCommandToolbarItem* item, REFIID iid)
{
    HWND window = nullptr;
    if (FAILED(GetToolbarItemWindow(item, &window)))
        return {};
    return KQToolbarWindowFace<I>(window, iid);
}

bool IsCommand(const CKQCommandToolbarItem* item, REFGUID map, REFGUID command)
{
    return item && item->m_map == map && item->m_command == command;
}

// A directory of that name does not count as a file.
bool FileExists(const std::wstring& path)
{
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// Returns the extension with its dot, or an empty string. The last dot must come after the last
// separator; otherwise it belongs to a folder name, as it would in a folder "a.b" holding a file
// "c". For "x.Preset" the result is ".Preset".
std::wstring Extension(const std::wstring& path)
{
    const size_t slash = path.find_last_of(platform::kPathSeparator);
    const size_t dot = path.rfind(L'.');
    if (dot == std::wstring::npos || (slash != std::wstring::npos && dot < slash))
        return {};
    return path.substr(dot);
}

// The length test comes first, so the loop can index both strings up to the same bound.
bool SameTextNoCase(const std::wstring& a, const wchar_t* b)
{
    const size_t n = std::wcslen(b);
    if (a.size() != n)
        return false;
    for (size_t i = 0; i < n; ++i)
        if (std::towlower(a[i]) != std::towlower(b[i]))
            return false;
    return true;
}

// The process-local table of complex control states in flight.
std::map<ULONG, IStream*>& DragStates()
{
    // Each entry owns one reference to its stream. KQPutDragState adds that reference and
    // KQTakeDragState hands it on when it erases the entry.
    static std::map<ULONG, IStream*> states;
    return states;
}

// Passes a single argument, so the text chosen by the id must hold no more than one %ls. The
// script run and edit texts hold two and cannot go through here.
std::wstring Formatted(UINT id, const wchar_t* name)
{
    CString text;
    text.Format(KQToolbarDropText(id), name);
    return text;
}

// The description of one of the complex toolbar commands: its window class and name.
HRESULT DescribeCommand(REFGUID map, REFGUID command, std::wstring* windowClass, std::wstring* windowName)
{
    platform::ComPtr<IKQComplexCmdMgr> manager;
    if (FAILED(KQQueryGenericObject(CLSID_KQComplexCmdMgr, IID_IKQComplexCmdMgr, manager.put_void())) || !manager)
        return E_UNEXPECTED;
    platform::ComPtr<IKQComplexCmd> description;
    if (FAILED(manager->FindCommand(&map, &command, description.put())) || !description)
        return E_UNEXPECTED;
    // These pointers are copied into the caller's strings while the description is still held. A
    // missing or empty class name is an error, since no window could be made from it; the display
    // name may be empty but not null.
    const wchar_t* className = nullptr;
    const wchar_t* name = nullptr;
    description->GetText(6, &className);
    description->GetText(0, &name);
    if (!className || !*className || !name)
        return E_UNEXPECTED;
    *windowClass = className;
    *windowName = name;
    return S_OK;
}

// The window, the control's item and the toolbar's dictionary of a preset or
// script button; `load` sets its content before the dictionary is passed.
template <class Load>
HRESULT CreateButtonControl(HWND toolbar, UINT id, REFGUID command, bool dictionaryRequired,
                            CKQCommandToolbarComplexItem** out, Load load)
{
    // The steps depend on each other: the window yields the control, the control is loaded, the
    // item takes both over, and then the toolbar's dictionary is passed in. The output pointer is
    // written at the very end, so on failure it keeps the value the caller gave it.
    std::wstring windowClass;
    std::wstring windowName;
    HRESULT hr = DescribeCommand(KQCMDMAP_ComplexToolbar, command, &windowClass, &windowName);
    if (FAILED(hr))
        return hr;
    IKQComplexCommandControl* control = nullptr;
    const HWND window = KQCreateComplexControl(windowClass.c_str(), KQCtlWidgetFromWindow(toolbar), id, &control);
    if (!window || !control)
        return E_FAIL;
    // A widget that carries the kKQOwnsWindowText property keeps its own title; the others get the
    // command's name.
    if (QWidget* widget = KQCtlWidgetFromWindow(window); widget && !widget->property(kKQOwnsWindowText).toBool())
        widget->setWindowTitle(QString::fromStdWString(windowName));
    // The window's reference stays with the control until the item takes it over.
    control->Release();
    // No item exists yet, so a failed load has to drop the remaining control reference by hand.
    hr = load(window, control);
    if (FAILED(hr)) {
        control->Release();
        return hr;
    }
    // The nothrow form returns null instead of throwing, which lets the failure path below release
    // the control and report E_OUTOFMEMORY.
    auto* item = new (std::nothrow) CKQCommandToolbarComplexItem(control, window);
    if (!item) {
        control->Release();
        return E_OUTOFMEMORY;
    }
    item->m_map = KQCMDMAP_ComplexToolbar;
    item->m_command = command;
    // A preset button cannot do without the toolbar's dictionary and fails if there is none; a
    // script button is created all the same, just without the ParentPropertyChanged call.
    const auto dictionary = KQToolbarWindowFace<IKQDictionary>(toolbar, IID_IKQDictionary);
    if (dictionary)
        control->ParentPropertyChanged(dictionary.get());
    else if (dictionaryRequired) {
        // The item has taken over the control by now, so cleanup goes through the item and not
        // through another Release.
        delete item;
        return E_FAIL;
    }
    *out = item;
    return S_OK;
}

} // namespace

// Returns string literals, so the caller frees nothing. An unknown id gives an empty text, not
// null. Texts with %ls are format strings: the preset text takes one argument, the run and edit
// texts take two.
const wchar_t* KQToolbarDropText(UINT id)
{
    switch (id) {
    case KQ_IDS_PRESET_BUTTON_FAILED:
        return L"Could not create Preset Button from file '%ls'. Either the file could not be found, or it is invalid.";
    case KQ_IDS_SCRIPT_BUTTON_FAILED: return L"Could not create Script Button.";
    case KQ_IDS_SCRIPT_RUN_FAILED:
        return L"Script '%ls' could not be executed. Either the file ('%ls') could not be found, or the script "
               L"contains "
               L"errors.";
    case KQ_IDS_SCRIPT_EDIT_FAILED:
        return L"Script '%ls' could not be edited. Either the file ('%ls') does not exist, or it is invalid.";
    case KQ_IDS_SCRIPT_EDIT: return L"Edit Script";
    case KQ_IDS_SCRIPT_TOOLTIP: return L" [Script]";
    case KQ_IDS_SCRIPT_DROP_CONFIRM:
        return L"The dropped text comes from another application. Do you want to make a Script Button that runs it?";
    default: return L"";
    }
}

// ---- Block layouts ---------------------------------------------------------------------

QByteArray KQPackCommandPair(REFGUID map, REFGUID command)
{
    // The map fills bytes 0 to 15 and the command bytes 16 to 31. The complex command block starts
    // with the same 32 bytes and puts its token and process id behind them.
    QByteArray block(KQTOOLBARBUTTON_FORMAT_SIZE, '\0');
    PutGuid(block, 0, map);
    PutGuid(block, 16, command);
    return block;
}

// Tests for a minimum size, so the longer complex command block can be unpacked here as well.
// Either output may be null if the caller does not need it, and neither is touched when the block
// is too short.
bool KQUnpackCommandPair(const QByteArray& block, GUID* map, GUID* command)
{
    if (block.size() < KQTOOLBARBUTTON_FORMAT_SIZE)
        return false;
    if (map)
        *map = GetGuid(block, 0);
    if (command)
        *command = GetGuid(block, 16);
    return true;
}

// Builds a header followed by the names in UTF-16, low byte first, each closed by a NUL, with one
// more NUL to close the list. For the single name "ab" the part after the header is 61 00 62 00 00
// 00 00 00. An empty name in the middle would read back as the end of the list.
QByteArray KQPackFileList(const std::vector<std::wstring>& files)
{
    QByteArray block(KQFILEDROP_HEADER_SIZE, '\0');
    // The header says where the names begin and, at byte 16, that they are wide. KQUnpackFileList
    // relies on both values.
    PutLE32(block, 0, KQFILEDROP_HEADER_SIZE);
    PutLE32(block, 16, 1);
    for (const std::wstring& file : files) {
        // Going through UTF-16 makes the block independent of the width of wchar_t; a character
        // outside the basic plane becomes two units.
        const std::u16string units = QString::fromStdWString(file).toStdU16String();
        for (char16_t unit : units) {
            block.append(static_cast<char>(unit & 0xFF));
            block.append(static_cast<char>(unit >> 8));
        }
        block.append(2, '\0');
    }
    block.append(2, '\0');
    return block;
}

// Reads both wide and narrow lists. False means that the header is unusable; a list without names
// is still a success, so callers have to look at the vector too.
bool KQUnpackFileList(const QByteArray& block, std::vector<std::wstring>* files)
{
    files->clear();
    if (block.size() < KQFILEDROP_HEADER_SIZE)
        return false;
    // The offset comes from the data, so it is checked at both ends: it may not point into the
    // header or past the block. The comparison is unsigned, which rejects huge values before the
    // cast to int. An offset equal to the block size is allowed and gives an empty list.
    const ULONG start = GetLE32(block, 0);
    if (start < KQFILEDROP_HEADER_SIZE || start > static_cast<ULONG>(block.size()))
        return false;
    const bool wide = GetLE32(block, 16) != 0;
    const int unit = wide ? 2 : 1;
    int at = static_cast<int>(start);
    // Testing for a whole unit leaves a stray last byte of a wide block unread. A last name that
    // lacks its NUL is still kept. With the narrow bytes "a", NUL, "b", NUL, NUL the passes yield
    // "a", then "b", then an empty name that ends the loop.
    while (at + unit <= block.size()) {
        std::u16string name;
        std::string narrow;
        while (at + unit <= block.size()) {
            const char16_t c = wide ? static_cast<char16_t>(static_cast<unsigned char>(block[at]) |
                                                            static_cast<unsigned char>(block[at + 1]) << 8)
                                    : static_cast<char16_t>(static_cast<unsigned char>(block[at]));
            at += unit;
            if (c == 0)
                break;
            if (wide)
                name.push_back(c);
            else
                narrow.push_back(static_cast<char>(c));
        }
        if (name.empty() && narrow.empty())
            break; // the closing NUL
        // Wide names are decoded as UTF-16, narrow ones in the local 8-bit encoding.
        files->push_back(wide ? QString::fromStdU16String(name).toStdWString()
                              : QString::fromLocal8Bit(narrow.c_str()).toStdWString());
    }
    return true;
}

// ---- Complex control states in flight ----------------------------------------------------

ULONG KQPutDragState(IStream* stream)
{
    // Token 0 stands for "no state", so the counter skips it when it wraps around, and it also
    // skips tokens still in the table. The table takes a reference of its own; the caller keeps
    // and must release the one it came with.
    static ULONG next = 0;
    if (!stream)
        return 0;
    do
        ++next;
    while (next == 0 || DragStates().count(next));
    stream->AddRef();
    DragStates()[next] = stream;
    return next;
}

IStream* KQTakeDragState(ULONG token, ULONG processId)
{
    if (processId != ThisProcess())
        return nullptr; // another process's token names nothing here
    // Taking erases the entry, so a token works once and a second call with it returns null. The
    // table's reference passes to the caller, who must release it. Token 0 is not found because it
    // is not issued.
    const auto found = DragStates().find(token);
    if (found == DragStates().end())
        return nullptr;
    IStream* stream = found->second;
    DragStates().erase(found);
    return stream;
}

// Counts the states that were put but not yet taken, by a drop or by the cleanup after a drag.
size_t KQDragStateCount()
{
    return DragStates().size();
}

// ---- Data-object utilities ----------------------------------------------------------------

HRESULT GetDataObjectCopy(const QMimeData* data, const char* format, QByteArray* copy)
{
    if (!data || !format || !copy)
        return E_POINTER;
    // The copy is emptied before the lookup, so a missing format leaves no old bytes behind. A
    // format that is present with an empty payload still succeeds, which is why the readers check
    // the size themselves.
    copy->clear();
    if (!data->hasFormat(FormatName(format)))
        return E_FAIL;
    *copy = data->data(FormatName(format));
    return S_OK;
}

HRESULT SetPreferredDropEffect(QMimeData* data, DWORD effect)
{
    if (!data)
        return E_POINTER;
    QByteArray block(KQDROPEFFECT_FORMAT_SIZE, '\0');
    PutLE32(block, 0, effect);
    data->setData(FormatName(kKQPreferredDropEffectFormat), block);
    return S_OK;
}

// The value written here is what the preset and script handlers read after a drag to learn whether
// the target moved the file.
HRESULT SetPerformedDropEffect(QMimeData* data, DWORD effect)
{
    if (!data)
        return E_POINTER;
    QByteArray block(KQDROPEFFECT_FORMAT_SIZE, '\0');
    PutLE32(block, 0, effect);
    data->setData(FormatName(kKQPerformedDropEffectFormat), block);
    return S_OK;
}

// The effect is set to DROPEFFECT_NONE before anything can fail, so a caller that ignores the
// result still sees "nothing done". A block longer than needed is accepted and its first four
// bytes count.
HRESULT GetDropEffectData(const QMimeData* data, const char* format, DWORD* effect)
{
    if (!effect)
        return E_POINTER;
    *effect = DROPEFFECT_NONE;
    QByteArray block;
    const HRESULT hr = GetDataObjectCopy(data, format, &block);
    if (FAILED(hr))
        return hr;
    if (block.size() < KQDROPEFFECT_FORMAT_SIZE)
        return E_FAIL;
    *effect = GetLE32(block, 0);
    return S_OK;
}

// The parameter goes in as the allowed effects and comes out as the chosen one. With copy and move
// both allowed, Shift gives move, even together with Ctrl. Without Shift, toolbar data gives copy
// if Ctrl is down and none otherwise, while other data gives copy. If copy alone is allowed,
// toolbar data is copied without any key; if move alone is allowed, Shift is required.
HRESULT ComputeDropEffect(BOOL toolbarData, DWORD keyState, DWORD* effect)
{
    if (!effect)
        return E_POINTER;
    const DWORD allowed = *effect;
    if ((allowed & DROPEFFECT_MOVE) && (keyState & MK_SHIFT))
        *effect = DROPEFFECT_MOVE;
    else if ((allowed & DROPEFFECT_COPY) && (!toolbarData || (keyState & MK_CONTROL) || !(allowed & DROPEFFECT_MOVE)))
        *effect = DROPEFFECT_COPY;
    else
        *effect = DROPEFFECT_NONE;
    return S_OK;
}

BOOL IsShiftKey(DWORD keyState)
{
    return (keyState & MK_SHIFT) ? TRUE : FALSE;
}

// Looks at the presence of the formats, not at their contents, so a positive answer does not
// promise that the block can be unpacked.
BOOL HasToolbarItemData(const QMimeData* data)
{
    if (!data)
        return FALSE;
    return data->hasFormat(FormatName(kKQToolbarButtonFormat)) || data->hasFormat(FormatName(kKQComplexCommandFormat));
}

// Reads the simple button format and not the complex one. A missing block and one that is too
// short both come back as E_FAIL.
HRESULT GetToolbarButtonData(const QMimeData* data, GUID* map, GUID* command)
{
    if (!data || !map || !command)
        return E_POINTER;
    QByteArray block;
    if (FAILED(GetDataObjectCopy(data, kKQToolbarButtonFormat, &block)) || !KQUnpackCommandPair(block, map, command))
        return E_FAIL;
    return S_OK;
}

// This format holds a lone GUID without a map, unlike the pair that GetScriptCommandFromButtonData
// reads.
HRESULT GetScriptCommandData(const QMimeData* data, GUID* command)
{
    if (!data || !command)
        return E_POINTER;
    QByteArray block;
    if (FAILED(GetDataObjectCopy(data, kKQScriptCommandFormat, &block)) || block.size() < KQSCRIPTCOMMAND_FORMAT_SIZE)
        return E_FAIL;
    *command = GetGuid(block, 0);
    return S_OK;
}

// Decodes the block instead of asking for the format, so a truncated one counts as absent.
BOOL HasScriptCommandData(const QMimeData* data)
{
    GUID command{};
    return data && SUCCEEDED(GetScriptCommandData(data, &command));
}

HRESULT SetScriptCommandData(QMimeData* data, const GUID* command)
{
    if (!data || !command)
        return E_POINTER;
    QByteArray block(KQSCRIPTCOMMAND_FORMAT_SIZE, '\0');
    PutGuid(block, 0, *command);
    data->setData(FormatName(kKQScriptCommandFormat), block);
    return S_OK;
}

// Empty text counts as no text, so it cannot lead to a script button.
BOOL HasTextData(const QMimeData* data)
{
    return data && data->hasText() && !data->text().isEmpty();
}

HRESULT GetTextFromDrop(const QMimeData* data, CString& text)
{
    text.Empty();
    if (!HasTextData(data))
        return E_FAIL;
    text = data->text().toStdWString();
    return S_OK;
}

// Offers the same files in two forms: URLs built from POSIX paths, and the packed block with the
// paths as they were given. KQDroppedFiles prefers the URLs when it reads them back.
HRESULT SetFileDropData(const std::vector<std::wstring>& files, QMimeData* data)
{
    if (!data)
        return E_POINTER;
    QList<QUrl> urls;
    for (const std::wstring& file : files) {
        const std::wstring posix = platform::PosixPathOf(file);
        urls.push_back(QUrl::fromLocalFile(QString::fromStdWString(posix)));
    }
    data->setUrls(urls);
    data->setData(FormatName(kKQFileDropFormat), KQPackFileList(files));
    return S_OK;
}

std::vector<std::wstring> KQDroppedFiles(const QMimeData* data)
{
    std::vector<std::wstring> files;
    if (!data)
        return files;
    // Once URLs are present they decide alone: if none of them is a local file the result is
    // empty, and the packed block is not consulted.
    if (data->hasUrls()) {
        for (const QUrl& url : data->urls())
            if (url.isLocalFile())
                files.push_back(url.toLocalFile().toStdWString().substr(0, kPathLimit));
        return files;
    }
    QByteArray block;
    if (SUCCEEDED(GetDataObjectCopy(data, kKQFileDropFormat, &block)) && KQUnpackFileList(block, &files))
        for (std::wstring& file : files)
            file = file.substr(0, kPathLimit);
    return files;
}

// All or nothing: one file with another extension empties the list, so "a.Preset" with "b.txt"
// fails while "a.Preset" with "B.PRESET" gives two files.
HRESULT GetPresetFilesFromDrop(const QMimeData* data, std::vector<std::wstring>& files)
{
    files.clear();
    for (const std::wstring& file : KQDroppedFiles(data)) {
        if (!SameTextNoCase(Extension(file), L".Preset")) {
            files.clear();
            break;
        }
        files.push_back(file);
    }
    return files.empty() ? E_FAIL : S_OK;
}

HRESULT GetSinglePresetFileFromDrop(const QMimeData* data, CString& file)
{
    file.Empty();
    std::vector<std::wstring> files;
    if (FAILED(GetPresetFilesFromDrop(data, files)) || files.size() != 1)
        return E_FAIL;
    file = files.front();
    return S_OK;
}

// With allowMany false, a drop of two or more preset files is refused instead of being cut down to
// the first.
BOOL HasPresetFiles(const QMimeData* data, BOOL allowMany)
{
    std::vector<std::wstring> files;
    if (FAILED(GetPresetFilesFromDrop(data, files)))
        return FALSE;
    return (allowMany || files.size() == 1) ? TRUE : FALSE;
}

BOOL HasPresetObject(const QMimeData* data)
{
    platform::ComPtr<IUnknown> object;
    // The comparison is with S_OK itself, so a success code such as S_FALSE is taken as "no
    // object". The object must also be able to name both its family and its class.
    if (KQGetPresetObjectFromDataObject(data, IID_IUnknown, object.put_void()) != S_OK || !object)
        return FALSE;
    GUID family = GUID_NULL;
    GUID classId = GUID_NULL;
    return SUCCEEDED(KQGetFamilyCLSID(object.get(), &family)) && SUCCEEDED(KQGetClassID(object.get(), &classId))
               ? TRUE
               : FALSE;
}

HRESULT GetScriptFileFromDrop(const QMimeData* data, CString& file)
{
    file.Empty();
    const std::vector<std::wstring> files = KQDroppedFiles(data);
    // A script drop has to be exactly one file. Its extension must be one that maps to a scripting
    // language, again with S_OK as the only accepted answer.
    if (files.size() != 1)
        return E_FAIL;
    const std::wstring extension = Extension(files.front());
    GUID language = GUID_NULL;
    if (extension.empty() || KQGetScriptingLanguageFromExtension(extension.c_str(), &language) != S_OK)
        return E_FAIL;
    file = files.front();
    return S_OK;
}

BOOL HasScriptFile(const QMimeData* data)
{
    CString file;
    return SUCCEEDED(GetScriptFileFromDrop(data, file)) ? TRUE : FALSE;
}

// A script file wins over plain text. On success the caller owns both strings and frees them with
// SysFreeString; the file stays null when the script came from text. If the file is recognised but
// cannot be opened, the call fails and does not fall back to the text.
HRESULT GetScriptFromDataObject(const QMimeData* data, BSTR* file, BSTR* text)
{
    if (!data || !file || !text)
        return E_POINTER;
    *file = nullptr;
    *text = nullptr;
    CString path;
    std::wstring script;
    if (SUCCEEDED(GetScriptFileFromDrop(data, path))) {
        QFile source(QString::fromStdWString(platform::PosixPathOf(path)));
        if (!source.open(QIODevice::ReadOnly))
            return E_FAIL;
        const QByteArray bytes = source.readAll();
        script = QString::fromLocal8Bit(bytes.constData()).toStdWString(); // up to the first NUL, as text
    } else {
        CString dropped;
        if (FAILED(GetTextFromDrop(data, dropped)))
            return E_FAIL;
        script = dropped;
        path.Empty();
    }
    *text = SysAllocString(script.c_str());
    if (!path.IsEmpty())
        *file = SysAllocString(path.c_str());
    // Either allocation may have failed, so both strings are freed and reset; SysFreeString
    // accepts null. The caller thus gets both results or neither.
    if (!*text || (!path.IsEmpty() && !*file)) {
        SysFreeString(*text);
        SysFreeString(*file);
        *text = nullptr;
        *file = nullptr;
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

// A null item fails both casts and ends in E_UNEXPECTED. S_OK means that the kind of item is
// known; the window handle itself is passed on unchecked.
HRESULT GetToolbarItemWindow(CKQCommandToolbarItem* item, HWND* window)
{
    if (!window)
        return E_POINTER;
    *window = nullptr;
    if (auto* button = dynamic_cast<CKQCommandToolbarButtonItem*>(item)) {
        *window = button->GetWindow();
        return S_OK;
    }
    if (auto* complex = dynamic_cast<CKQCommandToolbarComplexItem*>(item)) {
        *window = complex->GetWindow();
        return S_OK;
    }
    return E_UNEXPECTED;
}

// Button items answer FALSE at once. For a complex item the answer is a bit in the command's
// description, and any failure on the way to it also reads as FALSE.
BOOL IsAlwaysDraggable(CKQCommandToolbarItem* item)
{
    if (!dynamic_cast<CKQCommandToolbarComplexItem*>(item))
        return FALSE;
    platform::ComPtr<IKQComplexCmdMgr> manager;
    if (FAILED(KQQueryGenericObject(CLSID_KQComplexCmdMgr, IID_IKQComplexCmdMgr, manager.put_void())) || !manager)
        return FALSE;
    platform::ComPtr<IKQComplexCmd> description;
    if (FAILED(manager->FindCommand(&item->m_map, &item->m_command, description.put())) || !description)
        return FALSE;
    DWORD flags = 0;
    return SUCCEEDED(description->GetFlags(&flags)) && (flags & 0x2) ? TRUE : FALSE;
}

// The pair counts when its map is KQCMDMAP_ScriptCommands; a button for any other command gives
// E_FAIL and leaves the output alone.
HRESULT GetScriptCommandFromButtonData(const QMimeData* data, GUID* command)
{
    if (!data || !command)
        return E_POINTER;
    GUID map{};
    GUID script{};
    if (FAILED(GetToolbarButtonData(data, &map, &script)) || map != KQCMDMAP_ScriptCommands)
        return E_FAIL;
    *command = script;
    return S_OK;
}

// Stamps the data with this process's id, which lets KQIsToolbarDragSource recognise it at drop
// time and KQConfirmScriptFromDrop skip its question.
void KQMarkToolbarDragSource(QMimeData* data)
{
    if (!data)
        return;
    QByteArray block(4, '\0');
    PutLE32(block, 0, ThisProcess());
    data->setData(FormatName(kKQToolbarDragSourceFormat), block);
}

bool KQConfirmScriptFromDrop(const QMimeData* data)
{
    if (KQIsToolbarDragSource(data))
        return true;
    // Any answer other than IDYES counts as a refusal, which the script drop handler turns into
    // E_ABORT.
    return KQMessageBox(KQToolbarDropText(KQ_IDS_SCRIPT_DROP_CONFIRM), MB_YESNO | MB_ICONQUESTION) == IDYES;
}

bool KQIsToolbarDragSource(const QMimeData* data)
{
    // Null data, a missing mark, a mark of another length and a mark from another process all give
    // false.
    QByteArray block;
    return SUCCEEDED(GetDataObjectCopy(data, kKQToolbarDragSourceFormat, &block)) && block.size() == 4 &&
           GetLE32(block, 0) == ThisProcess();
}

// ---- Drag handlers ------------------------------------------------------------------------

HRESULT CKQSimpleCommandDragHandler::SetDragData(CKQCommandToolbarItem* item, int, int, QMimeData* data)
{
    if (!data)
        return E_POINTER;
    // S_FALSE means "not my kind of item" and is no error: PutDragData offers every item to every
    // handler.
    if (!dynamic_cast<CKQCommandToolbarButtonItem*>(item))
        return S_FALSE;
    data->setData(FormatName(kKQToolbarButtonFormat), KQPackCommandPair(item->m_map, item->m_command));
    return S_OK;
}

HRESULT CKQComplexCommandDragHandler::SetDragData(CKQCommandToolbarItem* item, int, int, QMimeData* data)
{
    if (!data)
        return E_POINTER;
    auto* complex = dynamic_cast<CKQCommandToolbarComplexItem*>(item);
    if (!complex)
        return S_FALSE;
    if (!complex->GetControl())
        return E_FAIL;
    // The token stays 0 if the control cannot be persisted or its state cannot be saved. The drag
    // goes ahead regardless, and the drop then builds the item without a saved state.
    ULONG token = 0;
    platform::ComPtr<IPersistStream> persist;
    complex->GetControl()->QueryInterface(IID_IPersistStream, persist.put_void());
    if (persist) {
        IStream* state = nullptr;
        if (SUCCEEDED(SaveComplexControlState(persist.get(), &state)) && state) {
            token = KQPutDragState(state);
            state->Release(); // the table holds it now
        }
    }
    QByteArray block = KQPackCommandPair(item->m_map, item->m_command);
    // Growing the block keeps the command pair in front. The bytes that resize adds are not
    // initialised, so the token at 32 and the process id at 36 must both be written before the
    // block is handed over.
    block.resize(KQCOMPLEXCOMMAND_FORMAT_SIZE);
    PutLE32(block, 32, token);
    PutLE32(block, 36, ThisProcess());
    data->setData(FormatName(kKQComplexCommandFormat), block);
    return S_OK;
}

HRESULT CKQComplexCommandDragHandler::AfterDrag(QMimeData* data, DWORD effect, DWORD*, BOOL*)
{
    // After a successful drop the state is left to the drop handler, which takes it out of the
    // table in CreateItems. After a drag that ended with no effect nobody will come for it, so it
    // is taken and released here to keep the table from growing.
    if (effect != DROPEFFECT_NONE)
        return S_OK;
    QByteArray block;
    // A drag of another kind of item has no such block, which is normal and not reported as an
    // error.
    if (FAILED(GetDataObjectCopy(data, kKQComplexCommandFormat, &block)) || block.size() < KQCOMPLEXCOMMAND_FORMAT_SIZE)
        return S_OK;
    if (IStream* state = KQTakeDragState(GetLE32(block, 32), GetLE32(block, 36)))
        state->Release();
    return S_OK;
}

HRESULT CKQPresetButtonDragHandler::SetDragData(CKQCommandToolbarItem* item, int, int, QMimeData* data)
{
    if (!data)
        return E_POINTER;
    // A preset button is also a complex item, so its drag data holds both the complex block from
    // the handler above and the preset file written here. The receiver picks whichever it can use.
    if (!IsCommand(item, KQCMDMAP_ComplexToolbar, KQCMD_PresetButton))
        return S_FALSE;
    const auto button = ItemFace<IKQPresetButton>(item, IID_IKQPresetButton);
    if (!button)
        return E_UNEXPECTED;
    wchar_t file[KQ_TOOLBAR_PATH_CAPACITY] = {};
    const HRESULT hr = button->GetPresetFile(file, KQ_TOOLBAR_PATH_CAPACITY);
    if (FAILED(hr))
        return hr;
    return SetFileDropData({file}, data);
}

HRESULT CKQPresetButtonDragHandler::AfterDrag(QMimeData* data, DWORD, DWORD* finalEffect, BOOL* notifyView)
{
    if (!notifyView)
        return E_POINTER;
    CString file;
    if (!finalEffect || FAILED(GetSinglePresetFileFromDrop(data, file)))
        return S_OK;
    DWORD performed = DROPEFFECT_NONE;
    // A target may move the file itself and still report no effect for the drag. The move is
    // believed when the target recorded it and the file is really gone from its old place; then
    // the final effect is raised to move.
    if (SUCCEEDED(GetDropEffectData(data, kKQPerformedDropEffectFormat, &performed)) && performed == DROPEFFECT_MOVE &&
        !FileExists(platform::PosixPathOf(file)))
        *finalEffect = DROPEFFECT_MOVE;
    // An earlier request to notify is kept. Otherwise the view is told when something was done
    // with the file and the receiver is not a command toolbar; a receiver that cannot be read
    // counts as a different one.
    if (!*notifyView && *finalEffect != DROPEFFECT_NONE) {
        GUID receiver = GUID_NULL;
        const HRESULT hr = KQGetDropReceiverClipboardData(data, &receiver);
        if (FAILED(hr) || receiver != CLSID_KQCommandToolbar)
            *notifyView = TRUE; // applied elsewhere
    }
    return S_OK;
}

HRESULT CKQScriptButtonDragHandler::SetDragData(CKQCommandToolbarItem* item, int, int, QMimeData* data)
{
    if (!data)
        return E_POINTER;
    if (!IsCommand(item, KQCMDMAP_ComplexToolbar, KQCMD_ScriptButton))
        return S_FALSE;
    const auto button = ItemFace<IKQScriptButton>(item, IID_IKQScriptButton);
    if (!button)
        return E_UNEXPECTED;
    GUID command{};
    // The command and the file are independent and both optional. A button with neither still
    // returns S_OK and simply adds nothing to the data.
    if (SUCCEEDED(button->GetScriptCommand(&command)))
        SetScriptCommandData(data, &command);
    wchar_t file[KQ_TOOLBAR_PATH_CAPACITY] = {};
    if (SUCCEEDED(button->GetScriptFile(file, KQ_TOOLBAR_PATH_CAPACITY)) && file[0])
        SetFileDropData({file}, data);
    return S_OK;
}

HRESULT CKQScriptButtonDragHandler::AfterDrag(QMimeData* data, DWORD, DWORD* finalEffect, BOOL*)
{
    CString file;
    if (!finalEffect || FAILED(GetScriptFileFromDrop(data, file)))
        return S_OK;
    // The same test for a completed move as for preset buttons, but the view notification is left
    // alone.
    DWORD performed = DROPEFFECT_NONE;
    if (SUCCEEDED(GetDropEffectData(data, kKQPerformedDropEffectFormat, &performed)) && performed == DROPEFFECT_MOVE &&
        !FileExists(platform::PosixPathOf(file)))
        *finalEffect = DROPEFFECT_MOVE;
    return S_OK;
}

// ---- Drop handlers ------------------------------------------------------------------------

HRESULT CKQBaseCommandDropHandler::GetCommandData(const QMimeData* data, QByteArray* copy)
{
    const HRESULT hr = GetDataObjectCopy(data, m_format, copy);
    if (FAILED(hr))
        return hr;
    return copy->size() < KQTOOLBARBUTTON_FORMAT_SIZE ? E_FAIL : S_OK;
}

// Missing data and an unsupported command both give S_FALSE. That is a success code, so callers
// must compare with S_OK, as SelectDropHandler does, and not use SUCCEEDED.
HRESULT CKQBaseCommandDropHandler::CanAccept(const QMimeData* data, KQSupportedCommandFn supported)
{
    if (!supported)
        return E_POINTER;
    QByteArray block;
    GUID map{};
    GUID command{};
    if (FAILED(CommandOf(data, &block, &map, &command)))
        return S_FALSE;
    return supported(map, command) ? S_OK : S_FALSE;
}

// Hands back the raw block along with the pair, because the complex handler still needs the token
// and process id behind it. The unpacking result is not tested since GetCommandData has already
// checked the length.
HRESULT CKQBaseCommandDropHandler::CommandOf(const QMimeData* data, QByteArray* block, GUID* map, GUID* command)
{
    const HRESULT hr = GetCommandData(data, block);
    if (SUCCEEDED(hr))
        KQUnpackCommandPair(*block, map, command);
    return hr;
}

HRESULT CKQBaseCommandDropHandler::DroppedCommand(const QMimeData* data, HWND toolbar, const KQToolbarItemList* items,
                                                  QByteArray* block, GUID* map, GUID* command)
{
    if (!toolbar)
        return E_HANDLE;
    if (!items)
        return E_POINTER;
    return CommandOf(data, block, map, command);
}

HRESULT CKQSimpleCommandDropHandler::CreateItems(const QMimeData* data, DWORD, UINT firstId, HWND toolbar,
                                                 KQToolbarItemList* items)
{
    QByteArray block;
    GUID map{};
    GUID command{};
    HRESULT hr = DroppedCommand(data, toolbar, items, &block, &map, &command);
    if (FAILED(hr))
        return hr;
    CKQCommandToolbarButtonItem* item = nullptr;
    hr = CreateButtonItem(toolbar, firstId, map, command, nullptr, &item);
    // The list grows only when creation succeeded and really produced an item; otherwise it is
    // left as it was.
    if (SUCCEEDED(hr) && item)
        items->push_back(item);
    return hr;
}

HRESULT CKQComplexCommandDropHandler::GetCommandData(const QMimeData* data, QByteArray* copy)
{
    HRESULT hr = GetDataObjectCopy(data, m_format, copy);
    if (FAILED(hr))
        return hr;
    if (copy->size() != KQCOMPLEXCOMMAND_FORMAT_SIZE)
        return E_FAIL;
    // The token is looked up but not taken, so this check can run many times while the pointer
    // moves over a toolbar. Token 0 passes, as it marks an item dragged without a saved state.
    const ULONG token = GetLE32(*copy, 32);
    if (GetLE32(*copy, 36) != ThisProcess() || (token != 0 && !DragStates().count(token)))
        return E_FAIL; // another process's data, or a state already taken: nothing to build from
    return S_OK;
}

HRESULT CKQComplexCommandDropHandler::CreateItems(const QMimeData* data, DWORD, UINT firstId, HWND toolbar,
                                                  KQToolbarItemList* items)
{
    QByteArray block;
    GUID map{};
    GUID command{};
    HRESULT hr = DroppedCommand(data, toolbar, items, &block, &map, &command);
    if (FAILED(hr))
        return hr;
    // The state leaves the table here, before the item is built, so it is used up even if creation
    // fails. Dropping the same data again is then refused by GetCommandData, unless the token was
    // 0.
    IStream* state = KQTakeDragState(GetLE32(block, 32), GetLE32(block, 36));
    CKQCommandToolbarComplexItem* item = nullptr;
    hr = CreateComplexItem(toolbar, firstId, map, command, state, &item, TRUE);
    // The reference received from the table is dropped on success and on failure alike.
    if (state)
        state->Release();
    if (SUCCEEDED(hr) && item)
        items->push_back(item);
    return hr;
}

HRESULT CKQPresetDropHandler::CanAccept(const QMimeData* data, KQSupportedCommandFn supported)
{
    if (!supported)
        return E_POINTER;
    if (!supported(KQCMDMAP_ComplexToolbar, KQCMD_PresetButton))
        return S_FALSE;
    return HasPresetFiles(data, TRUE) || HasPresetObject(data) ? S_OK : S_FALSE;
}

HRESULT CKQPresetDropHandler::CreateItems(const QMimeData* data, DWORD keyState, UINT firstId, HWND toolbar,
                                          KQToolbarItemList* items)
{
    if (!toolbar)
        return E_HANDLE;
    if (!items)
        return E_POINTER;
    std::vector<std::wstring> files;
    HRESULT hr = GetPresetFilesFromDrop(data, files);
    // With no usable file list, the data may still hold a preset object. It is written to a file
    // first, with the Shift state passed along, and then treated like a single dropped file.
    if (FAILED(hr)) {
        CString written;
        hr = DropPresetToTempFolder(data, written, IsShiftKey(keyState));
        if (FAILED(hr))
            return hr;
        files.push_back(written);
    }
    for (size_t i = 0; i < files.size(); ++i) {
        CKQCommandToolbarComplexItem* item = nullptr;
        // Ids run on from firstId in file order: with firstId 100, three files get 100, 101 and
        // 102. The caller must have that many ids free.
        hr = CreatePresetItem(toolbar, firstId + static_cast<UINT>(i), files[i].c_str(), &item);
        if (FAILED(hr)) {
            KQMessageBox(Formatted(KQ_IDS_PRESET_BUTTON_FAILED, files[i].c_str()).c_str(), MB_ICONHAND);
            return hr; // the items made so far stay; the later files are not tried
        }
        items->push_back(item);
    }
    return S_OK;
}

HRESULT CKQScriptDropHandler::CanAccept(const QMimeData* data, KQSupportedCommandFn supported)
{
    if (!supported)
        return E_POINTER;
    if (!supported(KQCMDMAP_ComplexToolbar, KQCMD_ScriptButton))
        return S_FALSE;
    GUID command{};
    // Any non-empty text is enough here, which makes this the broadest test of the drop handlers
    // and the reason to ask it last.
    return HasScriptFile(data) || HasTextData(data) || SUCCEEDED(GetScriptCommandFromButtonData(data, &command))
               ? S_OK
               : S_FALSE;
}

HRESULT CKQScriptDropHandler::CreateItems(const QMimeData* data, DWORD, UINT firstId, HWND toolbar,
                                          KQToolbarItemList* items)
{
    if (!toolbar)
        return E_HANDLE;
    if (!items)
        return E_POINTER;
    // Starting from E_FAIL means that a drop with no script, text or script command ends in the
    // error message below, not in a null item being added.
    HRESULT hr = E_FAIL;
    CKQCommandToolbarComplexItem* item = nullptr;
    BSTR file = nullptr;
    BSTR text = nullptr;
    GUID command{};
    // A script file or text is tried first; a dragged script command button is used if neither can
    // be read. Both strings must be freed whether or not the user agrees, so the E_ABORT test
    // comes after the two frees.
    if (SUCCEEDED(GetScriptFromDataObject(data, &file, &text))) {
        hr = KQConfirmScriptFromDrop(data) ? CreateScriptItemFromText(toolbar, firstId, file, text, &item) : E_ABORT;
        SysFreeString(file);
        SysFreeString(text);
        if (hr == E_ABORT)
            return hr; // the user said no: nothing to report
    } else if (SUCCEEDED(GetScriptCommandFromButtonData(data, &command))) {
        hr = CreateScriptItemFromCommand(toolbar, firstId, &command, &item);
    }
    if (FAILED(hr)) {
        KQMessageBox(KQToolbarDropText(KQ_IDS_SCRIPT_BUTTON_FAILED), MB_ICONHAND);
        return hr;
    }
    items->push_back(item);
    return S_OK;
}

// ---- Drivers ------------------------------------------------------------------------------

namespace {

// The handlers are made anew on each call and keep nothing between the start and the end of a
// drag. What has to survive travels in the mime data or in the table of drag states.
std::vector<std::unique_ptr<CKQDragHandler>> DragHandlers()
{
    std::vector<std::unique_ptr<CKQDragHandler>> handlers;
    handlers.emplace_back(new CKQSimpleCommandDragHandler());
    handlers.emplace_back(new CKQComplexCommandDragHandler());
    handlers.emplace_back(new CKQWindowThumbnailDragHandler());
    handlers.emplace_back(new CKQPresetButtonDragHandler());
    handlers.emplace_back(new CKQScriptButtonDragHandler());
    return handlers;
}

} // namespace

// S_OK says that the handlers were asked, not that one of them wrote anything.
HRESULT PutDragData(CKQCommandToolbarItem* item, int x, int y, QMimeData* data)
{
    if (!item || !data)
        return E_POINTER;
    for (const auto& handler : DragHandlers())
        handler->SetDragData(item, x, y, data); // one handler's failure does not stop the others
    return S_OK;
}

HRESULT FinishDrag(QMimeData* data, DWORD* effect, BOOL* notifyView)
{
    if (!data || !effect || !notifyView)
        return E_POINTER;
    *notifyView = FALSE;
    // Handlers get the effect as the drag reported it, and separately a pointer to the final
    // effect they may change. With a snapshot of none, the preset handler can raise the final
    // effect to move without altering what the other handlers see as the reported one.
    const DWORD snapshot = *effect;
    for (const auto& handler : DragHandlers())
        handler->AfterDrag(data, snapshot, effect, notifyView);
    return S_OK;
}

HRESULT SelectDropHandler(const QMimeData* data, KQSupportedCommandFn supported, CKQDropHandler** handler)
{
    if (!data || !supported || !handler)
        return E_POINTER;
    *handler = nullptr;
    // The order is a priority. A preset button dragged within this process carries a complex block
    // and a file, and the complex handler comes first so that the saved state is restored. Data
    // from another process fails the complex check, and the preset handler can then build a new
    // button from the file.
    std::unique_ptr<CKQDropHandler> candidates[] = {
        std::make_unique<CKQComplexCommandDropHandler>(), std::make_unique<CKQSimpleCommandDropHandler>(),
        std::make_unique<CKQPresetDropHandler>(), std::make_unique<CKQScriptDropHandler>()};
    for (auto& candidate : candidates)
        if (candidate->CanAccept(data, supported) == S_OK) {
            *handler = candidate.release();
            return S_OK;
        }
    return E_FAIL;
}

// ---- Items made for drops ---------------------------------------------------------------

HRESULT CreatePresetItem(HWND toolbar, UINT id, const wchar_t* presetFile, CKQCommandToolbarComplexItem** out)
{
    if (!toolbar)
        return E_HANDLE;
    if (!presetFile || !out)
        return E_POINTER;
    *out = nullptr;
    return CreateButtonControl(
        toolbar, id, KQCMD_PresetButton, true, out, [presetFile](HWND window, IKQComplexCommandControl* control) {
            const auto button = KQToolbarWindowFace<IKQPresetButton>(window, IID_IKQPresetButton);
            if (!button)
                return E_FAIL;
            // The loading flag encloses just the SetPresetFile call. The result is held back until
            // the flag is cleared, so a failed load does not leave the control in that mode.
            control->SetLoadingForCopy(TRUE);
            const HRESULT hr = button->SetPresetFile(presetFile);
            control->SetLoadingForCopy(FALSE);
            return hr;
        });
}

HRESULT CreateScriptItem(HWND toolbar, UINT id, CKQCommandToolbarComplexItem** out)
{
    if (!toolbar)
        return E_HANDLE;
    if (!out)
        return E_POINTER;
    *out = nullptr;
    // Loading sets no script; it only makes sure that the new window offers the script button
    // interface. CreateScriptItemWith gives the button its content afterwards.
    return CreateButtonControl(toolbar, id, KQCMD_ScriptButton, false, out, [](HWND window, IKQComplexCommandControl*) {
        return KQToolbarWindowFace<IKQScriptButton>(window, IID_IKQScriptButton) ? S_OK : E_FAIL;
    });
}

namespace {

// Creates an empty script button and then lets the given function set its script. The caller's
// pointer is written after both steps succeed, so a half-made button does not get out.
template <class Set> HRESULT CreateScriptItemWith(HWND toolbar, UINT id, CKQCommandToolbarComplexItem** out, Set set)
{
    if (!out)
        return E_POINTER;
    CKQCommandToolbarComplexItem* item = nullptr;
    HRESULT hr = CreateScriptItem(toolbar, id, &item);
    if (FAILED(hr))
        return hr;
    const auto button = KQToolbarWindowFace<IKQScriptButton>(item->GetWindow(), IID_IKQScriptButton);
    hr = button ? set(button.get()) : E_FAIL;
    if (FAILED(hr)) {
        delete item; // a button whose script could not be set goes
        return hr;
    }
    *out = item;
    return S_OK;
}

} // namespace

HRESULT CreateScriptItemFromText(HWND toolbar, UINT id, const wchar_t* file, const wchar_t* text,
                                 CKQCommandToolbarComplexItem** out)
{
    // The output is cleared before the other arguments are checked, so it is null after every
    // failure.
    if (out)
        *out = nullptr;
    if (!text)
        return E_POINTER;
    // The file may be null, as it is for dropped text, and is handed on as such. The function
    // object keeps bare pointers, which is enough because it runs before this call returns.
    return CreateScriptItemWith(toolbar, id, out,
                                [file, text](IKQScriptButton* button) { return button->CreateScript(file, text); });
}

HRESULT CreateScriptItemFromCommand(HWND toolbar, UINT id, const GUID* script, CKQCommandToolbarComplexItem** out)
{
    if (out)
        *out = nullptr;
    if (!script)
        return E_POINTER;
    return CreateScriptItemWith(toolbar, id, out,
                                [script](IKQScriptButton* button) { return button->SetScriptCommand(script); });
}
