// The container stream: a chunk "TOP " holding the attribute overrides
// (TMAP, with the use-default map TDMP), one SMAP per class level of the
// static map (root class first), the dynamic properties (DMAP) and the
// animations (AMAP); presets are the same stream filtered by the preset flag.
#include "corbel/property_container.h"

#include "properties/container_maps.h"

#include <corbel/nil_storage.h>
#include <corbel/param_def.h>
#include <corbel/prop_component.h>

#include <cstring>

#include <corbel/media_node.h>
#include <new>
#include <vector>

using platform::ComPtr;

namespace {

// "EndOfPropertyMap" taken as a GUID.
constexpr GUID kEndOfPropertyMap = {0x4F646E45, 0x5066, 0x6F72, {0x70, 0x65, 0x72, 0x74, 0x79, 0x4D, 0x61, 0x70}};
// The end definition is a plain parameter definition.
constexpr const GUID& kEndDefinitionClass = CLSID_KQParamDef;

ULONG ToPreset(ULONG flags)
{
    return flags | KQPERSIST_PRESET;
}

// The static map's levels, root class first.
std::vector<const KQPROPERTIES_MAP*> Levels(const KQPROPERTIES_MAP* map)
{
    // Inserting at the front reverses the chain: a class D derived from B gives B, then D.
    std::vector<const KQPROPERTIES_MAP*> levels;
    for (; map; map = map->pBaseMap)
        levels.insert(levels.begin(), map);
    return levels;
}

GUID RowId(const CKQPropertiesMapEntry& row, ULONG index = 0)
{
    GUID id = GUID_NULL;
    if (IKQParamDef* def = row.GetDefinition(index))
        def->GetGUID(&id);
    return id;
}

// Whether a value is saved: its component's capabilities, which carry the
// instance's overrides, or, for a value without a component yet, those of
// its definition.
BOOL ValuePersistable(CKQBasePropertyContainer& container, CKQPropertiesMapEntry& row, ULONG index, ULONG flags)
{
    // The identifier is that of definition 0 for all values of a row, and the index tells the
    // values apart. The component search may build the tree as a side effect.
    const GUID id = RowId(row, 0);
    if (container.FindComponent(id, index))
        return container.IsPersistable(id, index, flags);
    // Static rows have one definition, and their callers pass 0xFFFFFFFF as the index, so 0 is
    // used for them. Without a definition the capabilities are 0 and the value is not saved.
    IKQParamDef* def = row.GetDefinition(row.IsDynamic() ? index : 0);
    const WORD caps = def ? def->GetCapabilities() : 0;
    // Both bits are masked and compared with the first alone: a preset takes values that are
    // persistable and not barred from presets, while a plain save looks at the persistable bit
    // only.
    if (flags & KQPERSIST_PRESET)
        return (caps & (KQCAPS_PERSISTABLE | KQCAPS_NOPRESET)) == KQCAPS_PERSISTABLE;
    return (caps & KQCAPS_PERSISTABLE) != 0;
}

// The definition that ends a dynamic map, registered as shareable so that
// every save writes the same one.
HRESULT EndDefinition(IKQParamDict* dictionary, IKQParamDef** out)
{
    if (!dictionary)
        return E_UNEXPECTED;
    // Only the answer that no such member exists leads to creating the definition. A definition
    // found, or any other error, goes straight back to the caller.
    HRESULT hr = dictionary->FindParamDef(kEndOfPropertyMap, out);
    if (hr != DISP_E_MEMBERNOTFOUND)
        return hr;
    QKQDefinition d{};
    d.guid = kEndOfPropertyMap;
    d.bShareable = TRUE;
    d.vt = VT_EMPTY;
    return dictionary->CreateParamDef(kEndDefinitionClass, out, &d);
}

} // namespace

// ---------------------------------------------------------------- the face

STDMETHODIMP CKQBasePropertyContainer::GetClassID(CLSID* out)
{
    // The out value is cleared even though the call fails. GetHierarchyCLSID relies on this
    // failure to fall back to the address of the properties map.
    if (!out)
        return E_POINTER;
    *out = GUID_NULL;
    return E_NOTIMPL;
}

STDMETHODIMP CKQBasePropertyContainer::IsDirty()
{
    return OnIsDirty(0);
}

STDMETHODIMP CKQBasePropertyContainer::Load(IStream* stream)
{
    return OnLoad(stream, 0);
}

STDMETHODIMP CKQBasePropertyContainer::Save(IStream* stream, BOOL clearDirty)
{
    return OnSave(stream, clearDirty, 0);
}

STDMETHODIMP CKQBasePropertyContainer::GetSizeMax(ULARGE_INTEGER* size)
{
    return OnGetSizeMax(size, 0);
}

// OnIsDirty does not look at its flags, so presets and full saves share one dirty state unless a
// class overrides it.
STDMETHODIMP CKQBasePropertyContainer::IsPresetDirty()
{
    return OnIsDirty(KQPERSIST_PRESET);
}

STDMETHODIMP CKQBasePropertyContainer::LoadPreset(IStream* stream, ULONG flags)
{
    HRESULT hr = OnLoad(stream, ToPreset(flags));
    // OnLoad has just marked the container as unchanged. A preset replaces values without being
    // the object's own saved state, so the object needs saving again.
    if (SUCCEEDED(hr))
        SetDirtyState(TRUE);
    return hr;
}

STDMETHODIMP CKQBasePropertyContainer::SavePreset(IStream* stream, BOOL clearDirty, ULONG flags)
{
    return OnSave(stream, clearDirty, ToPreset(flags));
}

STDMETHODIMP CKQBasePropertyContainer::GetPresetSizeMax(ULARGE_INTEGER* size)
{
    return OnGetSizeMax(size, KQPERSIST_PRESET);
}

HRESULT CKQBasePropertyContainer::OnIsDirty(ULONG)
{
    return m_bDirty ? S_OK : S_FALSE;
}

// LoadEntry hands over values it has read but cannot place, or that are not persistable. Here they
// are dropped, and the result is not looked at by LoadEntry.
HRESULT CKQBasePropertyContainer::LoadedAbsentEntry(REFGUID, const CKQVariant&, const CKQParams&)
{
    return S_OK;
}

// ---------------------------------------------------------------- saving

HRESULT CKQBasePropertyContainer::OnSave(IStream* stream, BOOL clearDirty, ULONG flags)
{
    if (!stream)
        return E_POINTER;
    CKQStreamHelper h(stream);
    // A failure here returns directly, as no lock is held and the dictionary has not been told of
    // a save yet.
    HRESULT hr = h.ChunkWriteOpen(k_dwTopChunk, k_dwTopVersion);
    if (FAILED(hr))
        return hr;
    // From here on errors are carried in hr to the end of the method instead of returned, so that
    // EndSave and PropUnLock run on all paths.
    PropLock();
    if (m_pParamDict)
        m_pParamDict->BeginSave();
    hr = SaveAttribute(h, clearDirty, flags);
    for (const KQPROPERTIES_MAP* level : Levels(GetPropertiesMap())) {
        if (FAILED(hr))
            break;
        hr = h.ChunkWriteOpen(k_dwStaticMapChunk, k_dwStaticMapVersion);
        for (CKQPropertiesMapEntry* row = level->pEntries; SUCCEEDED(hr) && row && row->GetKind() != 0; ++row)
            if (ValuePersistable(*this, *row, 0xFFFFFFFFu, flags))
                hr = SaveEntry(h, *row, flags, 0, FALSE);
        // Each level ends with this identifier, at which LoadEntry answers S_FALSE. A level
        // without persistable values still gets its chunk and its end mark.
        if (SUCCEEDED(hr))
            hr = KQSaveGUID(h, kEndOfPropertyMap);
        if (SUCCEEDED(hr))
            hr = h.ChunkWriteClose();
    }
    if (SUCCEEDED(hr))
        hr = h.ChunkWriteOpen(k_dwDynamicMapChunk, k_dwDynamicMapVersion);
    // The values of a dynamic property are written as separate entries, one per index, each with
    // its definition. Loading adds them one by one.
    for (auto it = m_DynamicList.begin(); SUCCEEDED(hr) && it != m_DynamicList.end(); ++it)
        for (ULONG i = 0; SUCCEEDED(hr) && i < (*it)->GetNbValue(); ++i)
            if (ValuePersistable(*this, **it, i, flags))
                hr = SaveEntry(h, **it, flags, i, TRUE);
    // The loader expects a whole definition at the start of a dynamic entry, so the end mark has
    // to be one too and not a bare GUID. EndDefinition fails without a dictionary, which protects
    // the use of the dictionary in the next step.
    if (SUCCEEDED(hr)) {
        ComPtr<IKQParamDef> end;
        hr = EndDefinition(m_pParamDict, end.put());
        if (SUCCEEDED(hr))
            hr = m_pParamDict->SaveParamDef(stream, end.get());
        if (SUCCEEDED(hr))
            hr = h.ChunkWriteClose();
    }
    if (SUCCEEDED(hr))
        hr = h.ChunkWriteOpen(k_dwAnimationMapChunk, k_dwAnimationMapVersion);
    if (SUCCEEDED(hr))
        hr = SaveAnimation(h, clearDirty, flags);
    if (SUCCEEDED(hr))
        hr = h.ChunkWriteClose();
    if (SUCCEEDED(hr))
        hr = h.ChunkWriteClose();
    // The dirty state is cleared only after the last chunk has been closed without error, so a
    // save that breaks off leaves the changes marked as unsaved.
    if (SUCCEEDED(hr) && clearDirty)
        SetDirtyState(FALSE);
    if (m_pParamDict)
        m_pParamDict->EndSave();
    PropUnLock();
    return FAILED(hr) ? hr : S_OK;
}

HRESULT CKQBasePropertyContainer::SaveEntry(CKQStreamHelper& stream, CKQPropertiesMapEntry& row, ULONG flags,
                                            ULONG index, BOOL dynamic)
{
    IKQParamDef* def = row.GetDefinition(dynamic ? index : 0);
    if (!def)
        return E_UNEXPECTED;
    HRESULT hr;
    // A dynamic property exists only in this instance, so its full definition goes into the stream
    // for the loader to recreate it. A static property is known to the class, and its identifier
    // is enough.
    if (dynamic) {
        ComPtr<IStream> raw;
        stream.GetStream(raw.put());
        hr = m_pParamDict ? m_pParamDict->SaveParamDef(raw.get(), def) : E_UNEXPECTED;
    } else {
        hr = KQSaveGUID(stream, RowId(row));
    }
    if (FAILED(hr))
        return hr;
    CKQVariant value;
    hr = GetEntryValue(row, index, value);
    if (FAILED(hr))
        return hr;
    return KQSaveKQVariant(stream, value.Get(), flags);
}

// Writes the use-default list and then the override records. The list has no count and ends with a
// null identifier; the records are preceded by theirs. LoadAttribute reads in the same order.
HRESULT CKQBasePropertyContainer::SaveAttribute(CKQStreamHelper& stream, BOOL, ULONG flags)
{
    HRESULT hr = stream.ChunkWriteOpen(k_dwAttributeMapChunk, k_dwAttributeMapVersion);
    if (FAILED(hr))
        return hr;
    hr = stream.ChunkWriteOpen(k_dwDefaultAttributeMapChunk, k_dwDefaultAttributeMapVersion);
    if (FAILED(hr))
        return hr;
    // The value itself is not written, only the property and its index: loading takes the default
    // from the component's attributes again.
    if (m_pDefaultValues)
        for (const auto& [key, record] : *m_pDefaultValues)
            if (GetPropertyEntry(record.id, nullptr) && IsPersistable(record.id, record.index, flags)) {
                KQSaveGUID(stream, record.id);
                stream.PutUInt32(record.index);
            }
    KQSaveGUID(stream, GUID_NULL);
    // The loader stops at the null identifier and closes the chunk without reading this index,
    // which keeps the end entry the same size as the others.
    stream.PutUInt32(0xFFFFFFFFu);
    stream.ChunkWriteClose();
    ULONG count = 0;
    // The records are chosen before anything is written, because their number comes first in the
    // stream. Filtering once keeps the number and the records in agreement.
    std::vector<CKQComponentAttributes*> records;
    if (m_pAttributes)
        for (auto& [key, record] : *m_pAttributes)
            if (record && record->HasAny() &&
                IsPersistable(record->GetID(), static_cast<ULONG>(record->GetIndex()), flags))
                records.push_back(record);
    count = static_cast<ULONG>(records.size());
    stream.PutUInt32(count);
    for (CKQComponentAttributes* record : records)
        if (FAILED(hr = record->Save(stream)))
            return hr;
    stream.ChunkWriteClose();
    // The writes above are not checked one by one; the helper's status answers for them.
    return stream.GetStatus();
}

// ---------------------------------------------------------------- loading

HRESULT CKQBasePropertyContainer::PreLoad()
{
    // Empties the container before a load, so that saved overrides, dynamic properties and
    // animations do not mix with the present ones.
    delete m_pDefaultValues;
    m_pDefaultValues = nullptr;
    DeleteAttributeMap(TRUE);
    // The expression connections must be recorded before the animation map that follows is
    // deleted. OnLoad restores them once the new content is in place.
    RecordExpressionConnections();
    DeleteAnimationMap(TRUE);
    RemoveAllDynamicProperties();
    ClearEntryCache();
    return S_OK;
}

// Reads what OnSave wrote, and also older layouts. The chunks must be taken in a set order, but
// the attribute chunk may be missing and the animation chunk may stand before the dynamic map. The
// container is emptied before the first chunk inside is read, so a failed load does not bring back
// the old content.
HRESULT CKQBasePropertyContainer::OnLoad(IStream* stream, ULONG flags)
{
    if (!stream)
        return E_POINTER;
    CKQStreamHelper h(stream);
    ULONG version = 0;
    HRESULT hr = h.ChunkReadOpen(k_dwTopChunk, &version);
    if (FAILED(hr))
        return hr;
    if (!GetPropertiesMap()) {
        // Nothing to load into, but the stream moves past what was saved.
        return h.ChunkReadClose();
    }
    // Changes, brace, lock and dictionary are opened in this order and closed in reverse at the
    // end. Between the two there is no return, so a new step must pass its error on through hr.
    BeginChanges(GUID_NULL, nullptr);
    OpenBrace(1);
    PropLock();
    if (m_pParamDict)
        m_pParamDict->BeginLoad();
    PreLoad();

    // The overrides come first because they can change a component's capabilities, which decide
    // below whether a saved value is accepted. An invalid header here means that the next chunk is
    // another one, and the load goes on without overrides.
    hr = h.ChunkReadOpen(k_dwAttributeMapChunk, &version);
    if (hr == STG_E_INVALIDHEADER) {
        hr = S_OK;
    } else if (SUCCEEDED(hr)) {
        hr = LoadAttribute(h, version, flags);
        // The chunk is closed after a failure too, and the earlier error wins over the one from
        // closing.
        HRESULT closed = h.ChunkReadClose();
        if (SUCCEEDED(hr))
            hr = closed;
    }
    if (SUCCEEDED(hr))
        hr = LoadStaticMaps(h, flags);

    bool animationsFirst = false;
    ULONG animationAt = 0;
    if (SUCCEEDED(hr)) {
        ULONG id = 0;
        // The position is taken before the header is looked at, so that the animation chunk can be
        // opened again from its start.
        h.GetPos(&animationAt);
        if (SUCCEEDED(h.ChunkPeekHeader(&id, &version)) && id == k_dwAnimationMapChunk) {
            animationsFirst = true;
            // Opening and closing passes over the content. The animations are read after the
            // dynamic map in both layouts, when the dynamic properties are already there.
            hr = h.ChunkReadOpen(k_dwAnimationMapChunk, &version);
            if (SUCCEEDED(hr))
                hr = h.ChunkReadClose();
        }
    }
    if (SUCCEEDED(hr))
        hr = h.ChunkReadOpen(k_dwDynamicMapChunk, &version);
    if (SUCCEEDED(hr)) {
        if (version != k_dwDynamicMapVersion && version != k_dwOldDynamicMapVersion)
            hr = STG_E_OLDFORMAT;
        // The loop goes on while entries are read. The end mark gives S_FALSE, which stops it and
        // still counts as success in the tests that follow.
        while (SUCCEEDED(hr) && (hr = LoadEntry(h, flags, version, TRUE)) == S_OK) {
        }
        HRESULT closed = h.ChunkReadClose();
        if (SUCCEEDED(hr))
            hr = closed;
    }
    ULONG afterDynamic = 0;
    if (SUCCEEDED(hr) && animationsFirst) {
        // With animations at position 400 and the dynamic map from 500 to 620, the map is read
        // first, 620 is remembered, the stream goes back to 400 for the animations and then
        // returns to 620.
        h.GetPos(&afterDynamic);
        LARGE_INTEGER move{};
        move.QuadPart = animationAt;
        hr = h.Seek(move, STREAM_SEEK_SET, nullptr);
    }
    if (SUCCEEDED(hr))
        hr = h.ChunkReadOpen(k_dwAnimationMapChunk, &version);
    if (SUCCEEDED(hr)) {
        if (version != k_dwAnimationMapVersion && version != k_dwOldAnimationMapVersion)
            hr = STG_E_OLDFORMAT;
        if (SUCCEEDED(hr))
            hr = LoadAnimation(h, version, flags);
        HRESULT closed = h.ChunkReadClose();
        if (SUCCEEDED(hr))
            hr = closed;
    }
    if (SUCCEEDED(hr) && animationsFirst) {
        // Back to where the dynamic map ended, so that the stream ends where TOP does.
        LARGE_INTEGER move{};
        move.QuadPart = afterDynamic;
        hr = h.Seek(move, STREAM_SEEK_SET, nullptr);
    }

    HRESULT closed = h.ChunkReadClose();
    if (SUCCEEDED(hr))
        hr = closed;
    // A failed load leaves the container as changed, never as clean.
    SetDirtyState(FAILED(hr) ? TRUE : FALSE);
    if (m_pParamDict)
        m_pParamDict->EndLoad();
    // The connections recorded by PreLoad are put back after the values, dynamic properties and
    // animations have been read, and still under the lock.
    RestoreExpressionConnections();
    PropUnLock();
    CloseBrace();
    EndChanges(GUID_NULL, nullptr);
    // The S_FALSE that ends a map may still be in hr, and callers get S_OK for it.
    return FAILED(hr) ? hr : S_OK;
}

// Reads static chunks for as long as one follows. Their number is not compared with the class's
// levels, since entries are found by identifier, so a property that has moved to another level
// still loads.
HRESULT CKQBasePropertyContainer::LoadStaticMaps(CKQStreamHelper& h, ULONG flags)
{
    for (;;) {
        ULONG id = 0, version = 0;
        // Another chunk, or a header that cannot be read, ends the static part without an error.
        // The next chunk that OnLoad must have then decides.
        if (FAILED(h.ChunkPeekHeader(&id, &version)) || id != k_dwStaticMapChunk)
            return S_OK;
        HRESULT hr = h.ChunkReadOpen(k_dwStaticMapChunk, &version);
        if (FAILED(hr))
            return hr;
        if (version != k_dwStaticMapVersion && version != k_dwOldStaticMapVersion)
            hr = STG_E_OLDFORMAT;
        while (SUCCEEDED(hr) && (hr = LoadEntry(h, flags, version, FALSE)) == S_OK) {
        }
        HRESULT closed = h.ChunkReadClose();
        if (FAILED(hr))
            return hr;
        if (FAILED(closed))
            return closed;
    }
}

// Reads one entry of a static or dynamic map. S_OK means that an entry was consumed, even if its
// value was dropped; S_FALSE means the end mark; a failure ends the load.
HRESULT CKQBasePropertyContainer::LoadEntry(CKQStreamHelper& stream, ULONG flags, ULONG version, BOOL dynamic)
{
    GUID id = GUID_NULL;
    ComPtr<IKQParamDef> definition;
    HRESULT hr;
    ComPtr<IStream> raw;
    stream.GetStream(raw.put());
    // Current dynamic maps begin an entry with a whole definition. Static maps, and dynamic maps
    // of the old version, begin with the identifier alone.
    if (dynamic && version == k_dwDynamicMapVersion) {
        if (!m_pParamDict)
            return E_UNEXPECTED;
        hr = m_pParamDict->LoadParamDef(raw.get(), definition.put());
        if (SUCCEEDED(hr) && !definition)
            hr = E_UNEXPECTED;
        if (FAILED(hr))
            return hr;
        definition->GetGUID(&id);
    } else if (FAILED(hr = KQLoadGUID(stream, id))) {
        return hr;
    }
    if (id == kEndOfPropertyMap || id == GUID_NULL)
        return S_FALSE;

    if (dynamic) {
        CKQVariant value;
        hr = KQLoadKQVariant(stream, *static_cast<KQVARIANT*>(value), flags);
        if (FAILED(hr))
            return hr;
        // Any success of the addition is an entry read; S_FALSE ends the map.
        if (version == k_dwDynamicMapVersion) {
            hr = AddDynamicProperty(nullptr, value.Get(), nullptr, TRUE, definition.get(), nullptr, nullptr);
            return FAILED(hr) ? hr : S_OK;
        }
        // In the old version the names, capabilities and classification follow the value, so they
        // are read in just this order and the property is built from them.
        BSTR shortName = nullptr, longName = nullptr;
        USHORT capabilities = 0, classification = 0;
        stream.GetBSTR(&shortName);
        stream.GetBSTR(&longName);
        stream.GetUInt16(&capabilities);
        stream.GetUInt16(&classification);
        // One look at the status covers the four reads above, and no property is added if any of
        // them failed.
        hr = stream.GetStatus();
        if (SUCCEEDED(hr))
            hr = AddDynamicProperty(id, value.Get(), shortName, longName, capabilities, classification, nullptr, TRUE,
                                    nullptr, nullptr);
        // Both strings are freed whether or not the property was added. SysFreeString accepts
        // null, which is what remains after a failed read.
        SysFreeString(shortName);
        SysFreeString(longName);
        return FAILED(hr) ? hr : S_OK;
    }

    CKQPropertiesMapEntry* row = GetPropertyEntry(id, nullptr);
    const bool persisted = row && ValuePersistable(*this, *row, 0xFFFFFFFFu, flags);
    if (!row) {
        // An object entry has no length: it could only be passed over by
        // making an object of whatever class it names, which is not done for
        // a property this container does not have.
        USHORT vt = VT_EMPTY;
        // Reads the two bytes of the type and steps back over them, so that the loading below
        // meets the value from its beginning.
        if (FAILED(hr = stream.GetUInt16(&vt)) || FAILED(hr = stream.MovePos(STMHELPER_BACKWARD, 2)))
            return hr;
        if (vt == VT_UNKNOWN || vt == VT_DISPATCH)
            return DISP_E_MEMBERNOTFOUND;
    }
    bool inPlace = false;
    CKQVariant value;
    if (row && persisted && row->GetVariantType() == VT_UNKNOWN) {
        if (!row->IsStatic())
            return E_UNEXPECTED;
        BYTE* member = LocateMember(*row, &hr);
        if (!member)
            return hr;
        IUnknown* object = nullptr;
        // Copies the pointer out of the member's raw bytes, which avoids reading the byte address
        // as if it were of another type.
        std::memcpy(&object, member, sizeof object);
        if (object) {
            CKQVariant held(object);
            // The locks are let go while the held object loads itself, so its code does not run
            // under them. They are taken again before the result is examined, so no path returns
            // without them.
            const int holds = PropReleaseLocks();
            hr = KQLoadKQVariantInPlace(stream, *static_cast<KQVARIANT*>(held), flags);
            PropRestoreLocks(holds);
            // Success keeps the object the container already has. E_INVALIDARG alone sends the
            // value on to the ordinary loading below; any other error ends the load.
            if (SUCCEEDED(hr))
                inPlace = true;
            else if (hr != E_INVALIDARG)
                return hr;
        }
    }
    CKQParams params;
    if (!inPlace) {
        hr = KQLoadKQVariant(stream, *static_cast<KQVARIANT*>(value), flags);
        if (FAILED(hr))
            return hr;
        // Static maps of the old version have parameters after the value. They are read even for
        // an entry about to be dropped, because the next entry begins behind them.
        if (version == k_dwOldStaticMapVersion &&
            FAILED(hr = KQLoadKQParams(stream, *static_cast<KQPARAMS*>(params), flags)))
            return hr;
    }
    // The value had to be read in any case, to bring the stream to the next entry. The entry
    // counts as read although the container does not take it.
    if (!row || !persisted) {
        LoadedAbsentEntry(id, value, params);
        return S_OK;
    }
    if (inPlace)
        return S_OK;
    // A value the property refuses does not stop the load. Only the answer that there is no such
    // member is passed on.
    if (value.GetType() == row->GetVariantType()) {
        hr = SetValue(id, value, params, nullptr);
        return hr == DISP_E_MEMBERNOTFOUND ? hr : S_OK;
    }
    ComPtr<IKQMediaNode> node;
    // The types differ when an animatable property was saved with its source: a float property,
    // say, whose stream value is an object. If that object is a media node it becomes the source
    // again; any other value of the wrong type is dropped.
    if (row->IsAnimatable() && value.GetType() == VT_UNKNOWN && value.Get().punkVal &&
        SUCCEEDED(value.Get().punkVal->QueryInterface(IID_IKQMediaNode, node.put_void())) && node)
        return FAILED(hr = SetSource(id, params, node.get())) ? hr : S_OK;
    return S_OK;
}

// The use-default chunk may be missing, in which case the count of the override records is read
// straight away.
HRESULT CKQBasePropertyContainer::LoadAttribute(CKQStreamHelper& stream, ULONG, ULONG)
{
    ULONG version = 0;
    HRESULT hr = stream.ChunkReadOpen(k_dwDefaultAttributeMapChunk, &version);
    if (SUCCEEDED(hr)) {
        for (;;) {
            GUID id = GUID_NULL;
            ULONG index = 0;
            if (FAILED(hr = KQLoadGUID(stream, id)) || id == GUID_NULL)
                break;
            if (FAILED(hr = stream.GetUInt32(&index)))
                break;
            CKQPropertiesMapEntry* row = GetPropertyEntry(id, nullptr);
            CKQBasePropComponent* component = row ? FindComponent(id, index) : nullptr;
            CKQVariant value;
            // Skipping is possible only here, after both the identifier and the index have been
            // read, so the stream stays in step. A property that is gone or has no default value
            // is left out.
            if (!component || FAILED(GetStaticAttribute(component, KQATTR_DefaultValue, value)))
                continue;
            if (!m_pDefaultValues && !(m_pDefaultValues = new (std::nothrow) CMapDefaultValue))
                return E_OUTOFMEMORY;
            CKQIndexParam at(index);
            // The key has to be made the way the container makes it elsewhere: an index of
            // 0xFFFFFFFF stands for no parameters at all, and any other index is passed as one.
            const ULONG key =
                GetAnimationMapKey(*row, index == 0xFFFFFFFFu ? nullptr : static_cast<const KQPARAMS*>(at), TRUE);
            (*m_pDefaultValues)[key] = KQDefaultValueRecord{value, id, index};
        }
        HRESULT closed = stream.ChunkReadClose();
        if (FAILED(hr))
            return hr;
        if (FAILED(closed))
            return closed;
    } else if (hr != STG_E_INVALIDHEADER) {
        return hr;
    }
    ULONG count = 0;
    if (FAILED(hr = stream.GetUInt32(&count)))
        return hr;
    // The map is made before the first record, so that running out of memory is reported. In
    // LoadAttributeRecord a null map would look like an unknown property and the record would be
    // dropped.
    if (count && !GetAttributeMap())
        return E_OUTOFMEMORY;
    for (ULONG n = 0; n < count; ++n) {
        hr = LoadAttributeRecord(stream);
        if (FAILED(hr))
            return hr;
    }
    return stream.GetStatus();
}

HRESULT CKQBasePropertyContainer::LoadAttributeRecord(CKQStreamHelper& stream)
{
    // The identifier and index given here are placeholders. Load fills in the saved ones, so the
    // key is taken from the record only afterwards.
    auto* record = new (std::nothrow) CKQComponentAttributes(tagKQPropComp{GUID_NULL, 0xFFFFFFFFu});
    if (!record)
        return E_OUTOFMEMORY;
    HRESULT hr = record->Load(stream);
    if (FAILED(hr)) {
        delete record;
        return hr;
    }
    const tagKQPropComp key{record->GetID(), static_cast<ULONG>(record->GetIndex())};
    // Overrides of a property this container does not have are read and dropped.
    CMapInstanceAttribute* map = GetPropertyEntry(key.id, nullptr) ? GetAttributeMap() : nullptr;
    if (!map) {
        delete record;
        return S_OK;
    }
    // A new key gives a null slot, which may be deleted without effect. If the stream holds two
    // records for one value, the later replaces the earlier, and the map owns the one that stays.
    CKQComponentAttributes*& slot = (*map)[key];
    delete slot;
    slot = record;
    SendAttributeNotification(key.id, key.index, GUID_NULL, nullptr);
    return S_OK;
}

// ---------------------------------------------------------------- size

// The override and animation chunks are measured by writing them where
// nothing is kept.
HRESULT CKQBasePropertyContainer::AddAttributeAndAnimationSizes(ULONGLONG& total, ULONG flags)
{
    ComPtr<IStream> nil(new CKQNilStream(L"size", 0), false);
    CKQStreamHelper h(nil.get());
    // Uses the same routines as OnSave, so the size follows any change to those chunks. Dirty
    // clearing is off, as measuring does not save anything.
    HRESULT hr = SaveAttribute(h, FALSE, flags);
    if (SUCCEEDED(hr))
        hr = h.ChunkWriteOpen(k_dwAnimationMapChunk, k_dwAnimationMapVersion);
    if (SUCCEEDED(hr))
        hr = SaveAnimation(h, FALSE, flags);
    if (SUCCEEDED(hr))
        hr = h.ChunkWriteClose();
    if (FAILED(hr))
        return hr;
    ULARGE_INTEGER end{};
    LARGE_INTEGER none{};
    // Moving by 0 from the end returns the length of what was written. It is added to the total,
    // which already holds the other chunks.
    hr = nil->Seek(none, STREAM_SEEK_END, &end);
    if (FAILED(hr))
        return hr;
    total += end.QuadPart;
    return S_OK;
}

HRESULT CKQBasePropertyContainer::OnGetSizeMax(ULARGE_INTEGER* size, ULONG flags)
{
    if (!size)
        return E_POINTER;
    PropLock();
    HRESULT hr = S_OK;
    // 12 is added for the outer chunk, for each static level and for the dynamic map, and 16 for
    // the GUID that ends a level. Two levels without values give 12 + 2 * 28 = 68, and 80 with the
    // dynamic map, before its end definition is added. These sums must follow the layout of
    // OnSave.
    ULONGLONG total = 12;
    for (const KQPROPERTIES_MAP* level : Levels(GetPropertiesMap())) {
        total += 12;
        for (CKQPropertiesMapEntry* row = level->pEntries; SUCCEEDED(hr) && row && row->GetKind() != 0; ++row)
            if (ValuePersistable(*this, *row, 0xFFFFFFFFu, flags)) {
                // Must start at zero, because GetSizeOfEntry adds to what it is given instead of
                // overwriting it.
                ULARGE_INTEGER one{};
                hr = GetSizeOfEntry(&one, *row, flags, 0, FALSE);
                total += one.QuadPart;
            }
        total += 16;
    }
    total += 12;
    for (auto it = m_DynamicList.begin(); SUCCEEDED(hr) && it != m_DynamicList.end(); ++it)
        for (ULONG i = 0; SUCCEEDED(hr) && i < (*it)->GetNbValue(); ++i)
            if (ValuePersistable(*this, **it, i, flags)) {
                ULARGE_INTEGER one{};
                hr = GetSizeOfEntry(&one, **it, flags, i, TRUE);
                total += one.QuadPart;
            }
    if (SUCCEEDED(hr)) {
        // The dynamic map ends with a whole definition.
        ComPtr<IKQParamDef> end;
        ComPtr<IPersistStream> persist;
        ULARGE_INTEGER own{};
        hr = EndDefinition(m_pParamDict, end.put());
        if (SUCCEEDED(hr) && SUCCEEDED(end->QueryInterface(IID_IPersistStream, persist.put_void())) && persist &&
            SUCCEEDED(persist->GetSizeMax(&own)))
            total += own.QuadPart;
        total += KQGetSizeOfGUID();
    }
    if (SUCCEEDED(hr))
        hr = AddAttributeAndAnimationSizes(total, flags);
    PropUnLock();
    if (FAILED(hr))
        return hr;
    // Written only when all parts could be measured; after a failure the caller's value is
    // unchanged.
    size->QuadPart = total;
    return S_OK;
}

// Measures one entry by fetching its present value, so the result holds only until the value
// changes. A dynamic entry also counts its definition, with the names added on top of the size the
// definition reports.
HRESULT CKQBasePropertyContainer::GetSizeOfEntry(ULARGE_INTEGER* size, CKQPropertiesMapEntry& row, ULONG flags,
                                                 ULONG index, BOOL dynamic)
{
    if (!size)
        return E_POINTER;
    ULONGLONG total = KQGetSizeOfGUID();
    CKQVariant value;
    HRESULT hr = GetEntryValue(row, index, value);
    if (FAILED(hr))
        return hr;
    ULARGE_INTEGER one{};
    if (FAILED(hr = KQGetSizeOfKQVariant(&one, value.Get(), flags)))
        return hr;
    total += one.QuadPart;
    if (dynamic) {
        // The definition as the dictionary writes it: its GUID, names and fields.
        IKQParamDef* def = row.GetDefinition(index);
        wchar_t shortName[32] = {};
        wchar_t longName[256] = {};
        if (def) {
            def->GetShortName(shortName, 32);
            def->GetLongName(longName, 256);
            ComPtr<IPersistStream> persist;
            ULARGE_INTEGER own{};
            if (SUCCEEDED(def->QueryInterface(IID_IPersistStream, persist.put_void())) && persist &&
                SUCCEEDED(persist->GetSizeMax(&own)))
                total += own.QuadPart;
        }
        total +=
            CKQStreamHelper::GetSizeOfUnicodeString(shortName) + CKQStreamHelper::GetSizeOfUnicodeString(longName) + 4;
    }
    // Adds to the caller's number, which must be set beforehand. After a failure nothing has been
    // added.
    size->QuadPart += total;
    return S_OK;
}
