// The process-wide host of the component framework: it answers the
// framework's definition face (host name, vendor, versions) and console face
// (debug messages), creates the framework's plug-in host, loads the plug-in
// libraries of the plug-in folder and names them to it, and hands out the
// component factory through which the modules create framework components.
#pragma once

#include <zmb/zmb.h>

#include <platform/com.h>
#include <platform/simple_object.h>

#include <string>

// Host attribute identifiers.
// {2C535058-7FD2-11D6-ABB9-00306542A024}
DEFINE_ZMBUID(ZMB_ATTR_HOST_NAME, 0x2C535058, 0x7FD2, 0x11D6, 0xAB, 0xB9, 0x00, 0x30, 0x65, 0x42, 0xA0, 0x24);
// {3C099C4A-7FD2-11D6-9AEF-00306542A024}
DEFINE_ZMBUID(ZMB_ATTR_HOST_DESCRIPTION, 0x3C099C4A, 0x7FD2, 0x11D6, 0x9A, 0xEF, 0x00, 0x30, 0x65, 0x42, 0xA0, 0x24);
// {5FAA8564-7FD2-11D6-B6AE-00306542A024}
DEFINE_ZMBUID(ZMB_ATTR_HOST_VENDOR, 0x5FAA8564, 0x7FD2, 0x11D6, 0xB6, 0xAE, 0x00, 0x30, 0x65, 0x42, 0xA0, 0x24);
// {6E0D643D-7FD2-11D6-8C0C-00306542A024}
DEFINE_ZMBUID(ZMB_ATTR_HOST_SERIAL, 0x6E0D643D, 0x7FD2, 0x11D6, 0x8C, 0x0C, 0x00, 0x30, 0x65, 0x42, 0xA0, 0x24);
// {35071E04-753C-4C36-9288-2D56BDB38C0B}
DEFINE_ZMBUID(ZMB_ATTR_HOST_LANGUAGE, 0x35071E04, 0x753C, 0x4C36, 0x92, 0x88, 0x2D, 0x56, 0xBD, 0xB3, 0x8C, 0x0B);
// {D44AD7E4-7FD1-11D6-9318-00306542A024}
DEFINE_ZMBUID(ZMB_ATTR_HOST_MAJOR_VERSION, 0xD44AD7E4, 0x7FD1, 0x11D6, 0x93, 0x18, 0x00, 0x30, 0x65, 0x42, 0xA0, 0x24);
// {ECD473E3-7FD1-11D6-8FF2-00306542A024}
DEFINE_ZMBUID(ZMB_ATTR_HOST_MINOR_VERSION, 0xECD473E3, 0x7FD1, 0x11D6, 0x8F, 0xF2, 0x00, 0x30, 0x65, 0x42, 0xA0, 0x24);

class CKSZMBConsoleHost : public platform::RefCounted<IZMBDefinition, IZMBConsole> {
public:
    // The definition face; identifiers the host does not serve go to the plug-in host object.
    zmbResult QueryInterface(const _zmbUID& iid, void** out) override;
    // The host's attributes are fixed: ZMB_E_ACCESSDENIED.
    zmbResult DefineAttribute(const _zmbUID& attribute, const _zmbUID& type, const void* data,
                              std::uint32_t size) override;
    zmbResult GetAttributeInfo(const _zmbUID& attribute, _zmbUID* type, std::uint32_t* size) override;
    zmbResult CopyAttribute(const _zmbUID& attribute, const _zmbUID& type, void* buffer, std::uint32_t size) override;
    ~CKSZMBConsoleHost() override;
    virtual zmbResult QueryInterface(const GUID& iid, void** out);
    // Fills the host information; 1 when the version text lacks a major or minor part.
    virtual zmbResult SetCKSConsoleHostInfo();

    // The console face. A level of 0 or below is reported as invalid; the
    // wide-text operations print nothing.
    void WriteMessage(std::int32_t level, const char* text) override;
    void WriteMessage(std::int32_t level, const wchar_t* text) override;
    void WriteFormattedMessage(std::int32_t level, const char* format, ...) override;
    void WriteFormattedMessage(std::int32_t level, const wchar_t* format, ...) override;
    void WriteFormattedMessageArgList(std::int32_t level, const char* format, va_list args) override;
    void WriteFormattedMessageArgList(std::int32_t level, const wchar_t* format, va_list args) override;

    // Replaces the current host by one on the plug-in folders (null-terminated
    // arrays of UTF-8 paths). Without exclusions the folders are named to the
    // plug-in host; with them, the host loads every shared library of the
    // folder trees whose name is not excluded (exactly, letter case counting)
    // and names each to the plug-in host. Without folders the plug-in host
    // registers its default plug-ins. ZMB_E_OUTOFMEMORY, with no host made,
    // when a plug-in library could not be mapped for want of memory.
    static zmbResult CreateInstance(char** folders, char** exclusions);
    // The current host, created without folders when there is none; null when that fails.
    static CKSZMBConsoleHost* GetInstance();
    // Asks the current host (created as above) for an interface; the
    // component factory comes from the plug-in host.
    static zmbResult GetInstance(const _zmbUID& iid, void** out);
    // The current host's plug-in host, without a reference of its own; null without a host.
    static IZMBPluginHost* GetPluginHost();
    // Whether a current host exists, so that framework components may still be released.
    static bool CanCleanupZMBComponent();
    // Shuts the plug-in host down, destroys the current host and unloads the
    // plug-in libraries it loaded.
    static void DeleteInstance();

    _zmbDebugLevel GetDebugLevel() const { return m_debugLevel; }
    void SetDebugLevel(_zmbDebugLevel level) { m_debugLevel = level; }
    std::wstring GetHostName() const { return m_hostName; }
    std::wstring GetHostDescription() const { return m_hostDescription; }
    void SetHostDescription(const std::wstring& description) { m_hostDescription = description; }
    std::wstring GetHostVendor() const { return m_hostVendor; }
    std::string GetHostSerialNumber() const { return m_hostSerialNumber; }
    std::string GetHostLanguage() const { return m_hostLanguage; }
    unsigned long GetMajorVersion() const { return m_majorVersion; }
    unsigned long GetMinorVersion() const { return m_minorVersion; }

protected:
    CKSZMBConsoleHost();
    zmbResult InitializeInstance(char** folders, char** exclusions);
    // ZMB_E_OUTOFMEMORY when a plug-in library could not be mapped for want of memory, else ZMB_OK.
    zmbResult RegisterPlugIns(char** folders, char** exclusions);

private:
    zmbResult queryInterface(const _zmbUID& iid, void** out);

    IZMBPluginHost* m_pluginHost = nullptr;
    IZMBUnknown* m_pluginHostObject = nullptr;

    _zmbDebugLevel m_debugLevel = 0xFFFFFFFFu;
    std::wstring m_hostName;
    std::wstring m_hostDescription;
    std::wstring m_hostVendor;
    std::string m_hostSerialNumber;
    std::string m_hostLanguage;
    unsigned long m_majorVersion = 0;
    unsigned long m_minorVersion = 0;
    bool m_initialized = false;
};

// The component factory of the current host as a COM unknown. E_POINTER for
// a null output.
HRESULT GetZMBConsoleHostInstance(IUnknown** out);
