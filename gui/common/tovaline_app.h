// The program's process-wide state that every window reaches: the one settings
// store and the current project. The main window joins this class when it lands;
// until then these statics are all of it.
#pragma once

class QSettings;
namespace Quaymark {
class QZProject;
}

class TovalineApp {
public:
    // The one settings store; built on first use, never null, lives until exit.
    static QSettings* GetSettings();
    // The project the program works on; null while none is open.
    static Quaymark::QZProject* GetCurrentProject();
    // The main window sets the project it created (or null when it let it go);
    // the caller keeps the reference.
    static void SetCurrentProject(Quaymark::QZProject* project);
};
