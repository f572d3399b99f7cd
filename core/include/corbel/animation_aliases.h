// How objects with animated properties describe what they render as data
// aliases: the aliases of each curve, or of each constant value, folded one
// after another into a list over all time, and the one alias that names an
// object's execution state.
#pragma once

#include <corbel/data_alias.h>

// Folds into `aliases` the aliases a curve gives of itself at `parameter`. A
// keyed curve that does not describe its segments gets an identity of its own.
void KQFoldCurveAliases(IUnknown* curve, double parameter, CKQDataAliasArray& aliases);
// Folds into `aliases` the aliases of a constant value.
void KQFoldConstantAliases(double value, ULONG flag, CKQDataAliasArray& aliases);
// Fills `aliases` with one alias over all time named `state` (with a source
// time when `dynamic`), folded with `animation` when it holds aliases.
void KQMakeStateAliases(const GUID& state, BOOL dynamic, const CKQDataAliasArray& animation,
                        CKQDataAliasArray& aliases);
