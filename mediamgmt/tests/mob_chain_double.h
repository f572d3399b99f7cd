// A MobChainInfo stand-in: every operation answers E_NOTIMPL unless a test
// overrides it; the reference count is real.
#pragma once

#include <pirvel/mob_chain.h>

#include <tovaline_testing/com_doubles.h>

#define VUSK_DOUBLE_SLOT(name, params, args)                                                                           \
    STDMETHOD(name) params override                                                                                    \
    {                                                                                                                  \
        return E_NOTIMPL;                                                                                              \
    }
#define VUSK_DOUBLE_SETTER(Model, Face)                                                                                \
    STDMETHOD(SetComponent)(TRASKEL::Face*) override                                                                   \
    {                                                                                                                  \
        return E_NOTIMPL;                                                                                              \
    }
#define VUSK_DOUBLE_GETTER(Model, Face)                                                                                \
    STDMETHOD(GetComponent)(TRASKEL::Face**) override                                                                  \
    {                                                                                                                  \
        return E_NOTIMPL;                                                                                              \
    }
#define VUSK_DOUBLE_NOTHING(name, params, args)

class MobChainInfoBase : public tovaline_test::OwnedDouble<IMobChainInfo> {
public:
    STDMETHOD(QueryInterface)(REFIID iid, void** out) override
    {
        if (iid == IID_IUnknown || iid == IID_IMobChainInfo) {
            *out = static_cast<IMobChainInfo*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    TRASKEL_SLOTS_MobChainInfo(VUSK_DOUBLE_SLOT, VUSK_DOUBLE_SLOT, VUSK_DOUBLE_SETTER, VUSK_DOUBLE_GETTER,
                               VUSK_DOUBLE_NOTHING)
};

// A chain with or without video and audio channels; OpenFile records its path.
class MediaKindChain final : public MobChainInfoBase {
public:
    MediaKindChain(bool video, bool audio) : m_video(video), m_audio(audio) {}
    STDMETHOD(OpenFile)(const wchar_t* path) override
    {
        opened = path;
        return S_OK;
    }
    STDMETHOD(GetVideoChannel)(IMobChainChannelInfo** out) override
    {
        *out = nullptr;
        return m_video ? S_OK : E_FAIL;
    }
    STDMETHOD(GetAudioChannel)(LONG, IMobChainChannelInfo** out) override
    {
        *out = nullptr;
        return m_audio ? S_OK : E_FAIL;
    }
    std::wstring opened;

private:
    bool m_video;
    bool m_audio;
};
