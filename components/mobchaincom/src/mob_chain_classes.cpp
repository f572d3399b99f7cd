// The mob-chain classes of the server: shells around one Traskel component
// each, forwarding slot by slot, wrapping the components they hand out and
// unwrapping the objects they are given.
#include "classes.h"

namespace pirvel {

namespace {

// Rule 6: the component behind a COM object given to a method.
template <class Component, class ComFace> HRESULT Unwrap(ComFace* object, Component** out)
{
    *out = nullptr;
    // The out pointer is already null here, so a refused object leaves no stray component behind.
    // Callers in these classes do not release the result: they use it as borrowed while the object
    // lives.
    if (!object)
        return E_POINTER;
    return object->GetComponent(out);
}

// Rule 5 for a component method with one out-parameter.
template <class ComFace, class Component, class Call>
HRESULT HandOut(REFCLSID clsid, REFIID iid, ComFace** out, Call call)
{
    // Checked before the component is asked, so a bad call has no effect on it.
    if (!out)
        return E_POINTER;
    Component* component = nullptr;
    // The lambda runs inside this call and is not kept, so the methods below may capture their
    // arguments by reference.
    HRESULT hr = call(&component);
    if (FAILED(hr))
        return hr;
    // Success without a component is a valid answer: the caller gets null and the component's own
    // success code, such as S_FALSE. Callers must therefore test the pointer as well as the code.
    if (!component) {
        *out = nullptr;
        return hr;
    }
    // From here Wrap's result replaces the component's code. The reference obtained from the call
    // is dropped whether wrapping worked or not.
    hr = Wrap(clsid, iid, component, out);
    component->Release();
    return hr;
}

// Attributes hand-out of streams and chunks: audio or video wrapper by the
// face the component's answer offers.
HRESULT WrapAttributes(HRESULT called, TRASKEL::IMobChainMediaAttributes* attributes, IMobChainMediaAttributes** out)
{
    // The call's result is passed in so that streams and chunks share this test. Past this point
    // the function owns the attributes reference and releases it once, after the face queries.
    if (FAILED(called) || !attributes)
        return called;
    HRESULT hr = called;
    TRASKEL::IMobChainAudioAttributes* audio = nullptr;
    TRASKEL::IMobChainVideoAttributes* video = nullptr;
    IUnknown* made = nullptr;
    // Audio is asked first, so a component offering both faces gets the audio wrapper. The typed
    // pointer is needed because each wrapper's SetComponent takes its own kind of component.
    if (attributes->QueryInterface(TRASKEL::IID_IMobChainAudioAttributes, reinterpret_cast<void**>(&audio)) == ZMB_OK) {
        IMobChainAudioAttributes* wrapper = nullptr;
        hr = CreateThroughRuntime(CLSID_MobChainAudioAttributes, IID_IMobChainAudioAttributes,
                                  reinterpret_cast<void**>(&wrapper));
        if (SUCCEEDED(hr)) {
            // The wrapper is created empty and given its component here. It is noted in made even
            // if SetComponent fails, so that the Release at the end still frees it.
            hr = wrapper->SetComponent(audio);
            made = wrapper;
        }
        // Drops the reference the query added; the one on attributes is separate and goes further
        // down.
        audio->Release();
    } else if (attributes->QueryInterface(TRASKEL::IID_IMobChainVideoAttributes, reinterpret_cast<void**>(&video)) ==
               ZMB_OK) {
        IMobChainVideoAttributes* wrapper = nullptr;
        hr = CreateThroughRuntime(CLSID_MobChainVideoAttributes, IID_IMobChainVideoAttributes,
                                  reinterpret_cast<void**>(&wrapper));
        if (SUCCEEDED(hr)) {
            hr = wrapper->SetComponent(video);
            made = wrapper;
        }
        video->Release();
    }
    attributes->Release();
    // No wrapper was made: either its creation failed and hr tells why, or neither face was
    // offered and hr is still the code of the component's call.
    if (!made)
        return hr;
    if (SUCCEEDED(hr)) {
        // The caller receives the common face with a reference of its own, so made can be released
        // afterwards. Whatever error this query gives is reported as E_FAIL.
        hr = made->QueryInterface(IID_IMobChainMediaAttributes, reinterpret_cast<void**>(out));
        if (FAILED(hr))
            hr = E_FAIL;
    }
    made->Release();
    return hr;
}

// Streams and chunks hand out and take attributes alike.
template <class Component> HRESULT GetAttributesOf(Component* component, IMobChainMediaAttributes** out)
{
    // The component is tested before the out pointer, so a call lacking both answers
    // PIRVEL_E_NOCOMPONENT.
    if (!component)
        return PIRVEL_E_NOCOMPONENT;
    if (!out)
        return E_POINTER;
    TRASKEL::IMobChainMediaAttributes* attributes = nullptr;
    const HRESULT hr = component->GetMediaAttributes(&attributes);
    return WrapAttributes(hr, attributes, out);
}

template <class Component> HRESULT SetAttributesOf(Component* component, IMobChainMediaAttributes* attributes)
{
    if (!component)
        return PIRVEL_E_NOCOMPONENT;
    TRASKEL::IMobChainMediaAttributes* taken = nullptr;
    // Null attributes stop in Unwrap with E_POINTER, so attributes cannot be cleared by passing
    // null.
    HRESULT hr = Unwrap(attributes, &taken);
    return FAILED(hr) ? hr : component->SetMediaAttributes(taken);
}

} // namespace

// ---- MobChainInfo ----

HRESULT CMobChainInfo::FinalConstruct()
{
    // Without a host or the plug-in the object still exists and answers
    // every call with the absent-component code.
    TRASKEL::IMobChainInfo* component = nullptr;
    // Both the code and the pointer are tested. No Release follows attach, since the held pointer
    // takes over the reference that CreateComponent gave.
    if (SUCCEEDED(CreateComponent(TRASKEL::CID_ChainInfo, TRASKEL::IID_IMobChainInfo,
                                  reinterpret_cast<void**>(&component))) &&
        component)
        m_component.attach(component);
    return S_OK;
}

HRESULT CMobChainInfo::QueryFace(REFIID iid, void** out)
{
    return iid == IID_IMobChainInfo ? Give(static_cast<IMobChainInfo*>(this), out) : E_NOINTERFACE;
}

STDMETHODIMP CMobChainInfo::OpenPlaylist(const wchar_t* path, IPlaylist** out)
{
    // The methods built on HandOut share this order: the component first, then the out pointer,
    // then the call. Without this test the lambda would call through a null component.
    if (!m_component)
        return PIRVEL_E_NOCOMPONENT;
    return HandOut<IPlaylist, TRASKEL::IPlaylist>(
        CLSID_Playlist, IID_IPlaylist, out, [&](TRASKEL::IPlaylist** c) { return m_component->OpenPlaylist(path, c); });
}

STDMETHODIMP CMobChainInfo::GetVideoStream(LONG index, IMobChainStreamInfo** out)
{
    if (!m_component)
        return PIRVEL_E_NOCOMPONENT;
    return HandOut<IMobChainStreamInfo, TRASKEL::IMobChainStreamInfo>(
        CLSID_MobChainStreamInfo, IID_IMobChainStreamInfo, out,
        [&](TRASKEL::IMobChainStreamInfo** c) { return m_component->GetVideoStream(index, c); });
}

STDMETHODIMP CMobChainInfo::GetSelectedVideoStream(IMobChainStreamInfo** stream, IMobChainChunk** chunk)
{
    if (!m_component)
        return PIRVEL_E_NOCOMPONENT;
    if (!stream)
        return E_POINTER;
    TRASKEL::IMobChainStreamInfo* s = nullptr;
    TRASKEL::IMobChainChunk* c = nullptr;
    // The chunk is optional. If the caller does not want one, the component is told so with null,
    // and c stays null for the steps below.
    HRESULT hr = m_component->GetSelectedVideoStream(&s, chunk ? &c : nullptr);
    if (FAILED(hr))
        return hr;
    // A selected stream is required: success without one becomes E_FAIL, unlike in HandOut, where
    // null is a valid answer.
    hr = s ? Wrap(CLSID_MobChainStreamInfo, IID_IMobChainStreamInfo, s, stream) : E_FAIL;
    if (s)
        s->Release();
    // The chunk is wrapped after the stream has succeeded. It is set to null first, so a stream
    // without a chunk still succeeds and the caller can see that there is none.
    if (chunk && SUCCEEDED(hr)) {
        *chunk = nullptr;
        if (c)
            hr = Wrap(CLSID_MobChainChunk, IID_IMobChainChunk, c, chunk);
    }
    // Outside the block above, because the component may have given a chunk even when wrapping the
    // stream failed.
    if (c)
        c->Release();
    // Other success codes are flattened to S_OK, so callers cannot tell them apart here.
    return FAILED(hr) ? hr : S_OK;
}

STDMETHODIMP CMobChainInfo::GetVideoChannel(IMobChainChannelInfo** out)
{
    if (!m_component)
        return PIRVEL_E_NOCOMPONENT;
    return HandOut<IMobChainChannelInfo, TRASKEL::IMobChainChannelInfo>(
        CLSID_MobChainChannelInfo, IID_IMobChainChannelInfo, out,
        [&](TRASKEL::IMobChainChannelInfo** c) { return m_component->GetVideoChannel(c); });
}

STDMETHODIMP CMobChainInfo::FindAudioChannel(const TRASKEL::tagStreamRouteDesc* record, IMobChainChannelInfo** out)
{
    if (!m_component)
        return PIRVEL_E_NOCOMPONENT;
    return HandOut<IMobChainChannelInfo, TRASKEL::IMobChainChannelInfo>(
        CLSID_MobChainChannelInfo, IID_IMobChainChannelInfo, out,
        [&](TRASKEL::IMobChainChannelInfo** c) { return m_component->FindAudioChannel(record, c); });
}

STDMETHODIMP CMobChainInfo::AddVideoChannel(IMobChainChannelInfo* channel)
{
    if (!m_component)
        return PIRVEL_E_NOCOMPONENT;
    TRASKEL::IMobChainChannelInfo* component = nullptr;
    // The component knows nothing of COM wrappers, so it must be given the component behind the
    // channel. A null channel ends here with E_POINTER and never reaches it.
    HRESULT hr = Unwrap(channel, &component);
    return FAILED(hr) ? hr : m_component->AddVideoChannel(component);
}

STDMETHODIMP CMobChainInfo::GetAudioStream(LONG index, IMobChainChannelInfo** channel, IMobChainStreamInfo** stream)
{
    if (!m_component)
        return PIRVEL_E_NOCOMPONENT;
    // Both results are required, unlike the optional chunk of GetSelectedVideoStream.
    if (!channel || !stream)
        return E_POINTER;
    TRASKEL::IMobChainChannelInfo* c = nullptr;
    TRASKEL::IMobChainStreamInfo* s = nullptr;
    HRESULT hr = m_component->GetAudioStream(index, &c, &s);
    if (FAILED(hr))
        return hr;
    // The channel is wrapped first and the stream after it succeeds. Both component references are
    // held until the two wraps are done and then dropped on success and failure alike.
    hr = Wrap(CLSID_MobChainChannelInfo, IID_IMobChainChannelInfo, c, channel);
    if (SUCCEEDED(hr))
        hr = Wrap(CLSID_MobChainStreamInfo, IID_IMobChainStreamInfo, s, stream);
    if (c)
        c->Release();
    if (s)
        s->Release();
    return FAILED(hr) ? hr : S_OK;
}

STDMETHODIMP CMobChainInfo::GetSelectedAudioChannel(IMobChainChannelInfo** out)
{
    if (!m_component)
        return PIRVEL_E_NOCOMPONENT;
    if (!out)
        return E_POINTER;
    TRASKEL::IMobChainChannelInfo* c = nullptr;
    HRESULT hr = m_component->GetSelectedAudioChannel(&c);
    if (FAILED(hr))
        return hr;
    // "Nothing selected" is told apart from an error by S_FALSE with a null pointer. A success
    // code other than S_OK counts as no selection even if a channel came with it, and that channel
    // is released.
    if (hr != S_OK || !c) {
        *out = nullptr;
        if (c)
            c->Release();
        return S_FALSE;
    }
    hr = Wrap(CLSID_MobChainChannelInfo, IID_IMobChainChannelInfo, c, out);
    c->Release();
    return FAILED(hr) ? hr : S_OK;
}

STDMETHODIMP CMobChainInfo::GetSelectedAudioChunk(IMobChainChunk** out)
{
    if (!m_component)
        return PIRVEL_E_NOCOMPONENT;
    if (!out)
        return E_POINTER;
    TRASKEL::IMobChainChunk* c = nullptr;
    HRESULT hr = m_component->GetSelectedAudioChunk(&c);
    if (FAILED(hr))
        return hr;
    // Here the pointer alone decides: a chunk that comes with S_FALSE is still wrapped and
    // reported as S_OK, unlike a channel in GetSelectedAudioChannel.
    if (!c) {
        *out = nullptr;
        return S_FALSE;
    }
    hr = Wrap(CLSID_MobChainChunk, IID_IMobChainChunk, c, out);
    c->Release();
    return FAILED(hr) ? hr : S_OK;
}

STDMETHODIMP CMobChainInfo::GetAudioChannel(LONG index, IMobChainChannelInfo** out)
{
    if (!m_component)
        return PIRVEL_E_NOCOMPONENT;
    return HandOut<IMobChainChannelInfo, TRASKEL::IMobChainChannelInfo>(
        CLSID_MobChainChannelInfo, IID_IMobChainChannelInfo, out,
        [&](TRASKEL::IMobChainChannelInfo** c) { return m_component->GetAudioChannel(index, c); });
}

STDMETHODIMP CMobChainInfo::AddAudioChannel(IMobChainChannelInfo* channel)
{
    if (!m_component)
        return PIRVEL_E_NOCOMPONENT;
    TRASKEL::IMobChainChannelInfo* component = nullptr;
    HRESULT hr = Unwrap(channel, &component);
    return FAILED(hr) ? hr : m_component->AddAudioChannel(component);
}

STDMETHODIMP CMobChainInfo::GetOtherChannel(IMobChainChannelInfo** out)
{
    if (!m_component)
        return PIRVEL_E_NOCOMPONENT;
    return HandOut<IMobChainChannelInfo, TRASKEL::IMobChainChannelInfo>(
        CLSID_MobChainChannelInfo, IID_IMobChainChannelInfo, out,
        [&](TRASKEL::IMobChainChannelInfo** c) { return m_component->GetOtherChannel(c); });
}

// The COM face offers no getter of the other object's component, but its slot
// 78 gives the model chain; a transient chain component carries that model
// to the held component's CopyVideoFrom.
STDMETHODIMP CMobChainInfo::CopyVideoFrom(IMobChainInfo* other)
{
    if (!m_component)
        return PIRVEL_E_NOCOMPONENT;
    if (!other)
        return E_POINTER;
    HJ::MobChainInfoIF* model = nullptr;
    // The model is fetched before the carrier is created, so an object without one costs no
    // component.
    HRESULT hr = other->GetModelObject(&model);
    if (FAILED(hr))
        return hr;
    if (!model)
        return E_FAIL;
    TRASKEL::IMobChainInfo* carrier = nullptr;
    // This needs a running component host at the time of the call, even though the held component
    // already exists.
    hr = CreateComponent(TRASKEL::CID_ChainInfo, TRASKEL::IID_IMobChainInfo, reinterpret_cast<void**>(&carrier));
    if (FAILED(hr))
        return hr;
    // The carrier must have the model before the copy starts, since it is what the held component
    // reads from. If setting it fails, no copy is attempted.
    hr = carrier->SetModelObject(model);
    if (SUCCEEDED(hr))
        hr = m_component->CopyVideoFrom(carrier);
    carrier->Release();
    return hr;
}

STDMETHODIMP CMobChainInfo::GetSource(GUID mobID, IMobChainSource** out)
{
    if (!m_component)
        return PIRVEL_E_NOCOMPONENT;
    if (!out)
        return E_POINTER;
    TRASKEL::IMobChainSource* source = nullptr;
    HRESULT hr = m_component->GetSource(mobID, &source);
    if (FAILED(hr) || !source)
        return hr;
    // Kept because hr is reused for the wrapping below, while the component's own success code is
    // still needed if no known kind matches.
    const HRESULT found = hr;
    IUnknown* wrapper = nullptr;
    void* face = nullptr;
    // The kinds are tried in the order tape, film, DI and the first match wins. For a film source
    // the tape query fails, the film query succeeds, and a film wrapper is made.
    if (source->QueryInterface(TRASKEL::IID_IMobChainTapeSource, &face) == ZMB_OK) {
        auto* tape = static_cast<TRASKEL::IMobChainTapeSource*>(face);
        IMobChainTapeSource* made = nullptr;
        hr = Wrap(CLSID_MobChainTapeSource, IID_IMobChainTapeSource, tape, &made);
        // Stored as IUnknown so the three kinds share one ending. It stays null if Wrap made
        // nothing, and hr then carries the reason.
        wrapper = made;
        tape->Release();
    } else if (source->QueryInterface(TRASKEL::IID_IMobChainFilmSource, &face) == ZMB_OK) {
        auto* film = static_cast<TRASKEL::IMobChainFilmSource*>(face);
        IMobChainFilmSource* made = nullptr;
        hr = Wrap(CLSID_MobChainFilmSource, IID_IMobChainFilmSource, film, &made);
        wrapper = made;
        film->Release();
    } else if (source->QueryInterface(TRASKEL::IID_IMobChainDISource, &face) == ZMB_OK) {
        auto* di = static_cast<TRASKEL::IMobChainDISource*>(face);
        IMobChainDISource* made = nullptr;
        hr = Wrap(CLSID_MobChainDISource, IID_IMobChainDISource, di, &made);
        wrapper = made;
        di->Release();
    }
    // Each branch has released its own queried face; this drops the reference that GetSource
    // returned.
    source->Release();
    // Without a wrapper the answer is the wrapping error or, if no kind matched, the code the
    // component gave.
    if (!wrapper)
        return FAILED(hr) ? hr : found;
    // The caller asked for the common source face, so the specific wrapper is queried for it. That
    // query adds the caller's reference, and the local one is released next.
    if (SUCCEEDED(hr))
        hr = wrapper->QueryInterface(IID_IMobChainSource, reinterpret_cast<void**>(out));
    wrapper->Release();
    return FAILED(hr) ? hr : S_OK;
}

// ---- channels, streams, chunks ----

HRESULT CMobChainChannelInfo::QueryFace(REFIID iid, void** out)
{
    return iid == IID_IMobChainChannelInfo ? Give(static_cast<IMobChainChannelInfo*>(this), out) : E_NOINTERFACE;
}

STDMETHODIMP CMobChainChannelInfo::GetStream(LONG index, IMobChainStreamInfo** out)
{
    if (!m_component)
        return PIRVEL_E_NOCOMPONENT;
    return HandOut<IMobChainStreamInfo, TRASKEL::IMobChainStreamInfo>(
        CLSID_MobChainStreamInfo, IID_IMobChainStreamInfo, out,
        [&](TRASKEL::IMobChainStreamInfo** c) { return m_component->GetStream(index, c); });
}

STDMETHODIMP CMobChainChannelInfo::AddStream(IMobChainStreamInfo* stream)
{
    if (!m_component)
        return PIRVEL_E_NOCOMPONENT;
    TRASKEL::IMobChainStreamInfo* component = nullptr;
    // As in the chain's Add methods, the stream is unwrapped first and a null one is refused with
    // E_POINTER.
    HRESULT hr = Unwrap(stream, &component);
    return FAILED(hr) ? hr : m_component->AddStream(component);
}

STDMETHODIMP CMobChainChannelInfo::AddFileRecordAt(const BYTE* record, LONG position, IMobChainChunk** out)
{
    if (!m_component)
        return PIRVEL_E_NOCOMPONENT;
    if (!out)
        return E_POINTER;
    TRASKEL::IMobChainChunk* chunk = nullptr;
    // The component's own error code is not passed on: a failure and a success without a chunk
    // both become E_FAIL. Record and position go through as given.
    if (FAILED(m_component->AddFileRecordAt(record, position, &chunk)) || !chunk)
        return E_FAIL;
    HRESULT hr = Wrap(CLSID_MobChainChunk, IID_IMobChainChunk, chunk, out);
    chunk->Release();
    // A wrap that leaves no object counts as a failure, whatever code Wrap returned.
    if (!*out)
        return E_FAIL;
    return hr;
}

HRESULT CMobChainStreamInfo::QueryFace(REFIID iid, void** out)
{
    return iid == IID_IMobChainStreamInfo ? Give(static_cast<IMobChainStreamInfo*>(this), out) : E_NOINTERFACE;
}

STDMETHODIMP CMobChainStreamInfo::GetMediaAttributes(IMobChainMediaAttributes** out)
{
    // The pointer may be null here; GetAttributesOf makes the absent-component test for streams
    // and chunks.
    return GetAttributesOf(m_component.get(), out);
}

STDMETHODIMP CMobChainStreamInfo::SetMediaAttributes(IMobChainMediaAttributes* attributes)
{
    return SetAttributesOf(m_component.get(), attributes);
}

STDMETHODIMP CMobChainStreamInfo::GetChunk(LONG index, IMobChainChunk** out)
{
    if (!m_component)
        return PIRVEL_E_NOCOMPONENT;
    // Success can come with a null chunk, which is why onlyChunkFace in the file index tests the
    // pointer besides the code.
    return HandOut<IMobChainChunk, TRASKEL::IMobChainChunk>(
        CLSID_MobChainChunk, IID_IMobChainChunk, out,
        [&](TRASKEL::IMobChainChunk** c) { return m_component->GetChunk(index, c); });
}

HRESULT CMobChainChunk::QueryFace(REFIID iid, void** out)
{
    return iid == IID_IMobChainChunk ? Give(static_cast<IMobChainChunk*>(this), out) : E_NOINTERFACE;
}

STDMETHODIMP CMobChainChunk::GetMediaAttributes(IMobChainMediaAttributes** out)
{
    return GetAttributesOf(m_component.get(), out);
}

STDMETHODIMP CMobChainChunk::SetMediaAttributes(IMobChainMediaAttributes* attributes)
{
    // SetAttributesOf tests for the absent component and unwraps the attributes, so neither is
    // repeated here.
    return SetAttributesOf(m_component.get(), attributes);
}

// ---- playlist ----

HRESULT CPlaylist::FinalConstruct()
{
    TRASKEL::IPlaylist* component = nullptr;
    if (SUCCEEDED(
            CreateComponent(TRASKEL::CID_Playlist, TRASKEL::IID_IPlaylist, reinterpret_cast<void**>(&component))) &&
        component)
        m_component.attach(component);
    // As with the chain object, a missing component does not fail construction, whereas
    // CKLVStorage refuses to exist without one.
    return S_OK;
}

HRESULT CPlaylist::QueryFace(REFIID iid, void** out)
{
    return iid == IID_IPlaylist ? Give(static_cast<IPlaylist*>(this), out) : E_NOINTERFACE;
}

} // namespace pirvel
