#include "tessel/aaf/binding.h"
#include "tessel/aaf/helper.h"
#include "tessel/module_entry.h"
#include "tessel/omf/session.h"

namespace HJ {

namespace {

bool AcceptsAAFFile(const wchar_t* path)
{
    return path && KA::IsAAFFile(path);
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
}

void StopLibrary()
{
    if (!LibraryStarted())
        return;
    LibraryStarted() = false;
    SetContainerLayer(ContainerIF::kAAF, nullptr);
    KA::TerminateAAF();
    KO::TerminateOMF();
}

namespace {

// The module starts its layers when it is loaded into a process, so every
// program that uses it finds them ready. They are not stopped at process exit:
// the AAF library below may already have torn its objects down by then.
struct ModuleLifetime {
    ModuleLifetime() { StartLibrary(); }
};

const ModuleLifetime g_moduleLifetime;

} // namespace

} // namespace HJ
