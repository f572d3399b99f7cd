#include "corbel/animation_aliases.h"

#include <corbel/alias_correlator.h>
#include <kestral/span.h>
#include <kestral/tolerant_number.h>

#include <limits>

namespace {

// What `fresh` says, correlated with what `aliases` held, in its place.
void Fold(const CKQDataAliasArray& fresh, CKQDataAliasArray& aliases)
{
    const CKQDataAliasArray previous(aliases);
    aliases.RemoveAllAliases();
    CKQDataAliasCorrelator::CorrelateOutputAliases(CKQSpan::Huge, previous, fresh, 3, aliases);
}

} // namespace

void KQFoldCurveAliases(IUnknown* curve, double parameter, CKQDataAliasArray& aliases)
{
    if (!curve)
        return;
    CKQDataAliasArray fresh;
    CKQDataAliasCorrelator::CorrelateOutputAliases(0, curve, parameter, fresh);
    if (fresh.GetNumAliases() == 0) {
        // A keyed curve that does not describe its segments gets an identity
        // of its own, so that it is never taken for another curve's content.
        tagKQGRAPHDATAALIAS own{CKQDouble::HugeNegative, CKQDouble::HugePositive,
                                std::numeric_limits<double>::quiet_NaN(), GUID_NULL};
        KQGraphDataAliasGenerateGUID(own.idContent);
        fresh.AddAlias(own);
    }
    Fold(fresh, aliases);
}

void KQFoldConstantAliases(double value, ULONG flag, CKQDataAliasArray& aliases)
{
    CKQDataAliasArray fresh;
    CKQDataAliasCorrelator::CorrelateOutputAliases(0, value, flag, fresh);
    Fold(fresh, aliases);
}

void KQMakeStateAliases(const GUID& state, BOOL dynamic, const CKQDataAliasArray& animation, CKQDataAliasArray& aliases)
{
    const tagKQGRAPHDATAALIAS all{
        CKQDouble::HugeNegative, CKQDouble::HugePositive,
        dynamic ? static_cast<double>(CKQDouble::HugeNegative) : std::numeric_limits<double>::quiet_NaN(), state};
    aliases.AddAlias(all);
    if (animation.GetNumAliases())
        Fold(animation, aliases);
}
