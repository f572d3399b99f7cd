// The global error manager: it only stores; its clients report.
#pragma once

#include "owned_face.h"

#include <corbel/com_object.h>
#include <corbel/error_manager.h>
#include <corbel/generic_objects.h>

#include <list>
#include <mutex>
#include <string>
#include <vector>

namespace dovrik {

class CGEM : public CKQCOMObject {
    KQ_DECLARE_INTERFACE_MAP()

public:
    CGEM();
    ~CGEM() override;
    // The two faces are members built with a pointer to this object, so a copied face would still
    // lead to the first one.
    CGEM(const CGEM&) = delete;
    CGEM& operator=(const CGEM&) = delete;

    virtual HRESULT CreateAggregated() { return CLASS_E_NOAGGREGATION; }

private:
    struct GEMEntry {
        std::wstring text;
        // Empty when AddEntry was given a null solution.
        std::wstring solution;
        ULONG severity;
        ULONG helpId;
        ULONG thread;
    };
    struct GEMBracket {
        ULONG id;
        ULONG thread;
        // In the order added; GetEntry's index counts from 0 here.
        std::vector<GEMEntry> entries;
    };

    template <class Interface, const IID& kIid> using CFace = COwnedFace<CGEM, Interface, kIid>;

    class XManager final : public CFace<IKQGlobalErrorManager, IID_IKQGlobalErrorManager> {
    public:
        using COwnedFace::COwnedFace;
        STDMETHODIMP SetDialogDisplay(ULONG mask) override;
        STDMETHODIMP GetDialogDisplay(ULONG* mask) override;
        STDMETHODIMP SetStatusbarDisplay(ULONG mask) override;
        STDMETHODIMP GetStatusbarDisplay(ULONG* mask) override;
        STDMETHODIMP AddEntry(ULONG thread, ULONG helpId, ULONG severity, const wchar_t* text, const wchar_t* solution,
                              ULONG* bracketId) override;
        STDMETHODIMP GetEntry(ULONG bracketId, ULONG index, ULONG* thread, ULONG* helpId, ULONG* severity,
                              wchar_t** text, wchar_t** solution) override;
        STDMETHODIMP GetEntryCount(ULONG bracketId, ULONG* count) override;
        STDMETHODIMP OpenBracket(ULONG thread, ULONG* bracketId) override;
        STDMETHODIMP CloseBracket(ULONG bracketId) override;
        STDMETHODIMP IsNested(ULONG bracketId, BOOL* nested) override;
    };
    class XGeneric final : public CFace<IKQGeneric, IID_IKQGeneric> {
    public:
        using COwnedFace::COwnedFace;
        STDMETHODIMP Init() override;
        STDMETHODIMP Term() override;
    };
    friend class XManager;
    friend class XGeneric;

    // StoreMask and ReadMask take m_lock themselves, so they must not be called with it held:
    // std::mutex is not recursive.
    HRESULT StoreMask(ULONG CGEM::*mask, ULONG value);
    HRESULT ReadMask(ULONG CGEM::*mask, ULONG* value);
    // The Locked functions expect the caller to hold m_lock, and the pointer they return is good
    // only while it is held, since CloseBracket and Term erase brackets.
    GEMBracket* FindLocked(ULONG id);
    // The outermost open bracket of B's thread, opened before B.
    GEMBracket* EnclosingLocked(const GEMBracket& bracket);

    // Whether LockModule succeeded; the destructor unlocks only then.
    BOOL m_moduleLocked;
    // In opening order, so ids rise from front to back; AddEntry and EnclosingLocked lean on that
    // to find the oldest bracket.
    std::list<GEMBracket> m_brackets;
    // The last id used, raised before each new bracket and not reset by Term.
    ULONG m_lastBracketId = 0;
    ULONG m_dialogDisplay = 3;
    ULONG m_statusbarDisplay = 0;
    std::mutex m_lock;

public:
    XManager m_xManager;
    XGeneric m_xGeneric;
};

} // namespace dovrik
