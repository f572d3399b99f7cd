// An audio effect of the tests' own for the effect hosts: a gain applied in
// place (filter host) or to input pulled from the host (time-based host),
// with speed, direction and duration properties, a duration that may be a
// multiple of the one it is given, and a saved form of its gain.
#pragma once

#include <sonvar/audio_effect_host.h>

#include <corbel/audio_filter.h>
#include <corbel/base_child.h>
#include <corbel/property_container.h>
#include <corbel/time_window.h>
#include <platform/com.h>
#include <platform/persist_stream.h>

#include <atomic>
#include <cstring>
#include <vector>

namespace sonvar_test {

// {7D2C41A0-5B3E-4C6F-9A1D-2E3F4A5B6C71}
DEFINE_GUID(CLSID_TestAudioEffect, 0x7D2C41A0, 0x5B3E, 0x4C6F, 0x9A, 0x1D, 0x2E, 0x3F, 0x4A, 0x5B, 0x6C, 0x71);
// {0BC5A2F3-5C49-11CF-A04A-00A02418CFB9}
constexpr GUID kAudioEffectType = {0x0BC5A2F3, 0x5C49, 0x11CF, {0xA0, 0x4A, 0x00, 0xA0, 0x24, 0x18, 0xCF, 0xB9}};

// An effect that keeps what a host hands it in public fields, so a test can prepare its answers
// and read afterwards what it was told. Processing has two paths: with an input block set, Execute
// scales that block in place; without one, it pulls the frames through the parent host into the
// output block and scales them there. Both end in Scale with the current gain. The object starts
// with one reference, its creator's, and has a private destructor, so it must be made with new and
// ended with Release.
class CTestAudioEffect final : public IKQAudioFilter,
                               public IKQAudioTBEffect,
                               public IKQProperties,
                               public IPersistStream,
                               public IKQTimeSpan,
                               public IKQChild {
public:
    // The casts name a base because several bases derive from IUnknown and each has its own
    // pointer. IUnknown is answered with the IKQAudioFilter base each time, since COM compares
    // objects by that pointer. With withProperties false the effect denies IKQProperties, which
    // lets a test show a host an effect without properties.
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        if (!ppv)
            return E_POINTER;
        *ppv = nullptr;
        if (riid == IID_IUnknown || riid == IID_IKQAudioFilter || riid == IID_IKQEffect)
            *ppv = static_cast<IKQAudioFilter*>(this);
        else if (riid == IID_IKQAudioTBEffect)
            *ppv = static_cast<IKQAudioTBEffect*>(this);
        else if (riid == IID_IKQProperties && withProperties)
            *ppv = static_cast<IKQProperties*>(this);
        else if (riid == IID_IPersistStream || riid == IID_IPersist)
            *ppv = static_cast<IPersistStream*>(this);
        else if (riid == IID_IKQTimeSpan)
            *ppv = static_cast<IKQTimeSpan*>(this);
        else if (riid == IID_IKQChild)
            *ppv = static_cast<IKQChild*>(this);
        else
            return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
    STDMETHODIMP_(ULONG) Release() override
    {
        // The decremented value is kept in a local: after the delete, refs no longer exists and
        // must not be read for the return value.
        const ULONG left = --refs;
        if (!left)
            delete this;
        return left;
    }

    // IKQEffect, IKQAudioFilter
    STDMETHODIMP GetInfo(tagKQFxInfo* info) override
    {
        info->guidType = kAudioEffectType;
        return S_OK;
    }
    STDMETHODIMP SetSampleRate(double value) override { return rate = value, S_OK; }
    STDMETHODIMP SetDefaults() override { return gain = 1.0f, S_OK; }
    // Records the format before answering with setupResult, so a test that makes the setup fail
    // can still see what was asked. A null format counts as 0 channels. The mask is read only if
    // cbSize covers the 22 bytes that WAVEFORMATEXTENSIBLE adds; a plain six-channel format
    // therefore records 6 channels and mask 0, an extensible one with 0x3F records 6 and 0x3F.
    STDMETHODIMP Setup(WAVEFORMATEX* format, ULONG mode) override
    {
        ++setups;
        lastSetupChannels = format ? format->nChannels : 0;
        // The speaker mask rides in the extensible form only.
        lastSetupMask = format && format->wFormatTag == WAVE_FORMAT_EXTENSIBLE && format->cbSize >= 22
                            ? reinterpret_cast<const WAVEFORMATEXTENSIBLE*>(format)->dwChannelMask
                            : 0;
        lastSetupMode = mode;
        return setupResult;
    }
    STDMETHODIMP Cleanup() override { return ++cleanups, S_OK; }
    STDMETHODIMP SetInput(IUnknown* data) override { return Take(data, input); }
    STDMETHODIMP SetOutput(IUnknown* data) override { return Take(data, output); }
    // One block is enough: an input serves the in-place path, an output the pulling path.
    STDMETHODIMP Verify() override { return input || output ? S_OK : E_FAIL; }
    // The call is noted before the checks, so executes also lists calls that fail. An input takes
    // precedence, and the output is then left alone. Without an input, both an output and a parent
    // are needed.
    STDMETHODIMP Execute(LONGLONG start, LONGLONG count) override
    {
        executes.push_back({start, count});
        if (input) {
            Scale(input, static_cast<DWORD>(count));
            return S_OK;
        }
        if (!output || !host)
            return E_UNEXPECTED;
        // The output's frames from the input the same time later (speed 1),
        // read through the host.
        platform::ComPtr<IKQAudioEffectHost> face;
        if (FAILED(host->QueryInterface(IID_IKQAudioEffectHost, face.put_void())))
            return E_UNEXPECTED;
        platform::ComPtr<IKQAudio> in;
        // The same start and count are asked for as for the output; the speed property plays no
        // part here. A failure of the host is handed on unchanged, with the output not yet
        // written.
        const HRESULT hr = face->ReadInput(start, count, in.put());
        if (FAILED(hr))
            return hr;
        // Copies the channels both blocks have: with a stereo output and a mono input, the second
        // output channel keeps its content. The copy takes count frames, so both blocks must hold
        // at least that many.
        for (DWORD c = 0; c < output->GetChannelCount() && c < in->GetChannelCount(); ++c)
            std::memcpy(output->GetChannelBuffer(c), in->GetChannelBuffer(c), count * sizeof(float));
        // The gain goes onto the copy, so the block that came from the host stays as it was.
        // Output channels without an input channel are scaled too.
        Scale(output, static_cast<DWORD>(count));
        return S_OK;
    }
    STDMETHODIMP SetBypass(int value) override { return bypass = value, S_OK; }

    // IKQAudioTBEffect: input time = output time x speed.
    STDMETHODIMP TransformToInputTimeSpan(double start, double stop, double* inStart, double* inStop) override
    {
        return *inStart = start * speed, *inStop = stop * speed, S_OK;
    }
    // The inverse of the transform above: at speed 2, input 2 to 6 s comes back as 1 to 3 s. It
    // divides by speed, which therefore has to be other than zero.
    STDMETHODIMP TransformToOutputTimeSpan(double start, double stop, double* outStart, double* outStop) override
    {
        return *outStart = start / speed, *outStop = stop / speed, S_OK;
    }
    STDMETHODIMP TransformToInputTime(double time, double* in) override { return *in = time * speed, S_OK; }
    STDMETHODIMP TransformToOutputTime(double time, double* out) override { return *out = time / speed, S_OK; }

    // IKQProperties: speed, reverse and duration.
    STDMETHODIMP GetShortName(wchar_t* buffer, ULONG size) override
    {
        if (!shortName)
            return E_NOTIMPL;
        // The name has nine characters, so the buffer needs room for ten for wcsncpy to add the
        // closing zero.
        std::wcsncpy(buffer, L"Test Gain", size);
        return S_OK;
    }
    STDMETHODIMP GetLongName(wchar_t*, ULONG) override { return E_NOTIMPL; }
    STDMETHODIMP GetThumbnail(HBITMAP*) override { return E_NOTIMPL; }
    STDMETHODIMP EnumProperties(IKQEnumProperties**, ULONG) override { return E_NOTIMPL; }
    STDMETHODIMP GetPropertyInfo(REFGUID, ULONG, tagKqProperty*) override { return E_NOTIMPL; }
    STDMETHODIMP GetValue(REFGUID id, KQVARIANT* value, const KQPARAMS*) override
    {
        if (id == KQPROPID_AudioSpeed)
            return value->vt = VT_R8, value->dblVal = speed, S_OK;
        if (id == KQPROPID_AudioReverse)
            return value->vt = VT_BOOL, value->boolVal = reverse, S_OK;
        if (id == KQPROPID_AudioDuration)
            return value->vt = VT_R8, value->dblVal = duration, S_OK;
        return E_INVALIDARG;
    }
    // The identifier alone picks the variant's member; vt is not looked at. Callers must pass a
    // double for speed and duration and a VT_BOOL for reverse. The duration is stored as given
    // here, unlike in SetDuration, which applies durationFactor.
    STDMETHODIMP SetValue(REFGUID id, const KQVARIANT* value, const KQPARAMS*, IKQPropertyNotifySink*) override
    {
        if (id == KQPROPID_AudioSpeed)
            return speed = value->dblVal, S_OK;
        if (id == KQPROPID_AudioReverse)
            return reverse = value->boolVal, S_OK;
        if (id == KQPROPID_AudioDuration)
            return duration = value->dblVal, S_OK;
        return E_INVALIDARG;
    }
    // A bare pointer without a reference, and one sink at a time: a second Advise replaces the
    // first, and Unadvise clears the field whichever sink it is given.
    STDMETHODIMP Advise(IKQPropertyNotifySink* value) override { return sink = value, S_OK; }
    STDMETHODIMP Unadvise(IKQPropertyNotifySink*) override { return sink = nullptr, S_OK; }
    STDMETHODIMP About(HWND) override { return E_NOTIMPL; }
    STDMETHODIMP EnumPropertiesOfType(IKQEnumProperties**, ULONG, REFGUID) override { return E_NOTIMPL; }
    STDMETHODIMP ChangeState(ULONG) override { return E_NOTIMPL; }

    // IPersistStream: the gain as a little-endian float.
    STDMETHODIMP GetClassID(CLSID* clsid) override { return *clsid = CLSID_TestAudioEffect, S_OK; }
    STDMETHODIMP IsDirty() override { return S_FALSE; }
    STDMETHODIMP Load(IStream* stream) override
    {
        BYTE bytes[4] = {};
        ULONG read = 0;
        // A short read counts as a failure as well, and gain is still the old value then.
        if (FAILED(stream->Read(bytes, 4, &read)) || read != 4)
            return STG_E_READFAULT;
        // The last byte is widened to unsigned before its shift, because a byte of 0x80 or more
        // shifted by 24 would reach the sign bit of an int. The bytes 00 00 80 3F give 0x3F800000,
        // which is 1.0.
        const std::uint32_t bits = bytes[0] | bytes[1] << 8 | bytes[2] << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
        std::memcpy(&gain, &bits, 4);
        return S_OK;
    }
    STDMETHODIMP Save(IStream* stream, BOOL) override
    {
        std::uint32_t bits = 0;
        // Copies the bit pattern. An assignment would convert the number instead, and a gain of
        // 0.5 would be saved as 0.
        std::memcpy(&bits, &gain, 4);
        const BYTE bytes[4] = {static_cast<BYTE>(bits), static_cast<BYTE>(bits >> 8), static_cast<BYTE>(bits >> 16),
                               static_cast<BYTE>(bits >> 24)};
        return stream->Write(bytes, 4, nullptr);
    }
    STDMETHODIMP GetSizeMax(ULARGE_INTEGER* size) override { return size->QuadPart = 4, S_OK; }

    // IKQTimeSpan: the duration given times the factor.
    STDMETHODIMP GetStart(double* start) override { return *start = startTime, S_OK; }
    STDMETHODIMP SetStart(double start) override { return startTime = start, S_OK; }
    STDMETHODIMP GetDuration(double* out) override { return *out = duration, S_OK; }
    // With durationFactor 2, a given duration of 3 s is reported as 6 s by GetDuration and by the
    // duration property. This stands in for an effect that settles on a length other than the one
    // requested.
    STDMETHODIMP SetDuration(double value) override { return duration = value * durationFactor, S_OK; }

    // IKQChild: the host, without a reference.
    STDMETHODIMP SetParent(IUnknown* parent) override { return host = parent, S_OK; }
    STDMETHODIMP GetParent(REFIID riid, IUnknown** parent) override
    {
        *parent = nullptr;
        // The query takes a reference for the caller, who has to release the result; without a
        // parent the result stays null.
        return host ? host->QueryInterface(riid, reinterpret_cast<void**>(parent)) : E_FAIL;
    }

    std::atomic<ULONG> refs{1};
    float gain = 1.0f;
    double rate = 0.0;
    double speed = 1.0;
    BOOL reverse = FALSE;
    double duration = 0.0;
    double startTime = 0.0;
    double durationFactor = 1.0;
    bool withProperties = true;
    bool shortName = true;
    int bypass = 0;
    int setups = 0;
    int cleanups = 0;
    ULONG lastSetupChannels = 0;
    ULONG lastSetupMask = 0;
    ULONG lastSetupMode = 0;
    // What Setup answers; a test sets a failure code here to see how a host takes a refused
    // format.
    HRESULT setupResult = S_OK;
    IKQAudio* input = nullptr;
    IKQAudio* output = nullptr;
    IUnknown* host = nullptr;
    IKQPropertyNotifySink* sink = nullptr;
    // Start and count of the Execute calls, in order of arrival.
    std::vector<std::pair<LONGLONG, LONGLONG>> executes;

private:
    // Reached through Release alone; gives back the blocks still held.
    ~CTestAudioEffect()
    {
        Take(nullptr, input);
        Take(nullptr, output);
    }
    // Puts a new block into the slot, or empties it when data is null. The slot is nulled before
    // the query, so an object without IKQAudio leaves an empty slot and an error, not a pointer to
    // the released block. The old block is released first, so a caller that sets the same block
    // again needs a reference of its own.
    static HRESULT Take(IUnknown* data, IKQAudio*& slot)
    {
        if (slot)
            slot->Release();
        slot = nullptr;
        return data ? data->QueryInterface(IID_IKQAudio, reinterpret_cast<void**>(&slot)) : S_OK;
    }
    // Stops at the end of the block when count is larger: 480 frames asked of a block of 100 scale
    // 100. With gain 0.5 a sample of 0.8 becomes 0.4. The samples are taken as floats, so the
    // block must be in float format.
    void Scale(IKQAudio* block, DWORD count)
    {
        for (DWORD c = 0; c < block->GetChannelCount(); ++c) {
            auto* samples = static_cast<float*>(block->GetChannelBuffer(c));
            for (DWORD i = 0; i < count && i < block->GetCount(); ++i)
                samples[i] *= gain;
        }
    }
};

} // namespace sonvar_test
