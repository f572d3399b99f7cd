// Decides, for each control command a property page receives while the user
// edits or scrubs a control, how the page records the change for undo, and
// opens and closes the page's complex undo event around a scrub.
#pragma once

#include <corbel/page_controls.h>
#include <corbel/property_page.h>

class CKQUndoStyleMgr {
public:
    explicit CKQUndoStyleMgr(CKQBasePropertyPage* page) : m_pPage(page) {}
    CKQUndoStyleMgr(const CKQUndoStyleMgr&) = default;
    CKQUndoStyleMgr& operator=(const CKQUndoStyleMgr&) = default;
    // An open complex undo event stays open: the page closes it when it deactivates.
    ~CKQUndoStyleMgr() = default;

    // E_UNEXPECTED and style 1 for a command out of sequence (an end without
    // a scrub, a second scrub); else the style of the outermost command.
    HRESULT Begin(tagKQCTLCOMMANDNOTIFY kind, CKQBasePropertyPage::UNDO_STYLE* style, BOOL openComplexUndo);
    HRESULT End();
    // S_FALSE and style 1 while no Begin is open.
    HRESULT GetUndoStyle(CKQBasePropertyPage::UNDO_STYLE* style);

private:
    void CloseComplex();

    CKQBasePropertyPage* m_pPage;
    BOOL m_bTracking = FALSE;
    BOOL m_bComplexOpen = FALSE;
    tagKQCTLCOMMANDNOTIFY m_kind = KQCTLN_CHANGED;
    LONG m_lDepth = 0;
};
