// The library's own window classes by name: any module can make a number
// matrix ("KQNumberMatrix"), a scrubber ("KQScrubberCtrl") or a time
// control ("KQSMPTECtrl") by its class name, as a dialog built from a
// description does; the names of the complex command controls reach their
// own table. Class names compare ignoring case, as window classes do.
#pragma once

#include <wickel/faces.h>

#include <QString>

class QWidget;

// Makes the widget of one class with its dialog id and window text.
using KqCtrlWidgetCreateFn = QWidget* (*)(QWidget* parent, int id, const QString& text);

// A second registration of a name replaces the first; a null maker removes it.
void KqCtrlRegisterWidgetClass(LPCWSTR windowClass, KqCtrlWidgetCreateFn create);
BOOL KqCtrlIsWidgetClass(LPCWSTR windowClass);
// The new widget's window, with its class name, id and style (a child of a
// parent, else a pop-up); null for a name no table lists or a widget that
// cannot be made.
HWND KqCtrlCreateWindow(LPCWSTR windowClass, LPCWSTR text, DWORD style, int id, QWidget* parent);
