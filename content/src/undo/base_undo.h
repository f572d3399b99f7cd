// The common base of the content module's undo clients. A client builds one
// event at a time from the edits its callers report and hands the finished
// event to the undo manager; each event kind knows how to undo, redo, test and
// copy itself, so the client's IKqUndoClient only checks what it is given and
// forwards to the event.
#pragma once

#include <corbel/undo.h>
#include <platform/simple_object.h>

#include <atomic>
#include <mutex>

namespace dovrik {

class CKQBaseUndo : public platform::SimpleObject<IKqUndoClient, IID_IKqUndoClient> {
public:
    class CUndoEvent {
    public:
        // The size is the kind's own constant (at least 40); flags start at 2.
        CUndoEvent(ULONG size, REFGUID type);
        // Size and type, fresh copies of both names, flags with bit 2.
        CUndoEvent(const CUndoEvent& other);
        CUndoEvent& operator=(const CUndoEvent&) = delete;

        ULONG AddRef() { return static_cast<ULONG>(++m_refs); }
        ULONG Release();

        tagKqUndoEvent* Header() { return &m_header.header; }
        // The live event behind a header, or null for anything else.
        static CUndoEvent* FromHeader(tagKqUndoEvent* header);

        bool IsOfType(REFGUID type) const { return m_header.header.type == type; }
        HRESULT SetName(const wchar_t* name);
        HRESULT SetAltName(const wchar_t* name);
        HRESULT SetFlags(ULONG flags);
        void SetType(REFGUID type) { m_header.header.type = type; }
        const wchar_t* Name() const { return m_header.header.pszName; }
        const wchar_t* AltName() const { return m_header.header.pszAltName; }

        virtual void Complete() = 0;
        virtual HRESULT Undo() = 0;
        virtual HRESULT Redo() = 0;
        // S_OK when the event changes something.
        virtual HRESULT IsNecessary() = 0;
        virtual BOOL IsEmpty() = 0;
        virtual HRESULT Clone(tagKqUndoEvent** out) = 0;

    protected:
        virtual ~CUndoEvent();

    private:
        struct Linked {
            tagKqUndoEvent header; // first: a header pointer leads here
            CUndoEvent* owner;
        };
        Linked m_header;
        std::atomic<LONG> m_refs{1};
    };

    CKQBaseUndo();
    ~CKQBaseUndo() override;
    CKQBaseUndo(const CKQBaseUndo&) = delete;
    CKQBaseUndo& operator=(const CKQBaseUndo&) = delete;

    STDMETHODIMP Undo(tagKqUndoEvent* event) override;
    STDMETHODIMP Redo(tagKqUndoEvent* event) override;
    STDMETHODIMP Repeat(tagKqUndoEvent* event) override;
    STDMETHODIMP CloneEvent(tagKqUndoEvent** out, tagKqUndoEvent* event) override;
    STDMETHODIMP ReleaseEvent(tagKqUndoEvent* event) override;
    STDMETHODIMP IsNecessary(tagKqUndoEvent* event) override;

    virtual HRESULT OpenComplexEvent(const wchar_t* name = nullptr);
    virtual HRESULT CloseComplexEvent();
    virtual HRESULT SetEventAltName(tagKqUndoEvent* event, const wchar_t* name);
    virtual HRESULT SetEventName(tagKqUndoEvent* event, const wchar_t* name);
    virtual HRESULT SetEventFlags(tagKqUndoEvent* event, ULONG flags);
    virtual HRESULT CancelEvent(tagKqUndoEvent* event);
    virtual HRESULT FlushEvents();
    virtual HRESULT CloseEvent(tagKqUndoEvent* event);

    // Drops, in place, the objects whose property carries attribute bit 0x200;
    // the kept ones fill the front of the list in their old order. The number kept.
    static ULONG FilterUndoableObjects(ULONG count, IUnknown** objects, REFGUID property, const KQPARAMS* params);

protected:
    // The process's undo manager, found on first need and held; null without one.
    IKqUndoManager* GetUndoManager();
    // Under the lock: stores a new open event, or E_UNEXPECTED while one is open.
    HRESULT StoreOpenEvent(CUndoEvent* event, tagKqUndoEvent** out);
    bool HasOpenEvent() const { return m_open != nullptr; }
    // The open event when `header` is its header, else null. Under the lock.
    CUndoEvent* OpenEventFor(tagKqUndoEvent* header);
    // Releases the open event (nothing is recorded).
    void DropOpenEvent();

    std::recursive_mutex m_lock;

private:
    // The event behind a header that passes the check, else null.
    static CUndoEvent* Check(tagKqUndoEvent* header, bool finishedTemporaryAllowed);

    CUndoEvent* m_open = nullptr;
    IKqUndoManager* m_manager = nullptr;
};

// IUnknown of a client class that adds an interface of its own to the base.
#define DOVRIK_UNDO_CLIENT_UNKNOWN()                                                                                   \
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;                                                     \
    STDMETHODIMP_(ULONG) AddRef() override                                                                             \
    {                                                                                                                  \
        return CKQBaseUndo::AddRef();                                                                                  \
    }                                                                                                                  \
    STDMETHODIMP_(ULONG) Release() override                                                                            \
    {                                                                                                                  \
        return CKQBaseUndo::Release();                                                                                 \
    }

} // namespace dovrik
