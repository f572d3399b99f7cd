// The dialog base of the UI modules and the library's module entry.
#pragma once

#include <platform/variant.h>
#include <platform/wintypes.h>

#include <QDialog>

// Does nothing: a client calls it so that the library is linked and loaded
// before its dialogs and pages are made.
void KqBaseInitModule();

// The ambient property 1 that the library's dialogs and pages answer for the
// controls on them: VT_I4, the asking control's item id (0 for a control
// without one). FALSE, with `value` untouched, for any other DISPID or a
// null control or value.
BOOL KqAnswerAmbientProperty(QWidget* control, DISPID dispid, VARIANT* value);

// A modal or modeless dialog of the UI modules. Controls on it are wickel
// controls; a control that asks for ambient property 1 learns its item id.
class CKqDialog : public QDialog {
public:
    CKqDialog(UINT templateId, QWidget* parent);
    // For dialogs whose template comes later.
    explicit CKqDialog(QWidget* parent);
    ~CKqDialog() override = default;

    UINT GetTemplateId() const { return m_nTemplateId; }

    // Runs once, when the dialog is first shown: the focus goes to the first
    // control that takes it. Always TRUE.
    virtual BOOL OnInitDialog();
    virtual BOOL OnAmbientProperty(QWidget* control, DISPID dispid, VARIANT* value);
    // Kept for derived dialogs; painting stays the dialog's own.
    void OnPaint() {}

protected:
    void showEvent(QShowEvent* event) override;

private:
    UINT m_nTemplateId;
    bool m_bInitialised = false;
};
