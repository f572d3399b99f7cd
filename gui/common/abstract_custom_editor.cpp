#include "common/abstract_custom_editor.h"

#include <QCoreApplication>
#include <QKeyEvent>

AbstractCustomEditor::AbstractCustomEditor(QWidget* parent) : QWidget(parent, Qt::WindowFlags())
{
}

AbstractCustomEditor::~AbstractCustomEditor() = default;

void AbstractCustomEditor::closeEditor(bool accept)
{
    setFocus(Qt::OtherFocusReason);
    QKeyEvent press(QEvent::KeyPress, accept ? Qt::Key_Enter : Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(this, &press);
}
