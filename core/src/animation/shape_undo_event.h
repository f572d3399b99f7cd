// One shape edit in the undo history: a copy of the wrapper from before the
// edit, exchanged with the live wrapper on undo and again on redo.
#pragma once

#include <corbel/shape_meta_curve.h>

#include <corbel/undo.h>
#include <platform/simple_object.h>

#include <atomic>
#include <string>

class CShapeMetaUndoEvent final : public platform::RefCounted<IKqUndoClient> {
public:
    // Born with no reference: the edit that makes it takes one.
    CShapeMetaUndoEvent(CKQShapeMetaCurve* curve, const char* name, const char* alternateName);

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP Undo(tagKqUndoEvent* event) override;
    STDMETHODIMP Redo(tagKqUndoEvent* event) override;
    STDMETHODIMP Repeat(tagKqUndoEvent*) override { return S_OK; }
    STDMETHODIMP CloneEvent(tagKqUndoEvent**, tagKqUndoEvent*) override { return S_OK; }
    STDMETHODIMP ReleaseEvent(tagKqUndoEvent* event) override;
    STDMETHODIMP IsNecessary(tagKqUndoEvent*) override { return S_OK; }

    // S_FALSE while the undo manager accepts no event (the edit then goes
    // unrecorded); otherwise the manager's answer.
    HRESULT Register(const GUID* type);
    BOOL IsRegistered() const { return m_registered; }

private:
    ~CShapeMetaUndoEvent() override;
    void Swap();

    IKqUndoManager* m_manager = nullptr;
    std::wstring m_name;
    std::wstring m_alternateName;
    BOOL m_registered = FALSE;

    CKQShapeMetaCurve* m_curve = nullptr;
    IKQMipWrapper* m_snapshot = nullptr;
};
