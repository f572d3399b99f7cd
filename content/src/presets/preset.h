// The preset object: the saved state of one persistable object with its
// description, preview path, thumbnail and time span, kept either in a
// ".Preset" compound file of its own or embedded in another object's stream.
#pragma once

#include <corbel/com_object.h>
#include <corbel/dictionary.h>
#include <corbel/preset_files.h>
#include <corbel/selection_helpers.h>

#include <platform/persist.h>
#include <platform/persist_stream.h>
#include <platform/variant.h>

#include <string>

namespace dovrik {

// The chunk of the embedded form: the first 32 bits of the preset class, "1010".
constexpr ULONG kPresetChunkId = 0x94A105B0;
constexpr ULONG kPresetChunkVersion = 0x30313031;
// The oldest header version that carries tag, preview and description.
constexpr ULONG kPresetTaggedVersion = 0x30313030;
// The tag a failed load leaves: "0000".
constexpr ULONG kPresetNullTag = 0x30303030;
// The automation members a preset sets on the objects it loads and names.
constexpr DISPID DISPID_KQPRESET_LOADING = 1012;
constexpr DISPID DISPID_KQOBJECT_NAME = 5303;

// The object's class for presets: its class-identity answer when it has one,
// else its GetClassID.
HRESULT PresetClassOf(IUnknown* object, GUID* objectClass);
// Names the object: automation member 5303, else the name property of its
// property container (replaced only when it reads S_OK); S_FALSE when it has
// neither or does not know the member.
HRESULT NameObject(IUnknown* object, const wchar_t* name);

class CKQPreset final : public CKQCOMObject,
                        public IKQPreset,
                        public IPersistStream,
                        public IPersistStorage,
                        public IPersistFile,
                        public IDispatch {
public:
    CKQPreset();
    ~CKQPreset() override;

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override { return CKQCOMObject::AddRef(); }
    STDMETHODIMP_(ULONG) Release() override { return CKQCOMObject::Release(); }

    // IKQPreset
    STDMETHODIMP Initialize(const wchar_t* description, const wchar_t* preview, GUID objectClass) override;
    STDMETHODIMP SaveObject(IPersistStream* object) override;
    STDMETHODIMP LoadObject(IPersistStream* object) override;
    STDMETHODIMP SetDescription(const wchar_t* description) override;
    STDMETHODIMP SetAVIPreview(const wchar_t* preview) override;
    STDMETHODIMP SetThumbnail(HBITMAP bitmap) override;
    STDMETHODIMP GetDescription(wchar_t* buffer, ULONG* length) override;
    STDMETHODIMP GetAVIPreview(wchar_t* buffer, ULONG* length) override;
    STDMETHODIMP GetThumbnail(HBITMAP* bitmap) override;
    STDMETHODIMP GetFormatTag(ULONG* tag) override;
    STDMETHODIMP GetObjectCLSID(GUID* objectClass, BOOL raw) override;
    STDMETHODIMP GetObjectFamilies(GUID* families, ULONG* count) override;
    STDMETHODIMP IsObjectOfFamily(const GUID* family) override;
    STDMETHODIMP GetTimeSpan(double* start, double* duration) override;

    // IPersistStream, IPersistStorage and IPersistFile
    STDMETHODIMP GetClassID(CLSID* classId) override;
    STDMETHODIMP IsDirty() override { return m_dirty ? S_OK : S_FALSE; }
    STDMETHODIMP Load(IStream* stream) override;
    STDMETHODIMP Save(IStream* stream, BOOL clearDirty) override;
    STDMETHODIMP GetSizeMax(ULARGE_INTEGER* size) override;
    STDMETHODIMP InitNew(IStorage* storage) override;
    STDMETHODIMP Load(IStorage* storage) override;
    STDMETHODIMP Save(IStorage* storage, BOOL sameAsLoad) override;
    STDMETHODIMP SaveCompleted(IStorage* storage) override { return storage ? E_NOTIMPL : E_POINTER; }
    STDMETHODIMP HandsOffStorage() override;
    STDMETHODIMP Load(LPCOLESTR path, DWORD mode) override;
    STDMETHODIMP Save(LPCOLESTR path, BOOL remember) override;
    STDMETHODIMP SaveCompleted(LPCOLESTR path) override;
    STDMETHODIMP GetCurFile(LPOLESTR* path) override;

    // IDispatch: every member answers the file path.
    STDMETHODIMP GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
    STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    STDMETHODIMP Invoke(DISPID member, REFIID riid, LCID locale, WORD flags, DISPPARAMS* params, VARIANT* result,
                        EXCEPINFO* exception, UINT* argumentError) override;

    virtual HRESULT SetOuterUnknown(IUnknown*) { return CLASS_E_NOAGGREGATION; }
    virtual void ResetContent();
    virtual HRESULT SeekToObjectData();
    virtual HRESULT LoadObjectFromFile(IPersistStream* object);
    virtual HRESULT SaveObjectToStorage(IPersistStream* object);
    virtual HRESULT NameObjectAfterPreset(IUnknown* object);
    virtual HRESULT StoreObjectTimeSpan(IUnknown* object);

private:
    HRESULT StoredClass(GUID* objectClass) const;
    std::wstring PreviewText() const;
    void HoldStream(IStream* stream);
    void HoldStorage(IStorage* storage);

    BOOL m_moduleLocked;
    BOOL m_dirty = FALSE;
    IStream* m_objectStream = nullptr;
    IStorage* m_rootStorage = nullptr;
    ULONGLONG m_dataPosition = 0;
    std::wstring m_filePath;
    DWORD m_fileMode = 0;
    // A preset that was never loaded writes the current header version as its tag.
    ULONG m_formatTag = kPresetChunkVersion;
    CKQDictionary m_properties;
    HBITMAP m_thumbnail = nullptr;
    std::wstring m_description;
};

} // namespace dovrik
