#include "tessel/aaf/mobs.h"

#include "aaf/aaf_query.h"
#include "aaf/mobs/mob_helpers.h"
#include "tessel/aaf/image_descriptors.h"
#include "tessel/aaf/sound_descriptors.h"
#include "tessel/aaf/wave_descriptor.h"
#include "tessel/file_url.h"

#include <aafsdk/aaf_ids.h>
#include <platform/text.h>

namespace KA {

namespace {

class FileMobObject final : public FileMob {};

const std::wstring kQualityBundle = L"_QUALITY_CONVERSION_BUNDLE";

// One number of the quality-conversion bundle; `out` is left alone unless it is there.
HRESULT QualityBundleValue(FileMob& mob, const wchar_t* entry, LONG* out)
{
    if (!out)
        return E_POINTER;
    std::int64_t value = 0;
    const HRESULT hr = mob.GetListIntAttribute(*mob.GetAttributeListPropertyID(), kQualityBundle, entry, &value);
    if (hr == S_OK)
        *out = static_cast<LONG>(value);
    return hr;
}

// Makes the descriptor wrapper of class `T`, bound to `descriptor`, owned by `owner`.
template <typename T>
HRESULT WrapFileDescriptor(IUnknown* descriptor, HJ::MobIF* owner, HJ::ContainerIF* container,
                           HJ::FileDescriptorIF** out)
{
    HJ::FileDescriptorIF* made = nullptr;
    HRESULT hr = T::CreateInstance(HJ::IID_FileDescriptorIF, reinterpret_cast<void**>(&made));
    if (FAILED(hr))
        return hr;
    hr = dynamic_cast<FileDescriptor*>(made)->InitializeDescriptor(descriptor, owner, container);
    if (FAILED(hr)) {
        made->Release();
        return hr;
    }
    *out = made;
    return S_OK;
}

} // namespace

HRESULT FileMob::CreateInstance(const GUID& iid, void** out)
{
    return CreateAndQuery<FileMobObject>(iid, out);
}

HRESULT FileMob::QueryFileMob(const GUID& iid, void** out)
{
    if (!out)
        return E_POINTER;
    if (iid == HJ::IID_FileMobIF) {
        *out = static_cast<HJ::FileMobIF*>(this);
        AddRef();
        return S_OK;
    }
    return Mob::QueryInterface(iid, out);
}

HRESULT FileMob::QueryInterface(const GUID& iid, void** out)
{
    return QueryFileMob(iid, out);
}

HRESULT FileMob::InitializeFileMob(IUnknown* aafMob, IUnknown* context, HJ::ContainerIF* container)
{
    if (!aafMob)
        return E_POINTER;
    HRESULT hr = Mob::Initialize(aafMob, context, container);
    if (FAILED(hr))
        return hr;
    m_sourceMob = QueryAAF<IAAFSourceMob>(aafMob, &hr);
    if (FAILED(hr))
        return hr;
    m_essenceDescriptor.reset();
    if (FAILED(hr = m_sourceMob->GetEssenceDescriptor(m_essenceDescriptor.put())))
        return hr;
    m_fileVitals = std::make_unique<HJ::FileVitals>();
    return GetEditRateTimecode(&m_position);
}

HRESULT FileMob::Initialize(IUnknown* aafMob, IUnknown* context, HJ::ContainerIF* container)
{
    return InitializeFileMob(aafMob, context, container);
}

HRESULT FileMob::GetMobKind(LONG* out)
{
    if (!out)
        return E_POINTER;
    *out = 2;
    return S_OK;
}

HRESULT FileMob::GetFileDescriptor(HJ::FileDescriptorIF** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (!m_essenceDescriptor)
        return E_POINTER;
    HRESULT hr = S_OK;
    HJ::ContainerIF* container = Container(&hr);
    if (!container)
        return hr;
    IUnknown* descriptor = m_essenceDescriptor.get();
    HJ::MobIF* owner = static_cast<HJ::FileMobIF*>(this);
    if (QueryAAF<IAAFCDCIDescriptor>(descriptor))
        return WrapFileDescriptor<CDCIDescriptor>(descriptor, owner, container, out);
    if (QueryAAF<IAAFRGBADescriptor>(descriptor))
        return WrapFileDescriptor<RGBADescriptor>(descriptor, owner, container, out);
    if (QueryAAF<IAAFPCMDescriptor>(descriptor)) {
        auto sound = QueryAAF<IAAFSoundDescriptor>(descriptor);
        if (!sound)
            return E_UNEXPECTED;
        return WrapFileDescriptor<PCMDescriptor>(descriptor, owner, container, out);
    }
    if (QueryAAF<IAAFWAVEDescriptor>(descriptor) || QueryAAF<IAAFAIFCDescriptor>(descriptor))
        return WrapFileDescriptor<WaveDescriptor>(descriptor, owner, container, out);
    return E_NOTIMPL;
}

HRESULT FileMob::SetURL(std::wstring url)
{
    if (!m_essenceDescriptor)
        return E_POINTER;
    aafUInt32 count = 0;
    HRESULT hr = m_essenceDescriptor->CountLocators(&count);
    // A descriptor that never had a locator has none to remove.
    if (hr == kPropertyNotPresent)
        count = 0;
    else if (hr != S_OK)
        return hr;
    const bool keepNone = url.empty() || url == L"file:///";
    // The new locator is made before the old ones go, so that a failure leaves them in place.
    platform::ComPtr<IAAFLocator> locator;
    if (!keepNone) {
        auto object = QueryAAF<IAAFObject>(m_essenceDescriptor.get(), &hr);
        if (FAILED(hr))
            return hr;
        platform::ComPtr<IAAFDictionary> dictionary;
        platform::ComPtr<IAAFNetworkLocator> network;
        if (FAILED(hr = object->GetDictionary(dictionary.put())) ||
            FAILED(hr = dictionary->CreateInstance(kAAFClassID_NetworkLocator, IID_IAAFNetworkLocator,
                                                   reinterpret_cast<IUnknown**>(network.put()))) ||
            FAILED(hr = network->Initialize()))
            return hr;
        locator = QueryAAF<IAAFLocator>(network.get(), &hr);
        if (FAILED(hr) || FAILED(hr = locator->SetPath(platform::ToUtf16(url).c_str())))
            return hr;
    }
    for (aafUInt32 i = count; i > 0; --i)
        if (FAILED(hr = m_essenceDescriptor->RemoveLocatorAt(i - 1)))
            return hr;
    if (keepNone)
        return S_OK;
    return m_essenceDescriptor->AppendLocator(locator.get());
}

HRESULT FileMob::GetFilePath(std::wstring* out)
{
    if (!out)
        return E_POINTER;
    if (!m_essenceDescriptor)
        return E_POINTER;
    aafUInt32 count = 0;
    HRESULT hr = m_essenceDescriptor->CountLocators(&count);
    if (hr == kPropertyNotPresent)
        return S_OK;
    if (FAILED(hr))
        return hr;
    platform::ComPtr<IEnumAAFLocators> locators;
    if (FAILED(hr = m_essenceDescriptor->GetLocators(locators.put())))
        return hr;
    platform::ComPtr<IAAFLocator> locator;
    HRESULT query = S_OK;
    bool found = false;
    while (locators->NextOne(locator.put()) == S_OK) {
        if (QueryAAF<IAAFNetworkLocator>(locator.get(), &query)) {
            found = true;
            break;
        }
    }
    if (!found)
        return FAILED(query) ? query : S_OK;
    aafUInt32 length = 0;
    if (FAILED(hr = locator->GetPathBufLen(&length)))
        return hr;
    if (length == 0)
        return E_UNEXPECTED;
    std::vector<aafCharacter> buffer(length / sizeof(aafCharacter) + 1, 0);
    if (FAILED(hr = locator->GetPath(buffer.data(), static_cast<aafUInt32>(buffer.size() * sizeof(aafCharacter)))))
        return hr;
    buffer.back() = 0;
    HJ::FileURL url;
    url.SetURL(ReadString(buffer.data()));
    *out = url.GetFilePath();
    return S_OK;
}

bool FileMob::IsAppCode9()
{
    LONG usage = 0;
    GetMobUsage(&usage);
    return usage == 9;
}

HRESULT FileMob::GetFileVitals(HJ::FileVitals** out)
{
    if (!out)
        return E_POINTER;
    *out = m_fileVitals ? new HJ::FileVitals(*m_fileVitals) : new HJ::FileVitals();
    return S_OK;
}

HRESULT FileMob::GetAudioLowestSampleRate(LONG* out)
{
    return QualityBundleValue(*this, L"_AUDIO_LOWEST_SAMPLE_RATE", out);
}

HRESULT FileMob::GetAudioLowestSampleSize(LONG* out)
{
    return QualityBundleValue(*this, L"_AUDIO_LOWEST_SAMPLE_SIZE", out);
}

HRESULT FileMob::GetOriginalFileMobID(tagHJUMID* out)
{
    if (!out)
        return E_POINTER;
    std::wstring text;
    const HRESULT hr = Object::GetStringAttribute(std::wstring(L"_ORIGINAL_FILEMOB_ID"), &text);
    if (hr == S_OK)
        *out = HJ::MobID(text.c_str());
    return hr;
}

HRESULT FileMob::GetPositionTimecode(LONG frameRate, LONG alternate, HJ::TimeCode* out)
{
    if (!out)
        return E_POINTER;
    HJ::TimeCode position;
    ULONG slotID = 0;
    HJ::IFPtr<HJ::MobIF> source;
    HRESULT hr = FindFirstMediaSource(*this, &position, &slotID, &source);
    if (FAILED(hr))
        return hr;
    if (hr != S_OK || !source) {
        *out = m_position;
        return S_OK;
    }
    if (auto tape = AskFor<HJ::TapeMobIF>(source, HJ::IID_TapeMobIF)) {
        HRESULT answered = S_OK;
        if (FAILED(hr = TapeTimecodeAt(tape.get(), position, slotID, position, frameRate, alternate, out, &answered)))
            return hr;
        return answered;
    }
    if (auto file = AskFor<HJ::FileMobIF>(source, HJ::IID_FileMobIF)) {
        if (FAILED(hr = file->SetPosition(position)))
            return hr;
        return file->GetPositionTimecode(frameRate, alternate, out);
    }
    return E_UNEXPECTED;
}

} // namespace KA
