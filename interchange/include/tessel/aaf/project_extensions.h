// The interfaces through which the AAF library hands out the editing system's
// project and bin objects once its class-extension plug-in is loaded. This
// layer only reads through them; they are the plug-in's own.
#pragma once

#include <zrk/aaf_extensions.h>
