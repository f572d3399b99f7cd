/*
 * Creates the picture and sound descriptors of a container, each as a wrapper bound to a new AAF
 * object. A factory picks the wrapper, the AAF class and a prepare step and passes them to
 * MakeDescriptor, which creates the wrapper and calls back into CreateDescriptorObject. That
 * method makes the AAF object, prepares it, sets its length, binds the wrapper and sets the sample
 * rate. The descriptors are not attached to a mob here; Container::CreateFileMob does that.
 */
#include "tessel/aaf/container.h"

#include "aaf/aaf_query.h"
#include "tessel/aaf/image_descriptors.h"
#include "tessel/aaf/sound_descriptors.h"
#include "tessel/aaf/wave_descriptor.h"

#include <aafsdk/aaf_ids.h>

namespace KA {

namespace {

using Prepare = std::function<HRESULT(IUnknown*)>;

// Creates the wrapper `W` for `iid`, lets the container make and bind its AAF
// object, and hands the interface out only when every step succeeded.
template <typename W, typename I>
HRESULT MakeDescriptor(Container* container,
                       HRESULT (Container::*make)(const aafUID_t&, const Prepare&, HJ::Rational, LONGLONG,
                                                  FileDescriptor*),
                       const aafUID_t& aafClass, const Prepare& prepare, HJ::Rational rate, LONGLONG length,
                       const GUID& iid, I** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    I* made = nullptr;
    HRESULT hr = W::CreateInstance(iid, reinterpret_cast<void**>(&made));
    if (FAILED(hr))
        return hr;
    // `make` needs the concrete class, not the interface, to bind it, hence the cast to W. If a
    // step fails, the wrapper is released and *out stays null.
    if (FAILED(hr = (container->*make)(aafClass, prepare, rate, length, dynamic_cast<W*>(made)))) {
        made->Release();
        return hr;
    }
    *out = made;
    // The reference from CreateInstance passes to the caller, so it is not released here.
    return S_OK;
}

// CDCI objects need their own Initialize before other properties are set. An object without the
// interface gives the query's error.
HRESULT InitializeCDCI(IUnknown* object)
{
    HRESULT hr = S_OK;
    auto cdci = QueryAAF<IAAFCDCIDescriptor>(object, &hr);
    return cdci ? cdci->Initialize() : hr;
}

HRESULT InitializeWAVE(IUnknown* object)
{
    HRESULT hr = S_OK;
    auto wave = QueryAAF<IAAFWAVEDescriptor>(object, &hr);
    return wave ? wave->Initialize() : hr;
}

// Stands in for the prepare step of classes that are used here without an Initialize call, so
// CreateDescriptorObject can call prepare without a test.
HRESULT NothingToPrepare(IUnknown*)
{
    return S_OK;
}

} // namespace

// The order is fixed: prepare initializes the object before its length is written, and the wrapper
// must be bound before SetSampleRate can reach the object through it. `wrapper` is used without a
// null check, so callers must pass one.
HRESULT Container::CreateDescriptorObject(const aafUID_t& aafClass, const Prepare& prepare, HJ::Rational rate,
                                          LONGLONG length, FileDescriptor* wrapper)
{
    if (!m_dictionary || !m_isOpen)
        return E_FAIL;
    platform::ComPtr<IUnknown> object;
    HRESULT hr = m_dictionary->CreateInstance(aafClass, IID_IUnknown, object.put());
    if (FAILED(hr) || FAILED(hr = prepare(object.get())))
        return hr;
    // Length belongs to the file descriptor interface, so a class that lacks it cannot be made
    // here.
    auto file = QueryAAF<IAAFFileDescriptor>(object.get(), &hr);
    if (!file || FAILED(hr = file->SetLength(length)))
        return hr;
    if (FAILED(hr = wrapper->InitializeDescriptor(object.get(), nullptr, this)))
        return hr;
    return wrapper->SetSampleRate(rate);
}

HRESULT Container::CreateCDCIDescriptor(HJ::Rational rate, LONGLONG length, HJ::CDCIDescriptorIF** out)
{
    return MakeDescriptor<CDCIDescriptor>(this, &Container::CreateDescriptorObject, kAAFClassID_CDCIDescriptor,
                                          InitializeCDCI, rate, length, HJ::IID_CDCIDescriptorIF, out);
}

HRESULT Container::CreateVornYUVDescriptor(HJ::Rational rate, LONGLONG length, HJ::VornYUVDescriptorIF** out)
{
    // The vendor YUV wrapper sits on a standard CDCI object.
    return MakeDescriptor<VornYUVDescriptor>(this, &Container::CreateDescriptorObject, kAAFClassID_CDCIDescriptor,
                                             InitializeCDCI, rate, length, HJ::IID_VornYUVDescriptorIF, out);
}

HRESULT Container::CreateRGBADescriptor(HJ::Rational rate, LONGLONG length, HJ::RGBADescriptorIF** out)
{
    return MakeDescriptor<RGBADescriptor>(this, &Container::CreateDescriptorObject, kAAFClassID_RGBADescriptor,
                                          NothingToPrepare, rate, length, HJ::IID_RGBADescriptorIF, out);
}

// Uses a class identifier of its own, where the YUV variant above shares the standard CDCI class.
HRESULT Container::CreateS214RGBADescriptor(HJ::Rational rate, LONGLONG length, HJ::S214RGBADescriptorIF** out)
{
    return MakeDescriptor<S214RGBADescriptor>(this, &Container::CreateDescriptorObject, kS214RGBADescriptorClass,
                                              NothingToPrepare, rate, length, HJ::IID_S214RGBADescriptorIF, out);
}

HRESULT Container::CreateWaveDescriptor(HJ::Rational rate, LONGLONG length, HJ::WaveDescriptorIF** out)
{
    return MakeDescriptor<WaveDescriptor>(this, &Container::CreateDescriptorObject, kAAFClassID_WAVEDescriptor,
                                          InitializeWAVE, rate, length, HJ::IID_WaveDescriptorIF, out);
}

// Takes the sound format up front, so the descriptor is complete when handed out. `rate` goes to
// the descriptor's sample rate and `samplingRate` to its audio sampling rate; they are separate
// properties.
HRESULT Container::CreatePCMDescriptor(HJ::Rational rate, LONGLONG length, LONG channels, HJ::Rational samplingRate,
                                       LONG quantizationBits, LONG blockAlign, HJ::PCMDescriptorIF** out)
{
    // Checked here as well as in MakeDescriptor, so *out is also null when the range check below
    // refuses the arguments.
    if (!out)
        return E_POINTER;
    *out = nullptr;
    // The block alignment is a 16-bit field: a larger value is refused, not cut.
    if (blockAlign < 0 || blockAlign > 0xFFFF || channels < 0 || quantizationBits < 0)
        return E_INVALIDARG;
    // Captures the arguments by reference, which holds because prepare runs before this method
    // returns. The range check keeps the casts exact: 65536 would turn into 0 as a 16-bit value,
    // and -1 channels into 4294967295.
    const Prepare prepare = [&](IUnknown* object) {
        HRESULT hr = S_OK;
        auto pcm = QueryAAF<IAAFPCMDescriptor>(object, &hr);
        if (!pcm || FAILED(hr = pcm->Initialize()) ||
            FAILED(hr = pcm->SetBlockAlign(static_cast<aafUInt16>(blockAlign))))
            return hr;
        // Channels, sampling rate and bit depth sit on the general sound interface of the same
        // object, and are set after the PCM Initialize.
        auto sound = QueryAAF<IAAFSoundDescriptor>(object, &hr);
        if (!sound || FAILED(hr = sound->SetChannelCount(static_cast<aafUInt32>(channels))) ||
            FAILED(hr = sound->SetAudioSamplingRate(aafRational_t{samplingRate.numerator, samplingRate.denominator})))
            return hr;
        return sound->SetQuantizationBits(static_cast<aafUInt32>(quantizationBits));
    };
    return MakeDescriptor<PCMDescriptor>(this, &Container::CreateDescriptorObject, kAAFClassID_PCMDescriptor, prepare,
                                         rate, length, HJ::IID_PCMDescriptorIF, out);
}

} // namespace KA
