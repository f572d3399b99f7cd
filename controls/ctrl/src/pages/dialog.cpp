// The dialog base and the module entry.
#include "ctrl/dialog.h"

#include <wickel/windows.h>

#include <QShowEvent>

void KqBaseInitModule() {}

BOOL KqAnswerAmbientProperty(QWidget* control, DISPID dispid, VARIANT* value)
{
    // A refused request leaves value untouched; a control without a window is answered with ID 0.
    if (dispid != 1 || !control || !value)
        return FALSE;
    HWND window = KQCtlFindWindow(control);
    VariantInit(value);
    value->vt = VT_I4;
    value->lVal = window ? KQCtlGetDlgCtrlID(window) : 0;
    return TRUE;
}

CKqDialog::CKqDialog(UINT templateId, QWidget* parent) : QDialog(parent), m_nTemplateId(templateId) {}

CKqDialog::CKqDialog(QWidget* parent) : CKqDialog(0, parent) {}

BOOL CKqDialog::OnInitDialog()
{
    // The focus chain is circular, so a dialog without children gets itself back; the test keeps
    // the focus from going there or to a widget outside.
    if (QWidget* first = nextInFocusChain(); first && first != this && isAncestorOf(first))
        first->setFocus(Qt::TabFocusReason);
    return TRUE;
}

BOOL CKqDialog::OnAmbientProperty(QWidget* control, DISPID dispid, VARIANT* value)
{
    return KqAnswerAmbientProperty(control, dispid, value);
}

void CKqDialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (!m_bInitialised) {
        // Set before the call, so that a show event raised from inside OnInitDialog does not run
        // it twice.
        m_bInitialised = true;
        OnInitDialog();
    }
}
