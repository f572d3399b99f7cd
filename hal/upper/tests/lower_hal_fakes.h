// Lower HALs that the tests make to order: their class, their offered
// formats, whether their output converts and their resizer answers.
#pragma once

#include <corbel/lower_hal.h>
#include <vintrel/exec_node.h>

#include <corbel/generic_objects.h>
#include <corbel/running_mode.h>
#include <platform/registry.h>
#include <platform/text.h>

#include <manual_time.h>

#include <dlfcn.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace lower_hal_fakes {

// Puts reference counting under an interface, so that a fake built on it adds just its own
// operations. The count starts at 1, the creator's reference: a fake made with new is given back
// with Release, not deleted directly. The counter is atomic, so threads may share a fake.
template <class Face> struct Counted : Face {
    std::atomic<LONG> refs{1};
    STDMETHODIMP_(ULONG) AddRef() override { return static_cast<ULONG>(++refs); }
    STDMETHODIMP_(ULONG) Release() override
    {
        // The new count is kept in a local because `refs` is gone once the object has deleted
        // itself, and the return value is read after that.
        const LONG n = --refs;
        if (n == 0)
            delete this;
        return static_cast<ULONG>(n);
    }
    // Virtual because `delete this` runs in this base: without it the members of the derived fake
    // would not be destroyed.
    virtual ~Counted() = default;
};

// Holds its own copy of the formats, so the list stays usable after the output that made it is
// released. Next, Skip and Reset share the one cursor `m_at`.
class FormatList final : public Counted<IKQHwEnumVideoFormats> {
public:
    explicit FormatList(std::vector<tagKQHwVideoFormat> formats) : m_formats(std::move(formats)) {}
    // Refuses every interface, its own included; callers work with the pointer that EnumFormats
    // gave them.
    STDMETHODIMP QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    STDMETHODIMP Next(ULONG count, tagKQHwVideoFormat* records, ULONG* fetched) override
    {
        ULONG n = 0;
        // Stops at the count asked or at the end of the list, whichever comes first. With two
        // formats and a count of 4 it copies both, reports 2 and answers S_FALSE; a further call
        // copies none, reports 0 and answers S_FALSE again.
        while (n < count && m_at < m_formats.size())
            records[n++] = m_formats[m_at++];
        if (fetched)
            *fetched = n;
        // S_OK means that the full count was delivered, so a loop asking for one record at a time
        // ends on the first S_FALSE. A count of 0 is met at once and gives S_OK even at the end of
        // the list.
        return n == count ? S_OK : S_FALSE;
    }
    STDMETHODIMP Skip(ULONG count) override
    {
        // The cursor may pass the end: Next then copies nothing, and Reset brings the list back to
        // its start.
        m_at += count;
        return S_OK;
    }
    STDMETHODIMP Reset() override
    {
        m_at = 0;
        return S_OK;
    }
    STDMETHODIMP Clone(IKQHwEnumVideoFormats**) override { return E_NOTIMPL; }

private:
    std::vector<tagKQHwVideoFormat> m_formats;
    size_t m_at = 0;
};

// A video output; with `converts` it answers the output-converter face, whose
// routed operations return `converterAnswer`.
class FakeOut final : public Counted<IKQLHwVideoOut>, public IKQLHwOutputConverter {
public:
    // `converterAnswer` is the result of each converter operation and of Start as well. A test
    // gives every fake its own code and reads from the code that comes back which lower HAL a call
    // reached.
    FakeOut(std::vector<tagKQHwVideoFormat> formats, bool converts, HRESULT converterAnswer, DWORD sync = 0,
            DWORD lock = 0)
        : m_formats(std::move(formats)), m_converts(converts), m_answer(converterAnswer), m_sync(sync), m_lock(lock)
    {
    }
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override
    {
        *out = nullptr;
        // IUnknown is answered through the video-output base, because the class has two interface
        // bases and a plain conversion would be ambiguous. It also gives the object one identity,
        // whichever face is asked.
        if (iid == IID_IUnknown || iid == IID_IKQLHwVideoOut)
            *out = static_cast<IKQLHwVideoOut*>(this);
        else if (iid == IID_IKQIdentify && node)
            return node->QueryInterface(iid, out);
        else if (iid == IID_IKQLHwOutputConverter && m_converts)
            *out = static_cast<IKQLHwOutputConverter*>(this);
        else
            return E_NOINTERFACE;
        // Counts the reference for the two faces of this object. The node branch has returned
        // before this point, because the pointer it gives is the node's and not this object's to
        // count.
        AddRef();
        return S_OK;
    }
    // Both bases declare AddRef and Release, so these overrides send both to the one counter in
    // Counted. A reference taken through the converter face therefore keeps the whole output
    // alive.
    STDMETHODIMP_(ULONG) AddRef() override { return Counted<IKQLHwVideoOut>::AddRef(); }
    STDMETHODIMP_(ULONG) Release() override { return Counted<IKQLHwVideoOut>::Release(); }
    STDMETHODIMP Prepare() override { return S_OK; }
    STDMETHODIMP Close() override { return S_OK; }
    // Gives the fake's own code where Stop and Pause simply succeed, so a Start sent through a
    // proxy shows which output the proxy forwards to at that moment.
    STDMETHODIMP Start() override { return m_answer; }
    STDMETHODIMP Stop() override { return S_OK; }
    STDMETHODIMP Pause() override { return S_OK; }
    STDMETHODIMP Op6() override { return S_OK; }
    STDMETHODIMP Op7(DWORD, DWORD*) override { return S_OK; }
    STDMETHODIMP Op8(DWORD, DWORD*) override { return S_OK; }
    // The field mode: each one given is kept, and answered with `fieldAnswer`.
    STDMETHODIMP Op9(DWORD mode) override
    {
        fieldModes.push_back(mode);
        return fieldAnswer;
    }
    std::vector<DWORD> fieldModes;
    // A test may set a failure here. The mode is recorded before the answer is given, so
    // `fieldModes` holds refused modes too.
    HRESULT fieldAnswer = S_OK;
    STDMETHODIMP EnumConnectors(IKQHwEnumVideoOutputs**) override { return E_NOTIMPL; }
    STDMETHODIMP SelectConnector(const tagKQHwVideoConnector*) override { return S_OK; }
    STDMETHODIMP GetConnector(tagKQHwVideoConnector*) override { return S_OK; }
    STDMETHODIMP GetConnectorCodec(const tagKQHwVideoConnector*, IKQLHwIOCodec**) override { return E_NOTIMPL; }
    // Each call makes a new list with its cursor at the start; the caller owns its single
    // reference and must release it.
    STDMETHODIMP EnumFormats(IKQHwEnumVideoFormats** out) override
    {
        *out = new FormatList(m_formats);
        return S_OK;
    }
    STDMETHODIMP SetFormat(const tagKQHwVideoStorageFormat*) override { return S_OK; }
    STDMETHODIMP GetFormat(tagKQHwVideoStorageFormat*) override { return S_OK; }
    // Writes nothing but the queue depth. The other values stay as the caller left them, so they
    // must not be read as an answer.
    STDMETHODIMP GetStatus(DWORD*, DWORD*, DWORD* queued, int64_t*) override
    {
        if (queued)
            *queued = queuedDepth;
        return S_OK;
    }
    // The depth of the output's own queue.
    std::atomic<DWORD> queuedDepth{0};
    // The execution node the output stands for, when the test gives one.
    ExecNode* node = nullptr;
    STDMETHODIMP Op18(DWORD, DWORD) override { return S_OK; }
    STDMETHODIMP GetFreeBuffers(DWORD*) override { return S_OK; }
    STDMETHODIMP SendBuffer(IUnknown*, int64_t, HANDLE) override { return S_OK; }
    STDMETHODIMP Op21(DWORD) override { return S_OK; }
    // The sync state and the lock state.
    STDMETHODIMP Op22(DWORD, DWORD* out) override
    {
        if (out)
            *out = m_sync;
        return S_OK;
    }
    STDMETHODIMP Op23(DWORD, DWORD* out) override
    {
        if (out)
            *out = m_lock;
        return S_OK;
    }
    STDMETHODIMP SetFlags(DWORD) override { return S_OK; }
    STDMETHODIMP WaitForFrame(int64_t*) override { return S_OK; }
    // From here to Op7 these are the converter face. Op6 and Op7 exist in both bases, and their
    // parameter lists keep the overloads apart. Nothing is written through the pointers, which may
    // therefore be null.
    STDMETHODIMP Op1(LONG*, LONG*, const tagKQHwVideoFormat*) override { return m_answer; }
    STDMETHODIMP Op2(LONG*, LONG*) override { return m_answer; }
    STDMETHODIMP Op3(LONG*, LONG*) override { return m_answer; }
    STDMETHODIMP Op4(LONG) override { return m_answer; }
    STDMETHODIMP Op5(LONG, tagKQLHwOutputConverterInfo*, const tagKQHwVideoFormat*) override { return m_answer; }
    STDMETHODIMP Op6(LONG, tagKQLHwOutputConverterInfo*, const tagKQHwVideoFormat*) override { return m_answer; }
    STDMETHODIMP Op7(LONG, tagKQLHwOutputConverterInfo*, const tagKQHwVideoFormat*) override { return m_answer; }

private:
    std::vector<tagKQHwVideoFormat> m_formats;
    bool m_converts;
    HRESULT m_answer;
    DWORD m_sync;
    DWORD m_lock;
};

// A resizer object; with `resizes` it answers the resizer face, whose first
// two operations return `answer`.
class FakeResizer final : public Counted<IKQLHwEditDisplayResizer> {
public:
    // With `resizes` false the object still answers IUnknown, so it can be created and held while
    // lacking the resizer face. That gives a test a lower HAL whose resizer cannot be driven.
    FakeResizer(bool resizes, HRESULT answer) : m_resizes(resizes), m_answer(answer) {}
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override
    {
        *out = nullptr;
        if (iid != IID_IUnknown && !(iid == IID_IKQLHwEditDisplayResizer && m_resizes))
            return E_NOINTERFACE;
        *out = static_cast<IKQLHwEditDisplayResizer*>(this);
        AddRef();
        return S_OK;
    }
    STDMETHODIMP Op1() override { return m_answer; }
    STDMETHODIMP Op2() override { return m_answer; }
    STDMETHODIMP SetFormat(const tagKQHwVideoStorageFormat* format) override
    {
        if (!format)
            return E_POINTER;
        // A format is kept only when the answer is a success. With a failing answer `formats`
        // stays empty and GetFormat goes on giving E_FAIL.
        if (SUCCEEDED(m_answer))
            formats.push_back(*format);
        return m_answer;
    }
    STDMETHODIMP GetFormat(tagKQHwVideoStorageFormat* format) override
    {
        if (!format)
            return E_POINTER;
        if (formats.empty())
            return E_FAIL;
        *format = formats.back();
        return S_OK;
    }
    STDMETHODIMP SetFieldMode(LONG mode) override
    {
        // Succeeds whatever `m_answer` is, unlike SetFormat, and keeps the modes in the order of
        // the calls.
        fieldModes.push_back(mode);
        return S_OK;
    }
    STDMETHODIMP Op6() override { return S_OK; }
    STDMETHODIMP Op7() override { return S_OK; }
    STDMETHODIMP Op8() override { return S_OK; }
    STDMETHODIMP Op9() override { return S_OK; }
    STDMETHODIMP Op10() override { return S_OK; }
    STDMETHODIMP Op11() override { return S_OK; }
    STDMETHODIMP Op12() override { return S_OK; }
    STDMETHODIMP Op13() override { return S_OK; }
    STDMETHODIMP Op14() override { return S_OK; }
    STDMETHODIMP GetSize(DWORD* width, DWORD* height) override
    {
        // Both pointers are checked before either is written, so a refused call changes neither
        // value.
        if (!width || !height)
            return E_POINTER;
        *width = size[0];
        *height = size[1];
        return S_OK;
    }

    // What it was given, and the size it reports.
    std::vector<tagKQHwVideoStorageFormat> formats;
    std::vector<LONG> fieldModes;
    // Set directly by a test; the formats given to SetFormat do not change it.
    DWORD size[2] = {0, 0};

private:
    bool m_resizes;
    HRESULT m_answer;
};

// Tests fill this with positional braces, so the order of the fields matters: in {clsid, {},
// false, S_OK, true, E_ABORT} the sixth value is `initialize`. A new field belongs at the end,
// where the default initialisers let the shorter lists stand.
struct FakeSpec {
    GUID clsid{};
    std::vector<tagKQHwVideoFormat> formats;
    bool converts = false;
    HRESULT answer = S_OK; // of the output's converter and the resizer
    bool resizes = true;
    HRESULT initialize = S_OK;
    DWORD maxResources = 1; // of each resource kind
    DWORD syncState = 0;    // what the output reports of its sync
    DWORD lockState = 0;
    DWORD pathKind = 1;             // the output path the lower HAL answers
    ExecNode* outputNode = nullptr; // the output's execution node
    HRESULT chainAnswer = S_OK;     // of the chain check
};

// Behaves as its FakeSpec says and records what reaches it in public fields for the test to read.
// The spec does not change after construction, and CreateResource makes outputs and resizers from
// it on demand.
class FakeLowerHal final : public Counted<IKQLHwVideoControl> {
public:
    explicit FakeLowerHal(FakeSpec spec) : m_spec(std::move(spec)) {}
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override
    {
        *out = nullptr;
        if (iid != IID_IUnknown && iid != IID_IKQLHwVideoControl)
            return E_NOINTERFACE;
        *out = static_cast<IKQLHwVideoControl*>(this);
        AddRef();
        return S_OK;
    }
    STDMETHODIMP Initialize() override { return m_spec.initialize; }
    STDMETHODIMP Shutdown() override { return S_OK; }
    STDMETHODIMP Op3() override { return S_OK; }
    STDMETHODIMP GetDescription(tagKQLHwDescription* d) override
    {
        // The class id is the identity that tests compare. Fields other than this and the
        // one-letter name keep what the caller had in them.
        d->clsidHal = m_spec.clsid;
        d->szName[0] = u'F';
        d->szName[1] = 0;
        return S_OK;
    }
    STDMETHODIMP Op5(DWORD, DWORD*) override { return S_OK; }
    STDMETHODIMP Op6(DWORD) override { return S_OK; }
    STDMETHODIMP GetMaxResources(REFGUID, DWORD* count) override
    {
        if (count)
            *count = m_spec.maxResources;
        return S_OK;
    }
    STDMETHODIMP GetAvailableResources(REFGUID, DWORD*) override { return S_OK; }
    STDMETHODIMP CreateResource(REFGUID resource, REFIID iid, DWORD, void** out) override;
    STDMETHODIMP ReleaseResource(REFGUID, IUnknown** object) override
    {
        // Counts calls for all resource kinds together, so a test can see when a proxy hands its
        // parts back. Neither `object` nor the pointer it refers to may be null.
        ++released;
        (*object)->Release();
        *object = nullptr;
        return S_OK;
    }
    // Answers with the first field of the class id, so that the value tells which fake was asked.
    STDMETHODIMP GetStorageCapabilities(DWORD* caps, const tagKQHwVideoStorageFormat*) override
    {
        *caps = m_spec.clsid.Data1;
        return S_OK;
    }
    STDMETHODIMP Op12(DWORD*) override { return S_OK; }
    STDMETHODIMP Op13(DWORD) override { return S_OK; }
    STDMETHODIMP GetNodeMill(IUnknown**) override { return E_NOTIMPL; }
    STDMETHODIMP Op15(DWORD*) override { return S_OK; }
    STDMETHODIMP CheckChain(DWORD* flag, IUnknown* root, const tagKQHwVideoFormat* format, LONGLONG start,
                            LONGLONG length, DWORD) override
    {
        // The arguments are kept before the answer is given, so they can be read even when
        // `chainAnswer` is a failure. A null format is recorded as width 0.
        ++checks;
        // Kept without a reference: it serves for comparing addresses and does not keep the root
        // alive.
        checkedRoot = root;
        checkedWidth = format ? format->dwWidth : 0;
        checkedStart = start;
        checkedLength = length;
        if (flag)
            *flag = 0;
        return m_spec.chainAnswer;
    }
    STDMETHODIMP Op17(DWORD, DWORD* out) override
    {
        if (out)
            *out = m_spec.pathKind;
        return S_OK;
    }
    STDMETHODIMP Op18(DWORD) override { return S_OK; }
    STDMETHODIMP Op19(DWORD value) override
    {
        op19 = value;
        return S_OK;
    }
    STDMETHODIMP Op20(IUnknown**) override { return S_OK; }
    STDMETHODIMP Op21(DWORD) override { return S_OK; }
    STDMETHODIMP Op22(DWORD*) override { return S_OK; }
    STDMETHODIMP Op23(DWORD) override { return S_OK; }
    STDMETHODIMP Op24() override { return S_OK; }
    STDMETHODIMP Op25() override { return S_OK; }
    STDMETHODIMP Op26(DWORD) override { return S_OK; }
    STDMETHODIMP_(BOOL) Op27() override { return FALSE; }
    STDMETHODIMP_(DWORD) Op28(DWORD) override { return 0; }
    STDMETHODIMP_(DWORD) GetFlags() override { return 0x101; }
    STDMETHODIMP_(BOOL) Op30(double) override { return FALSE; }

    int released = 0;
    // Starts at a value other than 0, so that a test can tell an Op19(0) from no call at all.
    DWORD op19 = 0xFFFF;
    // What the last chain check was given.
    int checks = 0;
    IUnknown* checkedRoot = nullptr;
    DWORD checkedWidth = 0;
    LONGLONG checkedStart = -1;
    LONGLONG checkedLength = -1;

private:
    FakeSpec m_spec;
};

// An id other than the resizer's gives a video output, so an unknown resource kind does not fail
// here. The DWORD argument is ignored.
inline STDMETHODIMP FakeLowerHal::CreateResource(REFGUID resource, REFIID iid, DWORD, void** out)
{
    IUnknown* object = nullptr;
    if (resource == LHRES_Resizer)
        object = static_cast<IKQLHwEditDisplayResizer*>(new FakeResizer(m_spec.resizes, m_spec.answer));
    else {
        auto* output = new FakeOut(m_spec.formats, m_spec.converts, m_spec.answer, m_spec.syncState, m_spec.lockState);
        output->node = m_spec.outputNode;
        object = static_cast<IKQLHwVideoOut*>(output);
    }
    // The new object holds one reference. A successful query raises that to 2 and the Release
    // below leaves 1, the caller's. After a refused query the same Release takes 1 to 0 and
    // destroys the object, and the caller gets the error.
    const HRESULT hr = object->QueryInterface(iid, out);
    object->Release();
    return hr;
}

// Registers the software lower HAL in a registry file of the test's own and
// runs without a user interface, so that the HAL creates only that lower HAL.
inline bool InstallSoftwareLowerHal(const std::filesystem::path& registry, const std::vector<std::string>& more = {})
{
    // The registry is chosen and the old generic objects are dropped before anything is
    // registered, so that the later KQInitGenericObjects starts from the test's own registry.
    platform::SetRegistryPath(platform::FromUtf8(registry.string()));
    KQTermGenericObjects();
    const std::string bin = TOVALINE_BIN_DIR;
    // The registering program started below inherits this variable; the last argument lets it
    // replace an earlier value.
    setenv("BRAMELPATH", bin.c_str(), 1);
    // Each path stands in single quotes, so a folder name with spaces stays one argument of the
    // shell command.
    std::string modules = "'" + bin + "/libDruvel.so'";
    for (const std::string& module : more)
        modules += " '" + bin + "/" + module + "'";
    const std::string command = "'" + bin + "/tvregsvr' --registry '" + registry.string() + "' install '" + bin +
                                "' register " + modules + " >/dev/null 2>&1";
    // Initialisation runs only after a successful registration, by the short circuit. On false the
    // running mode is unchanged, while the registry path and the variable have already been set.
    if (std::system(command.c_str()) != 0 || KQInitGenericObjects() != S_OK)
        return false;
    KQSetRunningMode(KQRUNMODE_NOUI);
    return true;
}

// Undoes InstallSoftwareLowerHal's process-wide state: the cached class
// objects go with the generic objects, and the program has its interface again.
inline void UninstallSoftwareLowerHal()
{
    // Release the objects that came from the installed module before this call, since the class
    // objects behind them go here.
    KQTermGenericObjects();
    KQSetRunningMode(KQRUNMODE_INTERACTIVE);
}

// Gives the software lower HAL that the HAL control loaded a time of the
// test's (null: the system's clock again). The module's own setter is found
// in the loaded module by its symbol; false when the module is not loaded.
inline bool UseSoftwareLowerHalTime(druvel::TimeSource* time)
{
    const std::string module = std::string(TOVALINE_BIN_DIR) + "/libDruvel.so";
    // RTLD_NOLOAD gives a handle only for a module that is already loaded, so this never loads one
    // itself. The handle is a further reference to the module, and the dlclose below gives it back
    // while the first loader's reference keeps the module in place.
    void* library = dlopen(module.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (!library)
        return false;
    using Setter = void (*)(druvel::TimeSource*);
    // druvel::SetTimeSource(druvel::TimeSource*)
    auto set = reinterpret_cast<Setter>(dlsym(library, "_ZN6druvel13SetTimeSourceEPNS_10TimeSourceE"));
    // The lookup goes by name and checks no types, so `Setter` has to agree with the function's
    // real signature. If the symbol is not found, `set` is null, nothing is called and the caller
    // gets false.
    if (set)
        set(time);
    dlclose(library);
    return set != nullptr;
}

} // namespace lower_hal_fakes
