// The consumer manager's clip properties: stored, relinked, given and sent.
#include "consumers/consumer_support.h"

namespace vusk_consumers {

// --- Clip properties -----------------------------------------------------------

bool VUSKConsumerManager::ClipPathOf(REFGUID clip, std::wstring& path, bool create)
{
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    auto at = m_clipProperties.find(clip);
    if (at == m_clipProperties.end()) {
        // With create set, an unknown clip gets an empty record, yet the answer is still false:
        // only a stored path that is not empty gives true. A later store then finds the clip known
        // and compares against that empty record.
        if (create)
            m_clipProperties[clip];
        return false;
    }
    CKQVariant value;
    if (FAILED(at->second.GetProperty(VUSK_PROP_CLIP_PATH, value)))
        return false;
    path = TextOf(value);
    return !path.empty();
}

// Builds one record in a fixed order: the kind, the clip's identifier, then the properties in
// changes. The loop passes over the identifier because it already stands second.
HRESULT VUSKConsumerManager::QueueClipRecord(ClipNotifier& notifier, REFGUID clip, const CKQDictionary& changes)
{
    PropertyPairs pairs{{VUSK_PROP_NOTIFY_KIND, CKQVariant(VUSK_NOTIFY_CLIP_CHANGED, VT_I4)},
                        {VUSK_PROP_CLIP_GUID, CKQVariant(Braced(clip).c_str(), VT_BSTR)}};
    for (KQPOSITION pos = changes.GetStartPosition(); pos;) {
        ULONG id = 0;
        CKQVariant value;
        changes.GetNextAssociation(pos, id, value);
        if (id != VUSK_PROP_CLIP_GUID)
            pairs.emplace_back(id, value);
    }
    return notifier.Queue(pairs);
}

HRESULT VUSKConsumerManager::StoreClipProperties(const std::wstring& project, REFGUID clip,
                                                 const CKQDictionary& properties, bool relinkNow)
{
    HRESULT hr = S_OK;
    {
        std::lock_guard<std::recursive_mutex> hold(m_lock);
        hr = StoreClipPropertiesLocked(project, clip, properties);
    }
    // The relinks run after this method has let go of the lock, because they open and write a
    // project database. With relinkNow false they stay in m_relinks until a later RunRelinks, such
    // as the one near the end of IndexFile.
    if (relinkNow)
        RunRelinks();
    return hr;
}

// The caller holds m_lock. For a known clip only new or different values go to the sinks, and
// S_FALSE means that nothing differed and nothing was stored. Given a stored set A=1, B=2, a new
// set A=3, B=2 replaces the stored one and reports A alone.
HRESULT VUSKConsumerManager::StoreClipPropertiesLocked(const std::wstring& project, REFGUID clip,
                                                       const CKQDictionary& properties)
{
    CKQDictionary changes;
    auto known = m_clipProperties.find(clip);
    if (known != m_clipProperties.end()) {
        for (KQPOSITION pos = properties.GetStartPosition(); pos;) {
            ULONG id = 0;
            CKQVariant value;
            properties.GetNextAssociation(pos, id, value);
            CKQVariant stored;
            if (FAILED(known->second.GetProperty(id, stored)) || stored != value)
                changes.SetProperty(id, value);
        }
        // The old source has to be read here, before the assignment further down replaces the
        // stored set.
        if (changes.QueryProperty(kSourceProperty) == S_OK) {
            CKQVariant before, after;
            known->second.GetProperty(kSourceProperty, before);
            properties.GetProperty(kSourceProperty, after);
            NoteRelink(project, clip, properties, before, after);
        }
        if (changes.GetCount() == 0)
            return S_FALSE;
    } else {
        // A clip seen for the first time reports its whole set and notes no relink, as there is no
        // earlier source to compare with.
        changes = properties;
    }
    m_propertiesChanged = true;
    m_clipProperties[clip] = properties;
    // A project without an entry has no notifier: the properties are kept and nothing is queued.
    if (ProjectEntry* entry = FindProject(project))
        return QueueClipRecord(entry->notifier, clip, changes);
    return S_OK;
}

// Turns a change of source into a pair of channel identifiers, old and new, which RunRelinks later
// swaps in the clip's shared effect. A missing source on either side, or a clip without a video
// channel, leaves nothing to swap and is a success.
HRESULT VUSKConsumerManager::NoteRelink(const std::wstring& project, REFGUID clip, const CKQDictionary& properties,
                                        const CKQVariant& oldSource, const CKQVariant& newSource)
{
    const std::wstring before = TextOf(oldSource), after = TextOf(newSource);
    if (before.empty() || after.empty())
        return S_OK;
    GUID oldId{}, newId{};
    if (!platform::GuidFromString(std::wstring_view(before), oldId) ||
        !platform::GuidFromString(std::wstring_view(after), newId))
        return E_INVALIDARG;
    CKQVariant countValue;
    LONG channels = 0;
    if (SUCCEEDED(properties.GetProperty(kChannelCountProperty, countValue)) && countValue.Get().vt == VT_I4)
        channels = countValue.Get().lVal;
    std::wstring video;
    // Takes the first channel whose name starts with Video. With the names Audio1, Video1 and
    // Video2 the loop ends after index 1. The channel count comes from stored properties, so the
    // limit of 4096 keeps a huge value from holding the lock for long.
    for (LONG i = 0; i < channels && i < 4096 && video.empty(); ++i) {
        CKQVariant name;
        if (SUCCEEDED(properties.GetProperty((L"KQClipProp-ChannelData-" + std::to_wstring(i)).c_str(), name)) &&
            TextOf(name).rfind(L"Video", 0) == 0)
            video = TextOf(name);
    }
    if (video.empty())
        return S_OK;
    OVT_CHANNEL channel{2, {}};
    channel.type = 1;
    platform::CopyTextToField(video, channel.name);
    tagVUSKChannel oldChannel{}, newChannel{};
    // Both identifiers are made from the same channel record and label; only the source differs
    // between the two calls.
    HRESULT hr = VUSKFromOVT(oldId, &channel, &oldChannel, VUSK_DEFAULT_UMID_LABEL);
    if (SUCCEEDED(hr))
        hr = VUSKFromOVT(newId, &channel, &newChannel, VUSK_DEFAULT_UMID_LABEL);
    if (FAILED(hr))
        return hr;
    m_relinks.push_back({project, clip, oldChannel.id, newChannel.id});
    return S_OK;
}

// Swaps the list out under the lock, so each noted relink is taken by one caller and the file work
// needs no hold of its own. A relink whose database, stream or identifier list cannot be had is
// passed over, and the rest still run.
void VUSKConsumerManager::RunRelinks()
{
    std::vector<Relink> relinks;
    {
        std::lock_guard<std::recursive_mutex> hold(m_lock);
        relinks.swap(m_relinks);
    }
    for (const Relink& relink : relinks) {
        SharedEffectsDatabase database;
        if (FAILED(OpenSharedEffectsForWrite(relink.project, *m_env.clock, database, &m_stop)))
            continue;
        platform::ComPtr<IStream> stream;
        if (FAILED(KQGetStreamForWrite(database.get(), SharedEffectStreamName(relink.clip).c_str(), stream.put())))
            continue;
        std::vector<GUID> ids;
        if (FAILED(ReadSharedEffectIds(stream.get(), ids)))
            continue;
        HRESULT hr = S_OK;
        for (size_t i = 0; i < ids.size(); ++i) {
            if (ids[i] != relink.oldChannel)
                continue;
            // The chunk header (id, version, size) and the count come first.
            LARGE_INTEGER at{};
            // Each identifier takes 16 bytes after the 16 bytes in front, so entry 2 starts at 12
            // + 4 + 32 = 48. The write replaces it in place and the stream keeps its length.
            at.QuadPart = static_cast<LONGLONG>(12 + 4 + 16 * i);
            hr = stream->Seek(at, STREAM_SEEK_SET, nullptr);
            BYTE bytes[16];
            platform::GuidToBytes(relink.newChannel, bytes);
            if (SUCCEEDED(hr))
                hr = stream->Write(bytes, 16, nullptr);
            break;
        }
        // The stream is let go before its database is committed. After a failed seek or write the
        // commit is left out.
        stream.reset();
        if (SUCCEEDED(hr))
            database.get()->Commit(STGC_DEFAULT);
    }
}

// Works in two passes under one hold of the lock: the first counts the slots, the second fills
// them by the same rules. A change to one loop must be made in the other too, or the fill runs
// past the arrays. Each clip found opens with its VUSK_PROP_CLIP_GUID entry, which shows where the
// next clip begins.
STDMETHODIMP VUSKConsumerManager::GetClipProperties(GUID* ids, unsigned count, tagVUSKClipProperties* out)
{
    if (!ids || !out)
        return E_POINTER;
    *out = {};
    // While work is queued, an unknown clip may still get indexed, so the answer becomes
    // VUSK_S_NOT_YET_INDEXED. With an empty queue unknown clips are just left out and the answer
    // is S_OK.
    const bool busy = QueuedItems() > 0;
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    size_t size = 0;
    bool missing = false;
    for (unsigned i = 0; i < count; ++i) {
        auto at = m_clipProperties.find(ids[i]);
        if (at == m_clipProperties.end()) {
            missing = missing || busy;
            continue;
        }
        size += 1;
        for (KQPOSITION pos = at->second.GetStartPosition(); pos;) {
            const ULONG id = at->second.GetNextId(pos);
            // An identifier above 0x3FFFFFFF needs two slots, one for its name and one, under
            // identifier 0, for its value. A clip with one plain and one such property takes 1 + 1
            // + 2 = 4 slots.
            if (id != VUSK_PROP_CLIP_GUID)
                size += id > 0x3FFFFFFF ? 2 : 1;
        }
    }
    // Room for at least one element is requested, so a null pointer means lack of memory even when
    // no clip was found.
    out->pids = static_cast<uint32_t*>(CoTaskMemAlloc(std::max<size_t>(size, 1) * sizeof(uint32_t)));
    out->pvalues = static_cast<VARIANT*>(CoTaskMemAlloc(std::max<size_t>(size, 1) * sizeof(VARIANT)));
    if (!out->pids || !out->pvalues) {
        CoTaskMemFree(out->pids);
        CoTaskMemFree(out->pvalues);
        *out = {};
        return E_OUTOFMEMORY;
    }
    auto put = [&](uint32_t id, const KQVARIANT* value) {
        out->pids[out->count] = id;
        VariantInit(&out->pvalues[out->count]);
        KQVariantCopyToOle(&out->pvalues[out->count], value);
        ++out->count;
    };
    for (unsigned i = 0; i < count; ++i) {
        auto at = m_clipProperties.find(ids[i]);
        if (at == m_clipProperties.end())
            continue;
        const CKQVariant braced(Braced(ids[i]).c_str(), VT_BSTR);
        put(VUSK_PROP_CLIP_GUID, braced);
        for (KQPOSITION pos = at->second.GetStartPosition(); pos;) {
            ULONG id = 0;
            CKQVariant value;
            at->second.GetNextAssociation(pos, id, value);
            if (id == VUSK_PROP_CLIP_GUID)
                continue;
            if (id > 0x3FFFFFFF) {
                const CKQROString text = CKQDictionary::GetPropertyName(id).name;
                const CKQVariant name(static_cast<const wchar_t*>(text), VT_BSTR);
                put(id, name);
                put(0, value);
            } else {
                put(id, value);
            }
        }
    }
    return missing ? VUSK_S_NOT_YET_INDEXED : S_OK;
}

STDMETHODIMP VUSKConsumerManager::GetClipPropertiesFromPaths(BSTR* paths, unsigned count,
                                                             tagVUSKClipProperties* properties)
{
    if (!paths || !properties)
        return E_POINTER;
    std::vector<GUID> ids(count);
    {
        std::lock_guard<std::recursive_mutex> hold(m_lock);
        for (unsigned i = 0; i < count; ++i) {
            // A null path, or one that is not in the index, leaves its place as GUID_NULL and is
            // then looked up like any other identifier.
            if (!paths[i])
                continue;
            auto at = m_index.find(PathKey(paths[i]));
            if (at != m_index.end())
                ids[i] = at->second.clipId;
        }
    }
    // GetClipProperties refuses a null pointer, and data() of an empty vector may be null, so a
    // count of zero passes the address of this unused identifier.
    GUID none{};
    return GetClipProperties(ids.empty() ? &none : ids.data(), count, properties);
}

STDMETHODIMP VUSKConsumerManager::AddClipNotifySink(BSTR project, IVUSKClipNotifySink* sink)
{
    if (!sink || !project)
        return E_POINTER;
    std::wstring universal;
    HRESULT hr = UniversalOf(project, universal);
    if (FAILED(hr))
        return hr;
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    // Project creates the entry when there is none, so a sink can register before any file of the
    // project is indexed.
    return Project(universal).notifier.AddSink(sink);
}

STDMETHODIMP VUSKConsumerManager::RemoveClipNotifySink(BSTR project, IVUSKClipNotifySink* sink)
{
    if (!sink || !project)
        return E_POINTER;
    std::wstring universal;
    HRESULT hr = UniversalOf(project, universal);
    if (FAILED(hr))
        return hr;
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    // FindProject wants the finished key, unlike Project, which makes it from the folder. An
    // unknown project gives the same answer as an unregistered sink.
    ProjectEntry* entry = FindProject(PathKey(universal));
    return entry ? entry->notifier.RemoveSink(sink) : E_UNEXPECTED;
}

STDMETHODIMP VUSKConsumerManager::SendClipProperties(GUID* ids, unsigned count, IVUSKClipNotifySink* sink)
{
    if (!ids || count == 0)
        return S_OK;
    if (!sink)
        return E_POINTER;
    auto notifier = std::make_unique<ClipNotifier>(*m_env.clock);
    // The sink goes in before the records, because Queue keeps nothing while no sink is
    // registered.
    notifier->AddSink(sink);
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    for (unsigned i = 0; i < count; ++i)
        if (auto at = m_clipProperties.find(ids[i]); at != m_clipProperties.end())
            QueueClipRecord(*notifier, ids[i], at->second);
    notifier->FinishNow();
    // One-shot notifiers that have delivered are let go here; the rest at Term.
    m_oneShotNotifiers.erase(
        std::remove_if(m_oneShotNotifiers.begin(), m_oneShotNotifiers.end(), [](const auto& n) { return n->Ended(); }),
        m_oneShotNotifiers.end());
    m_oneShotNotifiers.push_back(std::move(notifier));
    return S_OK;
}

} // namespace vusk_consumers
