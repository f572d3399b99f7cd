// How a media table keeps its content between sessions (a "table" stream in
// its file and an "adapters" stream in the companion file), and the numbered
// commands through which dialogs and other modules query it.
#include "fs_adapter.h"
#include "jvm_loader.h"
#include "media_table.h"

#include <vusk/channels.h>
#include <vusk/event_log.h>
#include <vusk/quality.h>
#include <vusk/storage_adapters.h>

#include <corbel/file_paths.h>
#include <corbel/persistence.h>
#include <corbel/registry_keys.h>
#include <corbel/storage_helpers.h>
#include <corbel/stream_helper.h>
#include <corbel/user_identity.h>
#include <corbel/video_compression.h>
#include <platform/file.h>
#include <platform/guid.h>
#include <platform/registry.h>
#include <platform/text.h>
#include <platform/thread.h>

#include <algorithm>
#include <cstring>
#include <cwchar>

namespace vusk {

namespace {

// Logged together with the path of whichever of the two files could not be written.
constexpr DWORD kSaveFailed = 0xC0050003u;

constexpr ULONG kTableChunk = 0x4D4D4454;    // "MMDT"
constexpr ULONG kQualityChunk = 0x514D4752;  // "QMGR"
constexpr ULONG kChannelsChunk = 0x43484E53; // "CHNS"
constexpr ULONG kAdaptersChunk = 0x41445054; // "ADPT"
// Read as four ASCII characters, a version spells its digits, so 0x30323034 is "0204". ASCII
// digits ascend, which lets the loaders compare versions as plain numbers: 0x30323033 is below
// 0x30323034.
constexpr ULONG kVersion0100 = 0x30313030;
constexpr ULONG kVersion0101 = 0x30313031;
constexpr ULONG kVersion0102 = 0x30313032;
constexpr ULONG kVersion0200 = 0x30323030;
constexpr ULONG kVersion0201 = 0x30323031;
constexpr ULONG kVersion0202 = 0x30323032;
constexpr ULONG kVersion0203 = 0x30323033;
constexpr ULONG kVersion0204 = 0x30323034;

// Older media-storage adapters, which write native files.
constexpr const GUID& kOldAudioAdapter = CLSID_VUSKAudioTableAdapterOld;
constexpr const GUID& kOldVideoAdapter = CLSID_VUSKVideoTableAdapterOld;
// The media-storage adapter.
constexpr const GUID& kMediaStorageAdapter = CLSID_VUSKAVTableAdapter;

// The fields go out without a size or tags, so their order is the format, and GetDataSource must
// read them in the same order. Only the last result is returned; SaveChannels asks the helper for
// its status after writing the sources of an entry.
HRESULT PutDataSource(CKQStreamHelper& out, const tagVUSKDataSource& source)
{
    out.PutUInt32(source.mediastart);
    out.PutBSTR(source.clipname);
    out.PutInt64(source.offset);
    out.PutUInt32(source.planes);
    out.PutGUID(source.qid);
    out.PutInt64(source.start);
    out.PutInt64(source.duration);
    out.PutGUID(source.id);
    out.PutUInt32(source.createtime.dwLowDateTime);
    out.PutUInt32(source.createtime.dwHighDateTime);
    out.PutInt64(source.clipsize);
    out.PutBSTR(source.owner);
    return out.PutGUID(source.rgbLUTid);
}

// Reads what PutDataSource writes. The strings belong to the caller even when this fails, since
// clipname may have been read before the failure; LoadChannel therefore releases the source on
// that path too.
HRESULT GetDataSource(CKQStreamHelper& in, ULONG version, tagVUSKDataSource* source)
{
    ULONG low = 0, high = 0;
    LONGLONG offset = 0, start = 0, duration = 0, size = 0;
    in.GetUInt32(&source->mediastart);
    in.GetBSTR(&source->clipname);
    in.GetInt64(&offset);
    in.GetUInt32(&source->planes);
    in.GetGUID(&source->qid);
    in.GetInt64(&start);
    in.GetInt64(&duration);
    in.GetGUID(&source->id);
    in.GetUInt32(&low);
    in.GetUInt32(&high);
    HRESULT hr = in.GetInt64(&size);
    // Streams before 0201 have no owner and those before 0202 no rgbLUTid. Reading them regardless
    // would swallow the start of the next source. The members keep what the caller put there,
    // which is zero in LoadChannel.
    if (version >= kVersion0201)
        hr = in.GetBSTR(&source->owner);
    if (version >= kVersion0202)
        hr = in.GetGUID(&source->rgbLUTid);
    source->offset = offset;
    source->start = start;
    source->duration = duration;
    source->clipsize = size;
    source->createtime = {low, high};
    // A failed helper status is returned ahead of the last read's result, so a failure among the
    // unchecked reads above is reported.
    return FAILED(in.GetStatus()) ? in.GetStatus() : hr;
}

} // namespace

// Swaps the extension for ".adapters". A dot counts as the start of an extension only when it
// stands after the last separator: "D:\media\main.vusk" gives "D:\media\main.adapters", while
// "D:\a.b\main" has its dot in a folder name and gives "D:\a.b\main.adapters".
std::wstring AdaptersPathOf(const std::wstring& table)
{
    const size_t slash = table.find_last_of(platform::kPathSeparator);
    const size_t dot = table.find_last_of(L'.');
    const std::wstring base =
        dot != std::wstring::npos && (slash == std::wstring::npos || dot > slash) ? table.substr(0, dot) : table;
    return base + L".adapters";
}

// Tests for the presence of the class's key under HKEY_LOCAL_MACHINE and reads no value from it.
// LoadAdapters asks this before it creates any object from a class id found in a file.
bool IsRegisteredAdapter(const GUID& clsid)
{
    wchar_t family[520] = {};
    const std::wstring category = L"vusk\\Adapters\\" + platform::GuidToString(clsid);
    if (FAILED(KQConstructVersionRegKey(category.c_str(), nullptr, family, 520)))
        return false;
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, family, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    RegCloseKey(key);
    return true;
}


HRESULT VUSKTable::GetClassID(CLSID* classId)
{
    if (!classId)
        return E_POINTER;
    *classId = CLSID_VUSKTable;
    return S_OK;
}

// Both answers are success codes, so a caller has to compare with S_OK; SUCCEEDED would be true
// for an unchanged table as well.
HRESULT VUSKTable::IsDirty()
{
    std::lock_guard guard(m_lock);
    return m_dirty ? S_OK : S_FALSE;
}

// Computes the figure from counts without writing anything: 4 bytes, 20 for each entry and 136 for
// each source. Two entries with three sources between them give 4 + 40 + 408 = 452.
HRESULT VUSKTable::GetSizeMax(ULARGE_INTEGER* size)
{
    if (!size)
        return E_POINTER;
    std::lock_guard guard(m_lock);
    ULONGLONG total = 4;
    for (const auto& entry : AllEntries())
        total += 20 + 136 * static_cast<ULONGLONG>(entry->sources.size());
    size->QuadPart = total;
    return S_OK;
}

// Writes the channel list as records that each begin with their type, closed by a type of zero.
// LoadChannel reads the same sequence, so a change here needs a new version number and a matching
// branch there.
HRESULT VUSKTable::SaveChannels(IStream* stream)
{
    CKQStreamHelper out(stream);
    HRESULT hr = out.ChunkWriteOpen(kChannelsChunk, kVersion0204);
    if (FAILED(hr))
        return hr;
    // This is the place of the record count. For versions from 0200 on, LoadChannels reads it but
    // goes by the terminator, so zero is enough.
    out.PutUInt32(0);
    if (!(m_flags & 1)) {
        // The table lock is taken before an entry's lock, here and wherever else both are needed.
        // Taking them the other way round could deadlock two threads.
        std::lock_guard guard(m_lock);
        for (const auto& entry : AllEntries()) {
            // LoadChannel takes a zero type for the end of the list, so an entry without a type
            // has no place in it.
            if (entry->channel.type == KQ_MT_NONE)
                continue;
            std::lock_guard entryLock(entry->lock);
            out.PutUInt32(entry->channel.type);
            out.PutGUID(entry->channel.id);
            out.PutGUID(entry->sourceClass);
            out.PutUnicodeString(entry->sourceName);
            out.PutUByteArray(entry->peer, 16);
            out.PutUInt32(static_cast<ULONG>(entry->sources.size()));
            for (const auto& wrapper : entry->sources)
                PutDataSource(out, wrapper->source);
            if (FAILED(out.GetStatus()))
                break;
        }
    }
    // The terminator is written even when the list was left out or broken off, because the reader
    // looks for it and not for a count.
    out.PutUInt32(0);
    return out.ChunkWriteClose();
}

// Builds nested chunks: the table chunk holds first the quality chunk and then the channels chunk.
// The helper's first ChunkWriteClose ends the quality chunk and its second the table chunk, so the
// calls must stay paired in this order.
HRESULT VUSKTable::Save(IStream* stream, BOOL clearDirty)
{
    if (!stream)
        return E_POINTER;
    CKQStreamHelper out(stream);
    // Version 0102 tells Load that no adapters follow the channels in this stream; for lower
    // versions it goes on to read them from here.
    HRESULT hr = out.ChunkWriteOpen(kTableChunk, kVersion0102);
    if (FAILED(hr))
        return hr;
    hr = out.ChunkWriteOpen(kQualityChunk, kVersion0100);
    // With the lowest bit of m_flags set, neither quality managers nor channels are written. The
    // chunks and their terminators still are, so Load reads the stream back as an empty table.
    if (!(m_flags & 1)) {
        for (KQMediaType type : {KQ_MT_AUDIO, KQ_MT_IMAGE}) {
            platform::ComPtr<IPersistStream> manager;
            if (FAILED(VUSKGetQualityManager(type, IID_IPersistStream, manager.put_void())))
                continue;
            // The type goes ahead of the manager's data because Load needs it to choose the
            // manager that reads that data. A manager that could not be had is skipped before this
            // point and leaves no trace in the list.
            out.PutUInt32(type);
            hr = manager->Save(stream, clearDirty);
            if (FAILED(hr))
                break;
        }
    }
    out.PutUInt32(0);
    const HRESULT quality = out.ChunkWriteClose();
    if (SUCCEEDED(hr) && SUCCEEDED(quality))
        SaveChannels(stream);
    hr = out.ChunkWriteClose();
    // The table counts as unchanged only once its outer chunk has closed without error. When
    // called from the file save, this thread already holds m_lock, so the lock has to be
    // recursive.
    if (SUCCEEDED(hr) && clearDirty) {
        std::lock_guard guard(m_lock);
        m_dirty = false;
    }
    return hr;
}

// Reads one record and puts its content into the table. The end flag is set at the terminator, and
// also when an old record's id cannot be worked out; in both cases the result is S_OK and the
// caller stops asking for records.
HRESULT VUSKTable::LoadChannel(IStream* stream, DWORD version, bool* end)
{
    CKQStreamHelper in(stream);
    *end = false;
    ULONG type = 0;
    HRESULT hr = in.GetUInt32(&type);
    if (FAILED(hr))
        return hr;
    if (type == 0) {
        *end = true;
        return S_OK;
    }
    tagVUSKChannel channel{};
    channel.type = static_cast<KQMediaType>(type);
    GUID sourceClass{};
    wchar_t name[64] = {};
    BYTE peer[16] = {};
    in.GetGUID(&channel.id);
    in.GetGUID(&sourceClass);
    hr = in.GetUnicodeString(name, 64);
    if (FAILED(hr))
        return hr;
    // Streams before 0204 carry no peer bytes. A channel with a source class gets the default
    // label in their place; one without keeps sixteen zeros.
    if (version >= kVersion0204) {
        hr = in.GetUByteArray(peer, 16);
        if (FAILED(hr))
            return hr;
    } else if (sourceClass != GUID_NULL) {
        std::memcpy(peer, VUSK_DEFAULT_UMID_LABEL, 16);
    }
    // Before 0203 the stored id is not used for a channel that has a source class or a brace in
    // its name. It is computed again from class, type, name and peer, so peer must be settled
    // before this step. Other old channels keep the id they were stored with.
    if (version < kVersion0203 && (sourceClass != GUID_NULL || std::wcschr(name, L'{'))) {
        OVT_CHANNEL ovt{};
        ovt.type = static_cast<OVT_CHANNELTYPE>(type);
        platform::CopyTextToField(name, ovt.name, platform::FieldFit::Cut);
        tagVUSKChannel computed{};
        // Without an id the channel cannot be entered. The list ends here as if the terminator had
        // been read, and the channels already loaded stay.
        if (FAILED(VUSKFromOVT(sourceClass, &ovt, &computed, peer))) {
            *end = true;
            return S_OK;
        }
        channel.id = computed.id;
    }
    ULONG count = 0;
    hr = in.GetUInt32(&count);
    if (FAILED(hr))
        return hr;
    // A record with no sources and no source class adds nothing to the table. For the rest, class,
    // name and peer overwrite what the entry held. Both locks end with this block, before the
    // sources are added.
    if (count > 0 || sourceClass != GUID_NULL) {
        std::lock_guard guard(m_lock);
        EntryPtr entry = GetEntry(channel);
        std::lock_guard entryLock(entry->lock);
        entry->sourceClass = sourceClass;
        platform::CopyTextToField(name, entry->sourceName, platform::FieldFit::Cut);
        std::memcpy(entry->peer, peer, 16);
    }
    for (ULONG i = 0; i < count; ++i) {
        tagVUSKDataSource source{};
        hr = GetDataSource(in, version, &source);
        if (FAILED(hr)) {
            VUSKReleaseDataSource(source);
            return hr;
        }
        // An owner text from which no essence data can be retrieved is dropped, but its source is
        // kept. The pointer is cleared after freeing because VUSKReleaseDataSource runs on the
        // same source below and would otherwise free the string twice.
        if (source.owner) {
            LONG a = 0, b = 0, c = 0, d = 0, e = 0;
            GUID format{};
            if (FAILED(KQHWRetreiveVideoEssenceDataFromVUSKOwner(source.owner, &a, &b, &c, &d, &e, &format))) {
                SysFreeString(source.owner);
                source.owner = nullptr;
            }
        }
        tagVUSKQualityDescriptor quality{};
        // The lookup gets a copy, so source.qid stays as the file had it whatever the call does to
        // its argument.
        GUID qid = source.qid;
        // A data source of a quality nobody knows is still the table's: it
        // is kept, and a later quality manager may yet name it.
        const bool known = SUCCEEDED(GetQualityDescriptor(channel.type, &qid, &quality));
        // An unknown quality is passed on as a zeroed descriptor that carries just the channel's
        // type.
        if (!known)
            quality.type = channel.type;
        // A source without a clip name has still been read in full, which keeps the stream in
        // step, but it is not added.
        if (source.clipname)
            AddOne(kTableRtid, channel, source, quality);
        VUSKReleaseDataSource(source);
    }
    return S_OK;
}

// Handles both list forms. From 0200 on, records are read until LoadChannel reports the end;
// before that, the leading count limits them.
HRESULT VUSKTable::LoadChannels(IStream* stream)
{
    CKQStreamHelper in(stream);
    ULONG version = 0;
    HRESULT hr = in.ChunkReadOpen(kChannelsChunk, &version);
    if (FAILED(hr))
        return hr;
    ULONG count = 0;
    hr = in.GetUInt32(&count);
    if (SUCCEEDED(hr) && (version >= kVersion0200 || count > 0)) {
        // With version 0200 or later the first half of the condition stays true, so a count of
        // zero does not stop the loop. An older stream with a count of 3 gives at most three
        // records.
        for (ULONG i = 0; version >= kVersion0200 || i < count; ++i) {
            bool end = false;
            hr = LoadChannel(stream, version, &end);
            if (FAILED(hr) || end)
                break;
        }
    }
    // The chunk is closed after a failed read as well, and the earlier error takes precedence over
    // the result of closing.
    const HRESULT closed = in.ChunkReadClose();
    return FAILED(hr) ? hr : closed;
}

// Reads what Save wrote, in the same nesting. The table is not emptied first, so what is read
// comes on top of what it already holds.
HRESULT VUSKTable::Load(IStream* stream)
{
    if (!stream)
        return E_POINTER;
    CKQStreamHelper in(stream);
    ULONG version = 0;
    HRESULT hr = in.ChunkReadOpen(kTableChunk, &version);
    if (FAILED(hr))
        return hr;
    // Streams before 0101 have no quality chunk, and their channels follow directly. Where there
    // is one it comes first, so the managers have read their data before LoadChannel asks for
    // quality descriptors.
    if (version >= kVersion0101) {
        ULONG qualityVersion = 0;
        hr = in.ChunkReadOpen(kQualityChunk, &qualityVersion);
        if (FAILED(hr))
            return hr;
        for (;;) {
            ULONG type = 0;
            hr = in.GetUInt32(&type);
            if (FAILED(hr) || type == 0)
                break;
            platform::ComPtr<IPersistStream> manager;
            hr = VUSKGetQualityManager(static_cast<KQMediaType>(type), IID_IPersistStream, manager.put_void());
            // Without its manager the rest of the list cannot be read.
            if (FAILED(hr))
                break;
            manager->Load(stream);
        }
        const HRESULT closed = in.ChunkReadClose();
        if (FAILED(hr))
            return hr;
        if (FAILED(closed))
            return closed;
    }
    hr = LoadChannels(stream);
    // Below 0102 the adapters are stored in this same stream, right after the channels. Later ones
    // are in the companion file, which the file-based Load opens itself.
    if (SUCCEEDED(hr) && version < kVersion0102)
        hr = LoadAdapters(stream);
    const HRESULT closed = in.ChunkReadClose();
    return FAILED(hr) ? hr : closed;
}

// Reads a count and then, for each adapter, a class id followed by data that the adapter itself
// reads. An adapter that cannot be made or read ends the list, since the start of the next one is
// then unknown; those inserted before it stay.
HRESULT VUSKTable::LoadAdapters(IStream* stream)
{
    CKQStreamHelper in(stream);
    ULONG version = 0;
    HRESULT hr = in.ChunkReadOpen(kAdaptersChunk, &version);
    if (FAILED(hr))
        return hr;
    ULONG count = 0;
    hr = in.GetUInt32(&count);
    for (ULONG i = 0; SUCCEEDED(hr) && i < count; ++i) {
        GUID clsid{};
        hr = in.GetGUID(&clsid);
        if (FAILED(hr))
            break;
        // A file names classes, but only those this installation offers as
        // adapters are made; the data of another cannot be read past (it has
        // no size of its own), so reading ends there.
        if (!IsRegisteredAdapter(clsid)) {
            VUSKLogEvent(kTableLogCategory, L"Failed while loading adapter (index) %ld: class not registered",
                         static_cast<long>(i));
            break;
        }
        platform::ComPtr<IPersistStream> persist;
        if (FAILED(MakeAdapter(clsid, IID_IPersistStream, persist.put_void())) || FAILED(persist->Load(stream)))
            break;
        platform::ComPtr<IVUSKTableAdapter> adapter;
        if (FAILED(persist->QueryInterface(IID_IVUSKTableAdapter, adapter.put_void())))
            break;
        ULONG rtid = 0;
        {
            std::lock_guard guard(m_lock);
            // The number is taken under the lock so that no two adapters of this table share one.
            // It is used up even if Init then fails, so gaps are normal.
            rtid = ++m_rtidCounter;
        }
        // The adapter's data has already been read by now, so the stream stands at the next class
        // id and the loop can go on without this adapter.
        if (FAILED(adapter->Init(this, rtid)))
            continue;
        platform::ComPtr<IVUSKFileSystemTableAdapter2> files;
        if (SUCCEEDED(adapter->QueryInterface(IID_IVUSKFileSystemTableAdapter2, files.put_void()))) {
            // Adapters of the two old classes are set to native files whatever their stored data
            // said.
            if (clsid == kOldAudioAdapter || clsid == kOldVideoAdapter) {
                files->SetWriteFileTypes(KQ_SF_NATIVE);
            } else if (clsid == kMediaStorageAdapter) {
                KQStorageFileType types = KQ_SF_NONE;
                if (SUCCEEDED(files->GetWriteFileTypes(&types))) {
                    // Folds the stored choice into one of two families: KQ_SF_MXF_VIDEO becomes
                    // KQ_SF_MXF, and KQ_SF_WAVE becomes KQ_SF_NATIVE. A value outside both lists
                    // is set back unchanged.
                    if (types == KQ_SF_MXF_VIDEO || types == KQ_SF_MXF_AUDIO || types == KQ_SF_MXF)
                        types = KQ_SF_MXF;
                    else if (types == KQ_SF_GEN || types == KQ_SF_WAVE || types == KQ_SF_NATIVE)
                        types = KQ_SF_NATIVE;
                    files->SetWriteFileTypes(types);
                }
            }
        }
        hr = InsertAdapter(0xFFFFFFFFu, adapter.get());
        if (FAILED(hr)) {
            // Init has succeeded but the table did not take the adapter, so Term is called here
            // before the last reference goes.
            adapter->Term();
            break;
        }
    }
    return in.ChunkReadClose();
}

HRESULT VUSKTable::SaveAdapters(IStream* stream, BOOL clearDirty)
{
    // Works on a copy of the list, so the count written below matches the adapters that follow
    // even if the table's list changes meanwhile.
    const AdapterList adapters = Adapters();
    CKQStreamHelper out(stream);
    HRESULT hr = out.ChunkWriteOpen(kAdaptersChunk, kVersion0100);
    if (FAILED(hr))
        return hr;
    hr = out.PutUInt32(static_cast<ULONG>(adapters.size()));
    for (const auto& adapter : adapters) {
        if (FAILED(hr))
            break;
        // LoadAdapters expects the class id ahead of the adapter's own data, and this call has to
        // produce both.
        hr = KQSaveToStream(stream, adapter.get(), clearDirty, 0);
    }
    const HRESULT closed = out.ChunkWriteClose();
    return FAILED(hr) ? hr : closed;
}

HRESULT VUSKTable::Save(LPCOLESTR fileName, BOOL remember)
{
    // One save at a time: saves name their partial files by the process, so two
    // at once would take each other's files. The table lock is the one a save
    // to the current file already holds.
    std::lock_guard saving(m_lock);
    // A null name means the file the table already belongs to. With neither there is nowhere to
    // write, and the call fails before any file is touched.
    const std::wstring path = fileName ? std::wstring(fileName) : m_file;
    if (path.empty())
        return E_INVALIDARG;
    const std::wstring adaptersPath = AdaptersPathOf(path);
    // Both files are written whole beside their names and only then take
    // them, so a failed save leaves the pair as it was.
    // Each is made by this save and held, so that the storage opens this very file.
    platform::WholeFileWriter adapters(adaptersPath);
    platform::WholeFileWriter table(path);
    // Fills one partial file: opens a storage on it, creates the named stream, lets body write and
    // commits the storage. The storage is released when the lambda returns, so it is no longer
    // open when the writer's Commit gives the file its real name.
    const auto write = [](const platform::WholeFileWriter& file, const wchar_t* streamName, auto&& body) {
        if (!file.Good())
            return HRESULT_FROM_WIN32(file.Error());
        platform::ComPtr<IStorage> storage;
        HRESULT hr = KQOpenOrCreateStorage(nullptr, file.PartialPath().c_str(), 18, KQ_CREATE_NEW, storage.put());
        if (FAILED(hr))
            return hr;
        platform::ComPtr<IStream> stream;
        hr = KQGetStreamForWrite(storage.get(), streamName, stream.put());
        if (FAILED(hr))
            return hr;
        hr = body(stream.get());
        // The stream is let go before the storage is committed, so nothing still has it open at
        // that moment.
        stream.reset();
        if (SUCCEEDED(hr))
            hr = storage->Commit(0);
        return hr;
    };
    // The table file is not begun unless the adapters file was written in full, and neither takes
    // its name until both are complete.
    HRESULT hr = write(adapters, L"adapters", [&](IStream* stream) { return SaveAdapters(stream, TRUE); });
    if (FAILED(hr)) {
        VUSKLogEvent(kTableLogCategory, kSaveFailed, adaptersPath.c_str(), static_cast<const wchar_t*>(nullptr));
    } else {
        hr = write(table, L"table", [&](IStream* stream) { return Save(stream, TRUE); });
        if (FAILED(hr))
            VUSKLogEvent(kTableLogCategory, kSaveFailed, path.c_str(), static_cast<const wchar_t*>(nullptr));
    }
    // GetLastError has to be read straight after the failed Commit, before another call can
    // replace the code.
    if (SUCCEEDED(hr) && !adapters.Commit())
        hr = HRESULT_FROM_WIN32(GetLastError());
    if (SUCCEEDED(hr) && !table.Commit())
        hr = HRESULT_FROM_WIN32(GetLastError());
    if (FAILED(hr))
        return hr;
    // The new path is adopted only after both files have their names, so a failed save under
    // another name leaves the table with its former file.
    if (remember) {
        std::lock_guard guard(m_lock);
        m_file = path;
    }
    return S_OK;
}

HRESULT VUSKTable::Load(LPCOLESTR fileName, DWORD /*mode*/)
{
    if (!fileName)
        return E_POINTER;
    // While this is set, command 8 does not purge when the last scan ends; the table is still
    // incomplete then, and this method decides about purging itself.
    m_loading = 1;
    HRESULT hr = S_OK;
    {
        platform::ComPtr<IStorage> storage;
        platform::ComPtr<IStream> stream;
        hr = KQGetRootStorageForRead(fileName, storage.put());
        if (SUCCEEDED(hr))
            hr = KQGetStreamForRead(storage.get(), L"table", stream.put());
        if (SUCCEEDED(hr))
            hr = Load(stream.get());
    }
    // Stays true when the companion file cannot be opened, so a table without one loads normally.
    // If it opens but its stream cannot be read, the whole load fails.
    bool adaptersRead = SUCCEEDED(hr);
    if (SUCCEEDED(hr)) {
        platform::ComPtr<IStorage> storage;
        platform::ComPtr<IStream> stream;
        if (SUCCEEDED(KQGetRootStorageForRead(AdaptersPathOf(fileName).c_str(), storage.put()))) {
            hr = KQGetStreamForRead(storage.get(), L"adapters", stream.put());
            if (SUCCEEDED(hr))
                hr = LoadAdapters(stream.get());
            adaptersRead = SUCCEEDED(hr);
        }
    }
    m_loading = 0;
    if (FAILED(hr))
        return hr;
    // Only a file that loaded becomes the one the table saves to.
    bool purge = false;
    {
        std::lock_guard guard(m_lock);
        m_file = fileName;
        // Purging waits while a scan is registered and is switched off by the bit of value 4 in
        // m_flags. The decision is made under the lock, but Purge and the listeners are called
        // after it is released.
        purge = adaptersRead && !(m_flags & 4) && m_scans.empty();
    }
    if (purge)
        Purge(kTableRtid, false);
    TellAdapterListeners(VUSKTableAdapterEventTypeUpdated, 0xFFFFFFFFu, nullptr);
    return hr;
}

HRESULT VUSKTable::SaveToCurrentFile()
{
    // Held across the whole save, which takes the same lock again on this thread; m_lock must
    // therefore allow recursive locking. A table without a file has nothing to do and reports
    // S_OK.
    std::lock_guard guard(m_lock);
    return m_file.empty() ? S_OK : Save(static_cast<LPCOLESTR>(nullptr), FALSE);
}

HRESULT VUSKTable::SaveCompleted(LPCOLESTR /*fileName*/)
{
    // Nothing is left to do here, because the file save adopts the new path itself when asked to
    // remember it.
    return S_OK;
}

// Without a file the answer is the pattern "*.vusk" with S_FALSE, as IPersistFile prescribes for a
// default prompt. The text comes from CoTaskMemAlloc, and the caller frees it.
HRESULT VUSKTable::GetCurFile(LPOLESTR* fileName)
{
    if (!fileName)
        return E_POINTER;
    std::lock_guard guard(m_lock);
    // The two branches differ in kind, so the expression yields a temporary string. Binding it to
    // a const reference keeps it alive to the end of the method.
    const std::wstring& name = m_file.empty() ? std::wstring(L"*.vusk") : m_file;
    auto* copy = static_cast<wchar_t*>(CoTaskMemAlloc((name.size() + 1) * sizeof(wchar_t)));
    if (!copy)
        return E_OUTOFMEMORY;
    std::wmemcpy(copy, name.c_str(), name.size() + 1);
    *fileName = copy;
    return m_file.empty() ? S_FALSE : S_OK;
}

// ---- Debug commands ----------------------------------------------------------

namespace {

// Accepts a number as text or as a numeric variant. Base 0 lets the prefix choose the radix: "16"
// and "0x10" both give 16, and "010" gives 8. Text that does not start with a number gives 0. For
// other variant types lVal is read without checking vt.
LONG LongOf(const VARIANT& value)
{
    return value.vt == VT_BSTR ? (value.bstrVal ? std::wcstol(value.bstrVal, nullptr, 0) : 0) : value.lVal;
}

// The pointer is borrowed from the variant and is valid only as long as its string is.
const wchar_t* TextOf(const VARIANT& value)
{
    return value.vt == VT_BSTR && value.bstrVal ? value.bstrVal : L"";
}

// The id is cleared first, so a caller that ignores the result gets GUID_NULL for a parameter that
// is not text.
bool GuidOf(const VARIANT& value, GUID* id)
{
    *id = GUID_NULL;
    return value.vt == VT_BSTR && value.bstrVal && SUCCEEDED(CLSIDFromString(value.bstrVal, id));
}

std::wstring PathOf(const VARIANT& value)
{
    wchar_t normal[260];
    std::wstring text = TextOf(value);
    // Keeps what stands before the first semicolon: "C:\a.mxf;x" becomes "C:\a.mxf". Without a
    // semicolon, find returns npos and the whole text stays.
    text = text.substr(0, text.find(L';'));
    // Commands 2 and 9 look the result up in m_paths, so the spelling matters. If normalizing
    // fails, the text is used as it was given.
    if (FAILED(KQFilePathNormalize(text.c_str(), normal, 260)))
        return text;
    return normal;
}

// The string passes to the caller, who frees it by clearing the variant. If allocation fails, the
// variant is left as a null BSTR.
HRESULT SetText(VARIANT* result, const std::wstring& text)
{
    result->vt = VT_BSTR;
    result->bstrVal = SysAllocStringLen(text.c_str(), static_cast<UINT>(text.size()));
    return result->bstrVal ? S_OK : E_OUTOFMEMORY;
}

// The last enumeration answer of the storage dialogs, shared by every table.
struct EnumCache {
    // Guards both halves below. The adapter fields and the storage fields are filled separately,
    // each with its own valid flag.
    std::mutex lock;
    bool adapterValid = false;
    LONG adapterIndex = 0;
    std::wstring adapterName;
    ULONG adapterValue = 0;
    bool storageValid = false;
    ULONG storageAdapter = 0;
    LONG storageIndex = 0;
    std::wstring storageName;
    ULONG storageValue = 0;
};

EnumCache& Cache()
{
    // Built on first use; C++ guarantees that this happens once even if several threads arrive
    // together.
    static EnumCache cache;
    return cache;
}

} // namespace

// The number selects a query or an action, and its parameters are taken by position. Most answers
// go into result, while some commands answer through the return code alone, so S_FALSE can be a
// meaningful reply.
HRESULT VUSKTable::DebugCommand(ULONG command, ULONG count, VARIANT* params, VARIANT* result)
{
    if (!result)
        return E_POINTER;
    if (count && !params)
        return E_POINTER;
    // VariantInit does not free earlier content, so the caller must pass a variant that owns
    // nothing. After it, a command that returns early leaves an empty result.
    VariantInit(result);
    // Takes the media type from the first parameter and the channel id from the second. It is
    // false when the id is absent or unreadable.
    const auto channelOf = [&](tagVUSKChannel* channel) {
        channel->type = static_cast<KQMediaType>(count > 0 ? LongOf(params[0]) : 0);
        return count > 1 && GuidOf(params[1], &channel->id);
    };
    switch (command) {
    case 0: {
        tagVUSKChannel channel{};
        if (count < 5 || !channelOf(&channel))
            return E_INVALIDARG;
        GUID sourceClass{}, peer{};
        // The results are ignored on purpose of the format: text that is no GUID simply does not
        // make the command fail.
        GuidOf(params[2], &sourceClass);
        GuidOf(params[4], &peer);
        std::lock_guard guard(m_lock);
        EntryPtr entry = GetEntry(channel);
        std::lock_guard entryLock(entry->lock);
        entry->sourceClass = sourceClass;
        platform::CopyTextToField(TextOf(params[3]), entry->sourceName, platform::FieldFit::Cut);
        // The peer bytes travel as a GUID text of their sixteen bytes in order.
        BYTE bytes[16] = {static_cast<BYTE>(peer.Data1 >> 24), static_cast<BYTE>(peer.Data1 >> 16),
                          static_cast<BYTE>(peer.Data1 >> 8),  static_cast<BYTE>(peer.Data1),
                          static_cast<BYTE>(peer.Data2 >> 8),  static_cast<BYTE>(peer.Data2),
                          static_cast<BYTE>(peer.Data3 >> 8),  static_cast<BYTE>(peer.Data3)};
        // Data4 is already a byte array in text order and is copied as it is. The integer fields
        // were split from the high byte down: a Data1 of 0x01020304 gives 01 02 03 04, where
        // copying the structure on a little-endian machine would give 04 03 02 01.
        std::memcpy(bytes + 8, peer.Data4, 8);
        std::memcpy(entry->peer, bytes, 16);
        m_dirty = true;
        return S_OK;
    }
    // Reverses command 0 and answers "class;name;peer", with the peer bytes put back into a GUID
    // in the same high-byte-first order.
    case 1: {
        tagVUSKChannel channel{};
        if (!channelOf(&channel))
            return E_INVALIDARG;
        std::lock_guard guard(m_lock);
        EntryPtr entry = GetEntry(channel);
        std::lock_guard entryLock(entry->lock);
        const BYTE* p = entry->peer;
        GUID peer{static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
                      static_cast<uint32_t>(p[2]) << 8 | p[3],
                  static_cast<uint16_t>(p[4] << 8 | p[5]),
                  static_cast<uint16_t>(p[6] << 8 | p[7]),
                  {}};
        std::memcpy(peer.Data4, p + 8, 8);
        return SetText(result, platform::GuidToString(entry->sourceClass) + L";" + entry->sourceName + L";" + platform::GuidToString(peer));
    }
    // Lists the channels that use a file, each as "id:type;". An unknown path gives an empty text
    // and S_OK. The path is the second parameter; the first is not read.
    case 2: {
        if (count < 2)
            return E_INVALIDARG;
        const std::wstring path = PathOf(params[1]);
        std::wstring text;
        std::lock_guard guard(m_lock);
        const auto found = m_paths.find(path);
        if (found != m_paths.end())
            for (const auto& channel : found->second)
                text += platform::GuidToString(channel.id) + L":" + std::to_wstring(channel.type) + L";";
        return SetText(result, text);
    }
    // Tells whether the channel's id is the one computed from its name, type and peer bytes
    // without a source class. A channel that has a source class, or no name, answers false.
    case 3: {
        tagVUSKChannel channel{};
        if (!channelOf(&channel))
            return E_INVALIDARG;
        bool same = false;
        {
            std::lock_guard guard(m_lock);
            EntryPtr entry = GetEntry(channel);
            std::lock_guard entryLock(entry->lock);
            if (entry->sourceClass == GUID_NULL && entry->sourceName[0]) {
                OVT_CHANNEL ovt{};
                ovt.type = channel.type;
                std::wmemcpy(ovt.name, entry->sourceName, 64);
                tagVUSKChannel computed{};
                same = SUCCEEDED(VUSKFromOVT(GUID_NULL, &ovt, &computed, entry->peer)) && computed.id == channel.id;
            }
        }
        result->vt = VT_BOOL;
        result->boolVal = same ? 1 : 0;
        return S_OK;
    }
    case 4: {
        wchar_t user[256] = {}, domain[256] = {};
        if (!KQGetUserAndDomainName(user, 256, domain, 256))
            return SetText(result, L"<unknown>");
        return SetText(result, std::wstring(domain) + L"\\" + user);
    }
    case 6:
        result->vt = VT_I4;
        result->lVal = 0;
        return S_OK;
    // Command 7 registers a scan and command 8 ends it. A number is kept once: registering 5 twice
    // and ending it once leaves no scan. Ending an unknown number does nothing.
    case 7:
    case 8: {
        if (count < 1)
            return E_INVALIDARG;
        const ULONG scan = static_cast<ULONG>(LongOf(params[0]));
        bool purge = false;
        {
            std::lock_guard guard(m_lock);
            const auto held = std::find(m_scans.begin(), m_scans.end(), scan);
            if (command == 7) {
                if (held == m_scans.end())
                    m_scans.push_back(scan);
                return S_OK;
            }
            if (held == m_scans.end())
                return S_OK;
            m_scans.erase(held);
            // Only the end of the last scan leads to a purge, as long as no load is running and
            // the flag of value 4 is clear. The purge and the save that follows run after this
            // lock is released.
            purge = m_scans.empty() && !m_loading && !(m_flags & 4);
        }
        if (purge) {
            Purge(kTableRtid, false);
            SaveToCurrentFile();
        }
        return S_OK;
    }
    case 9: {
        if (count < 2)
            return E_INVALIDARG;
        const std::wstring path = PathOf(params[1]);
        std::wstring text;
        std::vector<ULONG> rtids;
        {
            std::lock_guard guard(m_lock);
            const auto found = m_paths.find(path);
            if (found != m_paths.end() && !found->second.empty()) {
                // Only the first channel listed for the path is consulted. The runtime ids are
                // copied out under the locks, so the adapters can be questioned below without
                // holding them.
                EntryPtr entry = GetEntry(found->second.front());
                std::lock_guard entryLock(entry->lock);
                for (const auto& wrapper : entry->sources)
                    if (wrapper->source.clipname && platform::CompareNoCase(wrapper->source.clipname, path) == 0) {
                        rtids = wrapper->rtids;
                        break;
                    }
            }
        }
        if (std::find(rtids.begin(), rtids.end(), kTableRtid) != rtids.end())
            text += L"VUSK_INTERNAL;";
        for (const auto& adapter : Adapters()) {
            ULONG id = 0;
            // An adapter contributes its root only if its runtime id is among those recorded for
            // the source; one that cannot tell its id is passed over.
            if (FAILED(adapter->GetRuntimeId(&id)) || std::find(rtids.begin(), rtids.end(), id) == rtids.end())
                continue;
            platform::ComPtr<IVUSKFileSystemTableAdapter> files;
            if (SUCCEEDED(adapter->QueryInterface(IID_IVUSKFileSystemTableAdapter, files.put_void()))) {
                BSTR root = nullptr;
                long readOnly = 0;
                if (SUCCEEDED(files->GetRoot(&root, &readOnly)) && root)
                    text += std::wstring(root) + L";";
                // Runs whether or not GetRoot succeeded; SysFreeString accepts null.
                SysFreeString(root);
            }
        }
        return SetText(result, text);
    }
    // Command 11 gives the name and 12 the value at the same index. The cache lets the second call
    // reuse the first one's enumeration.
    case 11:
    case 12: {
        if (count != 1)
            return E_INVALIDARG;
        const LONG index = LongOf(params[0]);
        EnumCache& cache = Cache();
        std::lock_guard guard(cache.lock);
        if (!cache.adapterValid || cache.adapterIndex != index) {
            wchar_t name[64] = {};
            KQHwStorageAdapter value = 0;
            // Anything but S_OK, other success codes included, means there is no adapter at this
            // index. The cache is filled only after this test, so a miss leaves the previous
            // answer in place.
            if (KQHWEnumAdapters(index, name, 64, &value) != S_OK)
                return S_FALSE;
            cache.adapterValid = true;
            cache.adapterIndex = index;
            cache.adapterName = name;
            cache.adapterValue = value;
        }
        if (command == 11)
            return SetText(result, cache.adapterName);
        result->vt = VT_UI4;
        result->ulVal = cache.adapterValue;
        return S_OK;
    }
    // Works like 11 and 12 but for the storages of one adapter, so a cached answer is reused only
    // if both the adapter and the index match.
    case 13:
    case 14: {
        if (count != 2)
            return E_INVALIDARG;
        const ULONG adapter = static_cast<ULONG>(LongOf(params[0]));
        const LONG index = LongOf(params[1]);
        EnumCache& cache = Cache();
        std::lock_guard guard(cache.lock);
        if (!cache.storageValid || cache.storageAdapter != adapter || cache.storageIndex != index) {
            wchar_t name[64] = {};
            KQHwStorage value = 0;
            if (KQHWEnumStorages(adapter, index, name, 64, &value) != S_OK)
                return S_FALSE;
            cache.storageValid = true;
            cache.storageAdapter = adapter;
            cache.storageIndex = index;
            cache.storageName = name;
            cache.storageValue = value;
        }
        if (command == 13)
            return SetText(result, cache.storageName);
        result->vt = VT_UI4;
        result->ulVal = cache.storageValue;
        return S_OK;
    }
    case 15: {
        std::lock_guard guard(m_lock);
        return m_scans.empty() ? S_FALSE : S_OK;
    }
    case 16: {
        // The workgroup the asset-management client joined, when it runs in this process.
        std::wstring workgroup;
        const HRESULT hr = GetInstalledWorkgroup(&workgroup);
        // Without a workgroup the caller gets a null BSTR, which by convention equals an empty
        // text, along with the original code, which may itself be a success such as S_FALSE.
        if (hr != S_OK) {
            result->vt = VT_BSTR;
            result->bstrVal = nullptr;
            return hr;
        }
        return SetText(result, workgroup);
    }
    default: return E_NOTIMPL;
    }
}

} // namespace vusk
