// Image operators under test and the peers at the far side of their ports.
#pragma once

#include <pendra/image_oper.h>

#include <corbel/graph_connections.h>
#include <corbel/operator.h>

#include <functional>
#include <ostream>
#include <vector>

// Spans in failure messages.
inline void PrintTo(const CKQSpan& span, std::ostream* os)
{
    *os << "[" << static_cast<double>(span.GetStart()) << ", " << static_cast<double>(span.GetStop()) << "]";
}

namespace image_oper_tests {

// {5B0E3C11-7A42-4C8E-9E21-3F6D8A1B2C40}
DEFINE_GUID(CLSID_TestImageOper, 0x5B0E3C11, 0x7A42, 0x4C8E, 0x9E, 0x21, 0x3F, 0x6D, 0x8A, 0x1B, 0x2C, 0x40);

// A node at the far side of an operator's port. Requests arriving through
// its output are recorded whole and answered by `answer`, which may change
// the request; notifications arriving through its input are recorded.
class CPeer final : public CKQLeanOperator {
public:
    // A peer has at most one port in each direction, so index 0 finds it. The caller owns the
    // returned reference and gives it up with Release.
    static CPeer* Create(bool in, bool out)
    {
        auto* peer = new CPeer;
        if (in)
            peer->CreatePortIn(L"In", 32, nullptr);
        if (out)
            peer->CreatePortOut(L"Out", 32, nullptr);
        return peer;
    }
    STDMETHODIMP RequestData(IUnknown*, tagKQGRAPHPARAM* param, tagKQGRAPHDATA* data) override
    {
        // The copy is taken before the answer runs, so a record shows the request as it arrived
        // even when the answer then changes it. Pointers inside the struct are copied as pointers
        // only.
        requests.push_back(*param);
        // Without an answer set, a peer serves every request with S_OK, so a test scripts only the
        // peers that should behave differently.
        return answer ? answer(param, data) : S_OK;
    }
    STDMETHODIMP Notify(IUnknown*, tagKQGRAPHNOTIFICATION* notification) override
    {
        // Stored by value, because tests look at the records after the sender's own struct may be
        // gone.
        notifications.push_back(*notification);
        return S_OK;
    }

    std::vector<tagKQGRAPHPARAM> requests;
    std::vector<tagKQGRAPHNOTIFICATION> notifications;
    std::function<HRESULT(tagKQGRAPHPARAM*, tagKQGRAPHDATA*)> answer;
};

// Connects a peer's output to an operator input, or an operator output to a peer's input.
inline void Connect(CKQPortOut* from, CKQPortIn* to)
{
    // The producing side comes first and the reading side second.
    KQFullyConnectPorts(static_cast<IKQMediaPort*>(from), static_cast<IKQMediaPort*>(to));
}

// Counts the handler calls; the image handler answers `imageResult`.
template <class Base> class CRecordingOper : public Base {
public:
    // The comma expression assigns first and then yields S_OK as the return value; the one-line
    // methods below use the same form.
    HRESULT GetClassID(CLSID* clsid) override { return *clsid = CLSID_TestImageOper, S_OK; }
    // Unlike the image handler, this one stops here: the request is counted and the base class
    // never sees it.
    HRESULT OnRequestExpression(tagKQGRAPHPARAM*, tagKQGRAPHDATA*) override { return ++expressions, S_OK; }
    HRESULT OnRequestImage(tagKQGRAPHPARAM* param, tagKQGRAPHDATA* data) override
    {
        ++images;
        // Only S_OK lets the request go on to the base handler. Another value is returned as it
        // stands, and the call has been counted in both cases.
        return imageResult == S_OK ? Base::OnRequestImage(param, data) : imageResult;
    }
    HRESULT OnInputPortDataChanged(CKQPortIn*, const CKQRegion& region) override
    {
        // Only the bounding span is kept, so a region of several separate pieces is recorded as
        // one span from the first start to the last stop.
        changes.push_back(region.GetBoundingSpan());
        return inputHook;
    }
    // The member belongs to a base that depends on the template parameter, so it is found only
    // through this.
    void SetTicks(double rate) { this->m_dTicksPerSecond = rate; }

    int expressions = 0;
    int images = 0;
    HRESULT imageResult = S_OK;
    // What the input hook returns: S_OK lets the operator forward the change, S_FALSE makes it
    // hold the change back.
    HRESULT inputHook = S_OK;
    std::vector<CKQSpan> changes;
};

inline tagKQGRAPHPARAM Request(const GUID& kind, double start, double stop)
{
    tagKQGRAPHPARAM param;
    KQGraphParamInit(&param, CKQTimeSpan(start, stop));
    // The kind is set after the initialisation, which would otherwise be free to overwrite it.
    param.idRequest = kind;
    return param;
}

} // namespace image_oper_tests

#include <ovt/channels.h>
#include <pendra/image_oper_ex.h>

#include <tovaline_testing/com_doubles.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace image_oper_tests {

// Marks an alias without a source position. NaN is unequal to itself, so a check for it needs
// std::isnan and not a comparison.
constexpr double kNoSource = std::numeric_limits<double>::quiet_NaN();

// The media-cache manager as a script: it records channel calls and answers
// data lookups with `lookup`.
class CFakeAliasManager final : public tovaline_test::FixtureObject<IAliasManager> {
public:
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        if (riid != IID_IUnknown && riid != IID_IAliasManager)
            return *ppv = nullptr, E_NOINTERFACE;
        *ppv = static_cast<IAliasManager*>(this);
        // A pointer handed out by QueryInterface carries its own reference, which the receiver
        // releases.
        AddRef();
        return S_OK;
    }
    STDMETHODIMP RegisterChannel(IOvtTCMediaSource* source, const OVT_CHANNEL* channel, IUnknown* listener) override
    {
        // The checks in these methods are EXPECT and not ASSERT, since a failing ASSERT returns
        // without a value and so does not compile in a function returning HRESULT.
        EXPECT_EQ(source, nullptr);
        EXPECT_EQ(channel->type, OVT_CHANNELTYPE_VIDEO);
        EXPECT_NE(listener, nullptr);
        added.push_back(channel->name);
        return S_OK;
    }
    STDMETHODIMP UnregisterChannel(IOvtTCMediaSource*, const OVT_CHANNEL* channel, IUnknown*) override
    {
        removed.push_back(channel->name);
        return S_OK;
    }
    STDMETHODIMP AddUsedRange(const tagVUSKChannel* channel, double source, double length) override
    {
        EXPECT_EQ(channel->type, KQ_MT_IMAGE);
        // The numbers are stored exactly as passed, so a test can check the position and length of
        // each commit, in order.
        commits.push_back({channel->id, source, length});
        return S_OK;
    }
    STDMETHODIMP AddPlug(IUnknown*) override { return ++attached, S_OK; }
    STDMETHODIMP RemovePlug(IUnknown*) override { return ++detached, S_OK; }
    STDMETHODIMP MatchRequestToData(const tagVUSKChannel* channel, tagKQGRAPHPARAM* request, double position,
                                    pendra::CDataSourceInfo* info, double* positionOut, double* length,
                                    GUID* format) override
    {
        EXPECT_EQ(channel->type, KQ_MT_IMAGE);
        // Recorded before the script runs, so misses and failures show up in the list as well. The
        // flags are those the request had on arrival.
        lookups.push_back({channel->id, position, request->dwFlags});
        // With no script the lookup is a miss and the output arguments stay untouched. A script
        // sees the position but not the channel; a test finds the content in the recorded lookups.
        return lookup ? lookup(position, info, positionOut, length, format) : KQ_S_NOCACHEDDATA;
    }
    STDMETHODIMP ReloadAudioChannel(const tagVUSKChannel*, BOOL) override { return E_NOTIMPL; }
    STDMETHODIMP HandsOffData(BOOL, ULONG, ULONG) override { return S_OK; }
    STDMETHODIMP Init(IUnknown*) override { return S_OK; }
    STDMETHODIMP Term() override { return S_OK; }

    struct Commit {
        GUID content;
        double source;
        double length;
    };
    struct Lookup {
        GUID content;
        double position;
        DWORD flags;
    };
    std::vector<std::wstring> added;
    std::vector<std::wstring> removed;
    std::vector<Commit> commits;
    std::vector<Lookup> lookups;
    int attached = 0;
    int detached = 0;
    std::function<HRESULT(double, pendra::CDataSourceInfo*, double*, double*, GUID*)> lookup;
};

// A project at 25 frames a second whose cache manager is `manager` (none when null).
class CFakeContent final : public tovaline_test::FixtureObject<IKQContent> {
public:
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        if (riid != IID_IUnknown && riid != IID_IKQContent)
            return *ppv = nullptr, E_NOINTERFACE;
        *ppv = static_cast<IKQContent*>(this);
        AddRef();
        return S_OK;
    }
    // The output pointer is cleared before the failure is returned, so a caller that looks at it
    // finds null.
    STDMETHODIMP GetTopContainer(REFIID, void** out) override { return *out = nullptr, E_NOTIMPL; }
    STDMETHODIMP GetCurrentContainer(REFIID, void** out) override { return *out = nullptr, E_NOTIMPL; }
    STDMETHODIMP SetCurrentContainer(IUnknown*) override { return E_NOTIMPL; }
    STDMETHODIMP SetProperty(const wchar_t*, const VARIANT*) override { return E_NOTIMPL; }
    STDMETHODIMP GetProperty(const wchar_t* name, VARIANT* value) override
    {
        // The frame rate is the one property this project knows. Another name fails and leaves the
        // value as it was.
        if (std::wstring(name) != L"Project Frame Rate")
            return E_FAIL;
        value->vt = VT_I4;
        // The rate goes into the integer member as a format constant, and vt tells the reader
        // which member holds it.
        value->lVal = KQTF_SMPTE_PAL_25;
        return S_OK;
    }
    STDMETHODIMP GetService(REFCLSID service, REFIID iid, void** out) override
    {
        *out = nullptr;
        // A null manager and an unknown service get the same answer, so a test can model a project
        // without a cache by leaving the pointer empty.
        if (service != CLSID_KQCacheManager || !manager)
            return E_NOINTERFACE;
        return manager->QueryInterface(iid, out);
    }
    // Borrowed, not counted: the manager has to outlive this object or be reset first.
    CFakeAliasManager* manager = nullptr;
};

inline GUID Content(int n)
{
    // The number goes into the first field, so different numbers give different contents:
    // Content(1) starts with C0DE0001 and Content(7) with C0DE0007.
    return GUID{0xC0DE0000u + static_cast<ULONG>(n), 0, 0, {0, 0, 0, 0, 0, 0, 0, 1}};
}

inline std::wstring TextOf(const GUID& content)
{
    // The text form of a GUID takes 38 characters and a terminator, so 64 leaves room and the call
    // cannot fail for lack of space.
    wchar_t text[64];
    StringFromGUID2(content, text, 64);
    return text;
}

// An extended operator whose output aliases are `script`, as a generator
// would give them, and which records the spans its expressions were dropped over.
template <class Base = CKQBaseImageOperEx> class CScriptedOper : public CRecordingOper<Base> {
public:
    HRESULT OnGenerateOutputAliases(const CKQSpan& span) override
    {
        // The old aliases go first, so nothing from an earlier script survives where the current
        // one has no alias.
        this->m_outputAliases.ClearAliases(span);
        CKQDataAliasArray within;
        script.GetAliases(span, within);
        this->m_outputAliases.ReplaceAliases(span, within);
        return S_OK;
    }
    HRESULT OnInvalidateExpr(const CKQTimeSpan& span) override
    {
        // Recorded in seconds and before the base class acts, so the span is listed whatever the
        // base class returns.
        dropped.push_back(CKQSpan(span.GetStart().GetSeconds(), span.GetStop().GetSeconds()));
        return Base::OnInvalidateExpr(span);
    }
    void Script(std::initializer_list<tagKQGRAPHDATAALIAS> aliases)
    {
        // This replaces the script but leaves the operator's output aliases alone; they follow
        // once they are regenerated, for example by Refresh.
        script.RemoveAllAliases();
        for (const tagKQGRAPHDATAALIAS& alias : aliases)
            script.AddAlias(alias);
    }
    // Regenerates everything and registers what changed.
    HRESULT Refresh()
    {
        // Invalidating has to come before registering, or the registration could work from aliases
        // generated with the previous script.
        this->OnInvalidateOutputPortAliases(CKQSpan::Days);
        return this->RegisterAliases();
    }
    using Base::m_outputAliases;
    using Base::m_registry;

    CKQDataAliasArray script;
    std::vector<CKQSpan> dropped;
};

// An operator attached to a fake project with a fake cache manager, 100 s long.
template <class Oper> struct CacheRig {
    CacheRig()
    {
        // Set before the attach event, because the operator can ask the project for its services
        // as soon as it is attached.
        content.manager = &manager;
        oper->OnSetDuration(100.0);
        EXPECT_EQ(oper->OnHandleEvent(KQEVENT_ContentAttach, static_cast<IKQContent*>(&content)), S_OK);
        // Setting the duration and attaching may themselves drop expressions. Clearing here means
        // that a test sees only the spans its own steps cause.
        oper->dropped.clear();
    }
    // The project lets the operator go first: its cached expressions hold it.
    ~CacheRig()
    {
        oper->OnHandleEvent(KQEVENT_ContentDetach, nullptr);
        oper->Release();
    }
    // The destructor releases a raw pointer, so a copy would release the same operator twice.
    CacheRig(const CacheRig&) = delete;
    CacheRig& operator=(const CacheRig&) = delete;

    // Both fakes are members, so they are destroyed after the destructor body has detached and
    // released the operator that uses them.
    CFakeAliasManager manager;
    CFakeContent content;
    Oper* oper = new Oper;
};

} // namespace image_oper_tests
