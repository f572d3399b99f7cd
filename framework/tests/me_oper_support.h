// Included by the media-engine operator tests: a test registry in which the
// module serves the default container class, an operator class of the tests'
// own, and a sink that hears what leaves an operator's output port.
#pragma once

#include "graph_support.h"

#include <pendra/me_oper.h>
#include <pendra/me_stacks.h>
#include <pendra/tl_opers.h>
#include <pendra/module.h>

#include <corbel/generic_objects.h>
#include <platform/module.h>
#include <platform/registry.h>
#include <platform/storage.h>
#include <platform/text.h>
#include <tovaline_testing/registry_values.h>
#include <tovaline_testing/temp_folder.h>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <vector>

namespace me_test {

using platform::ComPtr;

// The smallest concrete operator: it adds the clone hook and makes the base's SetName callable
// from tests. Objects made with `new CTestOper` are reference counted, and the tests end them with
// Release.
class CTestOper final : public MEOper {
public:
    CTestOper() = default;
    CTestOper(const CTestOper&) = default;
    HRESULT OnClone(REFIID riid, IUnknown** out) override { return CloneAs<CTestOper>(riid, out); }
    using MEOper::SetName;
};

// A registry of the test's own in which the module's server entry ran.
class RegisteredModule : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_folder = tovaline_test::MakeTempFolder("pendra_me_oper");
        std::filesystem::create_directories(m_folder);
        // The registry is pointed into the test's own folder before the server entry runs, so what
        // that entry registers stays out of the user's registry.
        platform::SetRegistryPath(platform::FromUtf8((m_folder / "registry.db").string()));
        // Ending the generic objects before starting them gives KQInitGenericObjects a fresh
        // start, even when an earlier test in this process left them up.
        KQTermGenericObjects();
        tovaline_test::InstallBuildRecord();
        ASSERT_TRUE(SUCCEEDED(KQInitGenericObjects()));
        auto registerServer = reinterpret_cast<HRESULT (*)()>(GetProcAddress(PendraGetInstance(), "DllRegisterServer"));
        ASSERT_NE(registerServer, nullptr);
        ASSERT_EQ(registerServer(), S_OK);
    }
    void TearDown() override
    {
        // Generic objects end while the registry file still exists; then the folder goes, and
        // registry.db with it.
        KQTermGenericObjects();
        std::filesystem::remove_all(m_folder);
    }

    std::filesystem::path m_folder;
};

// Goes through one fixed base, so the same node gives the same pointer at each call. Tests compare
// it by address with what GetNode returns.
inline IUnknown* Unknown(CGraphNode* node)
{
    return static_cast<IKQMediaNode*>(node);
}
// The IKQRequestData face of output i, in the form that the feeder and connect calls take. The
// cast itself takes no reference.
inline IUnknown* Out(CGraphNode* node, ULONG i = 0)
{
    return static_cast<IKQRequestData*>(node->Out(i));
}
inline IUnknown* In(CGraphNode* node, ULONG i = 0)
{
    return static_cast<IKQMediaPort*>(node->In(i));
}

// The result code is dropped: callers judge by the pointer, which owns its reference.
inline ComPtr<IKQRequestData> OutputOf(IUnknown* node)
{
    ComPtr<IKQRequestData> port;
    KQGetOutputFromNode(node, 0, IID_IKQRequestData, reinterpret_cast<IUnknown**>(port.put()));
    return port;
}

// A node with one input connected both ways to the operator's output, so that
// its notifications reach the node and the node can pull through it.
inline CGraphNode* AttachSink(IUnknown* oper, CGraphLog* log)
{
    // One input and no output, so the sink ends the graph. The caller owns it and releases it
    // before the operator.
    CGraphNode* sink = CGraphNode::Create("sink", log, 1, 0);
    ComPtr<IKQRequestData> out = OutputOf(oper);
    KQConnectPorts(out.get(), In(sink));
    KQConnectPorts(In(sink), out.get());
    return sink;
}

// Takes a stop time, not a length: (10, 20) gives start 10 and duration 10. Aliases are off; a
// test that needs them turns them on or uses CGraphNode::Create. The caller releases the node.
inline CGraphNode* TimedNode(const char* name, CGraphLog* log, double start, double stop, ULONG inputs = 0)
{
    CGraphNode* node = CGraphNode::Create(name, log, inputs, 1);
    node->start = start;
    node->duration = stop - start;
    node->withAliases = false;
    return node;
}

inline tagKQGRAPHPARAM Request(double start, double stop, const GUID& kind = KQREQUEST_Object)
{
    tagKQGRAPHPARAM param{};
    KQGraphParamInit(&param, CKQTimeSpan(start, stop));
    // Set after the init call, which would otherwise have the last word on the request kind.
    param.idRequest = kind;
    return param;
}

// Zeroed before the init call; tests rely on pUnkResult being null when a request yields nothing.
inline tagKQGRAPHDATA Data()
{
    tagKQGRAPHDATA data{};
    KQGraphDataInit(&data);
    return data;
}

// Reads the whole stream whatever its position was, and leaves it at 0, so the same stream can be
// loaded afterwards.
inline std::vector<BYTE> Bytes(IStream* stream)
{
    STATSTG stat{};
    stream->Stat(&stat, STATFLAG_NONAME);
    std::vector<BYTE> bytes(static_cast<size_t>(stat.cbSize.QuadPart));
    LARGE_INTEGER zero{};
    stream->Seek(zero, STREAM_SEEK_SET, nullptr);
    ULONG read = 0;
    if (!bytes.empty())
        stream->Read(bytes.data(), static_cast<ULONG>(bytes.size()), &read);
    stream->Seek(zero, STREAM_SEEK_SET, nullptr);
    return bytes;
}

inline ComPtr<IStream> StreamOf(const std::vector<BYTE>& bytes)
{
    ComPtr<IStream> stream;
    // An empty vector's data() need not be a usable pointer, so null with size 0 is passed
    // instead.
    platform::CreateMemoryStream(bytes.empty() ? nullptr : bytes.data(), bytes.size(), stream.put());
    return stream;
}

// Writes the object into an empty memory stream and rewinds it, ready for Load or Bytes.
inline ComPtr<IStream> Saved(IUnknown* object)
{
    ComPtr<IStream> stream = StreamOf({});
    ComPtr<IPersistStream> persist;
    object->QueryInterface(IID_IPersistStream, persist.put_void());
    EXPECT_EQ(persist->Save(stream.get(), TRUE), S_OK);
    LARGE_INTEGER zero{};
    stream->Seek(zero, STREAM_SEEK_SET, nullptr);
    return stream;
}

// Little-endian: 24 00 00 00 (decimal bytes) gives 24. The top byte is widened first, because a
// byte of 128 or more shifted by 24 does not fit a signed int. Four bytes must exist from `at` on.
inline ULONG Le32(const std::vector<BYTE>& bytes, size_t at)
{
    return bytes[at] | (bytes[at + 1] << 8) | (bytes[at + 2] << 16) | (static_cast<ULONG>(bytes[at + 3]) << 24);
}

// A request result that names the spans and the nodes it was made for, in
// order; it can be followed by another (when `joinable`).
class CSpanResult final : public IMFConcatenateData {
public:
    CSpanResult(const CKQTimeSpan& span, std::string who, bool joinable) : m_joinable(joinable)
    {
        spans.push_back(span);
        names.push_back(std::move(who));
    }
    STDMETHODIMP QueryInterface(REFIID riid, void** out) override
    {
        // A result that is not joinable denies the concatenation face, which makes a request that
        // has to join it fail with E_NOINTERFACE.
        if (riid != IID_IUnknown && !(riid == IID_IMFConcatenateData && m_joinable)) {
            *out = nullptr;
            return E_NOINTERFACE;
        }
        *out = static_cast<IMFConcatenateData*>(this);
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++m_refs; }
    STDMETHODIMP_(ULONG) Release() override
    {
        ULONG refs = --m_refs;
        if (refs == 0)
            delete this;
        return refs;
    }
    // Builds a new result from copies of both lists; the two operands stay unchanged and keep
    // their references.
    STDMETHODIMP Concatenate(IUnknown* next, IUnknown** result) override
    {
        auto* joined = new CSpanResult(*this);
        joined->m_refs = 1;
        // Undoes the upcast by which results are handed out, so `next` must be another
        // CSpanResult.
        auto* other = static_cast<CSpanResult*>(static_cast<IMFConcatenateData*>(next));
        joined->spans.insert(joined->spans.end(), other->spans.begin(), other->spans.end());
        joined->names.insert(joined->names.end(), other->names.begin(), other->names.end());
        *result = static_cast<IMFConcatenateData*>(joined);
        return S_OK;
    }
    static CSpanResult* Of(IUnknown* object)
    {
        return static_cast<CSpanResult*>(static_cast<IMFConcatenateData*>(object));
    }

    // Parallel lists: names[i] is the node that answered for spans[i].
    std::vector<CKQTimeSpan> spans;
    std::vector<std::string> names;

private:
    // Written out because an atomic cannot be copied; m_refs falls back to its initialiser, so a
    // copy starts with one reference of its own.
    CSpanResult(const CSpanResult& other) : spans(other.spans), names(other.names), m_joinable(other.m_joinable) {}
    bool m_joinable;
    std::atomic<ULONG> m_refs{1};
};

// Every request the node answers gets a result of its own.
inline void AnswerWithSpans(CGraphNode* node, const std::string& name, bool joinable = true)
{
    // The name is captured by value, as the callback outlives this call. The span is recorded as
    // the node receives it, after the operators above have translated it.
    node->makeResult = [name, joinable](tagKQGRAPHPARAM* param) -> IUnknown* {
        return static_cast<IMFConcatenateData*>(new CSpanResult(CKQTimeSpan(param->tsSpan), name, joinable));
    };
}

// A dirty notification leaving the node's first output.
inline HRESULT SendDirty(CGraphNode* node, double start, double stop, DWORD flags = 3)
{
    tagKQGRAPHNOTIFICATION n{};
    KQGraphNotifyDirtyInit(&n, CKQTimeSpan(start, stop), flags);
    return static_cast<IKQNotify*>(node->Out())->Notify(nullptr, &n);
}

} // namespace me_test
