#include "tovaline_console_app.h"

int main(int argc, char** argv)
{
    TovalineConsoleApp application(argc, argv);
    return application.exec();
}
