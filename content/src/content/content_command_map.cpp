// The content command map: field display and working resolution.
#include "content/content_command_map.h"
#include "content/property_values.h"

#include <corbel/command_state.h>
#include <corbel/hal.h>
#include <corbel/pixel_formats.h>
#include <corbel/video_formats.h>
#include <kestral/tolerant_number.h>
#include <kestral/pixel_format_association.h>
#include <platform/guid.h>

#include <cmath>
#include <cwchar>
#include <new>

namespace dovrik {

namespace {

// The process's client; held without a reference.
std::atomic<CKQContentCommandMap*> g_client{nullptr};

// The constructor registers the sink under these four names and the destructor unregisters them;
// PropertyChanged compares against the same strings to choose its branch. The last three are also
// read or written as properties of the content.
constexpr const wchar_t* kBusy = L"Busy State Change";
constexpr const wchar_t* kFieldsDisplay = L"KQViewer Fields Display";
constexpr const wchar_t* kFactorX = L"Project Working W2F Factor (X)";
constexpr const wchar_t* kFactorY = L"Project Working W2F Factor (Y)";

// Compression ratios closer than this are the same.
constexpr double CKQDouble_Epsilon = CKQDouble::Epsilon;

// The index ties three things together: the command here, its capability bit in kFieldMasks, and
// the number stored in the fields-display property. Index 0, for example, needs bit 0x2.
// Reordering one table without the other breaks the match.
const GUID* const kFieldCommands[] = {&KQCMD_FieldsDisplay0, &KQCMD_FieldsDisplay1, &KQCMD_FieldsDisplay2};
// The capability bit that allows each fields-display command.
constexpr DWORD kFieldMasks[] = {0x2, 0x1, 0x4};

// Reads through a double and truncates toward zero, so 2.9 gives 2. A failed read gives 0, which
// callers can't tell from a stored 0; for the field dominance that means not progressive.
LONG ReadLong(IKQContent* content, const wchar_t* name)
{
    double value = 0.0;
    return SUCCEEDED(GetContentDouble(content, name, &value)) ? static_cast<LONG>(value) : 0;
}

// Halves go away from zero: a user height of 486 at a quarter is 121.5 and becomes 122. The same
// rounding serves when a raster is chosen and when it is compared for the check marks, so both
// arrive at the same whole number.
LONG RoundAway(double value)
{
    return static_cast<LONG>(std::round(value));
}

// Both size fields are filled in before the call. On failure the record is cleared again, so a
// partly written answer never gets out and the caller sees a 0 by 0 format with valid sizes.
tagKQHwVideoStorageFormat CurrentStorageFormat()
{
    tagKQHwVideoStorageFormat format{};
    format.dwSize = sizeof format;
    format.format.dwSize = sizeof format.format;
    if (FAILED(KQContentGetCurrentVideoStorageFormat(&format))) {
        format = tagKQHwVideoStorageFormat{};
        format.dwSize = sizeof format;
        format.format.dwSize = sizeof format.format;
    }
    return format;
}

} // namespace

CKQContentCommandMap::CKQContentCommandMap() : m_xSink(this)
{
    if (FAILED(KQGetIKQCmdMapServer2(&m_server)))
        return;
    CKQNotifierHelper notifier;
    for (const wchar_t* name : {kBusy, kFieldsDisplay, kFactorX, kFactorY})
        notifier.Register(&m_xSink, nullptr, 1, name);
}

CKQContentCommandMap::~CKQContentCommandMap()
{
    // The process's client is made anew on the next request once this one goes.
    CKQContentCommandMap* self = this;
    // Clears the slot only if it still points at this object, so destroying one client can't erase
    // another that has taken its place.
    g_client.compare_exchange_strong(self, nullptr);
    CKQNotifierHelper notifier;
    for (const wchar_t* name : {kBusy, kFieldsDisplay, kFactorX, kFactorY})
        notifier.Unregister(&m_xSink, 1, name);
    if (m_server)
        m_server->Release();
    if (m_content)
        m_content->Release();
}

// The slot holds no reference, so the caller's reference from QueryInterface is what keeps the
// client alive. The creation reference is dropped at the end; if QueryInterface failed, that
// release destroys the client and its destructor empties the slot.
HRESULT CKQContentCommandMap::Get(REFIID iid, void** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    CKQContentCommandMap* client = g_client.load();
    if (client)
        return client->QueryInterface(iid, out);
    client = new (std::nothrow) CKQContentCommandMap;
    if (!client)
        return E_OUTOFMEMORY;
    g_client.store(client);
    const HRESULT hr = client->QueryInterface(iid, out);
    client->Release();
    return hr;
}

STDMETHODIMP CKQContentCommandMap::QueryInterface(REFIID iid, void** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    // IUnknown has to go through one fixed base, because the class inherits it twice and COM
    // compares IUnknown pointers to decide whether two interfaces belong to the same object.
    if (iid == IID_IUnknown || iid == IID_IKQCmdMapClient2)
        *out = static_cast<IKQCmdMapClient2*>(this);
    else if (iid == IID_IKQGeneric)
        *out = static_cast<IKQGeneric*>(this);
    else
        return E_NOINTERFACE;
    AddRef();
    return S_OK;
}

STDMETHODIMP CKQContentCommandMap::XSink::QueryInterface(REFIID iid, void** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (iid != IID_IUnknown && iid != IID_IKqNotifySink)
        return E_NOINTERFACE;
    *out = static_cast<IKqNotifySink*>(this);
    AddRef();
    return S_OK;
}

STDMETHODIMP CKQContentCommandMap::XSink::Notify(const wchar_t* name, ULONG count, const VARIANT* values)
{
    // Only the first value is passed on. A notification without values is accepted and changes
    // nothing, which keeps PropertyChanged from reading an empty array.
    return count ? m_owner->PropertyChanged(name, values) : S_OK;
}

// Takes the opposite sense to the server's EnableCmd: true here passes FALSE there. Without a
// server the call does nothing.
void CKQContentCommandMap::Disable(REFGUID cmd, bool disabled)
{
    if (m_server)
        m_server->EnableCmd(KQCMDMAP_ContentCommands, cmd, disabled ? FALSE : TRUE);
}

void CKQContentCommandMap::Check(REFGUID cmd, bool checked)
{
    if (m_server)
        m_server->SetCommandState(KQCMDMAP_ContentCommands, cmd, 2, checked ? 1 : 0);
}

// Binds the client to the current content and brings the command states up to date. The client is
// registered with the command map on each successful pass, but the states are rebuilt only when
// the content differs from the one already held.
STDMETHODIMP CKQContentCommandMap::Init()
{
    IKQContent* current = nullptr;
    if (FAILED(KQContentGetContent(&current)) || !current)
        return E_POINTER;
    // Compared before the old reference is released. When the content is the same, releasing the
    // old pointer and keeping the new one still leaves exactly one reference held.
    const bool changed = current != m_content;
    if (m_content)
        m_content->Release();
    m_content = current;
    if (!m_server) {
        const HRESULT hr = KQGetIKQCmdMapServer2(&m_server);
        if (FAILED(hr))
            return hr;
    }
    KQRegisterCmdMapClientNotifySink2(KQCMDMAP_ContentCommands, this);
    if (!changed)
        return S_OK;

    VARIANT value;
    VariantInit(&value);
    if (SUCCEEDED(m_content->GetProperty(kFactorX, &value)))
        PropertyChanged(kFactorX, &value);
    VariantClear(&value);

    // Starts from no capabilities, so without video hardware, or when the query fails, the loop
    // below disables all three field commands. The first element of the record is its size in
    // bytes, three DWORDs making 12, and the bits come back in the third.
    m_fieldCaps = 0;
    IKQHwVideoControl* video = nullptr;
    const tagKQHwVideoStorageFormat storage = CurrentStorageFormat();
    if (SUCCEEDED(KQHWGetHwVideoControl(IID_IKQHwVideoControl, reinterpret_cast<void**>(&video))) && video) {
        DWORD record[3] = {12, 0, 0};
        if (SUCCEEDED(video->GetCapabilities(record, &storage)))
            m_fieldCaps = record[2];
        video->Release();
    }
    for (int i = 0; i < 3; ++i)
        Disable(*kFieldCommands[i], !(m_fieldCaps & kFieldMasks[i]));

    if (SUCCEEDED(m_content->GetProperty(kFieldsDisplay, &value)))
        PropertyChanged(kFieldsDisplay, &value);
    VariantClear(&value);

    // Looks for a 1920 by 1080 variant of the current format. Only S_OK counts as found; another
    // success code leaves the HD command disabled.
    tagKQHwVideoFormat pattern = storage.format;
    pattern.dwWidth = 1920;
    pattern.dwHeight = 1080;
    tagKQHwVideoFormat found{};
    found.dwSize = sizeof found;
    BOOL ambiguous = FALSE;
    m_hasHD = KQHWFindVideoFormat(&pattern, 3486, &found, &ambiguous, nullptr) == S_OK;
    Disable(KQCMD_HDWorkingRes, !m_hasHD);
    return S_OK;
}

// Dropping the content pointer also makes the next Init treat whatever content it finds as new and
// rebuild the command states.
STDMETHODIMP CKQContentCommandMap::Term()
{
    KQUnRegisterCmdMapClientNotifySink(KQCMDMAP_ContentCommands);
    if (m_server) {
        m_server->Release();
        m_server = nullptr;
    }
    if (m_content) {
        m_content->Release();
        m_content = nullptr;
    }
    return S_OK;
}

// Reached from the sink when a property changes and from Init with the stored values. An unknown
// name gives S_FALSE.
HRESULT CKQContentCommandMap::PropertyChanged(const wchar_t* name, const VARIANT* value)
{
    if (!name || !value)
        return E_POINTER;
    if (std::wcscmp(name, kFieldsDisplay) == 0) {
        const bool progressive = ReadLong(m_content, L"Project Field Dominance") == 2;
        VARIANT number;
        VariantInit(&number);
        // A value that can't be converted to a number stays -1, which matches no index, so no
        // field command is checked.
        LONG shown = -1;
        if (SUCCEEDED(VariantChangeType(&number, const_cast<VARIANT*>(value), 0, VT_I4)))
            shown = number.lVal;
        for (int i = 0; i < 3; ++i) {
            if (progressive) {
                Disable(*kFieldCommands[i], true);
                continue;
            }
            DWORD state = 0;
            if (m_server && SUCCEEDED(m_server->QueryCommandState(KQCMDMAP_ContentCommands, *kFieldCommands[i],
                                                                   &state)) &&
                (state & KQCMDSTATE_DISABLED))
                Disable(*kFieldCommands[i], false);
            Check(*kFieldCommands[i], shown == i);
        }
        return S_OK;
    }
    if (std::wcscmp(name, kBusy) == 0) {
        VARIANT number;
        VariantInit(&number);
        LONG state = 0;
        if (SUCCEEDED(VariantChangeType(&number, const_cast<VARIANT*>(value), 0, VT_I4)))
            state = number.lVal;
        // States 0 and 8 count as idle and anything else as busy. State 3, for example, disables
        // all seven commands; a later 0 enables again only those that the capabilities, the field
        // dominance and the HD lookup allow.
        const bool busy = state != 0 && state != 8;
        const bool progressive = ReadLong(m_content, L"Project Field Dominance") == 2;
        for (int i = 0; i < 3; ++i)
            Disable(*kFieldCommands[i], busy || !(m_fieldCaps & kFieldMasks[i]) || progressive);
        Disable(KQCMD_FullWorkingRes, busy);
        Disable(KQCMD_HalfWorkingRes, busy);
        Disable(KQCMD_QuarterWorkingRes, busy);
        Disable(KQCMD_HDWorkingRes, busy || !m_hasHD);
        return S_OK;
    }
    if (std::wcscmp(name, kFactorX) == 0 || std::wcscmp(name, kFactorY) == 0) {
        double factorX = 0.0;
        double factorY = 0.0;
        double worldX = 0.0;
        double worldY = 0.0;
        double userX = 0.0;
        double userY = 0.0;
        if (FAILED(GetContentDouble(m_content, kFactorX, &factorX)) || FAILED(GetContentDouble(m_content, kFactorY, &factorY)) ||
            FAILED(KQContentGetFrameWorldSize(&worldX, &worldY)) || FAILED(KQContentGetFrameUserSize(&userX, &userY)))
            return S_OK;
        // The factors are fractions of the world size, so multiplying gives the working raster in
        // pixels: 0.5 of a world width of 1920 is 960. With a user size of 1920 by 1080 and a
        // height of 540, that checks the half command. If any of the sizes can't be read, the
        // marks stay as they were.
        const LONG width = RoundAway(factorX * worldX);
        const LONG height = RoundAway(factorY * worldY);
        const bool full = width == RoundAway(userX) && height == RoundAway(userY);
        Check(KQCMD_FullWorkingRes, full);
        Check(KQCMD_HalfWorkingRes, width == RoundAway(userX * 0.5) && height == RoundAway(userY * 0.5));
        Check(KQCMD_QuarterWorkingRes, width == RoundAway(userX * 0.25) && height == RoundAway(userY * 0.25));
        // When the user size is itself 1920 by 1080, both commands describe the same raster and
        // only the full one is checked.
        Check(KQCMD_HDWorkingRes, width == 1920 && height == 1080 && !full);
        return S_OK;
    }
    return S_FALSE;
}

STDMETHODIMP CKQContentCommandMap::ExecuteCmd(REFGUID cmdMap, REFGUID cmd, IKQExecContext*)
{
    if (!m_server)
        return E_POINTER;
    DWORD state = 0;
    // The server must know the command before anything runs. Its success code is also what a
    // handled or unrecognised command returns.
    const HRESULT result = m_server->QueryCommandState(cmdMap, cmd, &state);
    if (FAILED(result))
        return result;
    for (SHORT i = 0; i < 3; ++i) {
        if (cmd != *kFieldCommands[i])
            continue;
        if (!m_content)
            return E_POINTER;
        VARIANT v;
        VariantInit(&v);
        // The index of the command is the value stored, as a 16-bit integer. The check marks
        // aren't touched here; PropertyChanged sets them when the new value is reported.
        v.vt = VT_I2;
        v.iVal = i;
        m_content->SetProperty(kFieldsDisplay, &v);
        return result;
    }
    if (cmd == KQCMD_FullWorkingRes || cmd == KQCMD_HalfWorkingRes || cmd == KQCMD_QuarterWorkingRes ||
        cmd == KQCMD_HDWorkingRes) {
        const HRESULT hr = SetWorkingResolution(cmd);
        // A raster that is already in use is no failure to the caller, so S_FALSE becomes S_OK.
        return hr == S_FALSE ? S_OK : (FAILED(hr) ? hr : result);
    }
    return result;
}

// S_FALSE when the working raster is already the command's.
HRESULT CKQContentCommandMap::SetWorkingResolution(REFGUID cmd)
{
    if (!m_content)
        return E_POINTER;
    double userX = 0.0;
    double userY = 0.0;
    double worldX = 0.0;
    double worldY = 0.0;
    HRESULT hr = KQContentGetFrameUserSize(&userX, &userY);
    if (SUCCEEDED(hr))
        hr = KQContentGetFrameWorldSize(&worldX, &worldY);
    if (FAILED(hr))
        return hr;
    // HD is a fixed raster; the other commands scale the user size. A quarter of 720 by 486 gives
    // 180 by 122.
    LONG width = 1920;
    LONG height = 1080;
    bool reduced = false;
    if (cmd != KQCMD_HDWorkingRes) {
        const double scale = cmd == KQCMD_FullWorkingRes ? 1.0 : (cmd == KQCMD_HalfWorkingRes ? 0.5 : 0.25);
        width = RoundAway(userX * scale);
        height = RoundAway(userY * scale);
        reduced = scale < 1.0;
    }
    const tagKQHwVideoStorageFormat current = CurrentStorageFormat();
    // Leaving here keeps m_lastFormat intact and avoids property writes and a notification for no
    // change.
    if (static_cast<LONG>(current.format.dwWidth) == width && static_cast<LONG>(current.format.dwHeight) == height)
        return S_FALSE;

    tagKQHwVideoStorageFormat next{};
    ULONG bitsLast = 0;
    ULONG bitsNow = 0;
    // Going back to the previous raster restores its exact format, compression included, instead
    // of asking the hardware for a new match. Full to half and back to full takes this path,
    // provided the bits per channel still agree. The bit counts are compared only after both
    // lookups succeeded.
    const bool rememberedFits =
        static_cast<LONG>(m_lastFormat.format.dwWidth) == width &&
        static_cast<LONG>(m_lastFormat.format.dwHeight) == height &&
        SUCCEEDED(KQHWGetNumOfBitsPerChannel(m_lastFormat.format.idImageFormat, m_lastFormat.vcid, &bitsLast)) &&
        SUCCEEDED(KQHWGetNumOfBitsPerChannel(current.format.idImageFormat, current.vcid, &bitsNow)) &&
        bitsLast == bitsNow;
    if (rememberedFits) {
        next = m_lastFormat;
    } else if (FAILED(KQHWGetExactWorkingResVideoStorageFormat(&current, width, height, &next, nullptr))) {
        // Without hardware the project's own format is resized.
        next = current;
        next.format.dwWidth = static_cast<DWORD>(width);
        next.format.dwHeight = static_cast<DWORD>(height);
        // The mask clears bit 0x1 along with others, so that bit reflects only whether this raster
        // is reduced and isn't inherited from the old format.
        next.format.dwAttributes = ((current.format.dwAttributes & 0xFFF07C34u) | 0x1000u) | (reduced ? 0x1u : 0u);
    }
    m_lastFormat = current;

    // The inverse of the sum in PropertyChanged: 960 pixels in a world width of 1920 store 0.5. A
    // world size of zero stores 0 instead of dividing by it.
    SetContentDouble(m_content, kFactorX, worldX != 0.0 ? next.format.dwWidth / worldX : 0.0);
    SetContentDouble(m_content, kFactorY, worldY != 0.0 ? next.format.dwHeight / worldY : 0.0);
    double ratio = 0.0;
    GetContentDouble(m_content, L"Project Compression Ratio", &ratio);
    // Type and ratio are written as a pair when either one differs.
    if (std::fabs(ratio - next.dRatio) > CKQDouble_Epsilon ||
        ReadLong(m_content, L"Project Compression Type") != static_cast<LONG>(next.vcid)) {
        SetContentLong(m_content, L"Project Compression Type", static_cast<LONG>(next.vcid));
        SetContentDouble(m_content, L"Project Compression Ratio", next.dRatio);
    }
    if (next.format.idImageFormat != current.format.idImageFormat)
        SetContentGuidText(m_content, L"Image Format (GUID)", next.format.idImageFormat);
    GUID alpha = next.format.idImageFormatAlpha;
    // The output is reset after a failed lookup, so a leftover value can't be stored as the alpha
    // format.
    if (alpha == GUID_NULL && FAILED(vemtFindAssociateImageFormatWithAlpha(next.format.idImageFormat, &alpha)))
        alpha = GUID_NULL;
    if (alpha != current.format.idImageFormatAlpha)
        SetContentGuidText(m_content, L"Image Format With Alpha (GUID)", alpha);
    if (next.format.videoConfig != current.format.videoConfig)
        SetContentLong(m_content, L"Project Video Configuration", next.format.videoConfig);
    if (next.format.dwAttributes != current.format.dwAttributes)
        SetContentLong(m_content, L"Project Hardware Attributes", static_cast<LONG>(next.format.dwAttributes));
    CKQNotifierHelper notifier;
    // Sent once, after the last write, so listeners that reread the properties see the complete
    // new format.
    KQContentNotify(m_content, notifier, L"Content Properties Changed", L"CKQContentCommandMap::ExecuteCmd",
                    L"Working res changed by a command");
    return S_OK;
}

} // namespace dovrik
