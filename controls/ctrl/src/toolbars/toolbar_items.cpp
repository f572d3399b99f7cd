// The items of command toolbars: the factories that make a button or a live
// complex control for a command pair, and the record one item is saved in.
#include "command_texts.h"
#include "toolbar_support.h"

#include <ctrl/command_toolbar.h>

#include <corbel/command_state.h>
#include <corbel/complex_commands.h>
#include <corbel/generic_objects.h>
#include <corbel/stream_helper.h>

#include <wickel/windows.h>

#include <platform/storage.h>

#include <new>

// ---- Items -----------------------------------------------------------------------------

CKQCommandToolbarButtonItem::~CKQCommandToolbarButtonItem()
{
    // The item owns one reference to the context and the button object itself, so the first is
    // released and the second deleted.
    if (m_context)
        m_context->Release();
    delete m_button;
}

// Takes over the caller's reference instead of adding one, and drops the reference held before.
// Null is accepted and leaves the item without a context. A caller that wants to keep using its
// pointer needs a reference of its own.
void CKQCommandToolbarButtonItem::SetContext(IKQExecContext* context)
{
    if (m_context)
        m_context->Release();
    m_context = context;
}

HWND CKQCommandToolbarButtonItem::GetWindow() const
{
    return m_button ? m_button->GetSafeHwnd() : nullptr;
}

CKQCommandToolbarComplexItem::~CKQCommandToolbarComplexItem()
{
    if (m_control)
        m_control->Release(); // the last reference: the control and its window go
}

// The control picks the number for the sub-command, and the map keeps the pair under that number.
// When the control refuses, as layout items do with E_NOTIMPL, the map stays unchanged and the
// code goes back to the caller.
HRESULT CKQCommandToolbarComplexItem::AddSubCommand(REFGUID map, REFGUID command)
{
    if (!m_control)
        return E_FAIL;
    UINT number = 0;
    const HRESULT hr = m_control->AddSubCommand(map, command, &number);
    if (FAILED(hr))
        return hr;
    m_subCommands[number] = {map, command};
    return hr;
}

bool CKQCommandToolbarComplexItem::HasSubCommand(REFGUID map, REFGUID command) const
{
    // The map is keyed by the control's number, not by the pair, so a search by pair has to walk
    // the entries.
    for (const auto& [number, pair] : m_subCommands)
        if (pair.first == map && pair.second == command)
            return true;
    return false;
}

// ---- Factories -------------------------------------------------------------------------

namespace {

// Loads the control from the stream, bracketed as a copy when asked; true when it loaded.
bool LoadControl(IKQComplexCommandControl* control, IStream* stream, BOOL loadingForCopy)
{
    platform::ComPtr<IPersistStream> persist;
    if (FAILED(control->QueryInterface(IID_IPersistStream, persist.put_void())) || !persist)
        return false;
    // The flag brackets the load alone. It is taken back whether or not Load succeeds, so a failed
    // copy does not leave the control in copy mode.
    if (loadingForCopy)
        control->SetLoadingForCopy(TRUE);
    const bool loaded = SUCCEEDED(persist->Load(stream));
    if (loadingForCopy)
        control->SetLoadingForCopy(FALSE);
    return loaded;
}

} // namespace

// Builds in a fixed order: description, window, item, sub-commands, toolbar properties, saved
// state. On success the caller owns the item; on failure the result stays null and the control
// made so far is destroyed.
HRESULT CreateComplexItem(HWND toolbar, UINT id, REFGUID map, REFGUID command, IStream* state,
                          CKQCommandToolbarComplexItem** result, BOOL loadingForCopy)
{
    if (!result)
        return E_POINTER;
    *result = nullptr;
    platform::ComPtr<IKQComplexCmdMgr> manager;
    if (FAILED(KQQueryGenericObject(CLSID_KQComplexCmdMgr, IID_IKQComplexCmdMgr, manager.put_void())) || !manager)
        return E_UNEXPECTED;
    platform::ComPtr<IKQComplexCmd> description;
    HRESULT hr = manager->FindCommand(&map, &command, description.put());
    if (FAILED(hr))
        return hr;
    if (!description)
        return E_FAIL;
    // Text 6 of the description is the window class to create and text 0 the window name. The
    // class must not be empty, while an empty name passes and only a null one is refused.
    const wchar_t* windowClass = nullptr;
    const wchar_t* windowName = nullptr;
    description->GetText(6, &windowClass);
    description->GetText(0, &windowName);
    if (!windowClass || !*windowClass || !windowName)
        return E_FAIL;
    IKQComplexCommandControl* control = nullptr;
    const HWND window = KQCreateComplexControl(windowClass, KQCtlWidgetFromWindow(toolbar), id, &control);
    if (!window || !control)
        return E_FAIL;
    // A control whose creation set its own text keeps it, as it would over the window name.
    if (QWidget* widget = KQCtlWidgetFromWindow(window); widget && !widget->property(kKQOwnsWindowText).toBool())
        widget->setWindowTitle(QString::fromWCharArray(windowName));
    // The item keeps the control's own first reference: its release destroys the control.
    control->Release();
    auto* item = new (std::nothrow) CKQCommandToolbarComplexItem(control, window);
    if (!item) {
        // No item took over the last reference, so it is released here, which destroys the control
        // and its window.
        control->Release();
        return E_OUTOFMEMORY;
    }
    item->m_map = map;
    item->m_command = command;
    control->SetCommandGuids(map, command);

    // From here on the item owns the control. Deleting the item releases the control, so every
    // later failure must leave through this helper and not by a bare return.
    auto fail = [&](HRESULT code) {
        delete item;
        return code;
    };
    // The toolbar, not the item, is the receiver of state changes for the sub-commands.
    const auto sink = KQToolbarWindowFace<IKqNotifySink>(toolbar, IID_IKqNotifySink);
    if (!sink)
        return fail(E_FAIL);
    const unsigned count = description->GetStepCount();
    // A step that cannot be read is passed over and the rest still go in. The result of
    // AddSubCommand is not a condition either, so a control that takes no sub-commands can still
    // become an item.
    for (unsigned i = 0; i < count; ++i) {
        GUID subMap{};
        GUID subCommand{};
        if (FAILED(description->GetStep(i, &subMap, &subCommand)))
            continue;
        item->AddSubCommand(subMap, subCommand);
        KQRegisterForCommandStateNotification(subMap, subCommand, sink.get());
    }
    const auto dictionary = KQToolbarWindowFace<IKQDictionary>(toolbar, IID_IKQDictionary);
    if (!dictionary)
        return fail(E_FAIL);
    // The control receives the toolbar's properties before its state is loaded or
    // PostCreateNoLoad() runs, so both can rely on them.
    control->ParentPropertyChanged(dictionary.get());

    bool loaded = false;
    if (state) {
        CKQStreamHelper helper(state);
        ULONG chunkId = 0;
        ULONG version = 0;
        // Peeking tells the two record forms apart without consuming anything; both the chunk
        // reader and the older form then start at the same position.
        helper.ChunkPeekHeader(&chunkId, &version);
        if (chunkId == KQCOMMANDTOOLBAR_ITEM_CHUNK) {
            if (SUCCEEDED(helper.ChunkReadOpen(KQCOMMANDTOOLBAR_ITEM_CHUNK, &version))) {
                // A record of a newer version is skipped whole; the control starts with its defaults.
                if (version <= KQCOMMANDTOOLBAR_VERSION)
                    loaded = LoadControl(control, state, loadingForCopy);
                // Closes the chunk even if the control loaded nothing from it.
                helper.ChunkReadClose();
            }
        } else {
            loaded = LoadControl(control, state, loadingForCopy); // an older record without a chunk
        }
    }
    // Reached without a state, with a skipped record or after a failed load. E_NOTIMPL means that
    // the control has nothing to do here; any other failure cancels the item. A group label whose
    // naming dialog is cancelled disappears this way.
    if (!loaded) {
        hr = control->PostCreateNoLoad();
        if (FAILED(hr) && hr != E_NOTIMPL)
            return fail(hr);
    }
    *result = item;
    return S_OK;
}

HRESULT CreateButtonItem(HWND toolbar, UINT id, REFGUID map, REFGUID command, IUnknown* context,
                         CKQCommandToolbarButtonItem** result)
{
    if (!result)
        return E_POINTER;
    *result = nullptr;
    auto* button = new (std::nothrow) CKQCommandButton();
    if (!button)
        return E_OUTOFMEMORY;
    if (!button->Create(map, command, KQCOMMANDTOOLBAR_BUTTONMODE_ICON, KQ_WS_CHILD, CKQButtonSize(1, 1),
                        KQCtlWidgetFromWindow(toolbar), id)) {
        // No item exists yet, so the button has to be deleted by hand; after SetButton() below the
        // item does that.
        delete button;
        return E_FAIL;
    }
    auto* item = new (std::nothrow) CKQCommandToolbarButtonItem();
    if (!item) {
        delete button;
        return E_OUTOFMEMORY;
    }
    item->m_map = map;
    item->m_command = command;
    item->SetButton(button);
    auto fail = [&](HRESULT code) {
        delete item; // the item owns the button
        return code;
    };
    if (context) {
        // The context must hand out an argument dictionary; the item keeps the context.
        platform::ComPtr<IUnknown> arguments;
        // The arguments are fetched just to prove that the context has them, and are dropped again
        // at the end of the block.
        GetExecArguments(context, arguments.put());
        platform::ComPtr<IKQExecContext> exec;
        if (!arguments || FAILED(context->QueryInterface(IID_IKQExecContext, exec.put_void())) || !exec)
            return fail(E_UNEXPECTED);
        // Detaching hands the reference over to SetContext(), which does not add its own.
        item->SetContext(exec.detach());
    } else {
        platform::ComPtr<IKQCmdMapServer2> server;
        IKQExecContext* made = nullptr;
        if (SUCCEEDED(KQGetIKQCmdMapServer2(server.put())) && server)
            server->GetCommandArguments(map, command, &made);
        item->SetContext(made); // without a server the item has no arguments and its clicks do nothing
    }
    const auto sink = KQToolbarWindowFace<IKqNotifySink>(toolbar, IID_IKqNotifySink);
    if (!sink)
        return fail(E_FAIL);
    // Registration comes after the last step that can fail, so a failed creation leaves no
    // registration behind.
    KQRegisterForCommandStateNotification(map, command, sink.get());
    *result = item;
    return S_OK;
}

// ---- Records ---------------------------------------------------------------------------

HRESULT SaveToolbarItem(CKQCommandToolbarItem* item, IStream* stream, BOOL clearDirty)
{
    if (!item || !stream)
        return E_POINTER;
    // A record is the map GUID and the command GUID. A complex item adds a chunk with its
    // control's state; a button ends after the two GUIDs.
    CKQStreamHelper helper(stream);
    HRESULT hr = KQSaveGUID(helper, item->m_map);
    if (SUCCEEDED(hr))
        hr = KQSaveGUID(helper, item->m_command);
    if (FAILED(hr))
        return hr;
    auto* complex = dynamic_cast<CKQCommandToolbarComplexItem*>(item);
    if (!complex)
        return S_OK;
    if (!complex->GetControl())
        return E_UNEXPECTED;
    if (FAILED(hr = helper.ChunkWriteOpen(KQCOMMANDTOOLBAR_ITEM_CHUNK, KQCOMMANDTOOLBAR_VERSION)))
        return hr;
    platform::ComPtr<IPersistStream> persist;
    // A control without IPersistStream still gets its chunk, but an empty one. On reading,
    // LoadControl() then returns false and the control goes through PostCreateNoLoad().
    if (SUCCEEDED(complex->GetControl()->QueryInterface(IID_IPersistStream, persist.put_void())) && persist)
        persist->Save(stream, clearDirty);
    return helper.ChunkWriteClose();
}

HRESULT IsToolbarItemDirty(CKQCommandToolbarItem* item)
{
    // The cast also turns a null item into null, so null items, buttons and items without a
    // control all count as unchanged.
    auto* complex = dynamic_cast<CKQCommandToolbarComplexItem*>(item);
    if (!complex || !complex->GetControl())
        return S_FALSE;
    platform::ComPtr<IPersistStream> persist;
    if (FAILED(complex->GetControl()->QueryInterface(IID_IPersistStream, persist.put_void())) || !persist)
        return S_FALSE;
    return persist->IsDirty();
}

HRESULT SaveComplexControlState(IPersistStream* control, IStream** result)
{
    if (!control || !result)
        return E_POINTER;
    *result = nullptr;
    platform::ComPtr<IStream> stream;
    HRESULT hr = platform::CreateMemoryStream(nullptr, 0, stream.put());
    if (FAILED(hr))
        return hr;
    {
        // Writes the same chunk as SaveToolbarItem() but without the GUIDs, so the stream can
        // serve as the state argument of CreateComplexItem(). The block ends the helper before the
        // stream is rewound and handed out.
        CKQStreamHelper helper(stream.get());
        if (FAILED(hr = helper.ChunkWriteOpen(KQCOMMANDTOOLBAR_ITEM_CHUNK, KQCOMMANDTOOLBAR_VERSION)))
            return hr;
        // FALSE keeps the control's dirty mark, because this copy does not replace saving the
        // toolbar.
        control->Save(stream.get(), FALSE);
        if (FAILED(hr = helper.ChunkWriteClose()))
            return hr;
    }
    // Writing left the position at the end; a reader has to find the chunk header first.
    LARGE_INTEGER start{};
    stream->Seek(start, STREAM_SEEK_SET, nullptr);
    *result = stream.detach();
    return S_OK;
}
