// The undo client of edits made to text expressions: their text, their
// inputs and the connections of those inputs. Closing an event performs it;
// the undo manager later undoes and redoes it through the client.
#pragma once

#include "undo/base_undo.h"

#include <corbel/expression_links.h>

namespace dovrik {

// The inline overrides pass straight to the method of the same name in CKQBaseUndo. The qualified
// calls matter: a plain AddRef() here would reach this same override again and recurse without
// end. An event starts in one of the Create methods, which hand it back through their last
// parameter, and that pointer is what the setters, the Close methods and CancelEvent then take.
class CKQExpressionUndo final : public CKQBaseUndo, public IKQExpressionUndo {
public:
    CKQExpressionUndo();
    ~CKQExpressionUndo() override;

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override { return CKQBaseUndo::AddRef(); }
    STDMETHODIMP_(ULONG) Release() override { return CKQBaseUndo::Release(); }
    // Refuses whatever outer object is passed, so this object cannot be aggregated and answers for
    // its own identity and lifetime.
    HRESULT SetOuterUnknown(IUnknown*) { return CLASS_E_NOAGGREGATION; }

    // The interface form takes no argument while the base wants one, so null is passed in its
    // place.
    STDMETHODIMP OpenComplexEvent() override { return CKQBaseUndo::OpenComplexEvent(nullptr); }
    STDMETHODIMP CloseComplexEvent() override { return CKQBaseUndo::CloseComplexEvent(); }
    STDMETHODIMP SetEventAltName(tagKqUndoEvent* event, const wchar_t* name) override
    {
        return CKQBaseUndo::SetEventAltName(event, name);
    }
    STDMETHODIMP SetEventName(tagKqUndoEvent* event, const wchar_t* name) override
    {
        return CKQBaseUndo::SetEventName(event, name);
    }
    STDMETHODIMP SetEventFlags(tagKqUndoEvent* event, DWORD flags) override
    {
        return CKQBaseUndo::SetEventFlags(event, flags);
    }
    STDMETHODIMP CloseInputEvent(tagKqUndoEvent* event, ULONG count, BSTR** names) override;
    STDMETHODIMP CloseEvent(tagKqUndoEvent* event) override;
    STDMETHODIMP CancelEvent(tagKqUndoEvent* event) override { return CKQBaseUndo::CancelEvent(event); }
    STDMETHODIMP FlushEvents() override { return CKQBaseUndo::FlushEvents(); }
    STDMETHODIMP CreateTextEvent(ULONG count, IUnknown** expressions, const wchar_t* text,
                                 tagKqUndoEvent** event) override;
    STDMETHODIMP CreateInputEvent(ULONG kind, ULONG count, IUnknown** expressions, const wchar_t* name,
                                  tagKqUndoEvent** event) override;
    STDMETHODIMP CreateConnectionEvent(ULONG kind, ULONG count, IUnknown** expressions, IUnknown* node, BSTR* names,
                                       tagKqUndoEvent** event) override;

private:
    BOOL m_moduleLocked;
};

} // namespace dovrik
