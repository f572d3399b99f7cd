// The shared-effects store "sharedfx.db": one stream per source in the
// project's "system" folder, read when a source is first needed and written
// a second after a change, when the project is saved and at the end.
#include "sharedfx/shared_effect_manager.h"

#include <corbel/cpm_helper.h>
#include <corbel/running_mode.h>
#include <corbel/storage_helpers.h>
#include <corbel/stream_helper.h>

#include <platform/file.h>
#include <platform/guid.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace dovrik {

namespace {

using platform::ComPtr;

constexpr const wchar_t* kStoreProjectLoadState = L"Project Load State";

// Other processes share the store through an advisory lock on a file beside
// it: writers exclusive, readers shared, neither waiting.
using StoreLock = platform::FileAdvisoryLock;

} // namespace

// Compound files keep names of at most 31 characters, so a source's stream is
// named by the 16 bytes of its GUID in 26 base-32 digits.
std::wstring SharedEffectStreamName(REFGUID source) { return platform::GuidToElementName(source); }

HRESULT ReadSharedEffectStream(IStream* stream, std::vector<GUID>& identifiers, ComPtr<IUnknown>& holder)
{
    identifiers.clear();
    holder.reset();
    HRESULT failure = S_OK;
    CKQStreamHelper helper(stream);
    ULONG version = 0;
    failure = helper.ChunkReadOpen(kSharedEffectChunkId, &version);
    LONG count = 0;
    if (SUCCEEDED(failure))
        failure = helper.GetInt32(&count);
    // The identifiers must fit in what is left of the chunk before any is taken.
    if (SUCCEEDED(failure) && count > 0 && static_cast<ULONGLONG>(count) * 16 > helper.BytesLeft())
        failure = STG_E_READFAULT;
    for (LONG i = 0; SUCCEEDED(failure) && i < count; ++i) {
        GUID id{};
        if (SUCCEEDED(failure = helper.GetGUID(&id)))
            identifiers.push_back(id);
    }
    BOOL hasEffect = FALSE;
    if (SUCCEEDED(failure))
        failure = helper.GetBool(&hasEffect);
    GUID holderClass = GUID_NULL;
    if (SUCCEEDED(failure) && hasEffect)
        failure = helper.GetGUID(&holderClass);
    // The store holds effect holders only; no other class is made from its bytes.
    if (SUCCEEDED(failure) && hasEffect && holderClass != GUID_NULL && holderClass != CLSID_KQEffectHolder)
        failure = E_ACCESSDENIED;
    if (SUCCEEDED(failure) && hasEffect && holderClass == CLSID_KQEffectHolder) {
        ComPtr<IPersistStream> persist;
        if (SUCCEEDED(failure = KQCoCreateInstance(CLSID_KQEffectHolder, IID_IPersistStream, persist.put_void())) &&
            SUCCEEDED(failure = persist->Load(stream)))
            persist->QueryInterface(IID_IUnknown, holder.put_void());
    }
    return FAILED(failure) ? failure : S_OK;
}

void CSharedEffectMan::SetStorePathFromProject()
{
    ComPtr<IKQProjectManager> projects;
    BSTR folder = nullptr;
    std::wstring path;
    if (SUCCEEDED(KQQueryGenericObject(CLSID_KQProjectManager, IID_IKQProjectManager, projects.put_void())) &&
        projects && SUCCEEDED(projects->GetProjectPath(nullptr, &folder)) && folder && folder[0])
        path = platform::JoinPath(folder, L"system/sharedfx.db");
    SysFreeString(folder);
    std::lock_guard hold(m_lock);
    m_storePath = path;
}

HRESULT CSharedEffectMan::LoadSource(REFGUID source)
{
    auto known = m_sourceRecords.find(source);
    if (known != m_sourceRecords.end() && IsDirty(source))
        return S_OK;

    CKQCPMHelper properties;
    long loadState = 0;
    properties.GetAmbientValue(kStoreProjectLoadState, loadState);
    if (loadState == 0)
        properties.SetRuntimeValue(kStoreProjectLoadState, 2L);

    ComPtr<IUnknown> holder;
    std::vector<GUID> identifiers;
    HRESULT failure = S_OK;
    {
        ComPtr<IStorage> storage;
        ComPtr<IStream> stream;
        StoreLock lock(m_storePath, false);
        if (!m_storePath.empty() && lock.Usable() && !lock.Held()) {
            failure = STG_E_SHAREVIOLATION;
        } else if (!m_storePath.empty() && SUCCEEDED(KQGetRootStorageForRead(m_storePath.c_str(), storage.put())) &&
                   SUCCEEDED(KQGetStreamForRead(storage.get(), SharedEffectStreamName(source).c_str(), stream.put()))) {
            failure = ReadSharedEffectStream(stream.get(), identifiers, holder);
        }
    }
    if (loadState == 0)
        properties.SetRuntimeValue(kStoreProjectLoadState, 0L);
    // A stream that is there but cannot be read leaves the source unknown, so
    // that nothing is written over it.
    if (FAILED(failure))
        return failure;

    m_sourceRecords[source].identifiers = std::move(identifiers);
    HRESULT hr = ChangeEffect(source, holder.get(), false);
    auto dirty = std::find(m_dirtySources.begin(), m_dirtySources.end(), source);
    if (dirty == m_dirtySources.end())
        return FAILED(hr) ? hr : E_POINTER;
    m_dirtySources.erase(dirty);
    return hr;
}

HRESULT CSharedEffectMan::SaveSource(REFGUID source, IStorage* storage)
{
    auto found = m_sourceRecords.find(source);
    if (found == m_sourceRecords.end() || !found->second.holder)
        return E_UNEXPECTED;
    const std::wstring name = SharedEffectStreamName(source);
    const std::wstring partial = name + L".part";
    ComPtr<IStream> stream;
    if (FAILED(KQOpenOrCreateStream(storage, partial.c_str(), STGM_READWRITE | STGM_SHARE_EXCLUSIVE, KQ_CREATE_NEW,
                                    stream.put())) ||
        !stream)
        return E_POINTER;
    CKQStreamHelper helper(stream.get());
    helper.ChunkWriteOpen(kSharedEffectChunkId, kSharedEffectChunkVersion);
    helper.PutInt32(static_cast<LONG>(found->second.identifiers.size()));
    for (const GUID& id : found->second.identifiers)
        helper.PutGUID(id);
    const bool hasEffect = HasSourceEffect(source) == S_OK;
    helper.PutBool(hasEffect);
    HRESULT hr = helper.GetStatus();
    if (SUCCEEDED(hr) && hasEffect) {
        hr = KQSaveToStream(stream.get(), found->second.holder.get(), FALSE, 0);
        if (SUCCEEDED(hr))
            hr = helper.ChunkWriteClose();
    } else if (SUCCEEDED(hr)) {
        hr = helper.ChunkWriteClose();
    }
    stream.reset();
    // The last good stream of the source is replaced only by a whole new one.
    if (FAILED(hr)) {
        storage->DestroyElement(partial.c_str());
        return hr;
    }
    storage->DestroyElement(name.c_str());
    if (FAILED(hr = storage->RenameElement(partial.c_str(), name.c_str()))) {
        storage->DestroyElement(partial.c_str());
        return hr;
    }
    return S_OK;
}

HRESULT CSharedEffectMan::SaveDirtySources(bool forced)
{
    if (KQIsAppRunningWithoutUI() || m_dirtySources.empty() || m_storePath.empty())
        return S_FALSE;
    StoreLock lock(m_storePath, true);
    if (!lock.Held()) {
        if (lock.Usable())
            ArmSaveTimer();
        return S_FALSE;
    }
    ComPtr<IStorage> storage;
    if (FAILED(KQGetRootStorageForWrite(m_storePath.c_str(), GUID_NULL, storage.put())) || !storage)
        return S_FALSE;
    const std::deque<GUID> pending = m_dirtySources;
    for (const GUID& source : pending) {
        if (!forced) {
            auto found = m_sourceRecords.find(source);
            ComPtr<IKQEffectHolder> holder;
            ComPtr<IKQEditBrace> brace;
            if (found != m_sourceRecords.end() && found->second.holder &&
                SUCCEEDED(found->second.holder->QueryInterface(IID_IKQEffectHolder, holder.put_void())) &&
                SUCCEEDED(holder->GetEffect(IID_IKQEditBrace, brace.put_void())) && brace &&
                (brace->GetBraceModes() & 0x8))
                continue;
        }
        if (SaveSource(source, storage.get()) == S_OK)
            m_dirtySources.erase(std::remove(m_dirtySources.begin(), m_dirtySources.end(), source),
                                 m_dirtySources.end());
    }
    storage->Commit(0);
    return S_OK;
}

} // namespace dovrik
