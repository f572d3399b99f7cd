// The strip's side of its track's effect stack: the list of effects, menu 202
// and the drops of preset files and effects on the list.
#include "views/track_strip.h"

#include "audio_track.h"
#include "effect_families.h"
#include "module_instance.h"
#include "views/view_strings.h"

#include <corbel/desktop_accessors.h>
#include <corbel/generic_objects.h>
#include <corbel/graph_connections.h>
#include <corbel/os_access_helper.h>
#include <corbel/preset_files.h>
#include <corbel/presets.h>
#include <corbel/selection_helpers.h>
#include <corbel/undo.h>
#include <pendra/automation.h>
#include <pendra/effects.h>
#include <platform/resource.h>
#include <platform/storage.h>
#include <platform/text.h>
#include <wickel/windows.h>

#include <QApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QListWidget>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QUrl>

#include <cstring>
#include <string>
#include <vector>

namespace sonvar {

namespace {

constexpr UINT kSelectionChanged = 0x0400 + 2;
constexpr UINT kListRebuilt = 0x0400 + 3;
// A drop point is taken this far above where the mouse is.
constexpr int kDropOffset = 7;

// One complex undo event around the edits of a command.
class UndoGroup {
public:
    // Without an undo manager the pointer stays null and the edits still go ahead, only not
    // grouped.
    UndoGroup()
    {
        KQQueryGenericObject(CLSID_KqUndoManager, IID_IKqUndoManager, reinterpret_cast<void**>(&m_manager));
        if (m_manager)
            m_manager->OpenComplexEvent(nullptr, nullptr);
    }
    // Closing in the destructor ends the event on every way out of a command, early error returns
    // included.
    ~UndoGroup()
    {
        if (m_manager) {
            m_manager->CloseComplexEvent();
            m_manager->Release();
        }
    }
    UndoGroup(const UndoGroup&) = delete;
    UndoGroup& operator=(const UndoGroup&) = delete;

private:
    IKqUndoManager* m_manager = nullptr;
};

} // namespace

// ---- drag data ----

QMimeData* KQEffectToMimeData(IUnknown* effect)
{
    if (!effect)
        return nullptr;
    platform::ComPtr<IPersistStream> persist;
    if (FAILED(effect->QueryInterface(IID_IPersistStream, persist.put_void())) || !persist)
        return nullptr;
    CLSID clsid{};
    platform::ComPtr<IStream> stream;
    // The class identifier must come before the state, as KQEffectFromMimeData reads it first to
    // know what to create. Saving with FALSE leaves the effect's own modified mark as it was.
    if (FAILED(persist->GetClassID(&clsid)) || FAILED(platform::CreateMemoryStream(nullptr, 0, stream.put())) ||
        FAILED(WriteClassStm(stream.get(), clsid)) || FAILED(persist->Save(stream.get(), FALSE)))
        return nullptr;
    std::vector<BYTE> bytes;
    if (!platform::ReadWholeStream(stream.get(), bytes))
        return nullptr;
    auto* data = new QMimeData();
    data->setData(QString::fromLatin1(kEffectStackMime),
                  QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<int>(bytes.size())));
    return data;
}

// Makes a new effect, not a reference to the dragged one. On failure *effect stays null; on
// success the caller owns one reference.
HRESULT KQEffectFromMimeData(const QMimeData* data, IUnknown** effect)
{
    if (!effect)
        return E_POINTER;
    *effect = nullptr;
    const QString format = QString::fromLatin1(kEffectStackMime);
    if (!data || !data->hasFormat(format))
        return E_INVALIDARG;
    // Only what the bytes say is made: a class identifier and its saved state.
    const QByteArray bytes = data->data(format);
    // A class identifier alone takes 16 bytes, so anything shorter cannot name a class.
    if (bytes.size() < 16)
        return E_INVALIDARG;
    platform::ComPtr<IStream> stream;
    HRESULT hr = platform::CreateMemoryStream(bytes.constData(), static_cast<std::size_t>(bytes.size()), stream.put());
    CLSID clsid{};
    if (SUCCEEDED(hr))
        hr = ReadClassStm(stream.get(), &clsid);
    platform::ComPtr<IPersistStream> persist;
    if (SUCCEEDED(hr))
        hr = KQCoCreateInstance(clsid, IID_IPersistStream, persist.put_void());
    if (SUCCEEDED(hr) && !persist)
        hr = E_NOINTERFACE;
    // The stream now stands just behind the identifier, where the saved state begins.
    if (SUCCEEDED(hr))
        hr = persist->Load(stream.get());
    if (FAILED(hr))
        return hr;
    return persist->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(effect));
}

// ---- the list ----

QListWidget* CStrpView::EffectList() const
{
    return qobject_cast<QListWidget*>(ItemWidget(IDC_STRIP_EFFECTS));
}

ULONG CStrpView::EffectCount()
{
    ULONG count = 0;
    if (FAILED(m_pTrack->GetNumEffects(&count)))
        return 0;
    return count;
}

// Goes by the selected items, not the current row, which can exist with nothing selected. Without
// a list or a selection the result is -1.
int CStrpView::SelectedLine() const
{
    QListWidget* list = EffectList();
    if (!list)
        return -1;
    const QList<QListWidgetItem*> selected = list->selectedItems();
    return selected.isEmpty() ? -1 : list->row(selected.front());
}

HRESULT CStrpView::EffectName(IUnknown* effect, std::wstring* name)
{
    // The buffer is zeroed and one longer than the length passed on, so the text ends in a null
    // even if all 64 characters are filled.
    wchar_t text[65] = {};
    const HRESULT hr = KQNodeGetName(effect, text, 64);
    if (FAILED(hr))
        return hr;
    *name = text;
    return S_OK;
}

// Rebuilds the list from the track, top of the stack first. selectIndex is a stack index, and a
// negative one selects the bottom line.
void CStrpView::RefreshEffectList(int selectIndex)
{
    QListWidget* list = EffectList();
    if (!list)
        return;
    // The list's signals are held back while it is emptied and filled; ReportSelection announces
    // the result once at the end.
    const QSignalBlocker quiet(list);
    list->clear();
    const ULONG n = EffectCount();
    for (ULONG p = 0; p < n; ++p) {
        platform::ComPtr<IUnknown> effect;
        std::wstring name;
        if (FAILED(m_pTrack->GetEffect(n - p - 1, IID_IUnknown, effect.put())) || FAILED(EffectName(effect.get(), &name)))
            continue;
        list->addItem(QString::fromStdWString(name));
    }
    int line = selectIndex < 0 ? static_cast<int>(n) - 1 : static_cast<int>(n) - selectIndex - 1;
    if (line < 0 && list->count() > 0)
        line = 0;
    if (line >= 0 && line < list->count())
        list->setCurrentRow(line);
    ReportSelection(kListRebuilt);
}

HRESULT CStrpView::InsertTrackEffect(ULONG index, IUnknown* effect, ULONG flags)
{
    return m_pTrack->InsertEffect(index, effect, flags);
}

void CStrpView::RedrawEffectList()
{
    if (QListWidget* list = EffectList())
        list->viewport()->update();
}

// Takes the selection from the track to the list, the opposite way to ReportSelection. It posts
// nothing to the parent, and the blocker keeps the list quiet as well.
void CStrpView::SelectCurrentEffect()
{
    QListWidget* list = EffectList();
    if (!list)
        return;
    const QSignalBlocker quiet(list);
    platform::ComPtr<IAudioStripSelection> selection;
    ULONG index = 0;
    // Only the first selected index is used, as the list is treated as having one selected line.
    if (FAILED(m_pTrack->QueryInterface(IID_IAudioStripSelection, selection.put_void())) || !selection ||
        selection->GetSelectionCount() <= 0 || FAILED(selection->GetSelectedIndices(&index, 1))) {
        list->clearSelection();
        return;
    }
    list->setCurrentRow(static_cast<int>(EffectCount()) - static_cast<int>(index) - 1);
}

// Makes the track's selection follow the list's, then tells the parent window. The message carries
// whether the track took a selection, and the strip's window so that the parent can tell strips
// apart. Call it after the list and the stack agree again, since the line is turned into an index
// with the current effect count.
void CStrpView::ReportSelection(UINT message)
{
    m_pTrack->ClearSelection();
    const int line = SelectedLine();
    BOOL selected = FALSE;
    if (line >= 0)
        selected = SUCCEEDED(m_pTrack->Select(EffectCount() - static_cast<ULONG>(line) - 1));
    if (parentWidget())
        if (HWND parent = KQCtlFindWindow(parentWidget()))
            KQCtlPostMessage(parent, message, selected, reinterpret_cast<LPARAM>(Window()));
}

// Inserts into the track first and touches the list only when that has worked, so a failed insert
// leaves the lines as they were.
HRESULT CStrpView::InsertEffectAt(ULONG stackIndex, IUnknown* effect)
{
    if (!effect)
        return E_POINTER;
    QListWidget* list = EffectList();
    UndoGroup group;
    // Counted before the insert, because the line below is worked out from the old number of
    // lines.
    const int lines = list ? list->count() : 0;
    HRESULT hr = InsertTrackEffect(stackIndex, effect, 3);
    if (FAILED(hr))
        return hr;
    std::wstring name;
    hr = EffectName(effect, &name);
    if (FAILED(hr)) {
        // An effect the list cannot show is taken out again.
        m_pTrack->RemoveEffect(stackIndex, effect, 3);
        return hr;
    }
    if (list) {
        const QSignalBlocker quiet(list);
        const int line = std::max(0, lines - static_cast<int>(stackIndex));
        list->insertItem(line, QString::fromStdWString(name));
        list->setCurrentRow(line);
    }
    ReportSelection(kSelectionChanged);
    return S_OK;
}

// The preset is turned into an effect node before anything is edited; a preset that gives none
// leaves no undo event behind.
HRESULT CStrpView::InsertPresetAt(ULONG stackIndex, IKQPreset* preset)
{
    if (!preset)
        return E_POINTER;
    platform::ComPtr<IKQMediaNode> node;
    const HRESULT hr = KQGetMediaNodeEffectFromPreset(preset, kAudioEffectFamily, node.put());
    if (FAILED(hr))
        return hr;
    return InsertEffectAt(stackIndex, node.get());
}

// The line must exist in the stack as well as being non-negative; the check also keeps the
// unsigned subtraction below from wrapping.
HRESULT CStrpView::RemoveLine(int line)
{
    QListWidget* list = EffectList();
    const ULONG n = EffectCount();
    if (!list || line < 0 || static_cast<ULONG>(line) >= n)
        return E_INVALIDARG;
    UndoGroup group;
    const ULONG index = n - static_cast<ULONG>(line) - 1;
    platform::ComPtr<IUnknown> effect;
    HRESULT hr = m_pTrack->GetEffect(index, IID_IUnknown, effect.put());
    if (SUCCEEDED(hr))
        hr = m_pTrack->RemoveEffect(index, effect.get(), 3);
    if (FAILED(hr))
        return hr;
    {
        const QSignalBlocker quiet(list);
        delete list->takeItem(line);
        const int select = line > 0 ? line - 1 : 0;
        if (select < list->count())
            list->setCurrentRow(select);
        else
            list->clearSelection();
    }
    ReportSelection(kSelectionChanged);
    return S_OK;
}

void CStrpView::MoveSelected(UINT command)
{
    QListWidget* list = EffectList();
    const int p = SelectedLine();
    const int n = static_cast<int>(EffectCount());
    if (!list || p < 0 || p >= n)
        return;
    int targetIndex = 0;
    int targetLine = 0;
    switch (command) {
    case ID_BRING_TO_TOP:
        if (p == 0)
            return;
        targetIndex = n - 1;
        targetLine = 0;
        break;
    case ID_RAISE_EFFECT:
        if (p == 0)
            return;
        targetIndex = n - p;
        targetLine = p - 1;
        break;
    case ID_LOWER_EFFECT:
        if (p >= n - 1)
            return;
        targetIndex = n - p - 2;
        targetLine = p + 1;
        break;
    case ID_PUSH_TO_BOTTOM:
        if (p >= n - 1)
            return;
        targetIndex = 0;
        targetLine = n - 1;
        break;
    default:
        return;
    }
    UndoGroup group;
    const ULONG index = static_cast<ULONG>(n - p - 1);
    platform::ComPtr<IUnknown> effect;
    // If the effect cannot be fetched or removed, the list has not been touched yet and still
    // shows the stack.
    if (FAILED(m_pTrack->GetEffect(index, IID_IUnknown, effect.put())) ||
        FAILED(m_pTrack->RemoveEffect(index, effect.get(), 3)))
        return;
    const QSignalBlocker quiet(list);
    // Taking the item hands it to this method, so it has to go back into the list on both paths
    // below, or it would leak.
    QListWidgetItem* item = list->takeItem(p);
    if (FAILED(InsertTrackEffect(static_cast<ULONG>(targetIndex), effect.get(), 3))) {
        // The effect goes back where it was rather than out of the stack.
        InsertTrackEffect(index, effect.get(), 3);
        targetLine = p;
    }
    list->insertItem(targetLine, item);
    list->setCurrentRow(targetLine);
    ReportSelection(kSelectionChanged);
}

// Fills the menu from the state at this moment. Changes to the stack need transport state 1;
// bypass and properties need only a selected line.
void CStrpView::PrepareEffectMenu(QMenu& menu)
{
    const bool stopped = m_pTrack->GetTransportState() == 1;
    const int p = SelectedLine();
    const int lines = EffectList() ? EffectList()->count() : 0;
    const bool selected = p >= 0;
    BOOL bypassed = FALSE;
    if (selected) {
        platform::ComPtr<IDispatch> dispatch;
        // GetEffect is typed for IUnknown, but the identifier asks for IDispatch, so the pointer
        // stored is an IDispatch one.
        if (SUCCEEDED(m_pTrack->GetEffect(EffectCount() - static_cast<ULONG>(p) - 1, IID_IDispatch,
                                          reinterpret_cast<IUnknown**>(dispatch.put())))) {
            VARIANT value;
            VariantInit(&value);
            IDispatch* one = dispatch.get();
            if (SUCCEEDED(KQInvokeGetValues(&one, 1, KQEFFECT_BYPASS, &value, CKQTime(0.0), TRUE)) &&
                SUCCEEDED(VariantChangeType(&value, &value, 0, VT_BOOL)))
                bypassed = value.boolVal ? TRUE : FALSE;
            VariantClear(&value);
        }
    }
    const auto add = [&menu](UINT command, const char* text, bool enabled, bool checked = false) {
        QAction* action = menu.addAction(QString::fromLatin1(text));
        // The command number travels in the action's data, so whoever runs the menu can read it
        // from the chosen action.
        action->setData(command);
        action->setEnabled(enabled);
        action->setCheckable(checked);
        action->setChecked(checked);
    };
    const bool moves = stopped && selected;
    add(ID_ADD_EFFECT, "Add Effect ..", stopped);
    add(ID_DELETE_EFFECT, "Delete Effect", moves);
    add(ID_DELETE_ALL_EFFECTS, "Delete All", moves);
    menu.addSeparator();
    add(ID_BRING_TO_TOP, "Bring to top", moves && p > 0);
    add(ID_RAISE_EFFECT, "Raise", moves && p > 0);
    add(ID_LOWER_EFFECT, "Lower", moves && p < lines - 1 && lines >= 2);
    add(ID_PUSH_TO_BOTTOM, "Push to bottom", moves && p < lines - 1 && lines >= 2);
    menu.addSeparator();
    add(ID_BYPASS_EFFECT, "Bypass", selected, bypassed);
    add(ID_EFFECT_PROPERTIES, "Effect Properties...", selected);
    add(ID_EFFECT_HELP, "Help", true);
}

// Line and count are read once, before the command runs. Each case leaves by break, never by
// return, so that the list gives up the focus at the end.
void CStrpView::OnEffectCommand(UINT command)
{
    QListWidget* list = EffectList();
    const int p = SelectedLine();
    const ULONG n = EffectCount();
    switch (command) {
    case ID_ADD_EFFECT: {
        platform::ComPtr<IKQPresetBrowser> browser;
        if (FAILED(KQCoCreateInstance(CLSID_KQPresetBrowser, IID_IKQPresetBrowser, browser.put_void())) || !browser)
            break;
        browser->SetFamily(&kAudioEffectFamily);
        wchar_t folder[260] = {}, name[260] = {}, extra[260] = {};
        platform::ComPtr<IKQPreset> preset;
        if (browser->BrowseLoad(folder, 260, name, 260, extra, 260, preset.put()) == S_OK && preset)
            InsertPresetAt(p >= 0 ? n - static_cast<ULONG>(p) : 0, preset.get());
        break;
    }
    case ID_DELETE_EFFECT:
        if (p >= 0)
            RemoveLine(p);
        break;
    case ID_DELETE_ALL_EFFECTS: {
        if (n == 0)
            break;
        bool removed = false;
        {
            UndoGroup group;
            // Runs from the top index down, so a removal does not shift the indices still to be
            // visited.
            for (ULONG i = n; i-- > 0;) {
                platform::ComPtr<IUnknown> effect;
                if (SUCCEEDED(m_pTrack->GetEffect(i, IID_IUnknown, effect.put())) &&
                    SUCCEEDED(m_pTrack->RemoveEffect(i, effect.get(), i == 0 ? 3 : 2)))
                    removed = true;
            }
        }
        // The undo event is closed by now: only the edits of the track belong in it, not the
        // refresh of the list.
        if (removed && list) {
            list->clear();
            ReportSelection(kSelectionChanged);
        }
        break;
    }
    case ID_BRING_TO_TOP:
    case ID_RAISE_EFFECT:
    case ID_LOWER_EFFECT:
    case ID_PUSH_TO_BOTTOM:
        MoveSelected(command);
        break;
    case ID_BYPASS_EFFECT: {
        if (p < 0)
            break;
        platform::ComPtr<IDispatch> dispatch;
        if (FAILED(m_pTrack->GetEffect(n - static_cast<ULONG>(p) - 1, IID_IDispatch,
                                       reinterpret_cast<IUnknown**>(dispatch.put()))))
            break;
        IDispatch* one = dispatch.get();
        VARIANT value;
        VariantInit(&value);
        // The new state is written only if the old one could be read and turned into a boolean;
        // otherwise there is nothing to invert.
        if (SUCCEEDED(KQInvokeGetValues(&one, 1, KQEFFECT_BYPASS, &value, CKQTime(0.0), TRUE)) &&
            SUCCEEDED(VariantChangeType(&value, &value, 0, VT_BOOL))) {
            VARIANT toggled;
            VariantInit(&toggled);
            toggled.vt = VT_BOOL;
            // Built from the constants because a VARIANT's true is -1, so a plain C++ true would
            // not be the same value.
            toggled.boolVal = value.boolVal ? VARIANT_FALSE : VARIANT_TRUE;
            KQInvokeSetValue(&one, 1, KQEFFECT_BYPASS, toggled, CKQTime(0.0), TRUE);
        }
        VariantClear(&value);
        break;
    }
    case ID_EFFECT_PROPERTIES: {
        if (p < 0 || !list)
            break;
        platform::ComPtr<IUnknown> effect;
        if (FAILED(m_pTrack->GetEffect(n - static_cast<ULONG>(p) - 1, IID_IUnknown, effect.put())))
            break;
        wchar_t format[64] = {};
        LoadStringW(ModuleInstance(), IDS_INSPECTOR_TITLE, format, 64);
        wchar_t trackName[64] = {};
        m_pTrack->GetName(trackName, 63);
        QString title = QString::fromWCharArray(format);
        title.replace(title.indexOf(QStringLiteral("%s")), 2, list->item(p)->text());
        title.replace(title.indexOf(QStringLiteral("%s")), 2, QString::fromWCharArray(trackName));
        IUnknown* objects[1] = {effect.get()};
        KQDisplayInspector(kAudioEffectFamily, Window(), 0, objects, title.toStdWString().c_str(), nullptr, 0,
                           nullptr);
        break;
    }
    case ID_EFFECT_HELP:
        KQDisplayHelp(Window(), 912, 1000);
        break;
    default:
        break;
    }
    if (list)
        list->clearFocus();
}

// ---- the drop target ----

BOOL CStrpView::CanDrop(const QMimeData* data) const
{
    return data && (data->hasUrls() || data->hasFormat(QString::fromLatin1(kEffectStackMime)));
}

// Turns a point in the list's viewport into the stack index a dropped effect should get. The upper
// half of a line means above it, the lower half below it.
ULONG CStrpView::DropIndex(QPoint listPoint) const
{
    QListWidget* list = EffectList();
    if (!list)
        return 0;
    const QPoint point(listPoint.x(), listPoint.y() - kDropOffset);
    const int n = list->count();
    for (int p = 0; p < n; ++p) {
        const QRect rect = list->visualItemRect(list->item(p));
        if (point.y() < rect.top() || point.y() > rect.bottom())
            continue;
        const bool upper = point.y() < rect.top() + rect.height() / 2;
        return static_cast<ULONG>(upper ? n - p : n - p - 1);
    }
    // An empty list, or the space under the last line, means the bottom of the stack.
    return 0;
}

// Returns 1 only when an effect was really inserted. The index is worked out before the insert
// changes the lines.
int CStrpView::DropAt(const QMimeData* data, QPoint listPoint)
{
    if (!CanDrop(data))
        return 0;
    const ULONG index = DropIndex(listPoint);
    // Files are looked at first: data that carries both files and an effect is handled as files,
    // with no second try as an effect.
    if (data->hasUrls()) {
        const QList<QUrl> urls = data->urls();
        // One preset file at a time.
        if (urls.size() != 1 || !urls.front().isLocalFile())
            return 0;
        const std::wstring path = urls.front().toLocalFile().toStdWString();
        if (path.size() >= 260)
            return 0;
        platform::ComPtr<IKQPreset> preset;
        // A file can load and still hold a preset of another kind, so its family is checked before
        // an effect is made from it.
        if (FAILED(KQLoadPreset(preset.put(), path.c_str())) || !preset ||
            preset->IsObjectOfFamily(&kAudioEffectFamily) != S_OK)
            return 0;
        return SUCCEEDED(InsertPresetAt(index, preset.get())) ? 1 : 0;
    }
    platform::ComPtr<IUnknown> effect;
    if (FAILED(KQEffectFromMimeData(data, effect.put())))
        return 0;
    return SUCCEEDED(InsertEffectAt(index, effect.get())) ? 1 : 0;
}

// Returns the saved copy for the drag and, in effect, a counted reference to the original. Both
// are given or neither: when the result is null, *effect is null too.
QMimeData* CStrpView::EffectDragData(int line, IUnknown** effect)
{
    if (!effect)
        return nullptr;
    *effect = nullptr;
    const ULONG n = EffectCount();
    if (line < 0 || static_cast<ULONG>(line) >= n)
        return nullptr;
    platform::ComPtr<IUnknown> held;
    // Asking for IID_IUnknown matters: COM promises the same pointer for one object only through
    // that interface, and EndEffectDrag compares pointers.
    if (FAILED(m_pTrack->GetEffect(n - static_cast<ULONG>(line) - 1, IID_IUnknown, held.put())) || !held)
        return nullptr;
    QMimeData* data = KQEffectToMimeData(held.get());
    if (data)
        *effect = held.detach();
    return data;
}

// Answers S_FALSE when there is nothing to remove: the drag did not end as a move, or the effect
// is no longer on this track.
HRESULT CStrpView::EndEffectDrag(IUnknown* effect, Qt::DropAction action)
{
    if (!effect)
        return E_POINTER;
    if (action != Qt::MoveAction)
        return S_FALSE;
    // The effect is found again by its identity: a drop on this strip has
    // moved the lines since the drag began.
    const ULONG n = EffectCount();
    for (ULONG i = 0; i < n; ++i) {
        platform::ComPtr<IUnknown> at;
        if (SUCCEEDED(m_pTrack->GetEffect(i, IID_IUnknown, at.put())) && at.get() == effect)
            return RemoveLine(static_cast<int>(n - i - 1));
    }
    return S_FALSE;
}

void CStrpView::StartEffectDrag(int line)
{
    QListWidget* list = EffectList();
    // Held through the whole drag, so the effect cannot be freed and its address reused before
    // EndEffectDrag compares it.
    platform::ComPtr<IUnknown> effect;
    QMimeData* data = list ? EffectDragData(line, effect.put()) : nullptr;
    if (!data)
        return;
    auto* drag = new QDrag(list);
    drag->setMimeData(data);
    // The call returns only when the drag is over, and events run meanwhile. The line number may
    // be out of date by then, so only the effect is passed on.
    const Qt::DropAction done = drag->exec(Qt::CopyAction | Qt::MoveAction, Qt::MoveAction);
    EndEffectDrag(effect.get(), done);
}

// Drops an earlier registration first, so one target watches one view at a time. If the new view
// has no list, the target ends up watching nothing.
BOOL CStripDropTarget::Register(CStrpView* view)
{
    Revoke();
    QListWidget* list = view ? view->EffectList() : nullptr;
    if (!list)
        return FALSE;
    m_pView = view;
    list->viewport()->setAcceptDrops(true);
    // The filter goes on the viewport because that is the widget a list view gets its mouse and
    // drag events through.
    list->viewport()->installEventFilter(this);
    return TRUE;
}

// Does nothing when no view is registered, which is why Register can call it without a check.
void CStripDropTarget::Revoke()
{
    if (m_pView)
        if (QListWidget* list = m_pView->EffectList())
            list->viewport()->removeEventFilter(this);
    m_pView = nullptr;
}

// Turns mouse and drag events of the list's viewport into calls on the view. Returning true keeps
// an event from the list; the others are passed on, so clicks still select lines.
bool CStripDropTarget::eventFilter(QObject* watched, QEvent* event)
{
    QListWidget* list = m_pView ? m_pView->EffectList() : nullptr;
    if (!list || watched != list->viewport())
        return QObject::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto* press = static_cast<QMouseEvent*>(event);
        // A press beside the lines or with another button stores -1, so the moves that follow
        // start no drag.
        m_pressedLine = press->button() == Qt::LeftButton ? list->row(list->itemAt(press->position().toPoint())) : -1;
        m_pressedAt = press->position().toPoint();
        return QObject::eventFilter(watched, event);
    }
    case QEvent::MouseMove: {
        auto* move = static_cast<QMouseEvent*>(event);
        // The mouse has to travel the platform's drag distance with the left button still down, so
        // a slightly shaky click stays a click.
        if (m_pressedLine < 0 || !(move->buttons() & Qt::LeftButton) ||
            (move->position().toPoint() - m_pressedAt).manhattanLength() < QApplication::startDragDistance())
            return QObject::eventFilter(watched, event);
        const int line = m_pressedLine;
        // Cleared before the drag starts: events are handled while it runs, and a further move
        // must not start a second one.
        m_pressedLine = -1;
        m_pView->StartEffectDrag(line);
        return true;
    }
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        // A drag enter event derives from the drag move event, so one cast serves both.
        auto* drag = static_cast<QDragMoveEvent*>(event);
        if (!m_pView->CanDrop(drag->mimeData())) {
            drag->ignore();
            return true;
        }
        drag->setDropAction((drag->modifiers() & Qt::ControlModifier) ? Qt::CopyAction : Qt::MoveAction);
        drag->accept();
        return true;
    }
    case QEvent::Drop: {
        auto* drop = static_cast<QDropEvent*>(event);
        // The position is relative to the viewport, the same coordinates in which DropIndex gets
        // the rectangles of the lines.
        if (m_pView->DropAt(drop->mimeData(), drop->position().toPoint())) {
            drop->setDropAction(Qt::CopyAction);
            drop->accept();
        } else {
            drop->ignore();
        }
        return true;
    }
    default:
        return QObject::eventFilter(watched, event);
    }
}

} // namespace sonvar
