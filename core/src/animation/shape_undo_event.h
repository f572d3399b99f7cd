// One shape edit in the undo history: a copy of the wrapper from before the
// edit, exchanged with the live wrapper on undo and again on redo.
#pragma once

#include <corbel/shape_meta_curve.h>

#include <corbel/undo.h>

#include <atomic>
#include <string>

class CShapeMetaUndoEvent final : public IKqUndoClient {
public:
    // Born with no reference: the edit that makes it takes one.
    CShapeMetaUndoEvent(CKQShapeMetaCurve* curve, const char* name, const char* alternateName);
    CShapeMetaUndoEvent(const CShapeMetaUndoEvent&) = delete;
    CShapeMetaUndoEvent& operator=(const CShapeMetaUndoEvent&) = delete;

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;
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
    ~CShapeMetaUndoEvent();
    void Swap();

    IKqUndoManager* m_manager = nullptr;
    std::wstring m_name;
    std::wstring m_alternateName;
    BOOL m_registered = FALSE;
    std::atomic<LONG> m_refs{0};
    CKQShapeMetaCurve* m_curve = nullptr;
    IKQMipWrapper* m_snapshot = nullptr;
};
