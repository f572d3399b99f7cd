// The project document (see dovrik/content.h): the project-wide settings of
// one sequence, its user properties, its top container, and its persistence
// as a compound file.
//
// Document layout: the stream "Version" (UInt32 0x30373036, "0706"), the
// storage "TLShell" (the top container's own state), the stream "CacheInfo"
// (the cache manager's), the marker stream "INCOMPLETE" while a save runs,
// and three property sets: the project properties, the timeline-shell
// properties and the user properties.
#pragma once

#include "owned_face.h"

#include <corbel/com_object.h>
#include <corbel/dictionary.h>
#include <corbel/generic_objects.h>
#include <corbel/hal_records.h>
#include <corbel/notifier.h>
#include <dovrik/content.h>
#include <ovt/clip_properties.h>
#include <platform/class_factory.h>
#include <platform/persist.h>
#include <platform/persist_stream.h>

#include <mutex>
#include <string>

namespace dovrik {

constexpr ULONG kContentVersion = 0x30373036; // "0706"
// Elements of the document's root storage.
inline constexpr wchar_t kVersionStream[] = L"Version";
inline constexpr wchar_t kShellStorage[] = L"TLShell";
inline constexpr wchar_t kCacheStream[] = L"CacheInfo";
inline constexpr wchar_t kIncompleteStream[] = L"INCOMPLETE";
// A newer document than this version can read.
constexpr HRESULT KQ_E_CONTENT_TOO_NEW = static_cast<HRESULT>(0x8004000Cu);
// The top container's success code that leaves the content without a file.
constexpr HRESULT KQ_S_CONTENT_UNTITLED = static_cast<HRESULT>(0x562E3C01u);

// The timeline shell's properties.
inline constexpr const GUID& FMTID_KQTimelineShell = FMTID_KQClipProperties;
// {F254C27E-4351-11D2-9EF4-080036F69E03}: the user properties.
DEFINE_GUID(FMTID_KQUserProperties, 0xF254C27E, 0x4351, 0x11D2, 0x9E, 0xF4, 0x08, 0x00, 0x36, 0xF6, 0x9E, 0x03);

class CKQContent : public CKQCOMObject {
    KQ_DECLARE_INTERFACE_MAP()

public:
    // Mode 0 project content (with the default properties), 1 master clip, 2 the third kind.
    explicit CKQContent(LONG mode);
    ~CKQContent() override;
    CKQContent(const CKQContent&) = delete;
    CKQContent& operator=(const CKQContent&) = delete;

    // Fills the default properties of a project content.
    HRESULT Construct() override;
    LONG Mode() const { return m_mode; }
    BOOL IsDirtyFlag() const { return m_dirty; }

private:
    template <class Interface, const IID& kIid> using CFace = COwnedFace<CKQContent, Interface, kIid>;

    class XContent final : public CFace<IKQContent, IID_IKQContent> {
    public:
        using COwnedFace::COwnedFace;
        STDMETHODIMP CreateTopContainer(REFCLSID container, BOOL activate) override;
        STDMETHODIMP DestroyContent() override;
        STDMETHODIMP GetTopContainer(REFIID iid, void** out) override;
        STDMETHODIMP SetTopContainer(IUnknown* container) override;
        STDMETHODIMP GetCurrentContainer(REFIID iid, void** out) override;
        STDMETHODIMP SetCurrentContainer(IUnknown* object) override;
        STDMETHODIMP SetProperty(const wchar_t* name, const VARIANT* value) override;
        STDMETHODIMP GetProperty(const wchar_t* name, VARIANT* value) override;
        STDMETHODIMP QueryProperty(const wchar_t* name) override;
        STDMETHODIMP GetService(REFCLSID service, REFIID iid, void** out) override;
        STDMETHODIMP SetChangeFlags(LONG flags) override;
        STDMETHODIMP ClearChangeFlags() override;
        STDMETHODIMP SetActive(BOOL active) override;
        STDMETHODIMP SetContentKind(LONG kind) override;
    };
    class XPersistStorage final : public CFace<IPersistStorage, IID_IPersistStorage> {
    public:
        using COwnedFace::COwnedFace;
        STDMETHODIMP GetClassID(CLSID* classId) override;
        STDMETHODIMP IsDirty() override;
        STDMETHODIMP InitNew(IStorage* storage) override;
        STDMETHODIMP Load(IStorage* storage) override;
        STDMETHODIMP Save(IStorage* storage, BOOL sameAsLoad) override;
        STDMETHODIMP SaveCompleted(IStorage* storage) override;
        STDMETHODIMP HandsOffStorage() override;
    };
    class XPersistFile final : public CFace<IPersistFile, IID_IPersistFile> {
    public:
        using COwnedFace::COwnedFace;
        STDMETHODIMP GetClassID(CLSID* classId) override;
        STDMETHODIMP IsDirty() override;
        STDMETHODIMP Load(LPCOLESTR path, DWORD mode) override;
        STDMETHODIMP Save(LPCOLESTR path, BOOL remember) override;
        STDMETHODIMP SaveCompleted(LPCOLESTR path) override;
        STDMETHODIMP GetCurFile(LPOLESTR* path) override;
    };
    class XClone final : public CFace<IKQClone, IID_IKQClone> {
    public:
        using COwnedFace::COwnedFace;
        STDMETHODIMP CreateContent(REFIID iid, void** out) override;
    };
    class XUserProperties final : public CFace<IKQUserProperties, IID_IKQUserProperties> {
    public:
        using COwnedFace::COwnedFace;
        STDMETHODIMP SetUserProperty(const wchar_t* name, const VARIANT* value) override;
        STDMETHODIMP GetUserProperty(const wchar_t* name, VARIANT* value) override;
    };
    friend class XContent;
    friend class XPersistStorage;
    friend class XPersistFile;
    friend class XClone;
    friend class XUserProperties;

    IUnknown* Identity() { return static_cast<IUnknown*>(static_cast<CKQCOMObject*>(this)); }
    LONG Kind() const;
    HRESULT StorageClass(CLSID* classId) const;
    HRESULT SetTyped(const wchar_t* name, const VARIANT& value);
    HRESULT SetLong(const wchar_t* name, LONG value);
    HRESULT SetShort(const wchar_t* name, SHORT value);
    HRESULT SetDouble(const wchar_t* name, double value);
    HRESULT SetText(const wchar_t* name, const wchar_t* text);
    HRESULT SetGuid(const wchar_t* name, const GUID& id);
    HRESULT GetLong(const wchar_t* name, LONG* value);
    HRESULT GetDouble(const wchar_t* name, double* value);
    HRESULT GetGuid(const wchar_t* name, GUID* id);

    HRESULT OnLoadProperties(IStorage* storage, BOOL notify);
    HRESULT SaveProperties(IStorage* storage, BOOL clearDirty);
    HRESULT SaveTimelineShellInfo(IStorage* storage);
    HRESULT LoadCacheInfo(IStorage* storage);
    HRESULT SaveCacheInfo(IStorage* storage, BOOL clearDirty);
    HRESULT GetCacheManager(REFIID iid, void** out);
    HRESULT SaveDocument(IStorage* storage, BOOL sameAsLoad);
    HRESULT LoadDocument(IStorage* storage);
    HRESULT UpgradeAndReconcile(ULONG version, bool& changed, bool& renotify);
    // The working resolution, compression and hardware support of the
    // process's content checked against the video hardware.
    HRESULT ReconcileWorkingResolution(LONG& currentType, bool& changed, GUID& imageFormat);
    HRESULT ReconcileWithVideoHardware(IKQHwVideoControl* video, tagKQHwVideoFormat& format, LONG& currentType,
                                       bool& changed);
    HRESULT LoadTopContainer(IStorage* storage);
    void NotifyPropertiesChanged(const wchar_t* source, const wchar_t* text);

    LONG m_mode;
    IUnknown* m_top = nullptr;
    IUnknown* m_current = nullptr;
    IUnknown* m_cacheManager = nullptr;
    // The command map of the active project content.
    IKQGeneric* m_commandMap = nullptr;
    CKQNotifierHelper m_notifier;
    CKQDictionary m_properties;
    CKQDictionary m_userProperties;
    std::wstring m_file;
    IStorage* m_heldStorage = nullptr;
    BOOL m_dirty = FALSE;
    std::recursive_mutex m_lock;
    LONG m_changeFlags = 0;
    BOOL m_active = FALSE;
    BOOL m_moduleLocked = FALSE;

    XContent m_xContent;
    XPersistStorage m_xPersistStorage;
    XPersistFile m_xPersistFile;
    XClone m_xClone;
    XUserProperties m_xUserProperties;
};

// Makes a content of a mode; E_OUTOFMEMORY or the construction's failure.
HRESULT CreateContentObject(LONG mode, CKQContent** out);

// The class factory of one content class: every content it makes has its mode.
class CKQContentFactory final : public platform::ClassFactory<CKQContentFactory, platform::FactoryCount::OwnLocking,
                                                              platform::FactoryOuter::PassOn> {
public:
    static constexpr HRESULT kCreateNullOut = E_INVALIDARG;
    CKQContentFactory(LONG* moduleLock, LONG mode);
    // A content object of the factory's mode; the outer unknown is not used.
    HRESULT Make(IUnknown* outer, REFIID riid, void** ppv);

private:
    LONG m_mode;
};

} // namespace dovrik
