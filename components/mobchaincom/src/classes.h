// The thirteen classes of the server.
#pragma once

#include "server.h"

#include <aafsdk/aaf_interfaces.h>

namespace pirvel {

class CMobChainInfo final : public CPirvelObject, public IMobChainInfo {
public:
    using CPirvelObject::CPirvelObject;
    PIRVEL_DELEGATE_UNKNOWN
    HRESULT FinalConstruct() override;
    HRESULT QueryFace(REFIID iid, void** out) override;
    IUnknown* FirstFace() override { return static_cast<IMobChainInfo*>(this); }

    TRASKEL_SLOTS_MobChainInfo(PIRVEL_FORWARD, PIRVEL_BY_HAND, PIRVEL_SETTER, PIRVEL_GETTER, PIRVEL_BY_HAND)

        STDMETHODIMP OpenPlaylist(const wchar_t* path, IPlaylist** out) override;
    STDMETHODIMP GetVideoStream(LONG index, IMobChainStreamInfo** out) override;
    STDMETHODIMP GetSelectedVideoStream(IMobChainStreamInfo** stream, IMobChainChunk** chunk) override;
    STDMETHODIMP GetVideoChannel(IMobChainChannelInfo** out) override;
    STDMETHODIMP FindAudioChannel(const TRASKEL::tagStreamRouteDesc* record, IMobChainChannelInfo** out) override;
    STDMETHODIMP AddVideoChannel(IMobChainChannelInfo* channel) override;
    STDMETHODIMP GetAudioStream(LONG index, IMobChainChannelInfo** channel, IMobChainStreamInfo** stream) override;
    STDMETHODIMP GetSelectedAudioChannel(IMobChainChannelInfo** out) override;
    STDMETHODIMP GetSelectedAudioChunk(IMobChainChunk** out) override;
    STDMETHODIMP GetAudioChannel(LONG index, IMobChainChannelInfo** out) override;
    STDMETHODIMP AddAudioChannel(IMobChainChannelInfo* channel) override;
    STDMETHODIMP GetOtherChannel(IMobChainChannelInfo** out) override;
    STDMETHODIMP CopyVideoFrom(IMobChainInfo* other) override;
    STDMETHODIMP GetSource(GUID mobID, IMobChainSource** out) override;

private:
    Held<TRASKEL::IMobChainInfo> m_component;
};

class CMobChainChannelInfo final : public CPirvelObject, public IMobChainChannelInfo {
public:
    using CPirvelObject::CPirvelObject;
    PIRVEL_DELEGATE_UNKNOWN
    HRESULT QueryFace(REFIID iid, void** out) override;
    IUnknown* FirstFace() override { return static_cast<IMobChainChannelInfo*>(this); }

    TRASKEL_SLOTS_MobChainChannelInfo(PIRVEL_FORWARD, PIRVEL_BY_HAND, PIRVEL_SETTER, PIRVEL_GETTER, PIRVEL_BY_HAND)

        STDMETHODIMP GetStream(LONG index, IMobChainStreamInfo** out) override;
    STDMETHODIMP AddStream(IMobChainStreamInfo* stream) override;
    STDMETHODIMP AddFileRecordAt(const BYTE* record, LONG position, IMobChainChunk** out) override;

private:
    Held<TRASKEL::IMobChainChannelInfo> m_component;
};

class CMobChainStreamInfo final : public CPirvelObject, public IMobChainStreamInfo {
public:
    using CPirvelObject::CPirvelObject;
    PIRVEL_DELEGATE_UNKNOWN
    HRESULT QueryFace(REFIID iid, void** out) override;
    IUnknown* FirstFace() override { return static_cast<IMobChainStreamInfo*>(this); }

    TRASKEL_SLOTS_MobChainStreamInfo(PIRVEL_FORWARD, PIRVEL_BY_HAND, PIRVEL_SETTER, PIRVEL_GETTER, PIRVEL_BY_HAND)

        STDMETHODIMP GetMediaAttributes(IMobChainMediaAttributes** out) override;
    STDMETHODIMP SetMediaAttributes(IMobChainMediaAttributes* attributes) override;
    STDMETHODIMP GetChunk(LONG index, IMobChainChunk** out) override;

private:
    Held<TRASKEL::IMobChainStreamInfo> m_component;
};

class CMobChainChunk final : public CPirvelObject, public IMobChainChunk {
public:
    using CPirvelObject::CPirvelObject;
    PIRVEL_DELEGATE_UNKNOWN
    HRESULT QueryFace(REFIID iid, void** out) override;
    IUnknown* FirstFace() override { return static_cast<IMobChainChunk*>(this); }

    TRASKEL_SLOTS_MobChainChunk(PIRVEL_FORWARD, PIRVEL_BY_HAND, PIRVEL_SETTER, PIRVEL_GETTER, PIRVEL_BY_HAND)

        STDMETHODIMP GetMediaAttributes(IMobChainMediaAttributes** out) override;
    STDMETHODIMP SetMediaAttributes(IMobChainMediaAttributes* attributes) override;

private:
    Held<TRASKEL::IMobChainChunk> m_component;
};

class CPlaylist final : public CPirvelObject, public IPlaylist {
public:
    using CPirvelObject::CPirvelObject;
    PIRVEL_DELEGATE_UNKNOWN
    HRESULT FinalConstruct() override;
    HRESULT QueryFace(REFIID iid, void** out) override;
    IUnknown* FirstFace() override { return static_cast<IPlaylist*>(this); }

    TRASKEL_SLOTS_Playlist(PIRVEL_FORWARD, PIRVEL_BY_HAND, PIRVEL_SETTER, PIRVEL_GETTER, PIRVEL_BY_HAND)

        private : Held<TRASKEL::IPlaylist> m_component;
};

// The first face of both attribute classes forwards to the component's media face.
#define PIRVEL_FORWARD_MEDIA(name, params, args)                                                                       \
    STDMETHODIMP name params override                                                                                  \
    {                                                                                                                  \
        if (!m_media)                                                                                                  \
            return PIRVEL_E_NOCOMPONENT;                                                                               \
        return m_media->name args;                                                                                     \
    }

class CMobChainMediaAttributes : public CPirvelObject, public IMobChainMediaAttributes {
public:
    using CPirvelObject::CPirvelObject;
    IUnknown* FirstFace() override { return static_cast<IMobChainMediaAttributes*>(this); }

    TRASKEL_SLOTS_MobChainMediaAttributes(PIRVEL_FORWARD_MEDIA, PIRVEL_BY_HAND, PIRVEL_BY_HAND, PIRVEL_BY_HAND,
                                          PIRVEL_BY_HAND) STDMETHODIMP
        GetComponent(TRASKEL::IMobChainMediaAttributes** out) override
    {
        if (!out)
            return E_POINTER;
        *out = m_media.get();
        return S_OK;
    }

protected:
    // Asks the (new) component for its media face; a null answer empties it.
    template <class Component> void attachMedia(Component* component)
    {
        void* media = nullptr;
        if (component->QueryInterface(TRASKEL::IID_IMobChainMediaAttributes, &media) != ZMB_OK)
            media = nullptr;
        m_media.attach(static_cast<TRASKEL::IMobChainMediaAttributes*>(media));
    }

    Held<TRASKEL::IMobChainMediaAttributes> m_media;
};

class CMobChainAudioAttributes final : public CMobChainMediaAttributes, public IMobChainAudioAttributes {
public:
    using CMobChainMediaAttributes::CMobChainMediaAttributes;
    PIRVEL_DELEGATE_UNKNOWN
    HRESULT QueryFace(REFIID iid, void** out) override;
    using CMobChainMediaAttributes::GetComponent;

    TRASKEL_SLOTS_MobChainAudioAttributes(PIRVEL_FORWARD, PIRVEL_BY_HAND, PIRVEL_BY_HAND, PIRVEL_GETTER,
                                          PIRVEL_BY_HAND) STDMETHODIMP Create(AudioCreateValue value) override;
    STDMETHODIMP SetComponent(TRASKEL::IMobChainAudioAttributes* component) override;

private:
    Held<TRASKEL::IMobChainAudioAttributes> m_component;
};

class CMobChainVideoAttributes final : public CMobChainMediaAttributes, public IMobChainVideoAttributes {
public:
    using CMobChainMediaAttributes::CMobChainMediaAttributes;
    PIRVEL_DELEGATE_UNKNOWN
    HRESULT QueryFace(REFIID iid, void** out) override;
    using CMobChainMediaAttributes::GetComponent;

    TRASKEL_SLOTS_MobChainVideoAttributes(PIRVEL_FORWARD, PIRVEL_BY_HAND, PIRVEL_BY_HAND, PIRVEL_GETTER,
                                          PIRVEL_BY_HAND) STDMETHODIMP Create() override;
    STDMETHODIMP SetComponent(TRASKEL::IMobChainVideoAttributes* component) override;

private:
    Held<TRASKEL::IMobChainVideoAttributes> m_component;
};

// The three source classes share the first face IMobChainSource and keep the
// component's plain source face beside the specific one.
template <class Face, class Component, const IID& kFaceId>
class CSourceClass : public CPirvelObject, public IMobChainSource, public Face {
public:
    using CPirvelObject::CPirvelObject;
    PIRVEL_DELEGATE_UNKNOWN
    IUnknown* FirstFace() override { return static_cast<IMobChainSource*>(this); }
    HRESULT QueryFace(REFIID iid, void** out) override
    {
        if (iid == IID_IMobChainSource)
            return Give(static_cast<IMobChainSource*>(this), out);
        if (iid == kFaceId)
            return Give(static_cast<Face*>(this), out);
        return E_NOINTERFACE;
    }
    STDMETHODIMP SetComponent(Component* component) override
    {
        m_component.reset(component);
        if (!component) {
            m_plain.reset(nullptr);
            return PIRVEL_E_NOCOMPONENT;
        }
        void* plain = nullptr;
        if (component->QueryInterface(TRASKEL::IID_IMobChainSource, &plain) != ZMB_OK)
            plain = nullptr;
        m_plain.attach(static_cast<TRASKEL::IMobChainSource*>(plain));
        return S_OK;
    }

protected:
    Held<Component> m_component;

private:
    Held<TRASKEL::IMobChainSource> m_plain;
};

class CMobChainTapeSource final
    : public CSourceClass<IMobChainTapeSource, TRASKEL::IMobChainTapeSource, IID_IMobChainTapeSource> {
public:
    using CSourceClass::CSourceClass;
    PIRVEL_FORWARD(GetTapeName, (LONG len, wchar_t* buffer), (len, buffer))
};

class CMobChainFilmSource final
    : public CSourceClass<IMobChainFilmSource, TRASKEL::IMobChainFilmSource, IID_IMobChainFilmSource> {
public:
    using CSourceClass::CSourceClass;
};

class CMobChainDISource final
    : public CSourceClass<IMobChainDISource, TRASKEL::IMobChainDISource, IID_IMobChainDISource> {
public:
    using CSourceClass::CSourceClass;
};

// The KLV storage: a COM shell over the plug-in's storage component, which
// holds the file. Its first face is IKLVStorage; the object also answers the
// AAF toolkit's two raw-storage faces and forwards them to the component's.
class CKLVStorage final : public CPirvelObject, public IKLVStorage, public IAAFRandomRawStorage {
public:
    using CPirvelObject::CPirvelObject;
    ~CKLVStorage() override;
    PIRVEL_DELEGATE_UNKNOWN
    HRESULT FinalConstruct() override;
    HRESULT QueryFace(REFIID iid, void** out) override;
    IUnknown* FirstFace() override { return static_cast<IKLVStorage*>(this); }

    TRASKEL_SLOTS_KLVStorage(PIRVEL_FORWARD)

    PIRVEL_FORWARD_TO(m_raw, IsReadable, (aafBoolean_t * out), (out))
    PIRVEL_FORWARD_TO(m_raw, Read, (aafMemPtr_t buffer, aafUInt32 size, aafUInt32 * read), (buffer, size, read))
    PIRVEL_FORWARD_TO(m_raw, IsWriteable, (aafBoolean_t * out), (out))
    PIRVEL_FORWARD_TO(m_raw, Write, (aafMemConstPtr_t buffer, aafUInt32 size, aafUInt32 * written),
                      (buffer, size, written))
    PIRVEL_FORWARD_TO(m_raw, Synchronize, (), ())
    PIRVEL_FORWARD_TO(m_random, ReadAt, (aafUInt64 position, aafMemPtr_t buffer, aafUInt32 size, aafUInt32 * read),
                      (position, buffer, size, read))
    PIRVEL_FORWARD_TO(m_random, WriteAt,
                      (aafUInt64 position, aafMemConstPtr_t buffer, aafUInt32 size, aafUInt32 * written),
                      (position, buffer, size, written))
    PIRVEL_FORWARD_TO(m_random, GetSize, (aafUInt64 * out), (out))
    PIRVEL_FORWARD_TO(m_random, IsExtendable, (aafBoolean_t * out), (out))
    PIRVEL_FORWARD_TO(m_random, GetExtent, (aafUInt64 * out), (out))
    PIRVEL_FORWARD_TO(m_random, SetExtent, (aafUInt64 extent), (extent))

private:
    TRASKEL::IKLVStorage* m_component = nullptr;
    IAAFRawStorage* m_raw = nullptr;
    IAAFRandomRawStorage* m_random = nullptr;
};

class CHJContainerWrapper final : public CPirvelObject, public IHJContainerWrapper {
public:
    using CPirvelObject::CPirvelObject;
    ~CHJContainerWrapper() override;
    PIRVEL_DELEGATE_UNKNOWN
    HRESULT QueryFace(REFIID iid, void** out) override;
    IUnknown* FirstFace() override { return static_cast<IHJContainerWrapper*>(this); }
    STDMETHODIMP SetContainer(HJ::UnknownIF* container) override;
    STDMETHODIMP GetContainer(HJ::UnknownIF** out) override;

private:
    HJ::UnknownIF* m_container = nullptr;
};

HRESULT CreateFileIndex(IUnknown* outer, REFIID iid, void** out);

} // namespace pirvel
