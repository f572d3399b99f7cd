// One store of a store set: the media files of names kept in one folder (or,
// for the default store, anywhere by full path).
#include "stores/stores.h"

#include <fennix/video_clip.h>

#include <kestral/pixel_format.h>
#include <kestral/video_compression_id.h>
#include <platform/file.h>

#include <cstring>
#include <cwchar>
#include <new>

namespace fennix {

namespace {

bool EndsWith(const wchar_t* text, const wchar_t* suffix)
{
    // The length test comes first so that the comparison never starts before the text. For
    // "shotcmp.gen" and "cmp.gen" the lengths are 11 and 7, and the comparison starts at character
    // 4.
    const size_t a = std::wcslen(text);
    const size_t b = std::wcslen(suffix);
    return a >= b && std::wcscmp(text + a - b, suffix) == 0;
}

HRESULT ReadOpen(IKQHwFileParser* parser, const wchar_t* path)
{
    return parser->Open(path, KQHW_OPEN_READ, nullptr, FALSE, FALSE, GUID_NULL, 0, 0, 0.0, -1, FALSE, 0);
}

// Record and path are two separate CoTaskMemAlloc blocks, so whoever ends up with the record frees
// the path first and then the record. Returns null, with nothing left allocated, when either
// allocation fails.
tagKQHwMediaFileRecord* NewRecord(const wchar_t* path, DWORD index, DWORD planes, ULONGLONG length)
{
    auto* record = static_cast<tagKQHwMediaFileRecord*>(CoTaskMemAlloc(sizeof(tagKQHwMediaFileRecord)));
    if (!record)
        return nullptr;
    // The raw block is constructed in place so that the record's fields start from their initial
    // values.
    new (record) tagKQHwMediaFileRecord();
    // Includes the terminating zero, which the copy below relies on to end the string.
    const size_t chars = std::wcslen(path) + 1;
    record->path = static_cast<wchar_t*>(CoTaskMemAlloc(chars * sizeof(wchar_t)));
    if (!record->path) {
        CoTaskMemFree(record);
        return nullptr;
    }
    std::wmemcpy(record->path, path, chars);
    record->storeIndex = index;
    record->planes = planes;
    record->length = length;
    return record;
}

} // namespace

CFENNIXStore::CFENNIXStore(CFENNIXStores* set, CFENNIXStoreOwner* owner) : COwnerKeptCount(set), m_set(set), m_owner(owner)
{
}

CFENNIXStore::~CFENNIXStore()
{
    if (m_clips)
        m_clips->Release();
}

void CFENNIXStore::SetClipControl(IKQHwVideoClipCtrl* clips)
{
    // The new control is referenced before the old one is released, so setting the same control
    // again cannot destroy it in between. Null just drops the current one.
    if (clips)
        clips->AddRef();
    if (m_clips)
        m_clips->Release();
    m_clips = clips;
}

STDMETHODIMP CFENNIXStore::QueryInterface(REFIID iid, void** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (iid != IID_IUnknown && iid != IID_IKQHwMediaStore && iid != IID_IKQHwMediaStore2 && iid != IID_IKQHwMediaStore3)
        return E_NOINTERFACE;
    *out = static_cast<IKQHwMediaStore3*>(this);
    AddRef();
    return S_OK;
}

// The store keeps no index of its own and asks the set each time. The methods here treat a
// negative answer as E_FAIL before they use it to fetch a row; 0 is the default store.
LONG CFENNIXStore::Index() const
{
    return m_set ? m_set->IndexOf(this) : -1;
}

STDMETHODIMP CFENNIXStore::QueryStoreValues(DWORD, DWORD, DWORD* first, DWORD* second)
{
    if (first)
        *first = 0;
    if (second)
        *second = 0;
    return E_NOTIMPL;
}

STDMETHODIMP CFENNIXStore::ReservedOperation(DWORD, DWORD, DWORD, DWORD, DWORD)
{
    return E_NOTIMPL;
}

STDMETHODIMP CFENNIXStore::GetMediaFileNames(const GUID* fileFormat, const wchar_t* name, wchar_t* colourName,
                                             wchar_t* alphaName, DWORD chars)
{
    if (!name || !colourName || !alphaName)
        return E_POINTER;
    std::lock_guard hold(HalModuleLock());
    const LONG index = Index();
    if (index < 0)
        return E_FAIL;
    const tagFENNIXStoreRow* row = m_set->Row(static_cast<DWORD>(index));
    // A null format pointer means the store's own format, but a pointer to a null GUID is passed
    // on as it is.
    return BuildMediaFileNames(row->folder, fileFormat ? *fileFormat : row->fileFormat, name, colourName, alphaName,
                               chars);
}

// Finds the files behind a name. Returns 0 when at least one file exists, with the name of a
// missing one left empty; 1 when nothing was found and both names are empty; and
// STG_E_FILENOTFOUND when nothing was found but the names for the requested format are filled in.
// Other failures are real errors. Both buffers must hold kMediaNameChars characters, and 1 passes
// a FAILED test, so callers have to allow for it.
HRESULT CFENNIXStore::ResolveName(const wchar_t* name, const GUID* fileFormat, wchar_t* colour, wchar_t* alpha,
                                  GUID* formatFound)
{
    colour[0] = alpha[0] = 0;
    if (formatFound)
        *formatFound = GUID_NULL;
    const LONG index = Index();
    if (index < 0)
        return E_FAIL;
    const tagFENNIXStoreRow* row = m_set->Row(static_cast<DWORD>(index));
    const bool isDefault = index == 0;
    const bool given = fileFormat && *fileFormat != GUID_NULL;
    // The requested format is tried first. The default store comes here even without one and never
    // reaches the search further down.
    if (isDefault || given) {
        HRESULT hr =
            BuildMediaFileNames(row->folder, given ? *fileFormat : GUID_NULL, name, colour, alpha, kMediaNameChars);
        if (FAILED(hr))
            return hr;
        DWORD colourState = MediaFileState(m_clips, colour);
        const DWORD alphaState = alpha[0] ? MediaFileState(m_clips, alpha) : ERROR_FILE_NOT_FOUND;
        if (isDefault && colourState == ERROR_FILE_NOT_FOUND && alphaState == 0 && EndsWith(colour, L"cmp.gen")) {
            // A picture written without the "cmp" mark beside its matte.
            std::wcscpy(colour + std::wcslen(colour) - 7, L".gen");
            colourState = MediaFileState(m_clips, colour);
        }
        // One file is enough. The name of the other is emptied, so callers can read a non-empty
        // name as a file that was present.
        if (colourState == 0 || alphaState == 0) {
            if (colourState != 0)
                colour[0] = 0;
            if (alphaState != 0)
                alpha[0] = 0;
            if (formatFound && given)
                *formatFound = *fileFormat;
            return 0;
        }
        if (isDefault) {
            // Only a plainly missing picture counts as not found in the default store; a state
            // such as access denied goes back as an error.
            if (colourState != ERROR_FILE_NOT_FOUND)
                return SystemErrorOf(colourState);
            colour[0] = alpha[0] = 0;
            return 1;
        }
    }
    // Takes the first format whose picture file exists; an alpha file alone does not count here.
    // The list ends with a null GUID. Candidates are built in local buffers, so a format that does
    // not match leaves the caller's names alone.
    for (const GUID* const* format = kFileFormatSearchOrder; **format != GUID_NULL; ++format) {
        wchar_t c[kMediaNameChars];
        wchar_t a[kMediaNameChars];
        if (FAILED(BuildMediaFileNames(row->folder, **format, name, c, a, kMediaNameChars)))
            continue;
        if (MediaFileState(m_clips, c) != 0)
            continue;
        std::wcscpy(colour, c);
        if (a[0] && MediaFileState(m_clips, a) == 0)
            std::wcscpy(alpha, a);
        else
            alpha[0] = 0;
        return 0;
    }
    // Nothing matched in any format, so the names for the requested format go back together with
    // the error, and a caller can still see which files were looked for.
    if (given && SUCCEEDED(BuildMediaFileNames(row->folder, *fileFormat, name, colour, alpha, kMediaNameChars)) &&
        colour[0]) {
        if (formatFound)
            *formatFound = *fileFormat;
        return STG_E_FILENOTFOUND;
    }
    colour[0] = alpha[0] = 0;
    return 1;
}

STDMETHODIMP CFENNIXStore::QueryMediaFiles(const wchar_t* name, DWORD* planes)
{
    if (!name || !planes)
        return E_POINTER;
    *planes = 0;
    std::lock_guard hold(HalModuleLock());
    if (!m_set || !m_clips)
        return E_NOINTERFACE;
    const LONG index = Index();
    if (index < 0)
        return E_FAIL;
    wchar_t colour[kMediaNameChars];
    wchar_t alpha[kMediaNameChars];
    const HRESULT hr = ResolveName(name, &m_set->Row(static_cast<DWORD>(index))->fileFormat, colour, alpha, nullptr);
    // A missing file is not an error here: the names are tested again below and the answer becomes
    // S_FALSE with no planes.
    if (FAILED(hr) && hr != STG_E_FILENOTFOUND)
        return hr;
    if (colour[0]) {
        const DWORD state = MediaFileState(m_clips, colour);
        if (state == 0)
            *planes |= KQHW_MEDIA_PLANES_PICTURE;
        else if (state != ERROR_FILE_NOT_FOUND)
            return StorageErrorOf(state);
    }
    if (alpha[0]) {
        const DWORD state = MediaFileState(m_clips, alpha);
        if (state == 0)
            *planes |= KQHW_MEDIA_PLANES_ALPHA;
        else if (state != ERROR_FILE_NOT_FOUND)
            return StorageErrorOf(state);
    }
    return *planes ? S_OK : S_FALSE;
}

// Works in three steps: settle the file names, work out in answer which planes can be opened, then
// have the clip control open them. On success the caller owns the clip and gotPlanes holds the
// answer; on failure they stay null and 0.
STDMETHODIMP CFENNIXStore::OpenMediaFile(const wchar_t* name, DWORD openFlags, DWORD planes, DWORD* gotPlanes,
                                         const tagKQHwVideoStorageFormat* format, IKQHwClip** file, GUID fileFormat)
{
    if (!name || !gotPlanes || !file)
        return E_INVALIDARG;
    *file = nullptr;
    *gotPlanes = 0;
    std::lock_guard hold(HalModuleLock());
    if (!m_set || !m_clips)
        return E_NOINTERFACE;
    const LONG index = Index();
    if (index < 0)
        return E_FAIL;
    const tagFENNIXStoreRow* row = m_set->Row(static_cast<DWORD>(index));
    if (fileFormat == GUID_NULL)
        fileFormat = row->fileFormat;
    const DWORD mode = openFlags & (KQHW_MEDIA_OPEN_APPEND | KQHW_MEDIA_OPEN_CREATE);
    wchar_t colour[kMediaNameChars];
    wchar_t alpha[kMediaNameChars];
    HRESULT earlier = S_OK;
    DWORD found = 0;
    if (mode & KQHW_MEDIA_OPEN_CREATE) {
        // A new file needs no search: the names are built from the folder and format without
        // checking the disk.
        earlier = BuildMediaFileNames(row->folder, fileFormat, name, colour, alpha, kMediaNameChars);
        if (FAILED(earlier))
            return earlier;
    } else {
        earlier = ResolveName(name, &fileFormat, colour, alpha, nullptr);
        // Tested apart from the failures because 1 is a success code and would slip through FAILED
        // with both names empty.
        if (earlier == 1)
            return STG_E_FILENOTFOUND;
        if (FAILED(earlier) && earlier != STG_E_FILENOTFOUND)
            return earlier;
        // Reading and appending both need an existing file, and the names may have come back with
        // a not-found result, so the disk decides which planes are there.
        if (colour[0] && MediaFileState(m_clips, colour) == 0)
            found |= KQHW_MEDIA_PLANES_PICTURE;
        if (alpha[0] && MediaFileState(m_clips, alpha) == 0)
            found |= KQHW_MEDIA_PLANES_ALPHA;
        if (!found)
            return STG_E_FILENOTFOUND;
    }
    const bool wantColour = (planes & KQHW_MEDIA_PLANES_PICTURE) != 0;
    const bool wantAlpha = (planes & KQHW_MEDIA_PLANES_ALPHA) != 0;
    DWORD answer = 0;
    if (mode == KQHW_MEDIA_OPEN_READ) {
        // If picture and alpha are asked for and only the picture file exists, the answer is the
        // picture plane plus the mark for no alpha file. If only the picture is asked for, the
        // mark is set even when an alpha file exists.
        answer = found & planes;
        if (wantColour && !(answer & KQHW_MEDIA_PLANES_PICTURE) && colour[0] && MediaFileState(m_clips, colour) == 0)
            answer |= KQHW_MEDIA_PLANES_PICTURE;
        if (!wantAlpha) {
            answer = (answer & ~KQHW_MEDIA_PLANES_ALPHA) | KQHW_MEDIA_PLANES_NO_ALPHA_FILE;
        } else if (!(answer & KQHW_MEDIA_PLANES_ALPHA) && (answer & KQHW_MEDIA_PLANES_PICTURE)) {
            answer |= KQHW_MEDIA_PLANES_NO_ALPHA_FILE;
        }
    } else {
        if (row->readOnly)
            return E_ACCESSDENIED;
        // When writing, the requested planes count rather than the files found. An empty alpha
        // name takes the alpha plane out again and sets the mark.
        answer = planes & (KQHW_MEDIA_PLANES_PICTURE | KQHW_MEDIA_PLANES_ALPHA);
        if (answer && !alpha[0])
            answer = (answer & ~KQHW_MEDIA_PLANES_ALPHA) | KQHW_MEDIA_PLANES_NO_ALPHA_FILE;
    }
    // The no-alpha mark alone is not enough to open anything. This is reached, for example, when
    // only the picture is asked for and only an alpha file exists.
    if ((answer & (KQHW_MEDIA_PLANES_PICTURE | KQHW_MEDIA_PLANES_ALPHA)) == 0)
        return FAILED(earlier) ? earlier : STG_E_INVALIDPARAMETER;

    tagKQHwVideoStorageFormat storage{};
    if (format)
        storage = *format;
    // A copy, because the clip control gets its address; what the caller sees in gotPlanes is the
    // answer worked out above.
    DWORD mask = answer;
    IKQHwVideoClip* clip = nullptr;
    HRESULT hr = m_clips->OpenClip(static_cast<DWORD>(index), openFlags, 0, 0, &mask, colour,
                                   (answer & KQHW_MEDIA_PLANES_ALPHA) ? alpha : nullptr, &storage, &clip);
    if (FAILED(hr))
        return hr;
    // Only a read can get here, since the write branch keeps a requested picture. With just the
    // alpha file present, the clip opened a moment ago is given back and the missing picture is
    // reported.
    if (wantColour && !(answer & KQHW_MEDIA_PLANES_PICTURE)) {
        clip->Release();
        return STG_E_FILENOTFOUND;
    }
    *gotPlanes = answer;
    *file = clip;
    return S_OK;
}

// Prefers a file the clip control already has and otherwise opens a parser of its own for reading.
// The caller releases the parser either way, but first it must call ReleaseMediaFile when found is
// TRUE, or Close when it is FALSE.
HRESULT CFENNIXStore::GetOrCreate(const wchar_t* name, IKQHwFileParser** file, BOOL* found)
{
    *file = nullptr;
    *found = FALSE;
    if (m_clips && m_clips->FindMediaFile(name, file, TRUE, 0) == S_OK && *file) {
        *found = TRUE;
        return S_OK;
    }
    if (!m_owner)
        return E_NOINTERFACE;
    IKQHwFileParser* parser = nullptr;
    HRESULT hr = m_owner->CreateFileParser(&parser);
    if (FAILED(hr))
        return hr;
    hr = ReadOpen(parser, name);
    if (FAILED(hr)) {
        parser->Release();
        return hr;
    }
    *file = parser;
    return S_OK;
}

HRESULT CFENNIXStore::ReleaseMediaFile(const wchar_t* name)
{
    if (m_clips)
        m_clips->ReleaseMediaFile(name);
    return S_OK;
}

// Describes the files of a name in at most two records, picture first. Each file is opened, read
// and given back before its record is built. On S_OK the caller owns the array, the records and
// their paths, all from CoTaskMemAlloc; S_FALSE means there was nothing to list.
STDMETHODIMP CFENNIXStore::EnumMediaFiles(const wchar_t* name, WORD* count, tagKQHwMediaFileRecord*** records)
{
    if (!name || !count || !records)
        return E_POINTER;
    *count = 0;
    *records = nullptr;
    std::lock_guard hold(HalModuleLock());
    if (!m_set)
        return E_NOINTERFACE;
    const LONG index = Index();
    if (index < 0)
        return E_FAIL;
    wchar_t colour[kMediaNameChars];
    wchar_t alpha[kMediaNameChars];
    HRESULT hr = ResolveName(name, &m_set->Row(static_cast<DWORD>(index))->fileFormat, colour, alpha, nullptr);
    if (FAILED(hr) && hr != STG_E_FILENOTFOUND)
        return hr;
    tagKQHwMediaFileRecord* found[2] = {};
    WORD n = 0;
    bool alphaInColour = false;
    if (colour[0]) {
        IKQHwFileParser* file = nullptr;
        BOOL cached = FALSE;
        if (SUCCEEDED(GetOrCreate(colour, &file, &cached))) {
            ULONGLONG length = 0;
            GUID pixels{};
            LONG dominance = 0;
            DWORD id = 0;
            const bool lengthRead = SUCCEEDED(file->GetFrameCount(&length));
            const bool formatRead = SUCCEEDED(file->GetPixelFormat(&pixels, &dominance));
            file->GetCompressionId(&id);
            const bool clipInfo = file->HasMetadata(1) == S_OK;
            // All values are read by now, because the file must not be used after it is given
            // back. A shared file goes back to the clip control by name and must not be closed
            // here, as others may be using it.
            if (cached) {
                ReleaseMediaFile(colour);
            } else {
                file->Close();
            }
            file->Release();
            // A file that cannot be opened or read gets no record and does not fail the whole
            // call.
            if (lengthRead && formatRead) {
                DWORD planes = KQHW_MEDIA_PLANES_PICTURE;
                // When the picture file carries its own alpha, one record stands for both planes
                // and the separate alpha file below is left out.
                if (vemtIsFormatWithAlpha(pixels) && !KSIsVcIDRGBPacked(id)) {
                    planes |= KQHW_MEDIA_PLANES_ALPHA;
                    alphaInColour = true;
                }
                if (clipInfo)
                    planes |= KQHW_MEDIA_PLANES_CLIPINFO;
                found[n] = NewRecord(colour, static_cast<DWORD>(index), planes, length);
                // Nothing else has been allocated yet, so there is nothing to free, unlike in the
                // alpha case below.
                if (!found[n])
                    return E_OUTOFMEMORY;
                ++n;
            }
        }
    }
    if (alpha[0] && !alphaInColour) {
        IKQHwFileParser* file = nullptr;
        BOOL cached = FALSE;
        if (SUCCEEDED(GetOrCreate(alpha, &file, &cached))) {
            ULONGLONG length = 0;
            const bool lengthRead = SUCCEEDED(file->GetFrameCount(&length));
            if (cached)
                ReleaseMediaFile(alpha);
            else
                file->Close();
            file->Release();
            if (lengthRead) {
                found[n] = NewRecord(alpha, static_cast<DWORD>(index), KQHW_MEDIA_PLANES_ALPHA, length);
                if (!found[n]) {
                    // The picture record may already exist and has not reached the caller, so it
                    // has to be freed here.
                    for (WORD i = 0; i < n; ++i) {
                        CoTaskMemFree(found[i]->path);
                        CoTaskMemFree(found[i]);
                    }
                    return E_OUTOFMEMORY;
                }
                ++n;
            }
        }
    }
    if (n == 0)
        return S_FALSE;
    auto** array = static_cast<tagKQHwMediaFileRecord**>(CoTaskMemAlloc(n * sizeof(tagKQHwMediaFileRecord*)));
    if (!array) {
        // Without the array the caller has no way to reach the records, so they are freed before
        // the error goes back.
        for (WORD i = 0; i < n; ++i) {
            CoTaskMemFree(found[i]->path);
            CoTaskMemFree(found[i]);
        }
        return E_OUTOFMEMORY;
    }
    for (WORD i = 0; i < n; ++i)
        array[i] = found[i];
    *count = n;
    *records = array;
    return S_OK;
}

STDMETHODIMP CFENNIXStore::DeleteMediaFiles(const wchar_t* name)
{
    if (!name)
        return STG_E_INVALIDPOINTER;
    std::lock_guard hold(HalModuleLock());
    const LONG index = Index();
    if (index < 0)
        return E_FAIL;
    const tagFENNIXStoreRow* row = m_set->Row(static_cast<DWORD>(index));
    if (row->readOnly)
        return E_ACCESSDENIED;
    wchar_t colour[kMediaNameChars];
    wchar_t alpha[kMediaNameChars];
    HRESULT hr = ResolveName(name, &row->fileFormat, colour, alpha, nullptr);
    // Nothing to delete is a missing file, not a success.
    if (hr == 1 || hr == STG_E_FILENOTFOUND)
        return STG_E_FILENOTFOUND;
    if (FAILED(hr))
        return hr;
    HRESULT result = S_OK;
    // GetLastError is read straight after the failed delete, before another call can change it. A
    // failure here does not stop the alpha file from being deleted too.
    if (colour[0] && !DeleteFileW(colour))
        result = StorageErrorOf(GetLastError());
    if (alpha[0] && !DeleteFileW(alpha)) {
        const HRESULT failed = StorageErrorOf(GetLastError());
        // The picture's error takes precedence, and an alpha file that has already gone is no
        // error.
        if (result == S_OK && failed != STG_E_FILENOTFOUND && failed != STG_E_PATHNOTFOUND)
            result = failed;
    }
    return result;
}

// Marks the store and its set as recording. It takes no lock and does not check m_set, so callers
// must hold the module lock and have a set.
HRESULT CFENNIXStore::BeginRecording()
{
    if (m_busy)
        return E_PENDING;
    m_busy = true;
    m_set->SetRecording(true);
    return S_OK;
}

// Takes the lock itself, unlike BeginRecording, and clears the busy mark even when there is no set
// any more.
void CFENNIXStore::EndRecording()
{
    std::lock_guard hold(HalModuleLock());
    m_busy = false;
    if (m_set)
        m_set->SetRecording(false);
}

STDMETHODIMP CFENNIXStore::CreateRecordClip(const wchar_t* name, DWORD, DWORD, const tagKQHwVideoStorageFormat* format,
                                            IUnknown** clip)
{
    if (!name || !format || !clip)
        return E_POINTER;
    *clip = nullptr;
    std::lock_guard hold(HalModuleLock());
    if (!m_set || !m_owner)
        return E_NOINTERFACE;
    // One recording at a time per store: the mark stays until EndRecording, and requests until
    // then get E_PENDING.
    if (m_busy)
        return E_PENDING;
    const LONG index = Index();
    if (index < 0)
        return E_FAIL;
    const tagFENNIXStoreRow* row = m_set->Row(static_cast<DWORD>(index));
    if (row->readOnly)
        return E_ACCESSDENIED;
    // The caller's format is const, so the sizes and the chosen compression are written to a copy.
    tagKQHwVideoStorageFormat storage = *format;
    storage.dwSize = sizeof storage;
    storage.format.dwSize = sizeof storage.format;
    storage.dwHalFields[0] = sizeof(tagKQHwVideoCompressionFormat);
    IEnumKQHwVideoCompressionFormat* compressions = nullptr;
    HRESULT hr = m_owner->EnumCompressions(&compressions);
    if (FAILED(hr) || !compressions)
        return FAILED(hr) ? hr : E_FAIL;
    bool matched = false;
    tagKQHwVideoCompressionFormat offered{};
    offered.dwSize = sizeof offered;
    ULONG fetched = 0;
    while (!matched && compressions->Next(1, &offered, &fetched) == S_OK && fetched == 1) {
        // A shared bit is enough, and the first match wins. If 6 is asked for and the owner offers
        // 1 and then 4, 1 shares no bit, 4 does, and the stored id becomes 4.
        if (offered.vcid & storage.vcid) {
            storage.vcid = offered.vcid;
            matched = true;
        }
        // Reset for each round so that nothing from the last entry remains and the size field is
        // set before Next fills the record.
        offered = tagKQHwVideoCompressionFormat{};
        offered.dwSize = sizeof offered;
    }
    compressions->Release();
    if (!matched)
        return E_FAIL;
    wchar_t colour[kMediaNameChars];
    wchar_t alpha[kMediaNameChars];
    hr = BuildMediaFileNames(row->folder, row->fileFormat, name, colour, alpha, kMediaNameChars);
    if (FAILED(hr))
        return hr;
    hr = m_owner->CreateRecordClip(this, storage, colour, alpha, clip);
    if (FAILED(hr))
        return hr;
    // Marked only after the clip exists, so an earlier failure leaves the store free. The result
    // can be ignored because m_busy was tested above under the same lock.
    BeginRecording();
    return S_OK;
}

STDMETHODIMP CFENNIXStore::CreateRecordClipList(DWORD, IUnknown** list)
{
    if (!list)
        return E_POINTER;
    *list = nullptr;
    std::lock_guard hold(HalModuleLock());
    if (!m_set || !m_owner)
        return E_NOINTERFACE;
    if (m_busy)
        return E_PENDING;
    const LONG index = Index();
    if (index < 0)
        return E_FAIL;
    if (m_set->Row(static_cast<DWORD>(index))->readOnly)
        return E_ACCESSDENIED;
    const HRESULT hr = m_owner->CreateRecordClipList(this, list);
    if (FAILED(hr))
        return hr;
    // As with a single clip, the store becomes busy only once the list has been created.
    BeginRecording();
    return S_OK;
}

STDMETHODIMP CFENNIXStore::FindOpenClip(const wchar_t* videoPath, const wchar_t* alphaPath, DWORD index, DWORD planes,
                                        IKQHwClip** clip)
{
    if (!m_clips || !clip)
        return E_POINTER;
    *clip = nullptr;
    IKQHwVideoClip* found = nullptr;
    // The index is the caller's, not this store's own. The planes go in by the address of a
    // parameter, so any change the control makes to them does not reach the caller.
    const HRESULT hr = m_clips->FindOpenClip(index, &planes, videoPath, alphaPath, nullptr, &found);
    *clip = found;
    return hr;
}

} // namespace fennix
