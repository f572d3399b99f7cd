// The GUI program: an application object, then the program run on it with the
// project library's own start and end.
#include "shell/tovaline_app.h"

#include <quaymark/library.h>

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    return RunTovalineApp({&Quaymark::Initialize, &Quaymark::Terminate, &Quaymark::GetStartupFailure});
}
