// Numbered controls of the module's dialogs: a control carries its number as
// a property, so code written against control numbers finds its widgets.
#pragma once

class QWidget;

namespace tamsk {

void SetControlId(QWidget* control, int id);
// The control's number, or -1.
int ControlId(const QWidget* control);
// The first child of `dialog` (at any depth) that carries the number, or null.
QWidget* FindControl(const QWidget& dialog, int id);

} // namespace tamsk
