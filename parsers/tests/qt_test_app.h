// The module's dialogs and windows are shown and answered on the offscreen platform.
#pragma once

#include <tovaline_testing/offscreen_app.h>

using WithUser = tovaline_test::OffscreenApplicationTest;
