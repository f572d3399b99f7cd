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

void StartLibrary()
{
    // The results are not looked at: each layer reports its failure on first use.
    KA::InitializeAAF();
    static const ContainerLayer aafLayer{&KA::CreateHelper, &AcceptsAAFFile};
    SetContainerLayer(ContainerIF::kAAF, &aafLayer);
    KO::InitializeOMF();
}

void StopLibrary()
{
    SetContainerLayer(ContainerIF::kAAF, nullptr);
    KA::TerminateAAF();
    KO::TerminateOMF();
}

} // namespace HJ
