// The component's persisted state and presets, driven by the class tables:
// start, duration and trim flag, then one chunk per table of the chain (root
// first) with a record per persisted row, then an empty end chunk.
#include <pendra/component.h>

#include <corbel/stream_helper.h>

#include <cwchar>
#include <list>

namespace {

// Two days: a preset whose span leaves [0, kPresetSpanEnd] stops trimming on resize.
constexpr double kPresetSpanEnd = 172800.0;
// The body size fills the last four bytes of the header, at offset 8, which is where ChunkEnd
// reads it.
constexpr ULONG kChunkHeaderSize = 12;

// Looks in the given table alone and not in its bases, because each class answers for the version
// of its own records.
const KQ_DISPATCH_ENTRY* FindVersionHandler(const KQ_PROPERTIES_MAP* map)
{
    for (const KQ_DISPATCH_ENTRY* row = map->pEntries; row && row->dispid != -1; ++row)
        if (row->kind == KQDISP_METHOD && row->name && std::wcscmp(row->name, KQ_VERSION_HANDLER_NAME) == 0)
            return row;
    return nullptr;
}

// Returns 0 when the stream cannot tell its position, which callers cannot distinguish from the
// start of the stream.
ULONGLONG StreamPosition(IStream* stream)
{
    LARGE_INTEGER zero{};
    ULARGE_INTEGER position{};
    if (FAILED(stream->Seek(zero, STREAM_SEEK_CUR, &position)))
        return 0;
    return position.QuadPart;
}

// Where the chunk whose header starts at `header` ends, no further than the
// stream's end; 0 when its header cannot be read.
ULONGLONG ChunkEnd(IStream* stream, ULONGLONG header)
{
    // The position is remembered and restored at the end, so the caller's reading place is
    // unchanged by the lookup.
    const ULONGLONG back = StreamPosition(stream);
    LARGE_INTEGER to{};
    to.QuadPart = static_cast<LONGLONG>(header + 8);
    BYTE size[4] = {};
    ULONG read = 0;
    ULONGLONG end = 0;
    if (SUCCEEDED(stream->Seek(to, STREAM_SEEK_SET, nullptr)) && SUCCEEDED(stream->Read(size, 4, &read)) && read == 4) {
        // The size is put together byte by byte, lowest first, so it does not depend on the
        // machine's byte order. The bytes 10 01 00 00 in hex give 272.
        const ULONG body = static_cast<ULONG>(size[0]) | static_cast<ULONG>(size[1]) << 8 |
                           static_cast<ULONG>(size[2]) << 16 | static_cast<ULONG>(size[3]) << 24;
        // A header at 100 with a body of 272 ends at 384. The sum is made in 64 bits, so a huge
        // size in a damaged header cannot wrap around, and the stream's end then limits it.
        end = header + kChunkHeaderSize + body;
        LARGE_INTEGER zero{};
        ULARGE_INTEGER last{};
        if (SUCCEEDED(stream->Seek(zero, STREAM_SEEK_END, &last)) && last.QuadPart < end)
            end = last.QuadPart;
    }
    to.QuadPart = static_cast<LONGLONG>(back);
    stream->Seek(to, STREAM_SEEK_SET, nullptr);
    return end;
}

void SeekTo(IStream* stream, ULONGLONG position)
{
    LARGE_INTEGER to{};
    to.QuadPart = static_cast<LONGLONG>(position);
    stream->Seek(to, STREAM_SEEK_SET, nullptr);
}

} // namespace

// ---------------------------------------------------------------- version handler

HRESULT COleComponentEx::CallVersionHandler(const KQ_PROPERTIES_MAP* map, ULONG version, IStream* stream,
                                            ULONG* mapVersion)
{
    if (!map)
        return E_POINTER;
    const KQ_DISPATCH_ENTRY* handler = FindVersionHandler(map);
    if (!handler) {
        if (mapVersion)
            *mapVersion = KQVERSION_0100;
        return S_OK;
    }
    VARIANT args[2];
    args[1].vt = VT_I4; // automation order: last argument first
    args[1].lVal = static_cast<LONG>(version);
    args[0].vt = VT_UNKNOWN;
    // The stream is lent for the call without an added reference, which is why args is not cleared
    // afterwards.
    args[0].punkVal = stream;
    DISPPARAMS params{args, nullptr, 2, 0};
    VARIANT result;
    VariantInit(&result);
    UINT argumentError = 0;
    HRESULT hr = InvokeEntry(*handler, DISPATCH_METHOD, &params, &result, nullptr, &argumentError);
    if (FAILED(hr))
        return hr;
    // Any answer other than a VT_I4 is released and refused, because lVal would have no meaning.
    if (result.vt != VT_I4) {
        VariantClear(&result);
        return E_UNEXPECTED;
    }
    const ULONG reported = static_cast<ULONG>(result.lVal);
    if (mapVersion)
        *mapVersion = reported;
    return reported == version ? hr : S_FALSE;
}

// ---------------------------------------------------------------- save

HRESULT COleComponentEx::SaveEntry(const KQ_DISPATCH_ENTRY& entry, const KQ_DISPATCH_ENTRY* descriptor,
                                   KQStreamHelper& helper, IStream* stream, BOOL clearDirty)
{
    if (!descriptor || entry.dispid == -1)
        return E_INVALIDARG;
    const bool animated = (descriptor->flags & KQPROP_ANIMATED) != 0;
    helper.PutInt32(entry.dispid);
    HRESULT hr = helper.PutBool(animated ? TRUE : FALSE);
    if (FAILED(hr))
        return hr;
    if (animated) {
        IKqComponentVar* variable = nullptr;
        if (!FromDispidToVariable(entry.dispid, variable))
            return E_UNEXPECTED;
        return variable->Save(stream, clearDirty);
    }
    VARIANT value;
    VariantInit(&value);
    hr = GetEntryValue(entry, descriptor, value);
    if (SUCCEEDED(hr))
        hr = helper.PutVariant(&value);
    VariantClear(&value);
    return hr;
}

HRESULT COleComponentEx::OnSaveState(IStream* stream, BOOL clearDirty)
{
    if (!stream)
        return E_POINTER;
    // S_FALSE tells that there is no table to save from and that nothing was written.
    if (!GetDispatchMap())
        return S_FALSE;
    PropLock();
    KQStreamHelper helper(stream);
    HRESULT hr = helper.ChunkWriteOpen(KQCHUNK_OCEX, KQVERSION_0102);
    helper.PutDouble(m_dStart);
    helper.PutDouble(m_dDuration);
    hr = helper.PutBool(m_eTrimMode == KQTRIMMODE_TRIM ? TRUE : FALSE);
    for (const KQ_PROPERTIES_MAP* map : GetMapChain()) {
        if (FAILED(hr))
            break;
        ULONG version = KQVERSION_0100;
        // Version 0 and no stream make this a plain question. The S_FALSE that comes back for a
        // different version is fine here, as only the reported number is used.
        if (FAILED(CallVersionHandler(map, 0, nullptr, &version)))
            version = KQVERSION_0100;
        hr = helper.ChunkWriteOpen(KQCHUNK_DMAP, version);
        for (const KQ_DISPATCH_ENTRY* row = map->pEntries; row && row->dispid != -1 && SUCCEEDED(hr); ++row) {
            if (!row->IsProperty())
                continue;
            // Whether a property is persisted is decided by its descriptor, which may stand in
            // another table of the chain than the row.
            const KQ_DISPATCH_ENTRY* descriptor = GetKqPropertyEntry(row->dispid);
            if (descriptor && (descriptor->flags & KQPROP_PERSIST))
                hr = SaveEntry(*row, descriptor, helper, stream, clearDirty);
        }
        // The terminator stands where the next record's DISPID would be, so LoadEntry can see the
        // end of the records without a stored count.
        if (SUCCEEDED(hr))
            hr = helper.PutUInt32(KQDMAP_TERMINATOR);
        if (SUCCEEDED(hr))
            hr = helper.ChunkWriteClose();
    }
    // Its ID differs from KQCHUNK_DMAP, and that is how the loader learns that no more tables
    // follow.
    if (SUCCEEDED(hr))
        hr = helper.ChunkWriteOpen(KQCHUNK_EOF, KQVERSION_0102);
    if (SUCCEEDED(hr))
        hr = helper.ChunkWriteClose();
    if (SUCCEEDED(hr))
        hr = helper.ChunkWriteClose();
    PropUnLock();
    // The dirty state is cleared after the last chunk was closed without error, so a failed save
    // leaves the component marked as changed.
    if (SUCCEEDED(hr) && clearDirty)
        SetDirtyState(FALSE);
    return hr;
}

// ---------------------------------------------------------------- load

HRESULT COleComponentEx::LoadEntry(KQStreamHelper& helper, IStream* stream, ULONG topVersion)
{
    LONG dispid = 0;
    HRESULT hr = helper.GetInt32(&dispid);
    if (FAILED(hr))
        return hr;
    if (dispid == -1)
        return S_FALSE;
    BOOL animated = FALSE;
    // Streams older than KQVERSION_0101 have no such flag; their records are read as plain values.
    if (topVersion >= KQVERSION_0101) {
        hr = helper.GetBool(&animated);
        if (FAILED(hr))
            return hr;
    }
    const KQ_DISPATCH_ENTRY* entry = GetDispatchEntry(dispid);
    const KQ_DISPATCH_ENTRY* descriptor = GetKqPropertyEntry(dispid);
    if (!entry || !entry->IsProperty() || !descriptor || !(descriptor->flags & KQPROP_PERSIST)) {
        // A newer or older class wrote it: step over it.
        if (animated)
            return helper.SkipChunk();
        // A plain value has no chunk around it, so it has to be read in full and dropped to reach
        // the next record.
        VARIANT ignored;
        VariantInit(&ignored);
        hr = helper.GetVariant(&ignored);
        VariantClear(&ignored);
        return FAILED(hr) ? hr : S_OK;
    }
    if (descriptor->flags & KQPROP_ANIMATED) {
        IKqComponentVar* variable = nullptr;
        if (!FromDispidToVariable(dispid, variable))
            return E_UNEXPECTED;
        if (animated) {
            hr = variable->Load(stream);
            if (FAILED(hr))
                return hr;
            // The loaded curve learns which property it animates.
            IKQProperties* curve = nullptr;
            if (variable->GetFCurve(IID_IKQProperties, reinterpret_cast<void**>(&curve), FALSE) == S_OK && curve) {
                KQVARIANT property{};
                property.vt = VT_KQGUID;
                property.lVal = dispid;
                curve->SetValue(KQPROPID_AnimatedProperty, &property, nullptr, nullptr);
                curve->Release();
            }
        } else {
            // The property can be animated but the stream holds a single value, so the variable is
            // reset to that constant. Another type is converted first: a VT_I4 of 3 becomes 3.0.
            VARIANT value;
            VariantInit(&value);
            hr = helper.GetVariant(&value);
            if (SUCCEEDED(hr) && value.vt != VT_R8)
                hr = VariantChangeType(&value, &value, 0, VT_R8);
            if (SUCCEEDED(hr))
                hr = variable->ResetAnimation(value.dblVal);
            VariantClear(&value);
            if (FAILED(hr))
                return hr;
        }
        // The variable was changed directly and no setter ran, so the change is announced here.
        OnPropertyChange(dispid, KQCHANGE_FLAGS);
        return S_OK;
    }
    VARIANT value;
    VariantInit(&value);
    hr = helper.GetVariant(&value);
    // A plain property must have exactly the type its row declares. Unlike the animated case above
    // there is no conversion, and a mismatch ends the load.
    if (SUCCEEDED(hr) && value.vt != entry->vt)
        hr = DISP_E_BADVARTYPE;
    if (SUCCEEDED(hr))
        hr = SetEntryValue(*entry, value);
    VariantClear(&value);
    return FAILED(hr) ? hr : S_OK;
}

HRESULT COleComponentEx::OnLoadState(IStream* stream)
{
    if (!stream)
        return E_POINTER;
    if (!GetDispatchMap())
        return E_UNEXPECTED;
    PropLock();
    // With KQPERSIST_ASCHANGE the load counts as an edit: m_lLoading is not raised, and the
    // component is dirty afterwards even when all went well.
    const bool asChange = (m_ulPersistenceFlags & KQPERSIST_ASCHANGE) != 0;
    if (!asChange)
        m_lLoading = 1;

    // Kept for the recovery at the end, which has to find the top chunk again wherever the reading
    // stopped.
    const ULONGLONG topStart = StreamPosition(stream);
    KQStreamHelper helper(stream);
    ULONG topVersion = 0;
    HRESULT hr = helper.ChunkReadOpen(KQCHUNK_OCEX, &topVersion);
    const bool opened = SUCCEEDED(hr);
    if (opened) {
        double start = 0.0;
        double duration = 0.0;
        helper.GetDouble(&start);
        hr = helper.GetDouble(&duration);
        // The trim flag exists from KQVERSION_0102 on. With an older stream m_eTrimMode keeps its
        // present value.
        if (SUCCEEDED(hr) && topVersion >= KQVERSION_0102) {
            BOOL trim = TRUE;
            hr = helper.GetBool(&trim);
            if (SUCCEEDED(hr))
                m_eTrimMode = trim ? KQTRIMMODE_TRIM : KQTRIMMODE_NOTRIM;
        }
        // Start and duration are always read, to keep the stream in step, but stored only where
        // the caller did not ask to keep its own.
        if (SUCCEEDED(hr)) {
            if (!(m_ulPersistenceFlags & KQPERSIST_KEEPSTART))
                m_dStart = start;
            if (!(m_ulPersistenceFlags & KQPERSIST_KEEPDURATION))
                m_dDuration = duration;
        }
    }

    // Tables are not named in the stream. The first chunk belongs to the root table, the second to
    // the next one, and so on, which works because saving walks the same chain in the same order.
    std::vector<const KQ_PROPERTIES_MAP*> chain = GetMapChain();
    std::list<const KQ_PROPERTIES_MAP*> maps(chain.begin(), chain.end());
    while (SUCCEEDED(hr)) {
        ULONG id = 0;
        ULONG version = 0;
        if (FAILED(helper.ChunkPeekHeader(&id, &version)) || id != KQCHUNK_DMAP) {
            // Anything else (the end chunk) ends the records; the reader goes
            // to the end of the top chunk.
            hr = helper.ChunkReadClose();
            break;
        }
        hr = helper.ChunkReadOpen(KQCHUNK_DMAP, &version);
        if (FAILED(hr))
            break;
        bool readRecords = true;
        if (!maps.empty()) {
            const KQ_PROPERTIES_MAP* map = maps.front();
            maps.pop_front();
            ULONG mapVersion = 0;
            // When the class does not accept the chunk's version, its records are left unread and
            // ChunkReadClose below passes over them. The load goes on with the next table.
            readRecords = CallVersionHandler(map, version, stream, &mapVersion) == S_OK;
        }
        if (readRecords) {
            for (;;) {
                // LoadEntry calls setters and sends change notifications, which should not run
                // under the property lock, so the lock is given up for each record.
                PropUnLock();
                const HRESULT record = LoadEntry(helper, stream, topVersion);
                PropLock();
                if (record == S_OK)
                    continue;
                if (FAILED(record))
                    hr = record;
                break;
            }
        }
        if (SUCCEEDED(hr))
            hr = helper.ChunkReadClose();
    }
    // A damaged top chunk is stepped over as a whole, so that what follows it
    // in the stream can still be read.
    if (FAILED(hr)) {
        // The ID is read again to make sure that a top chunk really stands here. If it is another
        // kind of chunk, the stream goes back to where it was, so that the caller can try
        // something else with it.
        ULONG id = 0;
        LARGE_INTEGER to{};
        to.QuadPart = static_cast<LONGLONG>(topStart);
        BYTE header[4] = {};
        ULONG read = 0;
        if (SUCCEEDED(stream->Seek(to, STREAM_SEEK_SET, nullptr)) && SUCCEEDED(stream->Read(header, 4, &read)) &&
            read == 4)
            id = static_cast<ULONG>(header[0]) | static_cast<ULONG>(header[1]) << 8 |
                 static_cast<ULONG>(header[2]) << 16 | static_cast<ULONG>(header[3]) << 24;
        if (id == KQCHUNK_OCEX) {
            const ULONGLONG end = ChunkEnd(stream, topStart);
            SeekTo(stream, end ? end : topStart);
        } else {
            SeekTo(stream, topStart);
        }
    }

    SetDirtyState(FAILED(hr) || asChange ? TRUE : FALSE);
    m_lLoading = 0;
    // The flags apply to a single load. Callers that need them afterwards have to copy them first.
    m_ulPersistenceFlags = 0;
    PropUnLock();
    return hr;
}

STDMETHODIMP COleComponentEx::XKQPresetPersistStream::Load(IStream* stream)
{
    COleComponentEx* owner = Owner();
    // Taken before the load, because OnLoadState sets the member to 0 and AdjustAnimatedVariable
    // would then find no KEEPDURATION flag.
    const ULONG flags = owner->m_ulPersistenceFlags;
    const HRESULT hr = owner->OnLoadState(stream);
    if (hr == S_OK)
        owner->AdjustAnimatedVariable(flags);
    return hr;
}

// ---------------------------------------------------------------- size

HRESULT COleComponentEx::EntrySize(const KQ_DISPATCH_ENTRY& entry, const KQ_DISPATCH_ENTRY* descriptor,
                                   ULARGE_INTEGER* size)
{
    size->QuadPart = 0;
    if (descriptor->flags & KQPROP_ANIMATED) {
        IKqComponentVar* variable = nullptr;
        if (!FromDispidToVariable(entry.dispid, variable))
            return E_UNEXPECTED;
        PropLock();
        const HRESULT hr = variable->GetSize(size);
        PropUnLock();
        return hr;
    }
    VARIANT value;
    VariantInit(&value);
    HRESULT hr = GetEntryValue(entry, descriptor, value);
    if (SUCCEEDED(hr))
        hr = KQStreamHelper::GetSizeOfVariant(size, &value);
    VariantClear(&value);
    return hr;
}

HRESULT COleComponentEx::OnGetSizeMax(ULARGE_INTEGER* size)
{
    if (!size)
        return E_POINTER;
    if (!GetDispatchMap())
        return S_FALSE;
    ULONGLONG total = 0;
    for (const KQ_PROPERTIES_MAP* map : GetMapChain()) {
        for (const KQ_DISPATCH_ENTRY* row = map->pEntries; row && row->dispid != -1; ++row) {
            if (!row->IsProperty())
                continue;
            const KQ_DISPATCH_ENTRY* descriptor = GetKqPropertyEntry(row->dispid);
            if (!descriptor || !(descriptor->flags & KQPROP_PERSIST))
                continue;
            ULARGE_INTEGER one{};
            const HRESULT hr = EntrySize(*row, descriptor, &one);
            if (FAILED(hr))
                return hr;
            // The 4 is for the DISPID in front of each record.
            total += 4 + one.QuadPart;
        }
    }
    size->QuadPart = total;
    return S_OK;
}

// ---------------------------------------------------------------- presets and flags

HRESULT COleComponentEx::OnIsPresetDirty()
{
    return OnIsDirty();
}

HRESULT COleComponentEx::OnLoadPreset(IStream* stream, ULONG)
{
    return OnLoadState(stream);
}

HRESULT COleComponentEx::OnSavePreset(IStream* stream, BOOL clearDirty, ULONG)
{
    return OnSaveState(stream, clearDirty);
}

HRESULT COleComponentEx::OnGetPresetSizeMax(ULARGE_INTEGER* size)
{
    return OnGetSizeMax(size);
}

HRESULT COleComponentEx::LoadPreset(IStream* stream, ULONG flags)
{
    double duration = 0.0;
    OnGetDuration(&duration);
    // A preset brings values only: a component that has a span keeps it.
    m_ulPersistenceFlags |=
        duration != 0.0 ? (KQPERSIST_KEEPSTART | KQPERSIST_KEEPDURATION | KQPERSIST_ASCHANGE) : KQPERSIST_ASCHANGE;
    // Copied for the same reason as in XKQPresetPersistStream::Load: the load resets the member.
    const ULONG remembered = m_ulPersistenceFlags;
    HRESULT hr = OnLoadPreset(stream, flags);
    if (hr != S_OK)
        return hr;
    double start = 0.0;
    OnGetStartTime(&start);
    OnGetDuration(&duration);
    // A start of 172000 with a duration of 1000 ends at 173000, beyond 172800, and so does not
    // pass. The condition is written as a negation so that a NaN start or duration also counts as
    // outside.
    if (!(start >= 0.0 && start + duration <= kPresetSpanEnd)) {
        tagKQTRIMMODE mode = KQTRIMMODE_TRIM;
        hr = OnGetTrimMode(&mode);
        if (SUCCEEDED(hr) && mode == KQTRIMMODE_TRIM)
            hr = OnSetTrimMode(KQTRIMMODE_NOTRIM);
    }
    // Comes after the trim mode was settled, since the way the curves are fitted depends on that
    // mode.
    const HRESULT adjusted = AdjustAnimatedVariable(remembered);
    return FAILED(hr) ? hr : adjusted;
}

LONG COleComponentEx::DispGetPersistenceFlags()
{
    return static_cast<LONG>(m_ulPersistenceFlags);
}

void COleComponentEx::DispSetPersistenceFlags(LONG flags)
{
    // Flags are added and never removed here, so setting 0 has no effect. They are reset by the
    // next load.
    m_ulPersistenceFlags |= static_cast<ULONG>(flags);
}

BSTR COleComponentEx::DispGetPresetName()
{
    // The caller owns the returned string and frees it with SysFreeString.
    return SysAllocString(m_strPresetName.c_str());
}

void COleComponentEx::DispSetPresetName(const wchar_t* name)
{
    const std::wstring next = name ? name : L"";
    // Setting the same name again sends no change notification. A null name counts as empty.
    if (next == m_strPresetName)
        return;
    m_strPresetName = next;
    OnPropertyChange(KQDISPID_PRESETNAME, KQCHANGE_FLAGS);
}
