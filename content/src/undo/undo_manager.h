// The process-wide keeper of undoable edits: a ring of undo levels, the open
// complex events, the Undo, Redo and Repeat commands of the shell's command
// map and the "Undo Event Notification" broadcast.
#pragma once

#include <corbel/undo.h>

#include <corbel/notifier.h>

#include <atomic>
#include <vector>

namespace dovrik {

// One COM object shows several faces: IKqUndoManager by inheritance, the command map and the level
// information through nested parts that point back to it, and a separate sink for the notifier.
class CKqUndoManager final : public IKqUndoManager {
public:
    CKqUndoManager();
    ~CKqUndoManager();
    // Copying is barred because the nested parts hold a raw pointer to their manager; the parts of
    // a copy would still call the original.
    CKqUndoManager(const CKqUndoManager&) = delete;
    CKqUndoManager& operator=(const CKqUndoManager&) = delete;

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;

    STDMETHODIMP Init() override;
    STDMETHODIMP Term() override;
    STDMETHODIMP Clear() override;
    STDMETHODIMP AddEvent(IKqUndoClient* client, tagKqUndoEvent* event) override;
    STDMETHODIMP RemoveClientEvents(IKqUndoClient* client) override;
    STDMETHODIMP RemoveEventsOfType(const GUID* type) override;
    STDMETHODIMP OpenComplexEvent(const wchar_t* name, IKQUndoClientComplex* complex) override;
    STDMETHODIMP CloseComplexEvent() override;
    STDMETHODIMP_(BOOL) IsBusy() override;
    STDMETHODIMP DiscardRedo() override;
    STDMETHODIMP CancelComplexEvent() override;

    // The largest number of levels kept; larger requests are held to it.
    static constexpr int kMaxLevels = 1000;

private:
    enum Action { kNone = 0, kRecorded = 1, kUndone = 2, kRedone = 3, kRepeated = 4 };
    enum Necessity { kUnknown = 0, kNecessary = 1, kNotNecessary = 2, kCancelled = 3 };

    // The struct has no destructor, so deleting an entry does not release its three raw pointers;
    // that takes explicit code. The count starts at 1 for the creator and is a plain LONG, unlike
    // the manager's atomic one, so it gives no protection between threads.
    struct CUndoEntry {
        IKqUndoClient* client = nullptr;
        IKQUndoClientComplex* complex = nullptr;
        tagKqUndoEvent* event = nullptr;
        LONG refs = 1;
        int necessity = kUnknown;
    };

    template <class Interface> struct Part : Interface {
        explicit Part(CKqUndoManager* owner) : m_owner(owner) {}
        // Forwarding to the owner keeps COM identity: a query through a part gets the same answer
        // as a query on the manager itself.
        STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override { return m_owner->QueryInterface(riid, ppv); }
        // A part has no count of its own. A reference taken through it counts on the manager,
        // which must outlive the part because the part is one of its members.
        STDMETHODIMP_(ULONG) AddRef() override { return m_owner->AddRef(); }
        STDMETHODIMP_(ULONG) Release() override { return m_owner->Release(); }
        CKqUndoManager* m_owner;
    };
    struct XKQCmdMap : Part<IKQCmdMapClient2> {
        using Part::Part;
        STDMETHODIMP ExecuteCmd(REFGUID cmdMap, REFGUID cmd, IKQExecContext* context) override;
        STDMETHODIMP GetCmdEnableState(REFGUID cmdMap, REFGUID cmd, WORD* state) override;
    };
    struct XKqUndoManagerInfo : Part<IKqUndoManagerInfo> {
        using Part::Part;
        STDMETHODIMP GetNumLevels(int* count) override;
        STDMETHODIMP GetEventNames(int levelsBack, BSTR* name, BSTR* secondName) override;
    };
    // Handed only to the notifier, which holds it for as long as the manager
    // lives; it counts no references of its own.
    struct XKqNotifySink : IKqNotifySink {
        explicit XKqNotifySink(CKqUndoManager* owner) : m_owner(owner) {}
        STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
        // The constant stands in for a count. Were the notifier's hold counted on the manager, the
        // two would keep each other alive and the manager's count could not reach zero.
        STDMETHODIMP_(ULONG) AddRef() override { return 1; }
        STDMETHODIMP_(ULONG) Release() override { return 1; }
        STDMETHODIMP Notify(const wchar_t* name, ULONG count, const VARIANT* values) override;
        CKqUndoManager* m_owner;
    };

    int Levels() const { return static_cast<int>(m_ring.size()); }
    // Steps wrap at the ends: with 5 levels, Next(4) is 0 and Prev(0) is 4. An empty ring has no
    // valid index, and Prev(0) would give -1, so check for levels first.
    int Next(int i) const { return i + 1 == Levels() ? 0 : i + 1; }
    int Prev(int i) const { return i == 0 ? Levels() - 1 : i - 1; }
    // The flag alone is not enough, since it can be set while the ring has no slots.
    bool Enabled() const { return m_enabled && Levels() > 0; }

    static void FreeEntry(CUndoEntry* entry);
    bool EntryNecessary(CUndoEntry* entry);
    static bool EntryAllows(CUndoEntry* entry, ULONG flag);
    // The entry's first (0) or second (1) name; empty when it has none.
    static std::wstring EntryName(CUndoEntry* entry, int which);

    bool CanUndo() const;
    bool CanRedo() const;
    bool CanRepeat() const;
    void DiscardRedoTail();
    void RemoveSlot(int index, bool keepLevels);
    HRESULT Store(CUndoEntry* entry);
    HRESULT RemoveMatching(IKqUndoClient* client, const GUID* type);

    HRESULT DoUndo();
    HRESULT DoRedo();
    HRESULT DoRepeat();
    void ShowResult(CUndoEntry* entry, const wchar_t* suffix);

    HRESULT UpdateCommands();
    HRESULT SetCommandStates(BOOL undo, BOOL redo, BOOL repeat);
    HRESULT SetNumLevels(int levels);
    HRESULT Enable();
    HRESULT Disable();
    void SendCode(LONG code);
    void FreeComplexStack();

    BOOL m_moduleLocked;
    std::atomic<LONG> m_refs{1};
    // The parts receive `this` while the manager is still being built. That works because their
    // constructors only store the pointer; a call through it there would reach fields not yet
    // initialised.
    XKQCmdMap m_cmdMap{this};
    XKqNotifySink m_notifySink{this};
    XKqUndoManagerInfo m_info{this};
    CKQNotifierHelper m_notifier;

    // The vector holds plain pointers, so shrinking or clearing it frees no entry. The same goes
    // for m_complexStack.
    std::vector<CUndoEntry*> m_ring;
    int m_lastAction = kNone;
    IUnknown* m_shell = nullptr;
    std::vector<CUndoEntry*> m_complexStack; // innermost last
    bool m_initialised = false;
    int m_cursor = 0;
    int m_end = 0;
    int m_undoDepth = 0;
    int m_redoDepth = 0;
    int m_repeatDepth = 0;
    bool m_resizing = false;
    bool m_busy = false;
    bool m_enabled = false;
    LONG m_lastProjectLoadState = 0;
    IKQCmdMapServer2* m_server = nullptr;
    BOOL m_sentStates[3] = {TRUE, TRUE, TRUE};
};

} // namespace dovrik
