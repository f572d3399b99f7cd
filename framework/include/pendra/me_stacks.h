// Ordered effects and filters stacked over an operator's content: each effect
// is a node of a layer at or above a base layer of a media-engine operator,
// seen through its IMEContainer face. A filter stack also feeds each new
// filter's first input from the content under the base (consume mode), so
// that filters chain one into the next and only the top one stays visible.
//
// A stack holds no references: its owner outlives it. Every composite
// operation holds the owner's lock, so other threads see it as one change.
#pragma once

#include <pendra/me_container.h>

class MEEffectStack {
public:
    MEEffectStack() = default;
    MEEffectStack(const MEEffectStack&) = default;
    MEEffectStack& operator=(const MEEffectStack&) = default;
    virtual ~MEEffectStack() = default;

    HRESULT SetContainer(IUnknown* owner);
    ULONG GetBaseLayer() const { return m_baseLayer; }
    HRESULT SetBaseLayer(unsigned long layer)
    {
        m_baseLayer = layer;
        return S_OK;
    }
    ULONG GetNumLayers() const { return m_layerCount; }
    HRESULT GetNumEffects(unsigned long* count);
    // Without a new layer, an effect at an index below the layer count joins
    // that layer in front of its nodes; otherwise it gets a layer of its own.
    virtual HRESULT InsertEffect(unsigned long index, IUnknown* effect, bool newLayer);
    HRESULT RemoveEffect(IUnknown* effect);
    HRESULT GetEffect(unsigned long index, REFIID riid, IUnknown** effect);
    HRESULT GetEffectSpan(IUnknown* effect, tagKQTIMESPAN* span);
    HRESULT SetEffectSpan(IUnknown* effect, tagKQTIMESPAN* span);
    // The node whose first output feeds the named input, asked for `riid`;
    // S_FALSE when the input has no feeder.
    HRESULT GetEffectFeeder(IUnknown* effect, const wchar_t* inputName, REFIID riid, IUnknown** feeder);
    HRESULT SetEffectFeeder(IUnknown* effect, const wchar_t* inputName, IUnknown* feederNode);
    HRESULT Invalidate(unsigned long flags, tagKQTIMESPAN* span);

protected:
    void Lock() const;
    void Unlock() const;

    IMEContainer* m_pContainer = nullptr;
    IKQLock* m_pLock = nullptr;
    ULONG m_effectCount = 0;
    ULONG m_layerCount = 0;
    ULONG m_baseLayer = 0;
};

class MEFilterStack : public MEEffectStack {
public:
    // Inserts the filter and feeds its first input from the first output of
    // the first node under the base; a feeder that cannot be set undoes the
    // insertion.
    HRESULT InsertEffect(unsigned long index, IUnknown* filter, bool newLayer) override;
};
