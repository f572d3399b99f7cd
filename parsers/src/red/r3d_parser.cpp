/*
 * Presents one R3D clip, read through the r3dkit library, as a media parser with an image stream,
 * an optional audio stream, metadata and decode settings. OpenFile prepares nearly everything: it
 * opens the clip, indexes its metadata names, lays the clip's own values over the default
 * settings, works out the tick rate and builds the streams, and Close takes the streams and the
 * clip down again. m_settings is shared state that metadata, stored records, the import dialog,
 * look files and direct calls all write to. EditSettings packs those settings and the LUT into one
 * memory block, and SetSettings takes such a block apart. m_lutId follows the current LUT and is
 * what GetColorSpace reports.
 */
#include "red/r3d_parser.h"

#include "red/r3d_dialogs.h"

#include "red/red_sidecar.h"

#include <corbel/generic_objects.h>
#include <corbel/image_files.h>
#include <corbel/lut_helpers.h>
#include <corbel/lut_manager.h>
#include <kestral/time_value.h>
#include <zephal/lut.h>

#include <QApplication>

#include <platform/debug_output.h>
#include <platform/file.h>
#include <platform/text.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <cwctype>
#include <new>

namespace harlen {

namespace {

// The kit version the parser is built for.
constexpr int kKitMajor = 3;
constexpr int kKitMinor = 1;

// OpenFile compares the whole flag word with this value, while the read-only flag below is tested
// as a bit. Flags of exactly 16 stop the open; 0x50 still opens the clip and counts as read-only.
constexpr LONG kUiFlagsNoOpen = 16;
constexpr LONG kUiFlagReadOnly = 0x10;
// With the read-only flag: the properties are not shown either.
constexpr LONG kUiFlagNoPropertiesDialog = 0x40;
// OpenFile takes the first LUT identifier from this preset and stores the same number in
// m_lutPreset, so the two have to change together.
constexpr LutPreset kClipLutPreset = static_cast<LutPreset>(3);

// Shared by all parsers in the process, so a version mismatch is logged once and not for each
// parser made.
std::atomic<bool> g_versionWarned{false};

// Copies text into a caller's buffer of `length` characters, terminated.
void copyText(const std::wstring& text, LPWSTR buffer, LONG length)
{
    // A null buffer is skipped without an error, which lets GetClipStrings callers ask for just
    // some of its strings.
    if (!buffer || length < 1)
        return;
    // One place is kept for the terminator: with a length of 5, at most 4 characters are copied.
    // The cast cannot wrap because lengths below 1 have already returned.
    const std::size_t n = std::min<std::size_t>(text.size(), static_cast<std::size_t>(length) - 1);
    std::wmemcpy(buffer, text.data(), n);
    buffer[n] = 0;
}

std::wstring upperCase(std::wstring text)
{
    for (wchar_t& c : text)
        c = static_cast<wchar_t>(std::towupper(c));
    return text;
}

// The first four decimal numbers of a timecode text split at ':', '.' and ' '.
bool splitTimecode(const std::string& text, LONG out[4])
{
    // Only the first 31 characters are looked at, so numbers beyond them are not found.
    // "01:02:03:04" gives 1, 2, 3, 4. Two separators in a row make an empty token that is skipped,
    // and ';' is no separator, so "03;04" is refused as a token that is not all digits.
    const std::string kept = text.substr(0, 31);
    int found = 0;
    std::size_t at = 0;
    while (found < 4 && at < kept.size()) {
        const std::size_t end = kept.find_first_of(":. ", at);
        const std::string token = kept.substr(at, end == std::string::npos ? std::string::npos : end - at);
        if (!token.empty()) {
            // Nine digits at most keep std::stol within a 32-bit long, so it cannot throw here. A
            // refused token may leave the earlier entries of `out` already written.
            if (token.size() > 9 || token.find_first_not_of("0123456789") != std::string::npos)
                return false;
            out[found++] = std::stol(token);
        }
        if (end == std::string::npos)
            break;
        at = end + 1;
    }
    return found == 4;
}

// The kit's licence details go to the log only: an unattended console must
// never wait on a box, and the details are of no use to the user.
void warnOfKitVersion()
{
    int major = 0, minor = 0;
    r3dkit::GetVersion(major, minor);
    // The exchange runs only when the versions differ, so a matching kit never sets the flag. Of
    // several threads that find a mismatch at once, just one sees false and goes on to log.
    if ((major == kKitMajor && minor == kKitMinor) || g_versionWarned.exchange(true))
        return;
    char text[512];
    std::snprintf(text, sizeof text,
                  "WARNING: the R3DSDK.h header file and library versions do NOT match!\nR3D SDK license #%s, "
                  "licensed to '%s'\nR3D SDK library version = %d.%d\nR3D SDK header version  = %d.%d\n",
                  r3dkit::LicenceNumber().c_str(), r3dkit::Licensee().c_str(), major, minor, kKitMajor, kKitMinor);
    OutputDebugStringA(text);
}

} // namespace

// The reference count starts at 0; CreateRedParser takes the first reference. Default settings are
// in place from the start, so the settings calls work before a clip is opened.
CKQMediaFileParserR3D::CKQMediaFileParserR3D() : RefCounted(0), m_clip(r3dkit::CreateClipObject())
{
    warnOfKitVersion();
    red::SetDefaultsAtOpen(m_settings);
}

CKQMediaFileParserR3D::~CKQMediaFileParserR3D()
{
    Close();
    m_metadata.clear();
}

STDMETHODIMP CKQMediaFileParserR3D::QueryInterface(REFIID riid, void** out)
{
    if (!out)
        return E_POINTER;
    // Each interface is a separate base with its own pointer, so every case needs its own cast.
    // IUnknown has to give the same pointer each time, because COM callers compare it to tell
    // whether two interfaces belong to one object.
    if (riid == IID_IUnknown || riid == IID_IKQMediaFileParser)
        *out = static_cast<IKQMediaFileParser*>(this);
    else if (riid == IID_IKQParserSourceInfo)
        *out = static_cast<IKQParserSourceInfo*>(this);
    else if (riid == IID_IKQMetaDataParser)
        *out = static_cast<IKQMetaDataParser*>(this);
    else if (riid == IID_IKQColorManagedParser)
        *out = static_cast<IKQColorManagedParser*>(this);
    else if (riid == IID_IKQRedParser)
        *out = static_cast<IKQRedParser*>(this);
    else if (riid == IID_IKQParserFileSettings)
        *out = static_cast<IKQParserFileSettings*>(this);
    else if (riid == IID_IKQParserPrefetchOptimisation)
        *out = static_cast<IKQParserPrefetchOptimisation*>(this);
    else {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
}

// The streams are held by plain pointers and destroyed outright. Clearing the pointers matters as
// much as the delete: the rest of the parser takes a null pointer to mean that the stream does not
// exist, and a second call then does nothing.
void CKQMediaFileParserR3D::DeleteStreams()
{
    delete m_image;
    m_image = nullptr;
    delete m_audio;
    m_audio = nullptr;
}

// With no clip loaded the floor is 1, so settings taken before an open are checked against 1 and
// not against the clip's own minimum.
LONG CKQMediaFileParserR3D::ClipMinimumColorVersion() const
{
    return IsLoaded() ? m_clip->MinimumColorVersion() : 1;
}

void CKQMediaFileParserR3D::RaiseColorVersion()
{
    const LONG minimum = ClipMinimumColorVersion();
    // The comparison is unsigned, so a negative version counts as a very large one and is left
    // alone. With a minimum of 2, version 1 becomes 2 and version 3 stays.
    if (static_cast<ULONG>(m_settings.values.colorVersion) < static_cast<ULONG>(minimum))
        m_settings.values.colorVersion = minimum;
}

// Gives the item's position in the kit's list, or -1 for a null or unknown name. The map is not
// emptied by Close, so a name can still be found with no clip loaded; callers that go on to read
// the item have to check IsLoaded first.
int CKQMediaFileParserR3D::MetadataIndex(const wchar_t* name) const
{
    if (!name)
        return -1;
    const auto it = m_metadata.find(name);
    return it == m_metadata.end() ? -1 : it->second;
}

// The fallback covers a missing name, no loaded clip, an item that is neither integer nor float,
// and a float that is infinite or not a number. Other floats lose their fraction: 2.9 gives 2.
LONG CKQMediaFileParserR3D::IntegerItem(const wchar_t* name, LONG fallback) const
{
    const int index = MetadataIndex(name);
    if (index < 0 || !IsLoaded())
        return fallback;
    switch (m_clip->MetadataType(static_cast<std::size_t>(index))) {
    case r3dkit::MetadataKind::Integer: return static_cast<LONG>(m_clip->MetadataInt(static_cast<std::size_t>(index)));
    case r3dkit::MetadataKind::Float: {
        const float value = m_clip->MetadataFloat(static_cast<std::size_t>(index));
        return std::isfinite(value) ? static_cast<LONG>(value) : fallback;
    }
    default: return fallback;
    }
}

// Does not check that a clip is loaded; GetClipStrings does so before calling. An item of another
// kind counts as missing and `text` keeps its old content.
bool CKQMediaFileParserR3D::ReadText(const wchar_t* name, std::wstring& text) const
{
    const int index = MetadataIndex(name);
    if (index < 0 || m_clip->MetadataType(static_cast<std::size_t>(index)) != r3dkit::MetadataKind::String)
        return false;
    text = platform::FromUtf8(m_clip->MetadataString(static_cast<std::size_t>(index)));
    return true;
}

STDMETHODIMP CKQMediaFileParserR3D::OpenFile(LPCWSTR path, ULONG mode)
{
    if (!path)
        return E_POINTER;
    // At most 259 characters are kept. The path is stored before the early return below, so the
    // settings dialogs can show it even when the clip is not opened.
    m_path.assign(path, wcsnlen(path, 259));
    if (m_uiFlags == kUiFlagsNoOpen)
        return S_FALSE;
    // A parser can be used again for another file: the old streams point into the clip object and
    // have to go before that object opens something else.
    if (m_mode != 0 || IsLoaded())
        Close();
    m_mode = mode & KQ_OPEN_FLAGS_MASK;

    // The kit takes the path's bytes as the system gives them.
    std::string narrow = platform::ToUtf8(m_path);
    // A path that grows past 259 bytes in UTF-8 is emptied, not cut, because a cut path could name
    // a different file.
    if (narrow.size() > 259)
        narrow.clear();

    // Every failure from here on leaves through this: the streams go first because they hold a
    // pointer to the clip, then the clip is closed, and a mode of 0 marks the parser as not open.
    auto fail = [this](HRESULT hr) {
        DeleteStreams();
        if (m_clip)
            m_clip->Close();
        m_mode = 0;
        return hr;
    };
    if (m_mode != KQ_OPEN_READ)
        return fail(E_INVALIDARG);
    if (!m_clip || m_clip->Open(narrow) != r3dkit::kStatusLoaded) {
        const std::string why = m_clip ? m_clip->LastError() : std::string(r3dkit::kNotAvailableText);
        OutputDebugStringA(("cannot open the R3D clip " + narrow + ": " + why + "\n").c_str());
        return fail(E_FAIL);
    }

    // Starts from defaults again, so values from a clip opened earlier do not carry over where the
    // new clip has no metadata of its own.
    red::SetDefaultsAtOpen(m_settings);
    m_metadata.clear();
    const std::size_t items = m_clip->MetadataCount();
    for (std::size_t i = 0; i < items; ++i) {
        std::wstring name = platform::FromUtf8(m_clip->MetadataName(i));
        if (name.size() > 63)
            name.resize(63);
        // Names are cut to 63 characters before they become keys, so a longer name is found only
        // by its cut form. When two items share a name, the later one wins.
        m_metadata[name] = static_cast<int>(i);
    }

    const auto numerator = static_cast<ULONG>(IntegerItem(L"framerate_numerator", 0));
    const auto denominator = static_cast<ULONG>(IntegerItem(L"framerate_denominator", 0));
    // Needs the name index filled above. It runs before the image stream is initialised, so the
    // clip's own values are in m_settings by then.
    ApplyDecodeSettings();
    double rate = 0.0;
    if (denominator != 0) {
        // 48000/1001 is about 47.95 and is halved to about 23.98, while 30000/1001, about 29.97,
        // stays as it is. When the denominator is missing or 0, the kit's own frame rate is used
        // without halving.
        rate = static_cast<double>(numerator) / denominator;
        // A clip recorded above 30 frames a second plays every recorded frame at half its rate.
        if (rate > 30.0)
            rate /= 2.0;
    } else {
        rate = m_clip->FrameRate();
    }
    // Written as a negated comparison so that a rate that is not a number fails too, as do zero,
    // negative and infinite rates.
    if (!(rate > 0.0) || !std::isfinite(rate))
        return fail(E_FAIL);
    auto format = static_cast<tagKQTIMEFORMAT>(31);
    KQGetTimeFormatFromSampleRate(&format, rate, 0, 1);
    // Both streams take this tick rate in Init, so it has to be known before either is built.
    // GetTimecode also reports it as the rate.
    m_ticksPerSecond = CKQTime(format, 0.0, rate).GetTicksPerSecond();

    m_image = new (std::nothrow) CKQImageStreamParserR3D(this);
    if (!m_image)
        return fail(E_OUTOFMEMORY);
    m_lutId = KQGetPresetLUTId(kClipLutPreset);
    m_lutPreset = 3;
    HRESULT hr = m_image->Init(m_clip.get(), m_ticksPerSecond);
    if (FAILED(hr))
        return fail(hr);

    std::size_t largest = 0;
    const std::size_t blocks = m_clip->AudioBlockCount(&largest);
    // A clip without audio blocks still opens; m_audio stays null and HasStream answers FALSE for
    // audio.
    if (blocks > 0 && largest > 0) {
        m_audio = new (std::nothrow) CKQAudioStreamParserR3D(this);
        if (!m_audio)
            return fail(E_OUTOFMEMORY);
        // The largest block is rounded up to a multiple of 512: 1000 becomes 1511 / 512 * 512 =
        // 1024, and 1024 stays 1024.
        hr = m_audio->Init(m_clip.get(), blocks, (largest + 511) / 512 * 512, m_ticksPerSecond);
        if (FAILED(hr))
            return fail(hr);
    }
    return hr;
}

// The streams are detached and deleted before the clip is closed because they were given a pointer
// to it. The settings, the path and the metadata names remain. A second call finds a mode of 0 and
// no streams, and returns S_OK again.
STDMETHODIMP CKQMediaFileParserR3D::Close()
{
    if (m_mode == KQ_OPEN_READ) {
        if (m_image)
            m_image->DetachClip();
        if (m_audio)
            m_audio->Reset();
    }
    DeleteStreams();
    if (m_clip)
        m_clip->Close();
    m_mode = 0;
    return S_OK;
}

STDMETHODIMP CKQMediaFileParserR3D::HasStream(ULONG type, BOOL* present)
{
    if (!present)
        return E_POINTER;
    *present = FALSE;
    // The answer has already been set to FALSE, so a caller that ignores the error reads "no
    // stream".
    if (m_mode == 0)
        return E_UNEXPECTED;
    *present = (type == KQ_STREAM_IMAGE && m_image) || (type == KQ_STREAM_AUDIO && m_audio);
    return S_OK;
}

STDMETHODIMP CKQMediaFileParserR3D::GetStreamFormat(ULONG type, ULONG index, void* format)
{
    if (!format)
        return E_POINTER;
    if (m_mode == 0)
        return E_UNEXPECTED;
    if (type == KQ_STREAM_IMAGE && index == 0 && m_image) {
        auto* out = static_cast<tagKQImageStreamFormat*>(format);
        // The caller has to fill in the size field before the call; another size is refused, since
        // the whole structure is copied over the caller's memory.
        if (out->size != KQ_IMAGE_STREAM_FORMAT_SIZE)
            return E_INVALIDARG;
        // The settings may have changed since the last call, and with them the resolution, so the
        // size is worked out again before it is reported.
        m_image->RefreshDecodedSize();
        *out = m_image->Format();
        return S_OK;
    }
    if (type == KQ_STREAM_AUDIO && index == 0 && m_audio) {
        auto* holder = static_cast<tagKQAudioStreamFormat*>(format);
        if (holder->size != KQ_AUDIO_STREAM_FORMAT_SIZE || !holder->format)
            return E_INVALIDARG;
        WAVEFORMATEX* caller = holder->format;
        const WAVEFORMATEXTENSIBLE& wave = m_audio->WaveFormat();
        // Read before the copy, which overwrites cbSize with the stream's own value. It says how
        // many bytes the caller has behind the WAVEFORMATEX and so limits the copy: 22 leaves room
        // for a full WAVEFORMATEXTENSIBLE, 0 for the plain header alone.
        const WORD callerExtra = caller->cbSize;
        const std::size_t extra = std::min<std::size_t>(callerExtra, wave.Format.cbSize);
        // The caller's record is a WAVEFORMATEX followed by its own extra bytes.
        std::memcpy(caller, &wave, sizeof(WAVEFORMATEX) + extra);
        // A plain header cannot carry the SubFormat, so the extensible tag would tell the caller
        // nothing. The low 16 bits of SubFormat.Data1 hold the ordinary tag, such as 1 for PCM,
        // and take its place.
        if (callerExtra == 0 && wave.Format.wFormatTag == WAVE_FORMAT_EXTENSIBLE) {
            caller->cbSize = 0;
            caller->wFormatTag = static_cast<WORD>(wave.SubFormat.Data1 & 0xFFFF);
        }
        return S_OK;
    }
    return E_INVALIDARG;
}

STDMETHODIMP CKQMediaFileParserR3D::GetStreamParser(ULONG type, ULONG index, REFIID riid, void** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (m_mode == 0)
        return E_UNEXPECTED;
    // There is at most one stream of each type, so only index 0 is valid. The reference handed out
    // comes from the stream's own QueryInterface.
    if (type == KQ_STREAM_IMAGE && index == 0 && m_image)
        return m_image->QueryInterface(riid, out);
    if (type == KQ_STREAM_AUDIO && index == 0 && m_audio)
        return m_audio->QueryInterface(riid, out);
    return E_INVALIDARG;
}

// Depends on the type alone, so it can be asked before a file is open; an unknown type gets 0 and
// still S_OK.
STDMETHODIMP CKQMediaFileParserR3D::GetCapabilities(ULONG, ULONG type, ULONG* capabilities)
{
    if (!capabilities)
        return E_POINTER;
    *capabilities = type == KQ_STREAM_IMAGE ? 0xA1 : type == KQ_STREAM_AUDIO ? 1 : 0;
    return S_OK;
}

// On success the caller's block is freed and replaced by a new one, so it has to come from
// CoTaskMemAlloc or be null. S_FALSE means that a dialog was not accepted, and no new block is
// built. When no clip is open and the read-only flag is not set, the dialogs are skipped and the
// present settings are simply packed.
STDMETHODIMP CKQMediaFileParserR3D::EditSettings(ULONG, void** blob, ULONG* size)
{
    if (!blob || !size)
        return E_POINTER;
    const bool reading = m_mode == KQ_OPEN_READ;
    if (reading || (m_uiFlags & kUiFlagReadOnly)) {
        KQInspectOnRelinkUI();
        long stored = static_cast<long>(*size);
        // Takes the block and its size by address and may change both, which is why the test for
        // stored settings comes after it.
        KQGetHiddenParserSettings(blob, &stored);
        *size = static_cast<ULONG>(stored);
        // Tells the import dialog to start from the clip's metadata, since there is no block to
        // start from. The metadata-only flag turns this off.
        const bool noStoredSettings = !*blob && !(m_uiFlags & kRedUiMetadataOnly);
        if (*blob && *size)
            SetSettings(*blob, *size);
        // Without a user to answer, the settings stay as applied above.
        if (m_uiFlags & kUiFlagReadOnly) {
            if (KQShowParserUI() && !(m_uiFlags & kUiFlagNoPropertiesDialog)) {
                CDialogShowSettingR3d dialog(m_path, m_settings, m_lut.Settings(), QApplication::activeWindow());
                if (dialog.RunModal() != 1)
                    return S_FALSE;
            }
        } else if (KQShowParserUI()) {
            const LONG lowest = (m_uiFlags & kRedUiMetadataOnly) ? 1 : ClipMinimumColorVersion();
            CDialogR3DImport dialog(m_path, m_uiFlags, static_cast<IKQMetaDataParser*>(this), lowest,
                                    QApplication::activeWindow());
            dialog.SetSettings(m_settings, m_lut.Settings(), noStoredSettings);
            if (dialog.RunModal() != 1)
                return S_FALSE;
            // The dialog worked on copies, so nothing reaches the parser until it is accepted. The
            // signature words of m_settings stay as they were.
            const tagKQRedDecodeSettings chosen = dialog.Settings();
            // Everything after the signature words.
            m_settings.timecodeSource = chosen.timecodeSource;
            m_settings.blackLevel = chosen.blackLevel;
            m_settings.resolution = chosen.resolution;
            m_settings.values = chosen.values;
            m_lut.Settings() = dialog.LutSettings();
            // The user may have picked another resolution, which changes the decoded size.
            if (m_image)
                m_image->RefreshDecodedSize();
        }
    }
    // The block is a settings record of fixed length followed directly by the LUT. SetSettings
    // finds the LUT again through the record length that ApplyRecord reports.
    std::vector<std::uint8_t> block(red::kRecordBytes);
    red::WriteRecord(m_settings, block.data());
    const std::vector<std::uint8_t> lut = m_lut.ToBuffer();
    if (lut.empty())
        return E_FAIL;
    block.insert(block.end(), lut.begin(), lut.end());
    void* out = CoTaskMemAlloc(block.size());
    if (!out)
        return E_OUTOFMEMORY;
    // The new block is complete before the old one is freed, so the failures above leave the
    // caller's pointer valid.
    std::memcpy(out, block.data(), block.size());
    CoTaskMemFree(*blob);
    *blob = out;
    *size = static_cast<ULONG>(block.size());
    if (reading) {
        // The caller already owns the new block here, so a failure to store the hidden copy
        // returns an error but takes nothing back.
        const HRESULT hr = KQSetHiddenParserSettings(out, static_cast<long>(block.size()));
        if (FAILED(hr))
            return hr;
    }
    if (ILUT* current = m_lut.CurrentLut()) {
        _zmbUID uid{};
        current->GetUID(&uid);
        std::memcpy(&m_lutId, &uid, sizeof m_lutId);
    }
    return S_OK;
}

STDMETHODIMP CKQMediaFileParserR3D::SetSettings(const void* blob, ULONG size)
{
    if (!blob)
        return E_POINTER;
    const auto* bytes = static_cast<const std::uint8_t*>(blob);
    red::RecordForm form;
    // Besides filling m_settings, this reports in `form` how long the record was and whether the
    // gamma has to come from the LUT. On failure the LUT is left untouched.
    if (const HRESULT hr = red::ApplyRecord(bytes, size, ClipMinimumColorVersion(), m_settings, form); FAILED(hr))
        return hr;
    if (m_image)
        m_image->RefreshDecodedSize();
    const std::uint8_t* lutPart = bytes + form.length;
    const std::size_t lutSize = size - form.length;
    // The version is stored low byte first: bytes 6 and 0 give 6 and take the current reader,
    // while 5 and 0 give 5 and take the old one.
    const unsigned lutVersion = lutPart[0] | (lutPart[1] << 8);
    if (lutVersion > 5) {
        m_lut.FromBuffer(lutPart, lutSize);
    } else if (FAILED(m_lut.FromOldBuffer(lutPart, lutSize, m_mode == KQ_OPEN_READ))) {
        return E_FAIL;
    }

    platform::ComPtr<IUnknown> manager;
    // The LUT identifier and the derived gamma are updated only when the LUT manager can be
    // reached; without it both keep their values and the call still succeeds.
    if (SUCCEEDED(KQQueryGenericObject(CLSID_KQLUTManager, IID_IKQLUTManager, manager.put_void())) && manager) {
        ZMBPtr<ILUT> lut(m_lut.CurrentLut());
        if (lut) {
            _zmbUID uid{};
            lut->GetUID(&uid);
            std::memcpy(&m_lutId, &uid, sizeof m_lutId);
        }
        // Replaces the gamma with one matched to the LUT. Preset 8, for example, gives gamma 3; a
        // preset not listed, or a LUT that is no preset, gives 0.
        if (form.gammaFromLut) {
            LutPreset preset = LutPreset_None;
            LONG gamma = 0;
            if (KQLutHelperIsPresetLUT(lut, preset)) {
                switch (static_cast<int>(preset)) {
                case 0: gamma = 1; break;
                case 2: gamma = 4; break;
                case 8: gamma = 3; break;
                case 9: gamma = 2; break;
                case 10: gamma = 7; break;
                default: gamma = 0; break;
                }
            }
            m_settings.values.gammaCurve = gamma;
        }
    }
    return S_OK;
}

// ---- source information

STDMETHODIMP CKQMediaFileParserR3D::GetTimecode(LONG* hours, LONG* minutes, LONG* seconds, LONG* frames, double* rate,
                                                BYTE* dropFrame)
{
    if (!hours || !minutes || !seconds || !frames || !rate || !dropFrame)
        return E_POINTER;
    if (!IsLoaded())
        return E_UNEXPECTED;
    *rate = m_ticksPerSecond;
    *dropFrame = 0;
    LONG source = m_settings.timecodeSource;
    // A source of 2 leaves the choice to the clip's own preference. A clip without that item fails
    // here, as nothing says which timecode to use.
    if (source == 2) {
        if (MetadataIndex(L"user_timecode_preference") < 0)
            return E_FAIL;
        source = IntegerItem(L"user_timecode_preference", 0);
    }
    // Any source other than 0 or 1 leaves the text empty, and the split below then fails with
    // E_FAIL. Both timecodes are taken from the first frame.
    std::string text;
    if (source == 0)
        text = m_clip->EdgeTimecode(0);
    else if (source == 1)
        text = m_clip->AbsoluteTimecode(0);
    LONG parts[4] = {};
    if (!splitTimecode(text, parts))
        return E_FAIL;
    *hours = parts[0];
    *minutes = parts[1];
    *seconds = parts[2];
    *frames = parts[3];
    return S_OK;
}

STDMETHODIMP CKQMediaFileParserR3D::GetSourceName(LONG length, LPWSTR buffer)
{
    if (!IsLoaded())
        return E_UNEXPECTED;
    if (!buffer)
        return E_POINTER;
    // Only the second of the four strings is wanted; the others are passed as null and skipped.
    return GetClipStrings(0, nullptr, length, buffer, 0, nullptr, 0, nullptr);
}

// ---- metadata

STDMETHODIMP CKQMediaFileParserR3D::HasMetadata(LPCWSTR name)
{
    if (!name)
        return E_POINTER;
    // The answer is the return value itself: 1 for present and 0 for absent. Both pass SUCCEEDED,
    // and 0 equals S_OK, so callers have to compare the number.
    return IsLoaded() && MetadataIndex(name) >= 0 ? 1 : 0;
}

// The kind is returned in place of a status: 0 float, 1 integer, 2 text, 3 anything else. No
// loaded clip and a null or unknown name also give 3.
STDMETHODIMP CKQMediaFileParserR3D::GetMetadataType(LPCWSTR name)
{
    const int index = IsLoaded() ? MetadataIndex(name) : -1;
    if (index < 0)
        return 3;
    switch (m_clip->MetadataType(static_cast<std::size_t>(index))) {
    case r3dkit::MetadataKind::Float: return 0;
    case r3dkit::MetadataKind::Integer: return 1;
    case r3dkit::MetadataKind::String: return 2;
    default: return 3;
    }
}

// Holds the checks shared by the three typed getters. `out` is only tested for null, never
// written. The codes tell the cases apart: E_POINTER for a null argument, E_FAIL for no clip,
// E_INVALIDARG for an unknown name.
HRESULT CKQMediaFileParserR3D::FindItem(LPCWSTR name, const void* out, std::size_t& item) const
{
    if (!name || !out)
        return E_POINTER;
    if (!IsLoaded())
        return E_FAIL;
    const int index = MetadataIndex(name);
    if (index < 0)
        return E_INVALIDARG;
    item = static_cast<std::size_t>(index);
    return S_OK;
}

STDMETHODIMP CKQMediaFileParserR3D::GetMetadataFloat(LPCWSTR name, double* value)
{
    std::size_t i = 0;
    if (const HRESULT hr = FindItem(name, value, i); FAILED(hr))
        return hr;
    switch (m_clip->MetadataType(i)) {
    case r3dkit::MetadataKind::Float: *value = m_clip->MetadataFloat(i); return S_OK;
    // S_FALSE tells the caller that the value was converted from another kind; the integer and
    // text getters use it in the same way.
    case r3dkit::MetadataKind::Integer: *value = static_cast<float>(m_clip->MetadataInt(i)); return S_FALSE;
    default: return E_INVALIDARG;
    }
}

STDMETHODIMP CKQMediaFileParserR3D::GetMetadataInt(LPCWSTR name, LONG* value)
{
    std::size_t i = 0;
    if (const HRESULT hr = FindItem(name, value, i); FAILED(hr))
        return hr;
    switch (m_clip->MetadataType(i)) {
    case r3dkit::MetadataKind::Integer: *value = static_cast<LONG>(m_clip->MetadataInt(i)); return S_OK;
    case r3dkit::MetadataKind::Float: {
        const float f = m_clip->MetadataFloat(i);
        *value = std::isfinite(f) && std::fabs(f) < 2147483520.0f ? static_cast<LONG>(f) : 0;
        return S_FALSE;
    }
    default: return E_INVALIDARG;
    }
}

STDMETHODIMP CKQMediaFileParserR3D::GetMetadataString(LPCWSTR name, LPWSTR buffer, LONG size)
{
    std::size_t i = 0;
    if (const HRESULT hr = FindItem(name, buffer, i); FAILED(hr))
        return hr;
    std::string text;
    HRESULT result = S_FALSE;
    switch (m_clip->MetadataType(i)) {
    case r3dkit::MetadataKind::String:
        text = m_clip->MetadataString(i);
        result = S_OK;
        break;
    case r3dkit::MetadataKind::Integer: text = std::to_string(m_clip->MetadataInt(i)); break;
    case r3dkit::MetadataKind::Float: {
        char number[64];
        std::snprintf(number, sizeof number, "%f", static_cast<double>(m_clip->MetadataFloat(i)));
        text = number;
        break;
    }
    default: break;
    }
    // One character more than the terminator is held back: a size of 10 takes at most 8
    // characters. Below 2 the buffer is left alone, yet the result is the same, so a cut text
    // cannot be told from the return value.
    if (size >= 2) {
        const std::wstring wide = platform::FromUtf8(text);
        const std::size_t n = std::min<std::size_t>(wide.size(), static_cast<std::size_t>(size) - 2);
        std::wmemcpy(buffer, wide.data(), n);
        buffer[n] = 0;
    }
    return result;
}

STDMETHODIMP CKQMediaFileParserR3D::GetDecodeSettingsMaximum(tagKQRedSettingValues* values)
{
    if (!values)
        return E_POINTER;
    *values = red::MaximumSettingValues();
    return S_OK;
}

STDMETHODIMP CKQMediaFileParserR3D::GetDecodeSettingsMinimum(tagKQRedSettingValues* values)
{
    if (!values)
        return E_POINTER;
    *values = red::MinimumSettingValues();
    return S_OK;
}

STDMETHODIMP CKQMediaFileParserR3D::GetDecodeSettingsDefaults(tagKQRedSettingValues* values)
{
    if (!values)
        return E_POINTER;
    *values = red::DefaultSettingValues();
    return S_OK;
}

STDMETHODIMP CKQMediaFileParserR3D::GetClipCount(LONG* count)
{
    if (!count)
        return E_POINTER;
    if (!IsLoaded())
        return E_FAIL;
    *count = static_cast<LONG>(m_clip->VideoFrameCount());
    return S_OK;
}

STDMETHODIMP CKQMediaFileParserR3D::GetISOCount(LONG* count)
{
    if (!count)
        return E_INVALIDARG;
    *count = 21;
    return S_OK;
}

STDMETHODIMP CKQMediaFileParserR3D::GetISOValue(LONG index, LONG* value)
{
    if (!value || index < 0 || index > 20)
        return E_INVALIDARG;
    *value = red::kIsoChoices[index];
    return S_OK;
}

// ---- colour management

STDMETHODIMP CKQMediaFileParserR3D::GetColorSpace(GUID* id)
{
    if (!id)
        return E_POINTER;
    *id = m_lutId;
    return S_OK;
}

// The flags are read by OpenFile and EditSettings when those run, so they have to be set before
// the call they are meant for.
STDMETHODIMP CKQMediaFileParserR3D::SetUIFlags(LONG flags)
{
    m_uiFlags = flags;
    return S_OK;
}

STDMETHODIMP CKQMediaFileParserR3D::SetLUTPreset(LONG preset)
{
    // OpenFile sets this back to 3, so a preset chosen earlier does not outlast an open.
    m_lutPreset = preset;
    return S_OK;
}

STDMETHODIMP CKQMediaFileParserR3D::SetLUTOption(LONG option)
{
    m_lutOption = option;
    return S_OK;
}

// ---- the remote helper face

STDMETHODIMP CKQMediaFileParserR3D::GetRemoteFrameSize(ULONG index, ULONG* width, ULONG* height)
{
    if (!width || !height)
        return E_POINTER;
    if (index != 0 || !m_image)
        return E_INVALIDARG;
    m_image->DecodedSize(width, height);
    return S_OK;
}

STDMETHODIMP CKQMediaFileParserR3D::GetRemoteClipInfo(LONG* width, LONG* height, LONG* frames, LONG* metadataCount)
{
    if (!width || !height || !frames || !metadataCount)
        return E_POINTER;
    if (!IsLoaded())
        return E_UNEXPECTED;
    *width = static_cast<LONG>(m_clip->Width());
    *height = static_cast<LONG>(m_clip->Height());
    *frames = static_cast<LONG>(m_clip->VideoFrameCount());
    *metadataCount = static_cast<LONG>(m_clip->MetadataCount());
    return S_OK;
}

STDMETHODIMP CKQMediaFileParserR3D::GetRemoteDescription(LPWSTR buffer, LONG size)
{
    if (!buffer)
        return E_POINTER;
    if (!IsLoaded())
        return E_UNEXPECTED;
    // The clip as plain text, one "name: value" line per metadata item, with the path on the first
    // line.
    std::wstring text = L"File name: " + m_path + L"\r\n";
    const std::size_t items = m_clip->MetadataCount();
    for (std::size_t i = 0; i < items; ++i) {
        std::string value;
        switch (m_clip->MetadataType(i)) {
        case r3dkit::MetadataKind::Integer: value = std::to_string(m_clip->MetadataInt(i)); break;
        case r3dkit::MetadataKind::Float: value = std::to_string(m_clip->MetadataFloat(i)); break;
        default: value = m_clip->MetadataString(i); break;
        }
        text += platform::FromUtf8(m_clip->MetadataName(i)) + L": " + platform::FromUtf8(value) + L"\r\n";
    }
    if (size < 1)
        return E_ABORT;
    copyText(text, buffer, size);
    // A text that does not fit is still copied as far as it goes, but the result is E_ABORT. A
    // text of 100 characters needs a size of 101 for S_OK.
    return text.size() < static_cast<std::size_t>(size) ? S_OK : E_ABORT;
}

STDMETHODIMP CKQMediaFileParserR3D::SetRemoteOption(LONG code)
{
    // Without an image stream the code is dropped and not kept for a later open, though the result
    // is S_OK.
    if (m_image)
        m_image->SetDecodeMode(static_cast<DWORD>(code));
    return S_OK;
}

// ---- decode settings

STDMETHODIMP CKQMediaFileParserR3D::GetDecodeSettings(tagKQRedDecodeSettings* settings)
{
    if (!settings)
        return E_POINTER;
    *settings = m_settings;
    return S_OK;
}

STDMETHODIMP CKQMediaFileParserR3D::SetDecodeSettings(tagKQRedDecodeSettings* settings)
{
    if (!settings)
        return E_POINTER;
    // The whole structure is taken over, signature words included. The colour version is then
    // raised if it lies below what the loaded clip allows.
    m_settings = *settings;
    RaiseColorVersion();
    return S_OK;
}

// Lays the clip's metadata over the present settings instead of resetting them, so a field the
// clip does not mention keeps its value. Call ResetDecodeSettings first to start from defaults.
// With no clip loaded it does nothing and succeeds.
STDMETHODIMP CKQMediaFileParserR3D::ApplyDecodeSettings()
{
    if (!IsLoaded())
        return S_OK;
    tagKQRedSettingValues& v = m_settings.values;
    // A missing item leaves the field alone, but an item that is there and is not a number sets it
    // to 0.
    auto number = [this](const wchar_t* name, float& field) {
        const int index = MetadataIndex(name);
        if (index < 0)
            return;
        const auto i = static_cast<std::size_t>(index);
        switch (m_clip->MetadataType(i)) {
        case r3dkit::MetadataKind::Float: field = m_clip->MetadataFloat(i); break;
        case r3dkit::MetadataKind::Integer: field = static_cast<float>(m_clip->MetadataInt(i)); break;
        default: field = 0.0f; break;
        }
    };
    number(L"brightness", v.brightness);
    number(L"contrast", v.contrast);
    number(L"digital_gain_blue", v.blueGain);
    number(L"digital_gain_green", v.greenGain);
    number(L"digital_gain_red", v.redGain);
    number(L"exposure_compensation", v.exposure);
    // The name is checked first because IntegerItem alone would turn a missing item into 0 and
    // lose the present value.
    if (MetadataIndex(L"iso") >= 0)
        v.iso = IntegerItem(L"iso", 0);
    number(L"saturation", v.saturation);
    number(L"white_balance_kelvin", v.kelvin);
    number(L"white_balance_tint", v.tint);
    // The order is that of lumaCurve: x then y for each of five points, from black at entries 0
    // and 1 to white at 8 and 9.
    static const wchar_t* const kCurve[10] = {L"user_curve_black_x", L"user_curve_black_y", L"user_curve_low_x",
                                              L"user_curve_low_y",   L"user_curve_mid_x",   L"user_curve_mid_y",
                                              L"user_curve_high_x",  L"user_curve_high_y",  L"user_curve_white_x",
                                              L"user_curve_white_y"};
    for (int i = 0; i < 10; ++i)
        number(kCurve[i], v.lumaCurve[i]);
    // Unlike the fields above, this is overwritten even when the clip lacks the item: the source
    // then becomes 0, the edge timecode.
    m_settings.timecodeSource = IntegerItem(L"user_timecode_preference", 0);
    return S_OK;
}

STDMETHODIMP CKQMediaFileParserR3D::ResetDecodeSettings()
{
    red::ResetSettings(m_settings);
    return S_OK;
}

STDMETHODIMP CKQMediaFileParserR3D::GetClipStrings(LONG length1, LPWSTR clipName, LONG length2, LPWSTR sourceName,
                                                   LONG length3, LPWSTR reelName, LONG length4, LPWSTR cameraReelClip)
{
    if (!IsLoaded())
        return E_UNEXPECTED;
    std::wstring camera, reel, clip, date;
    // All four items are needed for the names below; if one is missing or not text, the call fails
    // with no buffer written.
    if (!ReadText(L"camera_id", camera) || !ReadText(L"reel_id", reel) || !ReadText(L"clip_id", clip) ||
        !ReadText(L"local_date", date))
        return E_FAIL;
    // Drops the first two characters, so a date of eight digits keeps its last six. The min covers
    // a text shorter than two.
    date.erase(0, std::min<std::size_t>(2, date.size()));
    std::wstring base;
    if (!ReadText(L"original_filename", base)) {
        std::wstring path = m_path;
        const std::size_t slash = path.rfind(platform::kPathSeparator);
        const std::wstring name = slash == std::wstring::npos ? path : path.substr(slash + 1);
        // A clip without its original file name falls back to the file's present name in capitals,
        // or to the whole path when that name has fewer than two characters.
        base = upperCase(name.size() > 1 ? name : path);
    }
    const std::size_t dot = base.rfind(L'.');
    // Removes a part number of three characters together with the extension: in "CLIP_001.R3D" the
    // dot is at 8 and the '_' at 4, which leaves "CLIP". A name without that pattern keeps its
    // extension. Requiring a dot beyond 4 keeps the result from being empty.
    if (dot != std::wstring::npos && dot > 4 && base[dot - 4] == L'_')
        base.resize(dot - 4);
    copyText(base, clipName, length1);
    // With camera "A", reel "001" and clip "002", this gives "A001_C002_" and the shortened date;
    // the two below give "A001" and "A001C002".
    copyText(camera + reel + L"_C" + clip + L"_" + date, sourceName, length2);
    copyText(camera + reel, reelName, length3);
    copyText(camera + reel + L"C" + clip, cameraReelClip, length4);
    return S_OK;
}

STDMETHODIMP CKQMediaFileParserR3D::GetDecodeOptions(tagKQRedDecodeOptions* options)
{
    if (!options)
        return E_POINTER;
    red::ToOptions(m_settings, *options);
    return S_OK;
}

STDMETHODIMP CKQMediaFileParserR3D::SetDecodeOptions(tagKQRedDecodeOptions* options, LONG timecodeOnly)
{
    if (!options)
        return E_POINTER;
    // A source of 2 means "leave as it is" here, so this call cannot select the clip's own
    // preference.
    if (options->timecodeSource != 2)
        m_settings.timecodeSource = options->timecodeSource;
    if (timecodeOnly == 1)
        return S_OK;
    m_settings.blackLevel = options->blackLevel;
    m_settings.resolution = options->resolution;
    tagKQRedSettingValues& v = m_settings.values;
    v.debayerDetail = options->debayerDetail;
    v.olpfCompensation = options->olpfCompensation;
    v.denoise = options->denoise;
    v.gammaCurve = options->gammaCurve;
    v.colorSpace = options->colorSpace;
    v.colorVersion = options->colorVersion;
    // The options may carry a version below the clip's minimum, so it is raised again after the
    // copy. Grading values such as exposure and contrast are not among the options and stay
    // untouched.
    RaiseColorVersion();
    return S_OK;
}

// ---- settings files

STDMETHODIMP CKQMediaFileParserR3D::GetSettingsExtensions(LPWSTR buffer, LONG length)
{
    if (!buffer)
        return E_POINTER;
    // At most `length` characters, the terminator among them.
    copyText(L"rlx; rsx; rmd", buffer, length);
    return S_OK;
}

STDMETHODIMP CKQMediaFileParserR3D::LoadSettingsFile(LPCWSTR path)
{
    if (!path)
        return E_POINTER;
    const std::unique_ptr<red::RedSettingsPrsr> reader = red::SidecarReaderFor(path);
    if (!reader)
        return E_INVALIDARG;
    // The reader fills copies, so a file that fails halfway leaves the settings in force
    // unchanged.
    tagKQRedSettingValues values = m_settings.values;
    float blackLevel = m_settings.blackLevel;
    if (!reader->ReadSidecar(platform::ToUtf8(path), &values, &blackLevel))
        return E_ACCESSDENIED;
    // A look file is outside input: nothing it holds reaches a decode outside
    // the bounds of the settings.
    red::ClampToBounds(values, m_settings.values);
    // A black level that is not a number is replaced by the one in force. It lies outside the
    // values structure, so the clamp above does not reach it.
    if (std::isnan(blackLevel))
        blackLevel = m_settings.blackLevel;
    m_settings.values = values;
    m_settings.blackLevel = blackLevel;
    return S_OK;
}

STDMETHODIMP CKQMediaFileParserR3D::SaveSettingsFile(LPCWSTR path)
{
    if (!path)
        return E_POINTER;
    tagKQRedSettingValues values = m_settings.values;
    float blackLevel = m_settings.blackLevel;
    // Writes this one format whatever extension the path has, unlike loading, where the path
    // decides the reader.
    red::RedRLX writer;
    return writer.WriteSidecar(platform::ToUtf8(path), &values, &blackLevel) ? S_OK : E_ACCESSDENIED;
}

// ---- prefetch

STDMETHODIMP CKQMediaFileParserR3D::SetPrefetch(BOOL enable)
{
    m_prefetch = enable;
    return S_OK;
}

STDMETHODIMP CKQMediaFileParserR3D::QueryPrefetchState()
{
    // The answer is the return value: FALSE only when the image stream has a helper and that
    // helper is in rocket mode. With no stream or no helper it is TRUE. FALSE equals S_OK, so
    // callers have to compare the number.
    if (!m_image || !m_image->Helper() || !m_image->Helper()->IsRocketMode())
        return TRUE;
    return FALSE;
}

IUnknown* CreateRedParser()
{
    auto* parser = new (std::nothrow) CKQMediaFileParserR3D();
    if (!parser)
        return nullptr;
    // The object starts with a count of 0, so this reference is the caller's, who has to release
    // it. Running out of memory gives null instead of an exception.
    parser->AddRef();
    return static_cast<IKQMediaFileParser*>(parser);
}

} // namespace harlen
