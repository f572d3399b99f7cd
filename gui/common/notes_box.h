// The box that shows what the project library said during a run or the start, one
// note a line: the notes in a text area that scrolls, so that a long list stays
// inside the screen with its OK button.
#pragma once

#include <QMessageBox>
#include <QString>

class QWidget;

// Shows the notes modally over the parent until OK, Return or Escape closes the box.
void ShowNotes(QMessageBox::Icon icon, QWidget* parent, const QString& title, const QString& notes);
