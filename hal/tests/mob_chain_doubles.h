// Mob-chain faces whose every slot answers E_NOTIMPL, for doubles that
// answer the few slots a parser calls, and the query of a one-face double.
#pragma once

#include "mob_chain_classes.h"

#include <pirvel/mob_chain.h>

// Turns lists of interface slots into structs that implement a whole interface by answering
// E_NOTIMPL, so that a double overrides just the slots its test needs. HAL_NOTIMPL_FACE feeds one
// macro per kind of slot to a TRASKEL_SLOTS_ list, and the expansions become the body of the
// struct. QueryInterface is written by the double itself, through HAL_ONE_FACE for one interface
// or HAL_PICTURE_FACES for the two picture interfaces. Both clear the out pointer before comparing
// ids and call AddRef on success, so the caller has a reference to release.
#define HAL_NOTIMPL_SLOT(name, params, args)                                                                           \
    STDMETHODIMP name params override                                                                                  \
    {                                                                                                                  \
        return E_NOTIMPL;                                                                                              \
    }
// A setter entry brings a type instead of a method name: the method is SetComponent, told apart by
// overloading on TRASKEL::Face. Model is accepted because the list passes it, and is not used.
#define HAL_NOTIMPL_SETTER(Model, Face)                                                                                \
    STDMETHODIMP SetComponent(TRASKEL::Face*) override                                                                 \
    {                                                                                                                  \
        return E_NOTIMPL;                                                                                              \
    }
// The getter twin of the macro above. It leaves the caller's pointer as it was, so the HRESULT has
// to be checked before the pointer is read.
#define HAL_NOTIMPL_GETTER(Model, Face)                                                                                \
    STDMETHODIMP GetComponent(TRASKEL::Face**) override                                                                \
    {                                                                                                                  \
        return E_NOTIMPL;                                                                                              \
    }
// Takes the list's fifth kind of entry and expands to nothing, so those entries add no member to
// the struct.
#define HAL_NOTHING(name, params, args)
// For MobChainChunk this gives NotImplMobChainChunk, derived from IMobChainChunk, with its body
// from TRASKEL_SLOTS_MobChainChunk. The first two kinds of entry are treated alike. Because the
// slots are marked override, a list that no longer matches its interface stops the build instead
// of leaving a slot silently unreplaced.
#define HAL_NOTIMPL_FACE(Name)                                                                                         \
    struct NotImpl##Name : I##Name {                                                                                   \
        TRASKEL_SLOTS_##Name(HAL_NOTIMPL_SLOT, HAL_NOTIMPL_SLOT, HAL_NOTIMPL_SETTER, HAL_NOTIMPL_GETTER, HAL_NOTHING)  \
    };

namespace hal_test {

// Expanded inside hal_test, so the structs belong to that namespace while the interfaces they
// derive from are found outside it. A call to a slot that the double did not override comes back
// as E_NOTIMPL, which the calling parser sees as an ordinary failure.
HAL_NOTIMPL_FACE(MobChainInfo)
HAL_NOTIMPL_FACE(MobChainStreamInfo)
HAL_NOTIMPL_FACE(MobChainChunk)
HAL_NOTIMPL_FACE(MobChainMediaAttributes)
HAL_NOTIMPL_FACE(MobChainVideoAttributes)

} // namespace hal_test

// The one face a double answers besides IUnknown.
#define HAL_ONE_FACE(Face, iid)                                                                                        \
    STDMETHODIMP QueryInterface(REFIID id, void** out) override                                                        \
    {                                                                                                                  \
        if (!out)                                                                                                      \
            return E_POINTER;                                                                                          \
        *out = nullptr;                                                                                                \
        if (id != IID_IUnknown && id != iid)                                                                           \
            return E_NOINTERFACE;                                                                                      \
        *out = static_cast<Face*>(this);                                                                               \
        AddRef();                                                                                                      \
        return S_OK;                                                                                                   \
    }

// The picture attributes of a stream: the media face and the video face of one object.
#define HAL_PICTURE_FACES                                                                                              \
    STDMETHODIMP QueryInterface(REFIID id, void** out) override                                                        \
    {                                                                                                                  \
        if (!out)                                                                                                      \
            return E_POINTER;                                                                                          \
        *out = nullptr;                                                                                                \
        if (id == IID_IUnknown || id == IID_IMobChainMediaAttributes)                                                  \
            *out = static_cast<IMobChainMediaAttributes*>(this);                                                       \
        else if (id == IID_IMobChainVideoAttributes)                                                                   \
            *out = static_cast<IMobChainVideoAttributes*>(this);                                                       \
        else                                                                                                           \
            return E_NOINTERFACE;                                                                                      \
        AddRef();                                                                                                      \
        return S_OK;                                                                                                   \
    }
