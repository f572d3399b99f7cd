/*
 * Tells a property page which undo style fits a control notification, and opens and closes the
 * page's complex undo event around it. Successful Begin and End calls nest by depth, and only the
 * outermost pair sets the kind and acts on it. A continuous change spans several pairs: tracking
 * starts at its first Begin and ends with the End of its closing notification.
 */
#include <corbel/undo_style_mgr.h>

HRESULT CKQUndoStyleMgr::Begin(tagKQCTLCOMMANDNOTIFY kind, CKQBasePropertyPage::UNDO_STYLE* style, BOOL openComplexUndo)
{
    // A page that deactivated closed the complex event the manager opened.
    if (m_bComplexOpen && m_pPage && m_pPage->GetComplexUndoDepth() == 0) {
        m_bComplexOpen = FALSE;
        m_bTracking = FALSE;
    }
    const bool refused = (kind == KQCTLN_ENDCONTINUOUS && !m_bTracking) ||
                         (m_lDepth == 0 && kind == KQCTLN_BEGINCONTINUOUS && (m_bTracking || m_bComplexOpen));
    // A refused Begin leaves the depth unchanged, so it must not be matched by an End.
    if (refused) {
        if (style)
            *style = CKQBasePropertyPage::UNDO_NONE;
        return E_UNEXPECTED;
    }
    if (m_lDepth++ == 0) {
        m_kind = kind;
        if (kind == KQCTLN_BEGINCONTINUOUS)
            m_bTracking = TRUE;
        if ((kind == KQCTLN_BEGINCONTINUOUS || kind == KQCTLN_CHANGED) && openComplexUndo && !m_bComplexOpen &&
            m_pPage) {
            m_pPage->OpenComplexUndoEvent(nullptr);
            m_bComplexOpen = TRUE;
        }
    }
    return style ? GetUndoStyle(style) : S_OK;
}

HRESULT CKQUndoStyleMgr::End()
{
    if (--m_lDepth != 0)
        return S_OK;
    // With an open event, begin, changed and end notifications yield SINGLE_SCRUB, NONE and
    // SINGLE_SCRUB, and only the last End closes it. A lone change outside tracking yields SINGLE
    // and closes its own event.
    if (m_kind == KQCTLN_ENDCONTINUOUS) {
        m_bTracking = FALSE;
        CloseComplex();
    } else if (m_kind == KQCTLN_CHANGED && !m_bTracking) {
        CloseComplex();
    }
    return S_OK;
}

void CKQUndoStyleMgr::CloseComplex()
{
    if (!m_bComplexOpen)
        return;
    if (m_pPage)
        m_pPage->CloseComplexUndoEvent();
    m_bComplexOpen = FALSE;
}

HRESULT CKQUndoStyleMgr::GetUndoStyle(CKQBasePropertyPage::UNDO_STYLE* style)
{
    if (!style)
        return E_POINTER;
    using Style = CKQBasePropertyPage::UNDO_STYLE;
    if (m_lDepth <= 0) {
        *style = CKQBasePropertyPage::UNDO_NONE;
        return S_FALSE;
    }
    const bool scrubEdge = m_kind == KQCTLN_BEGINCONTINUOUS || m_kind == KQCTLN_ENDCONTINUOUS;
    Style result = CKQBasePropertyPage::UNDO_SINGLE;
    if (m_bTracking && m_bComplexOpen)
        result = scrubEdge ? CKQBasePropertyPage::UNDO_SINGLE_SCRUB : CKQBasePropertyPage::UNDO_NONE;
    else if (m_bTracking)
        result = m_kind == KQCTLN_BEGINCONTINUOUS ? CKQBasePropertyPage::UNDO_OPEN
                 : m_kind == KQCTLN_ENDCONTINUOUS ? CKQBasePropertyPage::UNDO_CLOSE
                                                  : CKQBasePropertyPage::UNDO_NONE;
    *style = result;
    return S_OK;
}
