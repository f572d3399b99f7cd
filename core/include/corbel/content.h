// The open project ("the content") of the process and typed access to its
// video settings, plus the static settings of image memory.
#pragma once

#include <corbel/ro_string.h>
#include <kestral/time_value.h>
#include <platform/com.h>
#include <platform/variant.h>

// The content object that the content module implements.
DEFINE_GUID(CLSID_KQContent, 0xDF37F954, 0xE872, 0x11CE, 0x83, 0xFE, 0x00, 0xAA, 0x00, 0x61, 0x30, 0xBA);
DEFINE_GUID(IID_IKQContent, 0xDF37F951, 0xE872, 0x11CE, 0x83, 0xFE, 0x00, 0xAA, 0x00, 0x61, 0x30, 0xBA);
// The factory of master clips that a content offers, and the class made when it has none.
// The factory is the content's clone face (Clone(iid, out)); objects that copy
// themselves answer the same identifier.
// {D2B960E0-8589-11CE-90A9-00AA006297D6}
DEFINE_GUID(IID_IKQMasterClipFactory, 0xD2B960E0, 0x8589, 0x11CE, 0x90, 0xA9, 0x00, 0xAA, 0x00, 0x62, 0x97, 0xD6);
DEFINE_GUID(CLSID_KQMasterClip, 0x4771BDD1, 0x6682, 0x11CF, 0x84, 0x25, 0x00, 0xAA, 0x00, 0x61, 0x30, 0xBA);
DEFINE_GUID(IID_IKQContentProvider, 0xFE695C18, 0x08FA, 0x4979, 0x99, 0x28, 0x6E, 0x81, 0x15, 0xC9, 0xDB, 0x99);
DEFINE_GUID(IID_IKQUserProperties, 0x2B873F9F, 0xAA4B, 0x11D2, 0x95, 0x8A, 0x08, 0x00, 0x36, 0x04, 0x3B, 0x03);
DEFINE_GUID(CLSID_KQCacheManager, 0x6919606A, 0x7AED, 0x11D5, 0xA3, 0x0E, 0x08, 0x00, 0x36, 0x04, 0x37, 0x1F);
// The content module's cache-manager directory (a generic object) and its face.
// {EE600AE4-1EAA-4BD7-9114-1252224B0319}
DEFINE_GUID(CLSID_KQCacheMgrDirectory, 0xEE600AE4, 0x1EAA, 0x4BD7, 0x91, 0x14, 0x12, 0x52, 0x22, 0x4B, 0x03, 0x19);
// {9C69286D-D98B-4130-A5D4-E3303CD0E84E}
DEFINE_GUID(IID_IKQCacheMgrDirectoryFace, 0x9C69286D, 0xD98B, 0x4130, 0xA5, 0xD4, 0xE3, 0x30, 0x3C, 0xD0, 0xE8,
            0x4E);
DEFINE_GUID(IID_IAliasManager, 0x7E396ECB, 0x8ED9, 0x11D2, 0x8F, 0xB5, 0x00, 0xA0, 0xC9, 0x82, 0xE3, 0x81);

// Storage classes of the documents the content module writes: project contents
// and the third kind (also sequence files), and master clips (also clip files).
// {C65E63E1-6C0E-11CF-842E-00AA006130BA}
DEFINE_GUID(CLSID_KQProjectDocument, 0xC65E63E1, 0x6C0E, 0x11CF, 0x84, 0x2E, 0x00, 0xAA, 0x00, 0x61, 0x30, 0xBA);
// {C65E63E0-6C0E-11CF-842E-00AA006130BA}
DEFINE_GUID(CLSID_KQMasterClipDocument, 0xC65E63E0, 0x6C0E, 0x11CF, 0x84, 0x2E, 0x00, 0xAA, 0x00, 0x61, 0x30, 0xBA);
// {7C576940-68AE-11CF-86BB-00AA006297D6}: the project properties of a
// document, also the project settings in a project's "kqprojectinfo".
DEFINE_GUID(FMTID_KQProjectProperties, 0x7C576940, 0x68AE, 0x11CF, 0x86, 0xBB, 0x00, 0xAA, 0x00, 0x62, 0x97, 0xD6);

// The project document. Its container operations and change flags have
// bodies answering E_NOTIMPL, so that a stand-in overrides only what its
// callers use.
struct IKQContent : IUnknown {
    // Builds a new top container of the class (the default class for the zero
    // GUID); `activate` activates it.
    STDMETHOD(CreateTopContainer)(REFCLSID container, BOOL /*activate*/)
    {
        (void)container;
        return E_NOTIMPL;
    }
    // Detaches and releases everything the content holds.
    STDMETHOD(DestroyContent)() { return E_NOTIMPL; }
    STDMETHOD(GetTopContainer)(REFIID iid, void** out) PURE;
    STDMETHOD(SetTopContainer)(IUnknown* /*container*/) { return E_NOTIMPL; }
    STDMETHOD(GetCurrentContainer)(REFIID iid, void** out) PURE;
    STDMETHOD(SetCurrentContainer)(IUnknown* object) PURE;
    STDMETHOD(SetProperty)(const wchar_t* name, const VARIANT* value) PURE;
    STDMETHOD(GetProperty)(const wchar_t* name, VARIANT* value) PURE;
    // S_OK when the content holds the property.
    STDMETHOD(QueryProperty)(const wchar_t* /*name*/) { return E_NOTIMPL; }
    STDMETHOD(GetService)(REFCLSID service, REFIID iid, void** out) PURE;
    // Bit 0: changes send no notification; bit 1: changes do not make the content dirty.
    STDMETHOD(SetChangeFlags)(LONG /*flags*/) { return E_NOTIMPL; }
    STDMETHOD(ClearChangeFlags)() { return E_NOTIMPL; }
    // Marks the application's active project content.
    STDMETHOD(SetActive)(BOOL /*active*/) { return E_NOTIMPL; }
    // 1 project, 2 master clip, 3 the third kind.
    STDMETHOD(SetContentKind)(LONG /*kind*/) { return E_NOTIMPL; }

    // Other names of the operations above, as their callers say them.
    HRESULT Open(const GUID* container, LONG activate)
    {
        return CreateTopContainer(container ? *container : GUID{}, activate);
    }
    HRESULT Close() { return DestroyContent(); }
    HRESULT SetUp(LONG kind) { return SetContentKind(kind); }
};

struct IKQMasterClipFactory : IUnknown {
    STDMETHOD(CreateContent)(REFIID iid, void** out) PURE;
};

struct IKQContentProvider : IUnknown {
    STDMETHOD(GetContent)(REFIID iid, void** out) PURE;
};

struct IKQUserProperties : IUnknown {
    STDMETHOD(SetUserProperty)(const wchar_t* name, const VARIANT* value) PURE;
    STDMETHOD(GetUserProperty)(const wchar_t* name, VARIANT* value) PURE;
};

struct IAliasManager;

// ---- The process's content --------------------------------------------------
// Every call that needs the content answers E_FAIL when no project is open.
// The reference is guarded, so worker threads may read it while the main
// thread replaces it.
HRESULT KQContentGetContent(IKQContent** content);
HRESULT KQContentGetInstance(REFIID iid, void** out);
HRESULT KQContentSetContent(IKQContent* content);
HRESULT KQContentCreateContent(const GUID* identifier, IKQContent** content);
HRESULT KQContentCreateMasterClip(const GUID* identifier, IKQContent** content);
HRESULT KQContentDestroyContent();
HRESULT KQContentGetTopContainer(REFIID iid, void** out);
HRESULT KQContentGetCurrentContainer(REFIID iid, void** out);
HRESULT KQContentSetCurrentContainer(IUnknown* object);
HRESULT KQContentGetCacheManager(IAliasManager** manager);

HRESULT KQContentSetProperty(const wchar_t* name, const VARIANT* value);
HRESULT KQContentGetProperty(const wchar_t* name, VARIANT* value);
// The content of an object: the object itself when it is a content, else its content provider's.
HRESULT KQContentSetProperty(IUnknown* object, const wchar_t* name, const VARIANT* value);
HRESULT KQContentGetProperty(IUnknown* object, const wchar_t* name, VARIANT* value);
HRESULT KQContentSetUserProperty(const wchar_t* name, const VARIANT* value);
HRESULT KQContentGetUserProperty(const wchar_t* name, VARIANT* value);

// ---- Typed project settings ---------------------------------------------------
HRESULT KQContentGetFrameRate(tagKQTIMEFORMAT* format);
HRESULT KQContentGetFrameDurationInSeconds(double* seconds);
HRESULT KQContentGetFrameWorldSize(double* x, double* y);
HRESULT KQContentGetFrameUserSize(double* x, double* y);
HRESULT KQContentGetImageFormat(GUID* format, GUID* formatWithAlpha);
HRESULT KQContentGetRenderingPrecision(LONG* precision);
HRESULT KQContentGetQualityMatchingMode(LONG* mode);
HRESULT KQContentGetFieldDominance(LONG* dominance);
HRESULT KQContentGetColorSpacePixelFormat(LONG* pixelFormat);

// "%p|%s" of the object's IUnknown identity and the property name.
CKQROString KQMakeContentPropertyID(IUnknown* object, const wchar_t* name);
bool KQCompareContentPropertyID(IUnknown* object, const wchar_t* name, const wchar_t* identifier);

// The class of a composition nested in another (the editing system's; no
// module of this system serves it): its own owner knows the content, and
// presets are loaded through its parent, never into it in place.
// {343B5EE0-C863-11D3-A5BD-080036043572}
DEFINE_GUID(CLSID_KQNestedComposition, 0x343B5EE0, 0xC863, 0x11D3, 0xA5, 0xBD, 0x08, 0x00, 0x36, 0x04, 0x35, 0x72);

// The content of a graph node (a port stands for its node): the node's content
// provider's answer, else its owner's, else, when the owner is a nested
// composition, the owner's owner's. E_FAIL without a provider.
HRESULT KQGetContentFromNode(IUnknown* node, REFIID riid, void** out);

// ---- Content containers -------------------------------------------------------
// Registration below the module's family key "Containers"; the top container is
// marked below the application's versioned key "Containers".
HRESULT KQRegisterContentContainer(REFCLSID container, const wchar_t* name, const CLSID* settings, HINSTANCE module);
HRESULT KQUnRegisterContentContainer(REFCLSID container, HINSTANCE module);
BOOL KQGetTopContentContainer(CLSID* container);
HRESULT KQSetTopContentContainer(REFCLSID container);

// ---- Image memory -----------------------------------------------------------
// Process-wide settings read once from the registry; sizes in bytes. The sizes
// are 64-bit so that pools above 4 GB on large machines are not cut short.
class CKQImageMemoryUsage {
public:
    static const wchar_t* GetInteractiveCacheFileName();
    static ULONGLONG GetInteractiveCacheDiskSize();
    static ULONGLONG GetInteractiveCacheViewSize();
    static ULONGLONG GetMaximumImageSize();
    static ULONGLONG GetImagePoolSize();
    static ULONGLONG GetGPUPoolSize();
    static UINT GetGPUAPI();
    static BOOL InitializeMemoryPools();
    static void TerminateMemoryPools();
    static BOOL IsGPUPossible();
    static void ResetGPUPool();

    static LONG s_bInitialized;
    static ULONGLONG s_dwImagePoolSize;
    static ULONGLONG s_dwMaximumImageSize;
    static ULONGLONG s_dwGPUPoolSize;
    static ULONG s_dwGPUPoolSizeMinInMB;
    static UINT s_uiGPUAPI;
    static ULONGLONG s_dwInteractiveCacheDiskSize;
    static ULONGLONG s_dwInteractiveCacheViewSize;
    static wchar_t s_szInteractiveCacheFile[260];
    static void* s_pImagePoolMemory;

private:
    static void Initialize();
    static HRESULT InitializeGPUPool();
    static void TerminateGPUPool();
};
