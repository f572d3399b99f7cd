// One AAF or MXF file opened through the AAF library: by path or on a raw
// storage, for reading (1), modification (2) or new (0). It registers the
// editing system's extensions in the file's dictionary, writes its own
// identification into files it writes, and tells which application wrote the
// file it reads. Content reaches the file when the container closes.
#pragma once

#include "tessel/aaf/object.h"

#include <array>
#include <functional>
#include <map>
#include <string>
#include <utility>

namespace KA {

class FileDescriptor;

// This library's identification, written into new and modified files.
inline constexpr aafUID_t kOwnProductID = {
    0x5AB89FA0, 0xFD4A, 0x4473, {0xA7, 0xCF, 0x93, 0x90, 0x61, 0xA1, 0x03, 0x59}};

// The writer identification: the library's own, or the last one of a file read.
struct IdentificationRecord {
    aafProductVersion_t productVersion{1, 1, 0, 0, kAAFVersionReleased};
    std::u16string companyName = u"Vorn";
    std::u16string productName = u"Larkmoor AAF Helper";
    std::u16string productVersionString = u"1.1.0.0";
    aafUID_t productID = kOwnProductID;
    std::u16string platform = u"Windows NT";

    // The library's view of the record, valid while the record lives unchanged.
    aafProductIdentification_t ForLibrary();
    void SetProductName(const char16_t* name) { productName = name ? name : u""; }
};

// The name a product is reported under: version and edition words dropped.
std::wstring CanonicalProductName(const std::wstring& name);

class Container : public virtual HJ::ContainerIF, public virtual Object, public ContainerIdentity {
public:
    static HRESULT CreateInstance(const GUID& iid, void** out);

    HRESULT QueryInterface(const GUID& iid, void** out) override;
    HRESULT GetInternalObject(IUnknown** out) override;

    // The three opens; a failed open leaves the user's file as it was.
    HRESULT Open(std::wstring path, LONG mode);
    HRESULT OpenRawStorage(IUnknown* storage, LONG mode);
    // On a buffer of this layer (kForeignBuffer otherwise); the saved bytes end up in the buffer.
    HRESULT OpenBuffer(HJ::ContainerBufferIF* buffer, LONG mode);

    HRESULT GetFilePath(std::wstring* out);
    HRESULT GetProjectName(std::wstring* out);
    HRESULT IsWrittenByEditor(bool* out);
    HRESULT IsWrittenByOwnProduct(bool* out);
    HRESULT GetProductName(std::wstring* out) override;
    HRESULT GetProductVersionMajor(WORD* out) override;
    HRESULT GetProductVersionMinor(WORD* out) override;
    HRESULT GetWriterProductID(aafUID_t* out) override;
    // Two operations of the interface that this layer does not support, whatever their arguments.
    HRESULT NotSupported19(void*, void*, void*, void*, void*, void*, void*, void*, void*, void*) { return E_NOTIMPL; }
    HRESULT NotSupported20(void*) { return E_NOTIMPL; }
    LONG GetContainerKind() const { return 3; }
    bool IsAvailable() const { return true; }
    HRESULT HasMob(const HJ::MobID& id, bool* out);
    HRESULT GetAAFFile(IUnknown** out);
    HRESULT GetAAFDictionary(IUnknown** out);

    // The wrapper caches: objects by mob identifier (read and modify only) and definitions by AUID.
    HRESULT LookupCachedObject(const tagHJUMID& id, HJ::ObjectIF** out);
    HRESULT CacheObject(const tagHJUMID& id, HJ::ObjectIF* object);
    HRESULT LookupCachedDefinition(const aafUID_t& id, HJ::ObjectIF** out);
    HRESULT CacheDefinition(const aafUID_t& id, HJ::ObjectIF* object);

    // The vendor types and properties of files the layer writes; 0 at once when done before.
    HRESULT RegisterVendorExtensions();
    // The attribute-list and application-code properties, registered at every
    // open so that they can be read (the result matters to writers only).
    static HRESULT RegisterReadProperties(IAAFDictionary* dictionary);
    // The effect parameter types and the operation definitions of the effects
    // the layer writes, registered at every open: a file does not keep them.
    static HRESULT RegisterEffectExtensions(IAAFDictionary* dictionary);
    static void RegisterInterpolationDef(IAAFDictionary* dictionary, const aafUID_t& id, const char16_t* name,
                                         const char16_t* description);

    // HJ::ContainerIF
    HRESULT GetMobIDs(std::list<HJ::MobID>* ids, LONG kind) override;
    HRESULT GetSubClipIDs(std::list<HJ::MobID>* ids) override;
    HRESULT GetTopLevelMobIDs(std::list<HJ::MobID>* ids) override;
    HRESULT GetPlainCompositionIDs(std::list<HJ::MobID>* ids) override;
    HRESULT GetMob(const HJ::MobID& id, HJ::MobIF** out) override;
    HRESULT GetEssenceFileMob(HJ::FileMobIF** out) override;
    HRESULT SetEssenceFileMob(HJ::FileMobIF* mob) override;
    HRESULT SetMasterMob(HJ::MasterMobIF* mob) override;
    HRESULT GetMasterMob(HJ::MasterMobIF** out) override;
    HRESULT SetProjectName(const wchar_t* name) override;
    HRESULT SetProjectEditRate(HJ::Rational rate) override;
    HRESULT RemoveMob(const HJ::MobID& id) override;
    HRESULT CreateDIMob(HJ::DIMobIF** out, const wchar_t* projectName) override;
    HRESULT CreateFileSourceMob(HJ::FileMobIF** out, const wchar_t* projectName) override;
    HRESULT CreateCacheMob(HJ::CacheMobIF** out, const wchar_t* projectName) override;
    HRESULT CreateTapeMob(const wchar_t* tapeName, const wchar_t* projectName, HJ::Rational editRate,
                          const HJ::TimeCode& start, LONGLONG length, HJ::TapeMobIF** out) override;
    HRESULT CreateFilmMob(HJ::FilmMobIF** out, const wchar_t* projectName) override;
    HRESULT CreateFileMob(HJ::EssenceDescriptorIF* descriptor, HJ::FileMobIF** out) override;
    HRESULT CreateMasterMob(HJ::MasterMobIF** out) override;
    HRESULT CreateCompositionMob(HJ::CompositionMobIF** out) override;
    HRESULT CreateTimelineSlot(HJ::Rational editRate, LONGLONG origin, HJ::TimelineSlotIF** out) override;
    HRESULT CreateSequence(LONG kind, HJ::SequenceIF** out) override;
    HRESULT CreateFiller(LONG kind, LONGLONG length, HJ::FillerIF** out) override;
    HRESULT CreateSourceClip(LONG kind, LONGLONG length, const HJ::SourcePosition& position,
                             HJ::SourceClipIF** out) override;
    HRESULT CreateScopeRef(LONG kind, LONGLONG length, LONG relativeScope, LONG relativeSlot,
                           HJ::ScopeRefIF** out) override;
    HRESULT CreateNestedScope(LONG kind, LONGLONG length, HJ::NestedScopeIF** out) override;
    HRESULT CreateEssenceGroup(LONG kind, LONGLONG length, HJ::EssenceGroupIF** out) override;
    HRESULT CreateOperationGroup(LONG kind, LONG effect, LONGLONG length, HJ::OperationGroupIF** out) override;
    HRESULT CreateTimecode(LONGLONG length, const HJ::TimeCode& start, HJ::TimecodeIF** out) override;
    HRESULT CreateEdgecode(LONGLONG length, const HJ::EdgeCode& edgeCode, HJ::EdgecodeIF** out) override;
    HRESULT CreateCDCIDescriptor(HJ::Rational editRate, LONGLONG length, HJ::CDCIDescriptorIF** out) override;
    HRESULT CreateVornYUVDescriptor(HJ::Rational editRate, LONGLONG length, HJ::VornYUVDescriptorIF** out) override;
    HRESULT CreateRGBADescriptor(HJ::Rational editRate, LONGLONG length, HJ::RGBADescriptorIF** out) override;
    HRESULT CreateS214RGBADescriptor(HJ::Rational editRate, LONGLONG length, HJ::S214RGBADescriptorIF** out) override;
    HRESULT CreateWaveDescriptor(HJ::Rational editRate, LONGLONG length, HJ::WaveDescriptorIF** out) override;
    HRESULT CreatePCMDescriptor(HJ::Rational editRate, LONGLONG length, LONG channels, HJ::Rational samplingRate,
                                LONG quantizationBits, LONG blockAlign, HJ::PCMDescriptorIF** out) override;
    HRESULT CreateCacheDescriptor(HJ::Rational sampleRate, LONGLONG length, HJ::CacheDescriptorIF** out) override;
    // Parameter definitions are registered unless the dictionary has them; the
    // new values read without an effect and unswapped.
    HRESULT CreateRationalConstantParameter(const GUID& parameter, const wchar_t* name, const BYTE* value,
                                            HJ::ParameterIF** out) override;
    HRESULT CreateConstantParameter(const GUID& parameter, const GUID& type, const wchar_t* name, const BYTE* value,
                                    ULONG size, HJ::ParameterIF** out) override;
    HRESULT CreateVaryingParameter(const GUID& parameter, const GUID& type, const wchar_t* name,
                                   const GUID& interpolation, HJ::VaryingValueIF** varying,
                                   HJ::ParameterIF** out) override;
    HRESULT CreateRationalControlPoint(HJ::VaryingValueIF* varying, HJ::Rational time, const BYTE* value,
                                       HJ::ControlPointIF** out) override;
    HRESULT CreateControlPoint(HJ::VaryingValueIF* varying, HJ::Rational time, const BYTE* value, ULONG size,
                               HJ::ControlPointIF** out) override;
    HRESULT SetEssenceLabels(const ULONG values[8]) override;
    HRESULT GetEssenceOffset(ULONGLONG* out) override;
    HRESULT SetEssenceLength(LONGLONG length) override;
    HRESULT WriteIndexTable(const BYTE* entries, ULONG count) override;
    HRESULT GetIndexEntries(BYTE** out) override;
    HRESULT GetIndexByteSpan(LONGLONG* out) override;
    // Saving happens at close: Save closes too.
    HRESULT Save() override;
    // Saves (modes 0 and 2) and closes; a failed save is reported and leaves the container open.
    HRESULT Close() override;
    // One file element whose children are the file's mobs; the header is the toolkit's IAAFHeader.
    HRESULT GetElements(HJ::EnumElementsIF** out) override;
    HRESULT GetHeader(IUnknown** out) override;
    // Answered from the file's root element (its project, else the file), made on first
    // use; mob lookups go through a cache of the bin's mob elements by identifier.
    HRESULT GetMobElement(LONG binKind, LONG binIndex, const tagHJUMID& umid, HJ::ElementIF** out) override;
    // One stream type object per container, kept in the definition cache; E_NOTIMPL for other types.
    HRESULT GetStreamType(const GUID& type, const GUID& iid, void** out) override;

protected:
    Container() = default;
    ~Container() override;

private:
    // Makes a descriptor of `aafClass` in the file, lets `prepare` fill what its
    // class needs, binds `wrapper` to it and gives it the rate and length.
    HRESULT CreateDescriptorObject(const aafUID_t& aafClass, const std::function<HRESULT(IUnknown*)>& prepare,
                                   HJ::Rational rate, LONGLONG length, FileDescriptor* wrapper);
    // Makes a source mob with `descriptor` (and a name, when given) and adds it to the file.
    HRESULT CreateSourceMobObject(IAAFEssenceDescriptor* descriptor, const wchar_t* name, IAAFSourceMob** made);
    HRESULT CreateDescriptorInstance(const aafUID_t& aafClass, IAAFEssenceDescriptor** out);
    // A parameter definition of the dictionary's, or a new one registered.
    HRESULT ParameterDefinition(const GUID& parameter, const GUID& type, const wchar_t* name,
                                IAAFParameterDef** out);
    // Makes an unnamed source mob with a new descriptor of `descriptorClass` and adds it to the file.
    HRESULT CreateSourceMobOfClass(const aafUID_t& descriptorClass, IAAFSourceMob** made);
    HRESULT ReadMobIDProperty(const aafUID_t& property, HJ::MobID* out);
    HRESULT WriteMobIDProperty(const aafUID_t& property, HJ::MobIF* mob);
    HRESULT CompositionIDsOfUsage(LONG usage, std::list<HJ::MobID>* ids);
    HRESULT BuildOperationalPattern();
    bool IsVariableSizeEssence();
    HRESULT OpenFile();
    HRESULT OpenOnRawStorage(IAAFRawStorage* storage);
    HRESULT AfterOpen();
    HRESULT ReadWriterIdentification();
    void RegisterExtensionProperties();
    void DropAfterFailedOpen();
    HRESULT BindRootElement();
    // The root element, bound on first use; E_POINTER when there is none.
    HRESULT LiveRoot();
    HRESULT FindBinElement(LONG kind, LONG index, HJ::ElementIF** out);
    // The base whose children are mobs: the bin element found, else the root as a file element.
    HRESULT MobBase(LONG kind, LONG index, HJ::IFPtr<HJ::ElementIF>& out);
    HRESULT BuildMobElementCache(LONG kind, LONG index);
    HRESULT AddMobElement(const tagHJUMID& umid, HJ::ElementIF* element);
    HRESULT LookupMobElement(LONG kind, LONG index, const tagHJUMID& umid, HJ::ElementIF** out);
    HRESULT FindMobElement(LONG kind, LONG index, const tagHJUMID& umid, HJ::ElementIF** out);
    void ReleaseElements();
    void ReleaseCaches();
    void ReleaseFile();

    std::wstring m_path;
    LONG m_mode = 0;
    bool m_isOpen = false;
    bool m_extensionsRegistered = false;
    platform::ComPtr<IAAFFile> m_file;
    platform::ComPtr<IAAFHeader> m_header;
    platform::ComPtr<IAAFDictionary> m_dictionary;
    platform::ComPtr<IAAFRandomRawStorage> m_rawStorage;
    std::map<std::array<BYTE, 32>, HJ::ObjectIF*> m_objects;
    std::map<std::array<BYTE, 16>, HJ::ObjectIF*> m_definitions;
    platform::ComPtr<IAAFEssenceData> m_essenceData;
    ULONGLONG m_essenceOffset = 0;
    std::array<BYTE, 16> m_essenceElementKey{};
    IdentificationRecord m_identification;
    HJ::IFPtr<HJ::ElementIF> m_rootElement;
    bool m_mobElementCacheBuilt = false;
    // The bin the mob-element cache was built for.
    std::pair<LONG, LONG> m_mobElementCacheBin{0, 0};
    std::map<std::array<BYTE, 32>, HJ::ElementIF*> m_mobElements;
};

} // namespace KA
