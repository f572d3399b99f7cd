// The framework base of every Traskel component (aggregation aware, counted
// with interlocked operations), the host each component keeps, the creation
// step shared by all component classes and the hand-out of sub-components.
#pragma once

#include <traskel/mob_chain.h>

#include <kestral/zmb_unknown.h>

#include "component_support.h"

#include <atomic>
#include <new>

namespace TRASKEL {

// Live components and class factories of the plug-in; it may unload at zero.
std::atomic<long>& ModuleObjectCount();

// Every Traskel component: the framework's aggregatable base, counted in the
// plug-in's own object count, keeping the host through which it hands out
// sub-components.
class CTraskelComponent : public CZMBUnknown {
public:
    explicit CTraskelComponent(IZMBUnknown* outer) : CZMBUnknown(outer) { ++ModuleObjectCount(); }
    ~CTraskelComponent() override
    {
        if (m_host)
            m_host->Release();
        --ModuleObjectCount();
    }

    virtual zmbResult InitializeComponent(IZMBUnknown* host)
    {
        if (!host)
            return ZMB_E_INVALIDARG;
        host->AddRef();
        if (m_host)
            m_host->Release();
        m_host = host;
        return ZMB_OK;
    }
    IZMBUnknown* OuterUnknown() const { return GetControllingUnknown(); }

protected:
    // One face with one more reference, taken the way the face releases it.
    zmbResult Give(void* face, void** out)
    {
        OuterUnknown()->AddRef();
        *out = face;
        return ZMB_OK;
    }

private:
    IZMBUnknown* m_host = nullptr;
};

#define TRASKEL_DELEGATE_UNKNOWN COMPONENT_DELEGATE_UNKNOWN

template <class T> zmbResult ComponentCreator(IZMBUnknown* host, IZMBUnknown* outer, const _zmbUID& iid, void** out)
{
    return components::CreateComponentObject<T>(host, outer, iid, out);
}

// The creation function of one component class, as the component table names it.
#define TRASKEL_COMPONENT_CREATOR(function, Class)                                                                     \
    zmbResult function(IZMBUnknown* host, IZMBUnknown* outer, const _zmbUID& iid, void** out)                          \
    {                                                                                                                  \
        return ComponentCreator<Class>(host, outer, iid, out);                                                         \
    }

// A component's own face answered by InternalQueryInterface; other identifiers go to the base.
#define TRASKEL_ANSWER_FACE(Face, faceId)                                                                              \
    zmbResult InternalQueryInterface(const _zmbUID& iid, void** out) override                                          \
    {                                                                                                                  \
        if (!out)                                                                                                      \
            return ZMB_E_INVALIDARG;                                                                                   \
        if (iid == faceId)                                                                                             \
            return Give(static_cast<Face*>(this), out);                                                                \
        return CZMBUnknown::InternalQueryInterface(iid, out);                                                          \
    }

using CreateFunction = zmbResult (*)(IZMBUnknown* host, IZMBUnknown* outer, const _zmbUID& iid, void** out);

// Asks the process's component-framework host to create a component; the
// host's result passes back unchanged.
HRESULT CreateComponentThroughHost(const _zmbUID& componentId, const _zmbUID& iid, void** out);

// A new component of `componentId` with `model` attached through the face's
// SetModelObject; *out gets the face with one reference, null on failure.
template <class Face, class Model>
HRESULT HandOut(const _zmbUID& componentId, const _zmbUID& iid, Model* model, Face** out)
{
    *out = nullptr;
    Face* face = nullptr;
    HRESULT hr = CreateComponentThroughHost(componentId, iid, reinterpret_cast<void**>(&face));
    if (FAILED(hr))
        return hr;
    if (!face)
        return E_FAIL;
    hr = face->SetModelObject(model);
    if (FAILED(hr)) {
        face->Release();
        return hr;
    }
    *out = face;
    return S_OK;
}

// Holds one model object with a reference of its own.
template <class Model> class ModelRef {
public:
    ModelRef() = default;
    ModelRef(const ModelRef&) = delete;
    ModelRef& operator=(const ModelRef&) = delete;
    ~ModelRef() { reset(nullptr); }
    void reset(Model* model)
    {
        if (model)
            static_cast<HJ::UnknownIF*>(model)->AddRef();
        if (m_p)
            static_cast<HJ::UnknownIF*>(m_p)->Release();
        m_p = model;
    }
    // Takes over a reference the caller already holds.
    void attach(Model* model)
    {
        reset(nullptr);
        m_p = model;
    }
    Model* get() const { return m_p; }
    Model* operator->() const { return m_p; }
    explicit operator bool() const { return m_p != nullptr; }

private:
    Model* m_p = nullptr;
};

// Writes what `read` gives of a model object into *out: `nullOut` for a
// null out, E_FAIL without a model object.
template <class T, class Model, class Read>
HRESULT ReadValue(T* out, Model* model, Read read, HRESULT nullOut = E_POINTER)
{
    if (!out)
        return nullOut;
    if (!model)
        return E_FAIL;
    *out = static_cast<T>(read(model));
    return S_OK;
}

// The model interface `iid` of a model object with a reference, or null.
template <class Target> Target* QueryModel(HJ::UnknownIF* object, const GUID& iid)
{
    void* out = nullptr;
    if (!object || FAILED(object->QueryInterface(iid, &out)))
        return nullptr;
    return static_cast<Target*>(out);
}

// The usual SetModelObject and GetModelObject of a component over one model object.
#define TRASKEL_MODEL_ACCESS(Model, member)                                                                            \
    HRESULT SetModelObject(Model* model) override                                                                      \
    {                                                                                                                  \
        if (!model)                                                                                                    \
            return E_FAIL;                                                                                             \
        member.reset(model);                                                                                           \
        return S_OK;                                                                                                   \
    }                                                                                                                  \
    HRESULT GetModelObject(Model** out) override                                                                       \
    {                                                                                                                  \
        if (!out)                                                                                                      \
            return E_FAIL;                                                                                             \
        *out = member.get();                                                                                           \
        return S_OK;                                                                                                   \
    }

// Sub-components handed out by the chain and its parts.
HRESULT HandOutStream(HJ::MobChainStreamInfoIF* model, IMobChainStreamInfo** out);
HRESULT HandOutChunk(HJ::MobChainChunkIF* model, IMobChainChunk** out);
HRESULT HandOutChannel(HJ::MobChainChannelInfoIF* model, IMobChainChannelInfo** out);
// Audio or video attributes by the model interface they answer; E_FAIL for neither.
HRESULT HandOutAttributes(HJ::MobChainMediaAttributesIF* model, IMobChainMediaAttributes** out);

} // namespace TRASKEL
