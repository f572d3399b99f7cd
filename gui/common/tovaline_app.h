// The program's process-wide state (the settings store, the current project, the
// version) belongs to the main window's class; every window reaches it here.
#pragma once

#include "shell/tovaline_app.h"
