#include "tessel/aaf/binding.h"
#include "tessel/aaf/helper.h"
#include "tessel/module_entry.h"
#include "tessel/omf/helper.h"
#include "tessel/omf/session.h"

#include <cxxabi.h>

// This module's handle for the C++ runtime: exit handlers registered with it
// also run when the module is unloaded.
extern "C" void* __dso_handle;

namespace HJ {

namespace {

bool AcceptsAAFFile(const wchar_t* path)
{
    return path && KA::IsAAFFile(path);
}

bool AcceptsOMFFile(const wchar_t* path)
{
    return path && KO::Helper::CanOpen(path);
}

} // namespace

namespace {

// Whether the layers are started, so a program that starts the library again
// after the module's own start does not open a second session.
bool& LibraryStarted()
{
    static bool started = false;
    return started;
}

void StopLibraryAtUnload(void*)
{
    StopLibrary();
}

} // namespace

void StartLibrary()
{
    if (LibraryStarted())
        return;
    LibraryStarted() = true;
    // The results are not looked at: each layer reports its failure on first use.
    KA::InitializeAAF();
    static const ContainerLayer aafLayer{&KA::CreateHelper, &AcceptsAAFFile};
    SetContainerLayer(ContainerIF::kAAF, &aafLayer);
    KO::InitializeOMF();
    static const ContainerLayer omfLayer{&KO::CreateHelper, &AcceptsOMFFile};
    SetContainerLayer(ContainerIF::kOMF, &omfLayer);
    // The layers stop when this module is unloaded or the process exits. The stop
    // is registered as this module's exit handler after the layers have made their
    // process-wide objects (the AAF library and its plug-in manager, the OMF
    // session): handlers run in reverse order of registration, so the stop runs
    // while those objects still exist. A plain ELF destructor would run at process
    // exit only after every C++ static of every module had been destroyed, and
    // would release objects that are already gone. Stopping twice does nothing.
    abi::__cxa_atexit(&StopLibraryAtUnload, nullptr, &__dso_handle);
}

void StopLibrary()
{
    if (!LibraryStarted())
        return;
    LibraryStarted() = false;
    SetContainerLayer(ContainerIF::kAAF, nullptr);
    SetContainerLayer(ContainerIF::kOMF, nullptr);
    KA::TerminateAAF();
    KO::TerminateOMF();
}

namespace {

// The module starts its layers when it is loaded into a process, before any
// program code can ask for a container.
__attribute__((constructor)) void StartLibraryAtLoad()
{
    StartLibrary();
}

} // namespace

} // namespace HJ
