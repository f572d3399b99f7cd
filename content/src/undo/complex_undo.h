// A compound undo event: an ordered list of (client, event) children, some of
// them compound themselves, undone from the last to the first and redone from
// the first to the last as one step. The undo manager makes one for every
// complex event it opens without one of the caller's.
#pragma once

#include <dovrik/undo.h>

#include <atomic>
#include <string>
#include <vector>

namespace dovrik {

class CComplexUndo final : public IKQUndoClientComplex, public IKqUndoClient {
public:
    static HRESULT CreateInstance(IKQUndoClientComplex** out);

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;

    STDMETHODIMP SetName(const wchar_t* name) override;
    STDMETHODIMP AddTailChild(IKqUndoClient* client, tagKqUndoEvent* event) override;
    STDMETHODIMP RemoveChild(IKqUndoClient* client, tagKqUndoEvent* event) override;
    STDMETHODIMP RemoveChildren(const GUID* type) override;
    STDMETHODIMP RemoveChildren(IKqUndoClient* client) override;
    STDMETHODIMP Commit() override;
    STDMETHODIMP Cancel() override;
    STDMETHODIMP GetName(int which, wchar_t* buffer, ULONG length) override;
    STDMETHODIMP_(BOOL) AnyHasCapability(ULONG flag) override;

    STDMETHODIMP Undo(tagKqUndoEvent* event) override;
    STDMETHODIMP Redo(tagKqUndoEvent* event) override;
    STDMETHODIMP Repeat(tagKqUndoEvent* event) override;
    STDMETHODIMP CloneEvent(tagKqUndoEvent** out, tagKqUndoEvent* event) override;
    STDMETHODIMP ReleaseEvent(tagKqUndoEvent* event) override;
    STDMETHODIMP IsNecessary(tagKqUndoEvent* event) override;

private:
    CComplexUndo() = default;
    ~CComplexUndo();

    struct Child {
        IKqUndoClient* client; // referenced
        tagKqUndoEvent* event; // owned through the client; null for a nested complex event
    };
    // The nested complex event behind a child, or null.
    static IKQUndoClientComplex* Nested(const Child& child);
    static void Free(Child& child);

    std::atomic<LONG> m_refs{1};
    std::vector<Child> m_children;
    std::wstring m_name;
    bool m_hasName = false;
    bool m_committed = false;
    bool m_cancelled = false;
};

} // namespace dovrik
