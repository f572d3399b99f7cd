// A mob-chain information object that describes a composition the caller
// builds: tracks of chunks (where each lies, its length, where it begins in
// its file and the file), handed to the composition parser in place of the
// server's. Shared by the tests and the fuzz target; free of test-framework calls.
#pragma once

#include "aaf/aaf_parser.h"

#include <pirvel/mob_chain.h>
#include <tessel/interfaces.h>
#include <tessel/mobid.h>
#include <tessel/module_entry.h>

#include <algorithm>
#include <atomic>
#include <limits>
#include <string>
#include <vector>

namespace harlen_fake_chain {

// A chunk of a track: where it lies, how long, where in its file, the file
// ("" for none), and a sampling rate its units count at (0: its track's rate).
struct Chunk {
    LONGLONG start;
    LONGLONG length;
    LONGLONG offset;
    std::wstring path;
    LONG rate = 0;
};

template <typename T> void Drop(T* p)
{
    if (p)
        static_cast<HJ::UnknownIF*>(p)->Release();
}

HJ::MobChainChunkIF* NewChunk(LONGLONG offset, LONGLONG length, const std::wstring& path, LONG rate)
{
    HJ::MobChainChunkIF* chunk = nullptr;
    if (FAILED(HJ::CreateMobChainChunk(&chunk)))
        return nullptr;
    HJ::MobID id(HJ::MobID::kDefaultDataType);
    id.GenerateUnique();
    chunk->Initialize(id, offset, length);
    if (!path.empty())
        chunk->SetPath(path.c_str());
    HJ::MobChainAudioAttributesIF* audio = nullptr;
    if (rate > 0 && SUCCEEDED(HJ::CreateMobChainAudioAttributes(&audio))) {
        audio->SetSamplingRate(rate, 1);
        chunk->SetAttributes(audio);
        Drop(audio);
    }
    return chunk;
}

// A track as a description lays it: the chunks one after the other, the
// stretches between them chunks without a file; a chunk's head that lies
// under the one before it is cut off.
HJ::MobChainStreamInfoIF* Track(LONG kind, std::vector<Chunk> chunks)
{
    HJ::MobChainStreamInfoIF* stream = nullptr;
    if (FAILED(HJ::CreateMobChainStreamInfo(&stream)))
        return nullptr;
    stream->SetKind(kind);
    std::stable_sort(chunks.begin(), chunks.end(), [](const Chunk& a, const Chunk& b) { return a.start < b.start; });
    LONGLONG cursor = 0;
    auto add = [&](HJ::MobChainChunkIF* chunk) {
        if (chunk) {
            stream->AddChunk(chunk);
            Drop(chunk);
        }
    };
    for (Chunk c : chunks) {
        if (c.start < 0 || c.length <= 0 || c.length > std::numeric_limits<LONGLONG>::max() - c.start)
            continue;
        if (c.start < cursor) {
            const LONGLONG cut = cursor - c.start;
            if (c.length <= cut || c.offset > std::numeric_limits<LONGLONG>::max() - cut)
                continue;
            c.start = cursor;
            c.length -= cut;
            c.offset += cut;
        }
        if (c.start > cursor)
            add(NewChunk(0, c.start - cursor, L"", c.rate));
        add(NewChunk(c.offset, c.length, c.path, c.rate));
        cursor = c.start + c.length;
    }
    return stream;
}

// The description of a composition: video tracks bottom first, then audio
// tracks, whose edit rate is `soundRate`.
HJ::MobChainInfoIF* Describe(const std::vector<std::vector<Chunk>>& video, const std::vector<std::vector<Chunk>>& audio,
                             LONG soundRate = 48000)
{
    HJ::MobChainInfoIF* model = nullptr;
    if (FAILED(HJ::CreateMobChainInfo(&model)))
        return nullptr;
    if (!video.empty()) {
        HJ::MobChainChannelInfoIF* picture = nullptr;
        if (FAILED(HJ::CreateMobChainChannelInfo(&picture)))
            return model;
        picture->SetEditRate(25, 1);
        for (const auto& track : video) {
            HJ::MobChainStreamInfoIF* stream = Track(0, track);
            picture->AddStream(stream);
            Drop(stream);
        }
        model->AddPictureChannel(picture);
        Drop(picture);
    }
    for (const auto& track : audio) {
        HJ::MobChainChannelInfoIF* sound = nullptr;
        if (FAILED(HJ::CreateMobChainChannelInfo(&sound)))
            continue;
        sound->SetEditRate(soundRate, 1);
        HJ::MobChainStreamInfoIF* stream = Track(1, track);
        sound->AddStream(stream);
        Drop(stream);
        model->AddSoundChannel(sound);
        Drop(sound);
    }
    return model;
}

// Every slot of the mob-chain face answers E_NOTIMPL unless a fake overrides it.
#define AAF_TEST_SLOT(name, params, args)                                                                              \
    STDMETHODIMP name params override                                                                                  \
    {                                                                                                                  \
        return E_NOTIMPL;                                                                                              \
    }
#define AAF_TEST_SETTER(Model, Face)                                                                                   \
    STDMETHODIMP SetComponent(TRASKEL::Face*) override                                                                 \
    {                                                                                                                  \
        return E_NOTIMPL;                                                                                              \
    }
#define AAF_TEST_GETTER(Model, Face)                                                                                   \
    STDMETHODIMP GetComponent(TRASKEL::Face**) override                                                                \
    {                                                                                                                  \
        return E_NOTIMPL;                                                                                              \
    }
#define AAF_TEST_NOTHING(name, params, args)

class UnansweredChain : public IMobChainInfo {
public:
    TRASKEL_SLOTS_MobChainInfo(AAF_TEST_SLOT, AAF_TEST_SLOT, AAF_TEST_SETTER, AAF_TEST_GETTER, AAF_TEST_NOTHING)
};

// The mob-chain information the parser creates while a test runs: it opens
// any path with `openResult` and describes the composition the test set.
class FakeChain final : public UnansweredChain {
public:
    static inline HJ::MobChainInfoIF* s_model = nullptr;
    static inline HRESULT s_openResult = S_OK;
    static inline std::vector<std::wstring> s_opened;

    static HRESULT Make(IMobChainInfo** out)
    {
        *out = new FakeChain();
        return S_OK;
    }

    STDMETHODIMP QueryInterface(REFIID iid, void** out) override
    {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        if (iid != IID_IUnknown && iid != IID_IMobChainInfo)
            return E_NOINTERFACE;
        *out = static_cast<IMobChainInfo*>(this);
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++m_refs; }
    STDMETHODIMP_(ULONG) Release() override
    {
        const ULONG left = --m_refs;
        if (left == 0)
            delete this;
        return left;
    }
    STDMETHODIMP OpenFile(const wchar_t* path) override
    {
        s_opened.push_back(path);
        return s_openResult;
    }
    STDMETHODIMP GetModelObject(HJ::MobChainInfoIF** out) override
    {
        *out = s_model;
        return s_model ? S_OK : E_FAIL;
    }

private:
    std::atomic<ULONG> m_refs{1};
};

} // namespace harlen_fake_chain
