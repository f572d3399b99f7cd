// A small audio graph for the operators' tests: a source node that answers
// each request with a float block of a test signal over the requested
// samples, and pulling a span of samples from a node's "Audio Output".
#pragma once

#include "audio_data.h"

#include <sonvar/audio_graph.h>

#include <corbel/graph_connections.h>
#include <corbel/operator.h>
#include <platform/com.h>
#include <platform/persist_stream.h>
#include <platform/storage.h>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

namespace sonvar_test {

using platform::ComPtr;
// The source turns seconds into samples with this rate, and MakeBlock stamps its blocks with 48000
// by default; the two must stay equal.
constexpr double kSourceRate = 48000.0;

using Signal = std::function<float(DWORD channel, LONGLONG position)>;

// One period is 48 samples: position 12 gives 0.5 in channel 0 and -0.5 in the others. The phase
// follows the absolute position, so neighbouring blocks join without a step.
inline float Sine1k(DWORD channel, LONGLONG position)
{
    return 0.5f * static_cast<float>(std::sin(2.0 * M_PI * 1000.0 * static_cast<double>(position) / kSourceRate)) *
           (channel == 0 ? 1.0f : -1.0f);
}

// The signal is asked for absolute positions, start + i. For shorts its value must lie within -1
// to 1: 0.5 becomes 16383, as the fraction of 16383.5 is dropped.
inline ComPtr<sonvar::CKQAudioData> MakeBlock(DWORD type, DWORD channels, LONGLONG start, DWORD count,
                                              const Signal& signal, DWORD rate = 48000)
{
    ComPtr<sonvar::CKQAudioData> block;
    block.attach(new sonvar::CKQAudioData());
    EXPECT_EQ(block->SetFormatTag(type), S_OK);
    EXPECT_EQ(block->SetLayout(type, channels, rate), S_OK);
    EXPECT_EQ(block->SetCount(count), S_OK);
    EXPECT_EQ(block->SetStart(start), S_OK);
    for (DWORD c = 0; c < channels; ++c)
        for (DWORD i = 0; i < count; ++i) {
            const float v = signal(c, start + i);
            if (type == WAVE_FORMAT_PCM)
                static_cast<std::int16_t*>(block->GetChannelBuffer(c))[i] = static_cast<std::int16_t>(v * 32767.0f);
            else
                static_cast<float*>(block->GetChannelBuffer(c))[i] = v;
        }
    return block;
}

// Reads the buffer as floats without a look at the sample type, so it suits float blocks only.
inline float Sample(IKQAudio* block, DWORD channel, DWORD index)
{
    return static_cast<const float*>(block->GetChannelBuffer(channel))[index];
}

// Answers every request through "Out" with a block of its signal over the
// requested span (in samples at 48 kHz), of its sample type and channels.
class CBlockSource final : public CKQLeanOperator {
public:
    static CBlockSource* Create()
    {
        auto* node = new CBlockSource;
        node->CreatePortOut(L"Out", 2, nullptr);
        return node;
    }
    STDMETHODIMP RequestData(IUnknown*, tagKQGRAPHPARAM* param, tagKQGRAPHDATA* data) override
    {
        // Requests of each kind are logged before they are answered, so a test can check what an
        // operator asked upstream.
        requests.push_back(*param);
        if (param->idRequest != KQGRAPHREQ_OBJECT)
            return S_OK;
        // A sample number divided by 48000 is seldom exact in a double; rounding gives back the
        // whole sample where truncation could land one too low.
        const auto first = static_cast<LONGLONG>(std::llround(param->tsSpan.start.seconds * kSourceRate));
        const auto end = static_cast<LONGLONG>(std::llround(param->tsSpan.stop.seconds * kSourceRate));
        // An empty or reversed span stops here, before the difference is cast to an unsigned
        // count.
        if (end <= first)
            return S_FALSE;
        ComPtr<sonvar::CKQAudioData> block =
            MakeBlock(type, channels, first, static_cast<DWORD>(end - first), signal);
        // The block's reference passes to the caller, which has to release it, as Pull does.
        data->pUnkResult = static_cast<IKQAudio*>(block.detach());
        return S_OK;
    }
    IUnknown* OutputPort() { return static_cast<IKQMediaPort*>(GetOutputPort(0)); }

    DWORD type = WAVE_FORMAT_IEEE_FLOAT;
    DWORD channels = 2;
    Signal signal = Sine1k;
    std::vector<tagKQGRAPHPARAM> requests;
};

inline ComPtr<IUnknown> Port(IUnknown* node, const wchar_t* name)
{
    ComPtr<IUnknown> port;
    EXPECT_EQ(KQGetPortFromName(node, name, IID_IUnknown, port.put()), S_OK) << "no port";
    return port;
}

// Connects the output of `producer` (a port) to the "Audio Input" of `consumer`.
inline void Connect(IUnknown* producerPort, IUnknown* consumer)
{
    // A failed ASSERT only leaves this helper; the calling test runs on.
    ASSERT_EQ(KQFullyConnectPorts(producerPort, Port(consumer, L"Audio Input").get()), S_OK);
}

inline void DisconnectInput(IUnknown* consumer)
{
    ComPtr<IUnknown> input = Port(consumer, L"Audio Input");
    ComPtr<IKQMediaPort> port;
    input->QueryInterface(IID_IKQMediaPort, port.put_void());
    ComPtr<IEnumUnknown> connections;
    if (port && SUCCEEDED(port->EnumConnections(connections.put())) && connections) {
        IUnknown* peer = nullptr;
        // Each peer arrives with a reference of its own, given back once the link is cut.
        while (connections->Next(1, &peer, nullptr) == S_OK) {
            KQFullyDisconnectPorts(peer, input.get());
            peer->Release();
        }
    }
}

inline tagKQGRAPHPARAM SampleRequest(LONGLONG first, LONGLONG count, REFGUID request = KQGRAPHREQ_OBJECT)
{
    tagKQGRAPHPARAM param;
    // SampleRequest(4800, 480) spans 0.1 s to 0.11 s, which CBlockSource rounds back to samples
    // 4800 and 5280.
    KQGraphParamInit(&param, CKQTimeSpan(static_cast<double>(first) / kSourceRate, static_cast<double>(first + count) / kSourceRate));
    param.idRequest = request;
    param.idDataType = KQDATATYPE_AudioFloat;
    return param;
}

// Pulls [first, first + count) samples from a node's "Audio Output".
inline HRESULT Pull(IUnknown* node, LONGLONG first, LONGLONG count, ComPtr<IKQAudio>& out,
                    REFGUID request = KQGRAPHREQ_OBJECT)
{
    ComPtr<IUnknown> port = Port(node, L"Audio Output");
    ComPtr<IKQRequestData> requests;
    EXPECT_EQ(port->QueryInterface(IID_IKQRequestData, requests.put_void()), S_OK);
    tagKQGRAPHPARAM param = SampleRequest(first, count, request);
    tagKQGRAPHDATA data;
    KQGraphDataInit(&data);
    const HRESULT hr = requests->RequestData(nullptr, &param, &data);
    // Emptied first, so that a pull without a result cannot leave the block of an earlier pull
    // behind.
    out = {};
    if (data.pUnkResult) {
        // The caller's pointer takes a reference of its own before the one carried by data is
        // given up.
        data.pUnkResult->QueryInterface(IID_IKQAudio, out.put_void());
        data.pUnkResult->Release();
    }
    return hr;
}

// An operator of the module held for one test.
template <class T> struct Owned {
    Owned() : p(new T) { EXPECT_EQ(p->ConstructionResult(), S_OK); }
    ~Owned() { p->Release(); }
    // A copy would release the same operator twice.
    Owned(const Owned&) = delete;
    Owned& operator=(const Owned&) = delete;
    IUnknown* unknown() const { return p->GetControllingUnknown(); }
    T* operator->() const { return p; }
    T* p;
};

// The expected result is a parameter so that a test can also look at the bytes left by a save that
// fails.
inline std::vector<BYTE> SaveState(IUnknown* object, HRESULT expected = S_OK)
{
    ComPtr<IPersistStream> persist;
    EXPECT_EQ(object->QueryInterface(IID_IPersistStream, persist.put_void()), S_OK);
    ComPtr<IStream> stream;
    platform::CreateMemoryStream(nullptr, 0, stream.put());
    EXPECT_EQ(persist->Save(stream.get(), TRUE), expected);
    std::vector<BYTE> bytes;
    platform::ReadWholeStream(stream.get(), bytes);
    return bytes;
}

// The result goes back unchecked, so tests can feed damaged bytes and judge the answer.
inline HRESULT LoadState(IUnknown* object, const std::vector<BYTE>& bytes)
{
    ComPtr<IPersistStream> persist;
    EXPECT_EQ(object->QueryInterface(IID_IPersistStream, persist.put_void()), S_OK);
    ComPtr<IStream> stream;
    platform::CreateMemoryStream(bytes.data(), bytes.size(), stream.put());
    return persist->Load(stream.get());
}

} // namespace sonvar_test
