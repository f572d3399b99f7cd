// An audio track's chunk: the operator base, the current mix, the effects,
// the 19 mix sets and the source layout. Each effect travels in a sized chunk
// of its own, so that one whose class this system cannot make is kept as its
// bytes and written back as it was, while the rest of the track loads.
#include "audio_track.h"

#include <corbel/generic_objects.h>
#include <corbel/stream_helper.h>
#include <platform/storage.h>

#include <cstring>

namespace sonvar {

namespace {

constexpr ULONG kTrackChunk = 0x41544B4F;
// OnLoad gives chunks below this version the legacy variables in place of the mix sets. Raising
// the number alone would therefore send chunks of the present version down that path; the test
// there would have to name the version that brought the sets.
constexpr ULONG kTrackVersion = 0x30313035;
constexpr ULONG kMixSetChunk = 0x53504358;
constexpr ULONG kMixSetVersion = 0x30313031;
// One effect: its class identifier and its own data.
constexpr ULONG kEffectChunk = 0x58464541; // "AEFX"
constexpr ULONG kEffectVersion = 0x30313030;
// An effect that could not load all of itself.
constexpr HRESULT KQ_S_EFFECT_PARTIAL = static_cast<HRESULT>(0x562E3C01u);

// Writes one set in the order LoadMixSet reads it: six variables, two channel configurations, then
// the counted masks. With clearDirty the saved copies are renewed, but not before the chunk has
// closed, so a failed close leaves them as they were for OnIsDirty to compare.
HRESULT SaveMixSet(CKQStreamHelper& helper, IStream* stream, TrackMixSet& set, BOOL clearDirty)
{
    helper.ChunkWriteOpen(kMixSetChunk, kMixSetVersion);
    for (CKqVar* var :
         {static_cast<CKqVar*>(&set.gain), static_cast<CKqVar*>(&set.mute), static_cast<CKqVar*>(&set.panX),
          static_cast<CKqVar*>(&set.panY), static_cast<CKqVar*>(&set.divergence), static_cast<CKqVar*>(&set.lfe)})
        if (SUCCEEDED(helper.GetStatus()))
            var->Save(stream, clearDirty);
    helper.PutUInt32(set.routing.output.m_channels);
    helper.PutUInt32(set.routing.output.m_mask);
    helper.PutUInt32(set.routing.postPan.m_channels);
    helper.PutUInt32(set.routing.postPan.m_mask);
    helper.PutUInt32(8);
    for (ULONG mask : set.routing.masks)
        helper.PutUInt32(mask);
    const HRESULT hr = helper.ChunkWriteClose();
    if (SUCCEEDED(hr) && clearDirty) {
        set.savedMute = set.mute.GetVal() / 100;
        set.savedGain = set.gain.GetVal();
        // A panX of -100 gives 1, 0 gives 0.5 and 100 gives 0. LoadMixSet and OnIsDirty use the
        // same expressions, and OnIsDirty compares the results exactly, so the three must change
        // together.
        set.savedX = 0.5f - set.panX.GetVal() / 200.0f;
        set.savedY = 0.5f - set.panY.GetVal() / 200.0f;
        set.savedDivergence = set.divergence.GetVal() / 100.0f;
        set.savedLfe = set.lfe.GetVal();
        set.savedRouting = set.routing;
    }
    return hr;
}

HRESULT LoadMixSet(CKQStreamHelper& helper, IStream* stream, TrackMixSet& set)
{
    ULONG version = 0;
    HRESULT hr = helper.ChunkReadOpen(kMixSetChunk, &version);
    if (FAILED(hr))
        return hr;
    hr = set.gain.Load(stream);
    if (SUCCEEDED(hr))
        hr = set.mute.Load(stream);
    if (SUCCEEDED(hr))
        hr = set.panX.Load(stream);
    if (SUCCEEDED(hr))
        hr = set.panY.Load(stream);
    // Sets of the lowest version end their variables with panY; divergence and lfe then keep the
    // values they had.
    if (SUCCEEDED(hr) && version > 0x30313030)
        hr = set.divergence.Load(stream);
    if (SUCCEEDED(hr) && version > 0x30313030)
        hr = set.lfe.Load(stream);
    if (FAILED(hr))
        return hr;
    set.savedMute = set.mute.GetVal() / 100;
    set.savedGain = set.gain.GetVal();
    set.savedX = 0.5f - set.panX.GetVal() / 200.0f;
    set.savedY = 0.5f - set.panY.GetVal() / 200.0f;
    set.savedDivergence = set.divergence.GetVal() / 100.0f;
    set.savedLfe = set.lfe.GetVal();
    // Read into a copy that starts from the present routing: with a count of 6, the last two masks
    // keep their values, and a failed mask read leaves the set's routing alone.
    TrackRoutingBlock routing = set.routing;
    ULONG count = 0;
    helper.GetUInt32(&routing.output.m_channels);
    helper.GetUInt32(&routing.output.m_mask);
    helper.GetUInt32(&routing.postPan.m_channels);
    helper.GetUInt32(&routing.postPan.m_mask);
    hr = helper.GetUInt32(&count);
    for (ULONG i = 0; SUCCEEDED(hr) && i < count && i < 8; ++i)
        hr = helper.GetUInt32(&routing.masks[i]);
    if (SUCCEEDED(hr)) {
        set.routing = routing;
        set.savedRouting = routing;
    }
    // Masks past the eighth are left to the chunk's close.
    const HRESULT closed = helper.ChunkReadClose();
    return FAILED(hr) ? hr : closed;
}

// The bytes of the chunk at the stream's position, header included.
HRESULT ReadWholeChunk(CKQStreamHelper& helper, std::vector<BYTE>& bytes)
{
    ULONG id = 0, version = 0;
    HRESULT hr = helper.ChunkPeekHeader(&id, &version);
    if (FAILED(hr))
        return hr;
    BYTE header[12];
    hr = helper.Read(header, 12);
    if (FAILED(hr))
        return hr;
    ULONG size = 0;
    // The size of the body is the last 32-bit word of the 12-byte header.
    std::memcpy(&size, header + 8, 4);
    bytes.assign(header, header + 12);
    std::vector<BYTE> body;
    // The helper refuses a size larger than what is left before anything is read.
    LARGE_INTEGER back{};
    // Back over the header just read, because ChunkReadOpen reads it again itself.
    back.QuadPart = -12;
    helper.Seek(back, STREAM_SEEK_CUR, nullptr);
    hr = helper.ChunkReadOpen(id, &version);
    if (FAILED(hr))
        return hr;
    body.resize(size);
    if (size)
        hr = helper.Read(body.data(), size);
    helper.ChunkReadClose();
    if (FAILED(hr))
        return hr;
    // A body of 40 bytes gives 52 in all, a complete chunk that OnSave can write back in one
    // piece.
    bytes.insert(bytes.end(), body.begin(), body.end());
    return S_OK;
}

} // namespace

// The fields carry no names, so OnLoad has to read them in exactly this order. The main lock is
// held through the whole save, so the track's values are written from one state. An early return
// releases it and leaves the track's dirty flags untouched.
HRESULT CAudioTrack::OnSave(IStream* stream, BOOL clearDirty)
{
    if (!stream)
        return E_POINTER;
    CKQStreamHelper helper(stream);
    std::lock_guard hold(GetMainLock());
    helper.ChunkWriteOpen(kTrackChunk, kTrackVersion);
    HRESULT hr = helper.GetStatus();
    if (SUCCEEDED(hr))
        hr = CTrackOper::OnSave(stream, clearDirty);
    if (FAILED(hr))
        return hr;
    helper.PutBool(m_mute);
    helper.PutBool(m_solo);
    helper.PutFloat(m_panX);
    helper.PutFloat(m_gainDb);
    // The three variables of the first format, kept for older readers, fresh.
    CKqFloatVar legacyGain(KQSEGMENT_LINEAR), legacyPan(KQSEGMENT_LINEAR);
    CKqLongVar legacyMute(KQSEGMENT_LINEAR);
    for (CKqVar* var :
         {static_cast<CKqVar*>(&legacyGain), static_cast<CKqVar*>(&legacyPan), static_cast<CKqVar*>(&legacyMute)})
        if (SUCCEEDED(helper.GetStatus()))
            var->Save(stream, FALSE);
    helper.PutBool(m_panEnabled);
    helper.PutUInt32(m_postFaderMetering ? 1 : 0);
    helper.PutFloat(m_panY);

    // The effects that can be had, then those kept as they were loaded.
    std::vector<std::pair<CLSID, platform::ComPtr<IPersistStream>>> effects;
    // An effect that gives no IPersistStream or class identifier is passed over. The effects are
    // gathered before the count is written, because the count must match the chunks that follow.
    const ULONG count = NumEffects();
    for (ULONG i = 0; i < count; ++i) {
        platform::ComPtr<IUnknown> effect;
        if (FAILED(GetEffect(i, IID_IUnknown, effect.put())) || !effect)
            continue;
        platform::ComPtr<IPersistStream> persist;
        CLSID clsid{};
        if (FAILED(effect->QueryInterface(IID_IPersistStream, persist.put_void())) || !persist ||
            FAILED(persist->GetClassID(&clsid)))
            continue;
        effects.emplace_back(clsid, persist);
    }
    helper.PutUInt32(static_cast<ULONG>(effects.size() + m_keptEffects.size()));
    for (auto& [clsid, persist] : effects) {
        helper.ChunkWriteOpen(kEffectChunk, kEffectVersion);
        helper.Write(&clsid, sizeof clsid);
        if (SUCCEEDED(helper.GetStatus())) {
            hr = persist->Save(stream, clearDirty);
            if (FAILED(hr))
                return hr;
        }
        helper.ChunkWriteClose();
    }
    // Each kept entry already has its header, so it goes out raw, with no chunk opened around it.
    for (const auto& kept : m_keptEffects)
        helper.Write(kept.data(), static_cast<ULONG>(kept.size()));

    helper.PutUInt32(kTrackMixSets);
    for (TrackMixSet& set : m_mixSets)
        if (SUCCEEDED(helper.GetStatus()))
            SaveMixSet(helper, stream, set, clearDirty);
    helper.PutUInt32(m_sourceLayout.m_channels);
    helper.PutUInt32(m_sourceLayout.m_mask);
    hr = helper.ChunkWriteClose();
    // Done once the whole chunk is closed, so a save that fails to close leaves these flags as
    // they were.
    if (SUCCEEDED(hr) && clearDirty) {
        m_soloSaved = m_solo;
        m_panEnabledSaved = m_panEnabled;
        m_mixDirty = FALSE;
        m_animDirty = FALSE;
        m_effectsDirty = FALSE;
    }
    return hr;
}

HRESULT CAudioTrack::OnLoad(IStream* stream)
{
    if (!stream)
        return E_POINTER;
    CKQStreamHelper helper(stream);
    BeginAnimEdit();
    HRESULT partial = S_OK;
    // The body is a lambda so that each early return still reaches EndAnimEdit below.
    HRESULT hr = [&]() -> HRESULT {
        ULONG version = 0;
        HRESULT result = helper.ChunkReadOpen(kTrackChunk, &version);
        if (FAILED(result))
            return result;
        result = CTrackOper::OnLoad(stream);
        if (FAILED(result))
            return result;
        std::lock_guard hold(GetMainLock());
        // This version has one more word after the base, read past to reach the mute flag.
        if (version == 0x30313030)
            helper.SkipUInt32();
        // panEnabled starts from the present value, which stands when the version has no such
        // field.
        BOOL mute = FALSE, solo = FALSE, panEnabled = m_panEnabled;
        float x = 0.5f, gain = 0;
        helper.GetBool(&mute);
        helper.GetBool(&solo);
        helper.GetFloat(&x);
        helper.GetFloat(&gain);
        CKqFloatVar legacyGain(KQSEGMENT_LINEAR), legacyPan(KQSEGMENT_LINEAR);
        CKqLongVar legacyMute(KQSEGMENT_LINEAR);
        // These are read for each version to keep the stream in step, but their values are used
        // just when the chunk has no mix sets.
        for (CKqVar* var :
             {static_cast<CKqVar*>(&legacyGain), static_cast<CKqVar*>(&legacyPan), static_cast<CKqVar*>(&legacyMute)})
            if (SUCCEEDED(helper.GetStatus()) && FAILED(result = var->Load(stream)))
                return result;
        if (version > 0x30313032)
            helper.GetBool(&panEnabled);
        ULONG metering = 0;
        helper.GetUInt32(&metering);
        helper.SkipFloat();
        ULONG effectCount = 0;
        result = helper.GetUInt32(&effectCount);
        if (FAILED(result))
            return result;
        // Set here, after the effect count has been read, so a stream that breaks off before it
        // leaves these members alone.
        m_mute = mute ? 1 : 0;
        m_solo = solo ? 1 : 0;
        m_soloSaved = m_solo;
        m_panX = x;
        m_gainDb = gain;
        m_panEnabled = panEnabled;
        m_panEnabledSaved = panEnabled;
        m_postFaderMetering = metering ? TRUE : FALSE;

        m_keptEffects.clear();
        ULONG inserted = 0;
        for (ULONG i = 0; i < effectCount && SUCCEEDED(helper.GetStatus()); ++i) {
            ULONG id = 0, chunkVersion = 0;
            // An effect either sits in a chunk of its own or starts bare with its class
            // identifier; the peek tells the two apart without moving on.
            const bool framed = SUCCEEDED(helper.ChunkPeekHeader(&id, &chunkVersion)) && id == kEffectChunk;
            std::vector<BYTE> bytes;
            LARGE_INTEGER start{};
            ULARGE_INTEGER at{};
            helper.Seek(start, STREAM_SEEK_CUR, &at);
            if (framed && FAILED(helper.ChunkReadOpen(kEffectChunk, &chunkVersion)))
                break;
            CLSID clsid{};
            if (FAILED(helper.Read(&clsid, sizeof clsid)))
                break;
            platform::ComPtr<IPersistStream> persist;
            HRESULT made = KQCoCreateInstance(clsid, IID_IPersistStream, persist.put_void());
            // A class that cannot be made counts as a failed load, so both cases are handled the
            // same way below.
            HRESULT loaded = SUCCEEDED(made) && persist ? persist->Load(stream) : E_FAIL;
            // This is a success code: the effect is still inserted, and OnLoad returns the code if
            // the rest loads.
            if (loaded == KQ_S_EFFECT_PARTIAL)
                partial = loaded;
            if (framed) {
                // Closed before the position is taken, so `end` lies after the chunk however much
                // of it the effect read.
                helper.ChunkReadClose();
                if (FAILED(loaded)) {
                    // Kept as it was read, to be written back unchanged.
                    LARGE_INTEGER from{};
                    from.QuadPart = static_cast<LONGLONG>(at.QuadPart);
                    ULARGE_INTEGER end{};
                    LARGE_INTEGER none{};
                    helper.Seek(none, STREAM_SEEK_CUR, &end);
                    helper.Seek(from, STREAM_SEEK_SET, nullptr);
                    // ReadWholeChunk opens the chunk anew from its first byte. Whether or not it
                    // succeeds, the seek to `end` puts the loop at the next effect.
                    if (SUCCEEDED(ReadWholeChunk(helper, bytes)))
                        m_keptEffects.push_back(std::move(bytes));
                    LARGE_INTEGER to{};
                    to.QuadPart = static_cast<LONGLONG>(end.QuadPart);
                    helper.Seek(to, STREAM_SEEK_SET, nullptr);
                    continue;
                }
            } else if (FAILED(loaded)) {
                // Without the framing nothing tells where the effect ends.
                break;
            }
            platform::ComPtr<IUnknown> effect;
            persist->QueryInterface(IID_IUnknown, effect.put_void());
            // The index counts the effects that went in, so a failed one leaves no gap: if the
            // second of three fails, the third goes to index 1.
            if (SUCCEEDED(InsertEffect(inserted, effect.get(), 0)))
                ++inserted;
        }
        if (FAILED(helper.GetStatus()))
            return helper.GetStatus();

        if (version == 0x30313034) {
            ULONG count = 0;
            result = helper.GetUInt32(&count);
            // The default 8 + i has bit 3 set, which below means no assignment, so a channel the
            // stream does not list leaves its masks alone.
            ULONG channels[8];
            for (ULONG i = 0; i < 8; ++i)
                channels[i] = 8 + i;
            for (ULONG i = 0; SUCCEEDED(result) && i < count; ++i) {
                ULONG value = 0;
                result = helper.GetUInt32(&value);
                if (i < 8)
                    channels[i] = value;
            }
            if (FAILED(result))
                return result;
            // A value of 2 gives mask 4 in each mix set; a value of 10 has bit 3 set and is passed
            // over.
            for (ULONG i = 0; i < 8; ++i)
                if (!(channels[i] & 0x8))
                    for (TrackMixSet& set : m_mixSets)
                        set.routing.masks[i] = 1u << (channels[i] & 0xF);
        }
        CAudioChannelConfig source = m_sourceLayout;
        if (version < kTrackVersion) {
            // Chunks without mix sets have a single gain, mute and pan, which are copied to the
            // sets from 1 up; set 0 is left as it is.
            for (int code = 1; code < kTrackMixSets; ++code) {
                m_mixSets[code].mute = legacyMute;
                m_mixSets[code].gain = legacyGain;
                m_mixSets[code].panX = legacyPan;
            }
        } else {
            ULONG sets = 0;
            result = helper.GetUInt32(&sets);
            for (ULONG i = 0; SUCCEEDED(result) && i < sets && i < kTrackMixSets; ++i)
                result = LoadMixSet(helper, stream, m_mixSets[i]);
            if (SUCCEEDED(result))
                helper.GetUInt32(&source.m_channels);
            result = helper.GetUInt32(&source.m_mask);
            if (FAILED(result))
                return result;
        }
        result = helper.ChunkReadClose();
        if (FAILED(result))
            return result;
        LoadCurrentValues();
        BindVariables();
        SetSourceChannelConfig(&source);
        // Comes after the calls above, so that a flag they raise is lowered again and the loaded
        // values count as unchanged.
        m_mixDirty = m_animDirty = m_animChanged = m_effectsDirty = m_mixChanged = FALSE;
        m_checkGain = m_gainDb;
        m_checkPan[0] = m_panX;
        m_checkPan[1] = m_panY;
        m_checkPan[2] = m_divergence;
        m_checkPan[3] = m_lfeDb;
        m_checkMute = m_mute;
        m_checkPanEnabled = m_panEnabled;
        return S_OK;
    }();
    EndAnimEdit();
    return FAILED(hr) ? hr : partial;
}

// S_OK means dirty and S_FALSE unchanged. The flags are asked before values are compared.
// m_mixDirty alone does not decide: the current values are held against the saved ones, so a gain
// moved from 0 to -6 and back to 0 counts as unchanged.
HRESULT CAudioTrack::OnIsDirty()
{
    if (CTrackOper::OnIsDirty() == S_OK)
        return S_OK;
    {
        std::lock_guard hold(GetMainLock());
        if (m_animDirty || m_effectsDirty)
            return S_OK;
        if (m_mixDirty) {
            if (m_panEnabled != m_panEnabledSaved)
                return S_OK;
            for (TrackMixSet& set : m_mixSets) {
                if (std::memcmp(&set.routing, &set.savedRouting, sizeof set.routing) != 0)
                    return S_OK;
                const auto differs = [](float value, float saved, CKqVar& var) {
                    // An animated variable is left out, since its value can differ from the saved
                    // one without an edit.
                    return value != saved && !var.IsAnimated();
                };
                if ((set.mute.GetVal() / 100 != set.savedMute && !set.mute.IsAnimated()) ||
                    differs(set.gain.GetVal(), set.savedGain, set.gain) ||
                    differs(0.5f - set.panX.GetVal() / 200.0f, set.savedX, set.panX) ||
                    differs(0.5f - set.panY.GetVal() / 200.0f, set.savedY, set.panY) ||
                    differs(set.divergence.GetVal() / 100.0f, set.savedDivergence, set.divergence) ||
                    differs(set.lfe.GetVal(), set.savedLfe, set.lfe))
                    return S_OK;
            }
        }
    }
    // The lock taken above is released by now, so the effects are asked outside it.
    const ULONG count = NumEffects();
    for (ULONG i = 0; i < count; ++i) {
        platform::ComPtr<IUnknown> effect;
        platform::ComPtr<IPersistStream> persist;
        if (SUCCEEDED(GetEffect(i, IID_IUnknown, effect.put())) && effect &&
            SUCCEEDED(effect->QueryInterface(IID_IPersistStream, persist.put_void())) && persist &&
            persist->IsDirty() == S_OK)
            return S_OK;
    }
    return S_FALSE;
}

} // namespace sonvar
