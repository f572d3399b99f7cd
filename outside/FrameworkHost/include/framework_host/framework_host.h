// The editing system's framework services that graph pullers rely on, as real
// services: an image puller that runs each pull request through the graph on
// a worker thread of its own, and a framework object whose event service
// calls a sink on the thread that runs the Qt event loop once a watched event
// is signalled. The programs of this system keep these entries empty; a test
// or a host that pulls images installs them.
#pragma once

#include <corbel/generic_objects.h>
#include <corbel/host_framework.h>
#include <corbel/image_graph_puller.h>

// Installs a new image puller and framework object as the process's generic
// objects (the registry must be initialised). S_OK, or the first failure.
HRESULT KQFrameworkHostInstall();

// Registers the module's image stores and render controller (the LRU image
// cache, the data-alias image cache and the render controller classes) as
// in-process classes; the module's server registration does the same.
HRESULT KQFrameworkHostRegisterClasses();
