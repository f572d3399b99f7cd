/*
 * Exposes the descriptors of file mobs as COM objects. MakeDescriptorWrapper picks a class from
 * the toolkit object's class, creates it and initialises it before handing it out. For sound, that
 * initialisation opens the mob's media and reads format, length and rate from the header of the
 * container's file. The getters then answer from those fields, and the setters refuse. Interface
 * queries climb from the most derived class to HJ::Object.
 */
#include "tessel/omf/descriptors.h"

#include "tessel/omf/container.h"
#include "tessel/omf/mobs.h"
#include "tessel/omf/sound_header.h"

#include "aaf/aaf_query.h"

#include <filesystem>
#include <fstream>

namespace KO {

namespace {

class EssenceDescriptorInstance final : public EssenceDescriptor {};
class FileDescriptorInstance final : public FileDescriptor {};
class WaveDescriptorInstance final : public WaveDescriptor {};

// Writes the pointer for a matching id with a reference added for the caller. On a mismatch `out`
// is left alone, so the caller can go on to its base class. `face` must already be cast to the
// interface that `own` names, because a void pointer keeps no type to adjust it by later.
template <typename I> bool AnswerFace(const GUID& iid, const GUID& own, I* face, void** out)
{
    if (iid != own)
        return false;
    *out = face;
    face->AddRef();
    return true;
}

} // namespace

HRESULT EssenceDescriptor::CreateInstance(const GUID& iid, void** out)
{
    return KA::CreateAndQuery<EssenceDescriptorInstance>(iid, out);
}

HRESULT EssenceDescriptor::QueryInterface(const GUID& iid, void** out)
{
    if (!out)
        return E_POINTER;
    if (AnswerFace(iid, HJ::IID_EssenceDescriptorIF, static_cast<HJ::EssenceDescriptorIF*>(this), out))
        return S_OK;
    return HJ::Object::QueryInterface(iid, out);
}

HRESULT FileDescriptor::CreateInstance(const GUID& iid, void** out)
{
    return KA::CreateAndQuery<FileDescriptorInstance>(iid, out);
}

// Closes the media that WaveDescriptor::InitializeForFileMob opened, also when a later step of
// that method failed, since the handle is in m_media by then.
FileDescriptor::~FileDescriptor()
{
    if (m_media)
        omfmMediaClose(m_media);
}

HRESULT FileDescriptor::QueryInterface(const GUID& iid, void** out)
{
    if (!out)
        return E_POINTER;
    if (AnswerFace(iid, HJ::IID_FileDescriptorIF, static_cast<HJ::FileDescriptorIF*>(this), out))
        return S_OK;
    return EssenceDescriptor::QueryInterface(iid, out);
}

// Takes the toolkit handle of the file mob from its internal object, then binds this object to the
// descriptor.
HRESULT FileDescriptor::InitializeForFileMob(IUnknown* descriptor, HJ::MobIF* fileMob, HJ::ContainerIF* container)
{
    if (!fileMob)
        return E_POINTER;
    IUnknown* internal = nullptr;
    HRESULT hr = fileMob->GetInternalObject(&internal);
    if (FAILED(hr))
        return hr;
    // Takes over the reference from GetInternalObject, so the returns below drop it.
    platform::ComPtr<IUnknown> held;
    held.attach(internal);
    IUnknown* carrier = nullptr;
    if (FAILED(hr = internal->QueryInterface(IID_COMFObject, reinterpret_cast<void**>(&carrier))))
        return hr;
    m_fileMob = static_cast<COMFObject*>(carrier)->Handle();
    carrier->Release();
    return Object::Initialize(descriptor, container);
}

HRESULT FileDescriptor::GetLength(LONGLONG* out)
{
    if (!out)
        return E_POINTER;
    *out = static_cast<LONGLONG>(m_length);
    return S_OK;
}

HRESULT FileDescriptor::SetLength(LONGLONG)
{
    return E_NOTIMPL;
}

HRESULT FileDescriptor::GetSampleRate(HJ::Rational* out)
{
    if (!out)
        return E_POINTER;
    *out = m_sampleRate;
    return S_OK;
}

HRESULT FileDescriptor::SetSampleRate(HJ::Rational)
{
    return E_NOTIMPL;
}

// ---- WaveDescriptor ----

HRESULT WaveDescriptor::CreateInstance(const GUID& iid, void** out)
{
    return KA::CreateAndQuery<WaveDescriptorInstance>(iid, out);
}

HRESULT WaveDescriptor::QueryInterface(const GUID& iid, void** out)
{
    if (!out)
        return E_POINTER;
    if (AnswerFace(iid, HJ::IID_WaveDescriptorIF, static_cast<HJ::WaveDescriptorIF*>(this), out))
        return S_OK;
    return FileDescriptor::QueryInterface(iid, out);
}

HRESULT WaveDescriptor::InitializeForFileMob(IUnknown* descriptor, HJ::MobIF* fileMob, HJ::ContainerIF* container)
{
    // The base call supplies m_fileMob, which the media open below needs.
    HRESULT hr = FileDescriptor::InitializeForFileMob(descriptor, fileMob, container);
    if (FAILED(hr))
        return hr;
    omfHdl_t file = File(&hr);
    if (!file)
        return hr;
    omfDDefObj_t sound = nullptr;
    omfErr_t status = OM_ERR_NONE;
    if (!omfiDatakindLookup(file, "omfi:data:Sound", &sound, &status) || status != OM_ERR_NONE)
        return E_UNEXPECTED;
    status = ompvtMediaOpenFromFileMob(file, m_fileMob, 1, 0, sound, 0, 0, &m_media);
    if (status != OM_ERR_NONE && status != OM_ERR_MEDIA_OPENED)
        return E_UNEXPECTED;
    Container* owner = OwningContainer();
    if (!owner)
        return E_UNEXPECTED;
    std::wstring path;
    if (FAILED(hr = owner->GetPath(&path)))
        return hr;
    std::ifstream in(std::filesystem::path(path), std::ios::binary);
    if (!in)
        return E_FAIL;
    HJ::WaveFormatRecord format;
    std::uint64_t frames = 0;
    if (FAILED(hr = ReadMediaHeader(in, &format, &frames)))
        return hr;
    // The fields change only once the header has been read, so a failure above leaves them as they
    // were. A header with 48000 samples per second gives a sample rate of 48000/1, and m_length
    // counts frames.
    m_format = format;
    m_length = frames;
    m_sampleRate = HJ::Rational{static_cast<LONG>(format.samplesPerSecond), 1};
    return hr;
}

HRESULT WaveDescriptor::GetWaveFormat(HJ::WaveFormatRecord* out)
{
    if (!out)
        return E_POINTER;
    *out = m_format;
    return S_OK;
}

HRESULT WaveDescriptor::GetBitsPerSample(LONG* out)
{
    if (!out)
        return E_POINTER;
    *out = m_format.bitsPerSample;
    return S_OK;
}

HRESULT WaveDescriptor::SetBitsPerSample(LONG)
{
    return E_NOTIMPL;
}

HRESULT WaveDescriptor::GetFormatTag(LONG* out)
{
    if (!out)
        return E_POINTER;
    *out = m_format.formatTag;
    return S_OK;
}

HRESULT WaveDescriptor::SetFormatTag(LONG)
{
    return E_NOTIMPL;
}

// ---- the file mob's descriptor ----

HRESULT MakeDescriptorWrapper(FileMob* owner, omfObject_t descriptor, HJ::FileDescriptorIF** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    HRESULT hr = S_OK;
    omfHdl_t file = owner->File(&hr);
    if (!file)
        return hr;
    HJ::FileDescriptorIF* raw = nullptr;
    // The toolkit class picks the wrapper: CDCI gives a CDCIDescriptor, WAVD and AIFD share
    // WaveDescriptor, and another class ends in E_NOTIMPL with `out` null.
    if (IsOfClass(file, descriptor, "CDCI"))
        hr = CDCIDescriptor::CreateInstance(HJ::IID_FileDescriptorIF, reinterpret_cast<void**>(&raw));
    else if (IsOfClass(file, descriptor, "WAVD") || IsOfClass(file, descriptor, "AIFD"))
        hr = WaveDescriptor::CreateInstance(HJ::IID_FileDescriptorIF, reinterpret_cast<void**>(&raw));
    else
        return E_NOTIMPL;
    if (FAILED(hr))
        return hr;
    // The smart pointer holds its own reference, so the creation reference is released at once;
    // from here an early return frees the object.
    auto made = HJ::IFPtr<HJ::FileDescriptorIF>(raw);
    raw->Release();
    IUnknown* rawWrapper = nullptr;
    if (FAILED(hr = Object::WrapHandle(descriptor, &rawWrapper)))
        return hr;
    platform::ComPtr<IUnknown> wrapper;
    wrapper.attach(rawWrapper);
    if (FAILED(hr = dynamic_cast<FileDescriptor*>(made.get())
                        ->InitializeForFileMob(wrapper.get(), static_cast<HJ::MobIF*>(owner), owner->GetOwner())))
        return hr;
    *out = made.get();
    (*out)->AddRef();
    return S_OK;
}

} // namespace KO
