// The interchange file as a whole: the container, its buffer forms and the helper.
#pragma once

#include "tessel/interface_base.h"

namespace HJ {

class ContainerIF : public virtual ObjectIF {
public:
    // The container layer: 0 the AAF layer (also MXF), 1 the OMF layer.
    enum eType : LONG { kAAF = 0, kOMF = 1 };

    virtual ~ContainerIF() = default;
    // Appends the identifier of every mob of a kind: 0 all, 1 tape, 2 file,
    // 3 master, 4 the compositions of usage 0.
    virtual HRESULT GetMobIDs(std::list<MobID>* ids, LONG kind) = 0;
    // Compositions of usage 2 (subclips), of usage 0, and the first non-empty of
    // those two and the master mobs.
    virtual HRESULT GetSubClipIDs(std::list<MobID>* ids) = 0;
    virtual HRESULT GetTopLevelMobIDs(std::list<MobID>* ids) = 0;
    virtual HRESULT GetPlainCompositionIDs(std::list<MobID>* ids) = 0;
    virtual HRESULT GetMob(const MobID& id, MobIF** out) = 0;

    HRESULT GetTapeMobIDs(std::list<MobID>* ids) { return GetMobIDs(ids, 1); }
    HRESULT GetFileMobIDs(std::list<MobID>* ids) { return GetMobIDs(ids, 2); }
    HRESULT GetMasterMobIDs(std::list<MobID>* ids) { return GetMobIDs(ids, 3); }

    // The header facts "EssenceFileMobID", "MasterMobID", "ProjectName", "ProjectEditRate".
    virtual HRESULT GetEssenceFileMob(FileMobIF** out) = 0;
    virtual HRESULT SetEssenceFileMob(FileMobIF* mob) = 0;
    virtual HRESULT SetMasterMob(MasterMobIF* mob) = 0;
    virtual HRESULT GetMasterMob(MasterMobIF** out) = 0;
    virtual HRESULT SetProjectName(const wchar_t* name) = 0;
    virtual HRESULT SetProjectEditRate(Rational rate) = 0;
    // S_FALSE when the file has no mob of that identifier.
    virtual HRESULT RemoveMob(const MobID& id) = 0;

    // Writing (mode 0 containers). New mobs are in the file at once; every new
    // object is handed out with one reference.
    virtual HRESULT CreateDIMob(DIMobIF** out, const wchar_t* projectName) = 0;
    virtual HRESULT CreateFileSourceMob(FileMobIF** out, const wchar_t* projectName) = 0;
    virtual HRESULT CreateCacheMob(CacheMobIF** out, const wchar_t* projectName) = 0;
    virtual HRESULT CreateTapeMob(const wchar_t* tapeName, const wchar_t* projectName, Rational editRate,
                                  const TimeCode& start, LONGLONG length, TapeMobIF** out) = 0;
    virtual HRESULT CreateFilmMob(FilmMobIF** out, const wchar_t* projectName) = 0;
    virtual HRESULT CreateFileMob(EssenceDescriptorIF* descriptor, FileMobIF** out) = 0;
    virtual HRESULT CreateMasterMob(MasterMobIF** out) = 0;
    virtual HRESULT CreateCompositionMob(CompositionMobIF** out) = 0;
    virtual HRESULT CreateTimelineSlot(Rational editRate, LONGLONG origin, TimelineSlotIF** out) = 0;
    // Segment kinds: 0 picture, 1 sound, 2 timecode, 3 edge code.
    virtual HRESULT CreateSequence(LONG kind, SequenceIF** out) = 0;
    virtual HRESULT CreateFiller(LONG kind, LONGLONG length, FillerIF** out) = 0;
    virtual HRESULT CreateSourceClip(LONG kind, LONGLONG length, const SourcePosition& position,
                                     SourceClipIF** out) = 0;
    virtual HRESULT CreateScopeRef(LONG kind, LONGLONG length, LONG relativeScope, LONG relativeSlot,
                                   ScopeRefIF** out) = 0;
    virtual HRESULT CreateNestedScope(LONG, LONGLONG, NestedScopeIF**) { return E_NOTIMPL; }
    virtual HRESULT CreateEssenceGroup(LONG, LONGLONG, EssenceGroupIF**) { return E_NOTIMPL; }
    virtual HRESULT CreateOperationGroup(LONG kind, LONG effect, LONGLONG length, OperationGroupIF** out) = 0;
    virtual HRESULT CreateTimecode(LONGLONG length, const TimeCode& start, TimecodeIF** out) = 0;
    virtual HRESULT CreateEdgecode(LONGLONG length, const EdgeCode& edgeCode, EdgecodeIF** out) = 0;
    virtual HRESULT CreateCDCIDescriptor(Rational editRate, LONGLONG length, CDCIDescriptorIF** out) = 0;
    virtual HRESULT CreateVornYUVDescriptor(Rational editRate, LONGLONG length, VornYUVDescriptorIF** out) = 0;
    virtual HRESULT CreateRGBADescriptor(Rational editRate, LONGLONG length, RGBADescriptorIF** out) = 0;
    virtual HRESULT CreateS214RGBADescriptor(Rational editRate, LONGLONG length, S214RGBADescriptorIF** out) = 0;
    virtual HRESULT CreateWaveDescriptor(Rational, LONGLONG, WaveDescriptorIF**) { return E_NOTIMPL; }
    virtual HRESULT CreatePCMDescriptor(Rational editRate, LONGLONG length, LONG channels, Rational samplingRate,
                                        LONG quantizationBits, LONG blockAlign, PCMDescriptorIF** out) = 0;
    // The sample rate is not used: a cache descriptor keeps none.
    virtual HRESULT CreateCacheDescriptor(Rational, LONGLONG, CacheDescriptorIF** out)
    {
        return out ? E_NOTIMPL : E_POINTER;
    }

    // Effect parameters: free objects until an operation group or a varying value takes them.
    virtual HRESULT CreateRationalConstantParameter(const GUID& parameter, const wchar_t* name, const BYTE* value,
                                                    ParameterIF** out)
    {
        return out ? E_NOTIMPL : E_POINTER;
    }
    virtual HRESULT CreateConstantParameter(const GUID& parameter, const GUID& type, const wchar_t* name,
                                            const BYTE* value, ULONG size, ParameterIF** out)
    {
        return out ? E_NOTIMPL : E_POINTER;
    }
    virtual HRESULT CreateVaryingParameter(const GUID& parameter, const GUID& type, const wchar_t* name,
                                           const GUID& interpolation, VaryingValueIF** varying, ParameterIF** out)
    {
        return E_NOTIMPL;
    }
    virtual HRESULT CreateRationalControlPoint(VaryingValueIF* varying, Rational time, const BYTE* value,
                                               ControlPointIF** out)
    {
        return E_NOTIMPL;
    }
    virtual HRESULT CreateControlPoint(VaryingValueIF* varying, Rational time, const BYTE* value, ULONG size,
                                       ControlPointIF** out)
    {
        return E_NOTIMPL;
    }

    // MXF output. The essence container label and the essence element key, as
    // eight 32-bit values (four words each).
    virtual HRESULT SetEssenceLabels(const ULONG values[8]) = 0;
    // The file offset of the first essence byte.
    virtual HRESULT GetEssenceOffset(ULONGLONG* out) = 0;
    virtual HRESULT SetEssenceLength(LONGLONG length) = 0;
    // `count` 32-byte records: 64-bit file offset, 32-bit size, 20 zero bytes.
    virtual HRESULT WriteIndexTable(const BYTE* entries, ULONG count) = 0;
    // Records as WriteIndexTable takes them, allocated with CoTaskMemAlloc; null
    // for essence of fixed frame size.
    virtual HRESULT GetIndexEntries(BYTE** out) = 0;
    virtual HRESULT GetIndexByteSpan(LONGLONG* out) = 0;
    // Writes the container to its file or storage; Close ends the container.
    virtual HRESULT Save() = 0;
    virtual HRESULT Close() = 0;

    // What the composition parser walks: the file's top-level elements, and the
    // toolkit's header object (held by the parser for the walk). A layer that
    // cannot list elements answers E_NOTIMPL.
    virtual HRESULT GetElements(EnumElementsIF** out) { return out ? E_NOTIMPL : E_POINTER; }
    virtual HRESULT GetHeader(IUnknown** out) { return out ? E_NOTIMPL : E_POINTER; }
    // An element of the file's bin structure: with a mob identifier the element of that
    // mob in the bin (`binKind` 0 and `binIndex` name a bin of the project; a negative kind
    // and index the file's own mobs), else the bin's element, or the top element for an
    // index below 0.
    virtual HRESULT GetMobElement(LONG binKind, LONG binIndex, const tagHJUMID& umid, ElementIF** out)
    {
        (void)binKind, (void)binIndex, (void)umid;
        return out ? E_NOTIMPL : E_POINTER;
    }
    // The type object of a type identifier; only the stream type has one.
    virtual HRESULT GetStreamType(const GUID&, const GUID&, void** out) { return out ? E_NOTIMPL : E_POINTER; }
};

class ContainerBufferIF : public virtual ObjectIF {
public:
    // The layer that made the buffer (ContainerIF::eType).
    virtual LONG GetContainerType() = 0;

protected:
    ~ContainerBufferIF() = default;
};

class ContainerBufferPlusIF : public virtual ContainerBufferIF {
public:
    // The low 32 bits of the stored size; 0 when it cannot be had.
    virtual ULONG GetSize() { return 0; }

protected:
    ~ContainerBufferPlusIF() = default;
};

class HelperIF : public virtual ObjectIF {
public:
    virtual ~HelperIF() = default;
    // Opens (mode 1) or creates (mode 0) a container over a file or a storage.
    virtual HRESULT OpenContainer(const wchar_t* path, LONG mode, LONG flag, LONG unused, ContainerIF** out) = 0;
    virtual HRESULT OpenContainer(IStorage* storage, LONG mode, LONG flag, ContainerIF** out) = 0;
};

} // namespace HJ
