#include "tessel/aaf/binding.h"
#include "tessel/module_entry.h"
#include "tessel/omf/session.h"

namespace HJ {

void StartLibrary()
{
    // The results are not looked at: each layer reports its failure on first use.
    KA::InitializeAAF();
    KO::InitializeOMF();
}

void StopLibrary()
{
    KA::TerminateAAF();
    KO::TerminateOMF();
}

} // namespace HJ
