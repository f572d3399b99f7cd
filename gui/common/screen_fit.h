// Every window of the program inside the work area of its screen (the screen less
// the panels the window manager keeps): its size bounded to the room the area
// leaves beside the manager's frame, and the frame laid inside the area. A dialog
// whose content cannot shrink that far has it put in a scroll area, its row of
// buttons kept below it in sight.
#pragma once

class QWidget;

// Fits the window to its screen's work area now; a window that fits is left as it is.
// A dialog that is yet to be placed only has its size bounded: Qt centres it over its
// window when it is shown, and it is moved inside the area, if need be, after that.
void FitToScreen(QWidget& window);

// From now on each window of the application is fitted to its screen when it is
// shown, and again once the window manager has framed it: the frame's size is
// known only then. Whatever Qt asks of the window system for a shown window then
// carries the window's own size. Calling it again changes nothing.
void FitWindowsToTheirScreens();
