// A compound undo event: an ordered list of (client, event) children, some of
// them compound themselves, undone from the last to the first and redone from
// the first to the last as one step. The undo manager makes one for every
// complex event it opens without one of the caller's.
#pragma once

#include <corbel/undo.h>
#include <platform/simple_object.h>

#include <atomic>
#include <string>
#include <vector>

namespace dovrik {

class CComplexUndo : public platform::RefCounted<IKqUndoClient, IKQUndoClientComplex> {
public:
    static HRESULT CreateInstance(IKQUndoClientComplex** out);

    // One child. Copies share the client's references; the event stays the
    // client's and goes back to it only through ReleaseEvent.
    class CElement {
    public:
        CElement(IKqUndoClient* client, tagKqUndoEvent* event);
        CElement(const CElement& other);
        CElement& operator=(const CElement& other);
        ~CElement();

        IKqUndoClient* BorrowClient() const { return m_client; }
        IKQUndoClientComplex* BorrowClientComplex() const { return m_complex; }
        tagKqUndoEvent* BorrowEvent() const { return m_event; }
        bool IsSameClient(IKqUndoClient* client) const { return m_client == client; }
        void ReleaseEvent();

        // The interface without a reference unless keepReference is set; a
        // failed request gives what the request gave.
        static IUnknown* GetAnyInterface(IUnknown* object, REFIID iid, bool keepReference);

    private:
        IKqUndoClient* m_client;
        IKQUndoClientComplex* m_complex;
        tagKqUndoEvent* m_event;
    };

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;

    STDMETHODIMP SetName(const wchar_t* name) override;
    STDMETHODIMP AddTailChild(IKqUndoClient* client, tagKqUndoEvent* event) override;
    STDMETHODIMP RemoveChild(IKqUndoClient* client, tagKqUndoEvent* event) override;
    STDMETHODIMP RemoveChildren(const GUID* type) override;
    STDMETHODIMP RemoveChildren(IKqUndoClient* client) override;
    STDMETHODIMP RemoveAll() override;
    STDMETHODIMP Commit() override;
    STDMETHODIMP Cancel() override;
    STDMETHODIMP GetName(int which, wchar_t* buffer, ULONG length) override;
    STDMETHODIMP_(ULONG) NumChildren() override;
    STDMETHODIMP_(BOOL) Contains(const GUID* type) override;
    STDMETHODIMP_(BOOL) Contains(IKqUndoClient* client) override;
    STDMETHODIMP_(BOOL) Contains(IKqUndoClient* client, const tagKqUndoEvent* event) override;
    STDMETHODIMP_(BOOL) AnyHasCapability(ULONG flag) override;
    STDMETHODIMP_(BOOL) IsCommited() override;
    STDMETHODIMP_(BOOL) IsCancelled() override;
    STDMETHODIMP Reset() override;
    STDMETHODIMP Next(IKqUndoClient** client, const tagKqUndoEvent** event) override;

    STDMETHODIMP Undo(tagKqUndoEvent* event) override;
    STDMETHODIMP Redo(tagKqUndoEvent* event) override;
    STDMETHODIMP Repeat(tagKqUndoEvent* event) override;
    STDMETHODIMP CloneEvent(tagKqUndoEvent** out, tagKqUndoEvent* event) override;
    STDMETHODIMP ReleaseEvent(tagKqUndoEvent* event) override;
    STDMETHODIMP IsNecessary(tagKqUndoEvent* event) override;

protected:
    CComplexUndo();
    ~CComplexUndo() override;

    // True when a parent may drop the child: not compound, or finished, or
    // not needed.
    static bool CanRemoveComplexChild(const CElement& element);
    using Children = std::vector<CElement>;
    Children::iterator RemoveChild(Children::iterator position, int& removed);

private:
    template <class Match, class Nested> HRESULT RemoveMatching(Match match, Nested nested);
    template <class Match, class Nested> BOOL AnyMatching(Match match, Nested nested) const;

    Children m_children;
    std::size_t m_cursor = 0;
    std::wstring m_name;
    bool m_hasName = false;
    bool m_modified = false;
    bool m_committed = false;
    bool m_cancelled = false;
};

// Undo and Redo inside one selection change of the current selection provider.
class CSelectionBracedComplexUndo : public CComplexUndo {
public:
    CSelectionBracedComplexUndo() = default;

    STDMETHODIMP Undo(tagKqUndoEvent* event) override;
    STDMETHODIMP Redo(tagKqUndoEvent* event) override;

protected:
    ~CSelectionBracedComplexUndo() override = default;
};

} // namespace dovrik

// Makes an empty complex event with one reference.
HRESULT KQCreateComplexUndo(IKQUndoClientComplex** out);
// The same, whose Undo and Redo run inside one selection change of the
// current selection provider, so the selection is updated once for the step.
HRESULT KQCreateSelectionBracedComplexUndo(IKQUndoClientComplex** out);
