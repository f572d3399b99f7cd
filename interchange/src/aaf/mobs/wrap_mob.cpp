/*
 * Chooses and builds the wrapper for an AAF mob from the interfaces the mob answers to. Master and
 * composition mobs are recognised directly; what remains must be a source mob, and its essence
 * descriptor settles the wrapper. WrapAAFMob makes the choice, while MakeMob creates the object,
 * runs the caller's lambda to initialize it and hands it out.
 */
#include "tessel/aaf/mobs.h"

#include "aaf/aaf_query.h"

namespace KA {

namespace {

// Creates the wrapper `T`, hands its MobIF out and binds it with `bind`; the
// out pointer is left null when binding fails.
template <typename T, typename I, typename Bind>
HRESULT MakeMob(const GUID& iid, HJ::MobIF** out, Bind bind)
{
    I* made = nullptr;
    // `iid` must name the interface `I`: the result arrives as a plain void pointer and is used as
    // an `I*` unchecked.
    HRESULT hr = T::CreateInstance(iid, reinterpret_cast<void**>(&made));
    if (FAILED(hr))
        return hr;
    if (FAILED(hr = bind(made))) {
        // `*out` is not set yet, so the reference from CreateInstance has to be given back here.
        made->Release();
        return hr;
    }
    *out = made;
    return S_OK;
}

} // namespace

HRESULT WrapAAFMob(IUnknown* aafMob, IUnknown* context, HJ::ContainerIF* container, HJ::MobIF** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (!aafMob)
        return E_POINTER;
    if (QueryAAF<IAAFMasterMob>(aafMob))
        return MakeMob<MasterMob, HJ::MasterMobIF>(HJ::IID_MasterMobIF, out, [&](HJ::MasterMobIF* mob) {
            return mob->Initialize(aafMob, context, container);
        });
    if (QueryAAF<IAAFCompositionMob>(aafMob))
        return MakeMob<CompositionMob, HJ::CompositionMobIF>(
            HJ::IID_CompositionMobIF, out,
            [&](HJ::CompositionMobIF* mob) { return mob->Initialize(aafMob, context, container); });
    HRESULT hr = S_OK;
    // A mob of none of the three kinds ends here with the query's own error, and `*out` stays
    // null.
    auto source = QueryAAF<IAAFSourceMob>(aafMob, &hr);
    if (FAILED(hr))
        return hr;
    platform::ComPtr<IAAFEssenceDescriptor> descriptor;
    if (FAILED(hr = source->GetEssenceDescriptor(descriptor.put())))
        return hr;
    auto file = [&](HJ::FileMobIF* mob) { return mob->Initialize(aafMob, context, container); };
    if (QueryAAF<IAAFTapeDescriptor>(descriptor.get()))
        return MakeMob<TapeMob, HJ::TapeMobIF>(HJ::IID_TapeMobIF, out, [&](HJ::TapeMobIF* mob) {
            return mob->Initialize(aafMob, context, container);
        });
    if (QueryAAF<IAAFFilmDescriptor>(descriptor.get()))
        return MakeMob<FilmMob, HJ::FilmMobIF>(HJ::IID_FilmMobIF, out, [&](HJ::FilmMobIF* mob) {
            return mob->Initialize(aafMob, context, container);
        });
    if (IsCacheDescriptor(descriptor.get()))
        return MakeMob<CacheMob, HJ::FileMobIF>(HJ::IID_FileMobIF, out, file);
    if (IsDigIntDescriptor(descriptor.get()))
        return MakeMob<DIMob, HJ::DIMobIF>(HJ::IID_DIMobIF, out, [&](HJ::DIMobIF* mob) {
            return mob->InitializeFromSourceMob(aafMob, context, container);
        });
    if (IsImportDescriptor(descriptor.get()))
        return MakeMob<FileSourceMob, HJ::FileMobIF>(HJ::IID_FileMobIF, out, file);
    // A descriptor that matched none of the tests gets the general file wrapper, so a test for a
    // new kind belongs above this line.
    return MakeMob<FileMob, HJ::FileMobIF>(HJ::IID_FileMobIF, out, file);
}

} // namespace KA
