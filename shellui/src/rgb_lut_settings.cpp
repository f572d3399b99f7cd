/*
 * Holds a list of local LUTs plus one selected LUT, edits the selected LUT channel by channel,
 * stores list and selection in a binary blob, and exchanges values with a panel of number boxes.
 * The parameter values live in the LUT object itself: getters and setters go through GetParameter
 * and SetParameter, which pick the interface that fits the LUT's kind. GetParameter also leaves
 * what it read in the m_ members, and ToUI takes the clamp flag from there. ToBuffer and
 * FromBuffer must agree on the byte layout. LUTs and parsers are created through the LUT manager,
 * which may be absent.
 */
#include <tamsk/rgb_lut_settings.h>

#include <tamsk/control_ids.h>

#include "lut_kinds.h"
#include "lut_manager_access.h"

#include <corbel/lut_helpers.h>

#include <QAbstractButton>
#include <QDoubleSpinBox>
#include <QVariant>
#include <QWidget>

#include <cstring>
#include <limits>
#include <memory>
#include <string>

namespace {

using tamsk::KindFace;
using tamsk::KindOf;
using tamsk::LutIdentity;
using tamsk::LutKind;

// Little-endian fields of the settings blob.
void BlobPutU16(std::uint8_t* at, std::uint16_t v)
{
    // The low byte goes first whatever the host's byte order: 0x0102 is stored as 02 01.
    at[0] = static_cast<std::uint8_t>(v);
    at[1] = static_cast<std::uint8_t>(v >> 8);
}
void BlobPutU32(std::uint8_t* at, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
std::uint16_t BlobGetU16(const std::uint8_t* at)
{
    return static_cast<std::uint16_t>(at[0] | (at[1] << 8));
}
std::uint32_t BlobGetU32(const std::uint8_t* at)
{
    // Each byte is widened before its shift; a plain at[3] << 24 would work on a signed int and
    // could reach its sign bit.
    return static_cast<std::uint32_t>(at[0]) | (static_cast<std::uint32_t>(at[1]) << 8) |
           (static_cast<std::uint32_t>(at[2]) << 16) | (static_cast<std::uint32_t>(at[3]) << 24);
}
// Data1 to Data3 are numbers and are stored low byte first, while Data4 is a byte array and is
// copied in order. The result is 4 + 2 + 2 + 8 = 16 bytes, which is kBlobGuidBytes.
void BlobPutGuid(std::uint8_t* at, const GUID& g)
{
    BlobPutU32(at, g.Data1);
    BlobPutU16(at + 4, g.Data2);
    BlobPutU16(at + 6, g.Data3);
    std::memcpy(at + 8, g.Data4, 8);
}
GUID BlobGetGuid(const std::uint8_t* at)
{
    GUID g{BlobGetU32(at), BlobGetU16(at + 4), BlobGetU16(at + 6), {}};
    std::memcpy(g.Data4, at + 8, 8);
    return g;
}

// A LUT's export block, freed the way the plug-in hands it out.
struct LutBlockDeleter {
    void operator()(std::uint8_t* p) const { delete[] p; }
};
using LutBlock = std::unique_ptr<std::uint8_t, LutBlockDeleter>;

constexpr std::uint32_t kBlobGuidBytes = 16;

} // namespace

CRGBLUTSettings::CRGBLUTSettings() = default;

// The list and the selection are copied as pointers, so both objects refer to the same LUTs, and a
// parameter set through one is seen through the other. A caller that needs independent LUTs has to
// copy them itself.
CRGBLUTSettings::CRGBLUTSettings(const CRGBLUTSettings& other)
    : m_nChannel(other.m_nChannel), m_dBlackGain(other.m_dBlackGain), m_dWhiteGain(other.m_dWhiteGain),
      m_dGamma(other.m_dGamma), m_dFilmGamma(other.m_dFilmGamma), m_dBlackPoint(other.m_dBlackPoint),
      m_dWhitePoint(other.m_dWhitePoint), m_dSoftClip(other.m_dSoftClip), m_lClamp(other.m_lClamp),
      m_luts(other.m_luts), m_currentLut(other.m_currentLut)
{
}

CRGBLUTSettings& CRGBLUTSettings::operator=(const CRGBLUTSettings& other)
{
    if (this == &other)
        return *this;
    // Only the list and the selection are assigned. The m_ parameter members are a record of the
    // last read, and the next GetParameter call overwrites them.
    m_luts = other.m_luts;
    m_currentLut = other.m_currentLut;
    return *this;
}

CRGBLUTSettings::~CRGBLUTSettings()
{
    m_currentLut.reset();
    m_luts.clear();
}

void CRGBLUTSettings::GetCurrentILUT(ZMBPtr<ILUT>& out) const
{
    out = m_currentLut;
}

// The LUT need not be in m_luts, and null means that nothing is selected. ToBuffer writes a
// selected LUT that is outside the list by its identity alone, without its data.
void CRGBLUTSettings::SelectCurrentLut(const ZMBPtr<ILUT>& lut)
{
    m_currentLut = lut;
}

// Leaves type untouched when no LUT is selected or its ID cannot be read, so the caller must give
// it a start value.
void CRGBLUTSettings::GetCurrentType(GUID& type) const
{
    _zmbUID id{};
    if (m_currentLut && m_currentLut->GetComponentID(&id) == ZMB_OK)
        type = ZMBToGUID(id);
}

void CRGBLUTSettings::GetCurrentLutName(wchar_t* buffer, ULONG length) const
{
    if (!buffer || length == 0)
        return;
    // The plug-in leaves a name that fills the buffer unterminated: keep room.
    std::memset(buffer, 0, length * sizeof(wchar_t));
    // One element is held back so that the zero written above stays as the terminator: a buffer of
    // 257 offers the plug-in 256.
    if (m_currentLut)
        m_currentLut->GetName(buffer, length - 1);
}

void CRGBLUTSettings::ResetLUT()
{
    if (m_currentLut)
        m_currentLut->Clear();
}

namespace {
// Shared by the forward and reverse getters. Once table itself is known to be non-null, *table is
// null on every failure, so callers can test the pointer alone.
void LutChannelTable(ILUT* lut, bool forward, int channel, float** table)
{
    if (!table)
        return;
    *table = nullptr;
    // Four tables are fetched below, so index 3 is valid here although the parameter code in this
    // class works on channels 0 to 2.
    if (channel < 0 || channel > 3)
        return;
    auto face = KindFace<I1DLUT>(lut, IID_I1DLUT);
    if (!face)
        return;
    float* tables[4] = {};
    const HRESULT hr = forward ? KQLUTHelperGetForwardArrays(face, &tables[0], &tables[1], &tables[2], &tables[3])
                               : KQLUTHelperGetReverseArrays(face, &tables[0], &tables[1], &tables[2], &tables[3]);
    if (hr == S_OK)
        *table = tables[channel];
}
} // namespace

void CRGBLUTSettings::GetCurrentLutForwardDataChannel(int channel, float** table) const
{
    LutChannelTable(m_currentLut.get(), true, channel, table);
}

void CRGBLUTSettings::GetCurrentLutReverseDataChannel(int channel, float** table) const
{
    LutChannelTable(m_currentLut.get(), false, channel, table);
}

void CRGBLUTSettings::GetLUT(ZMBPtr<ILUT>& out, int index) const
{
    out.reset();
    if (index >= 0 && index < static_cast<int>(m_luts.size()))
        out = m_luts[static_cast<std::size_t>(index)];
}

// Null is dropped here, and CreateLut and FromBuffer also store only non-null LUTs. ToBuffer
// relies on this, as it calls into every entry without a check.
void CRGBLUTSettings::AddLut(const ZMBPtr<ILUT>& lut)
{
    if (lut)
        m_luts.push_back(lut);
}

// Compares pointers, not identities, and removes the first match only, so a LUT that was added
// twice stays in the list once. Returns 0 when something was removed and 1 when nothing matched.
// The selection is not changed, even if it is the removed LUT.
int CRGBLUTSettings::RemoveLut(const ZMBPtr<ILUT>& lut)
{
    for (auto it = m_luts.begin(); it != m_luts.end(); ++it) {
        if (it->get() == lut.get()) {
            m_luts.erase(it);
            return 0;
        }
    }
    return 1;
}

void CRGBLUTSettings::CreateLut(const GUID& type, ZMBPtr<ILUT>& out)
{
    auto manager = tamsk::GetLutManager();
    if (!manager)
        return;
    manager->CreateLUT(type, out.put());
    // The pointer decides, not the returned HRESULT: a LUT that was handed out joins the local
    // list but is not selected.
    if (out)
        m_luts.push_back(out);
}

// Unlike RemoveLut this compares identities, so a different object with the same identity counts
// as existing. The local list is searched first and the manager is asked only if that finds
// nothing.
bool CRGBLUTSettings::IsLutExist(const ZMBPtr<ILUT>& lut) const
{
    if (!lut)
        return false;
    const GUID id = LutIdentity(lut.get());
    for (const auto& local : m_luts) {
        if (LutIdentity(local.get()) == id)
            return true;
    }
    auto manager = tamsk::GetLutManager();
    return manager && manager->HasLUT(id);
}

// Records the last parameters read. SetParameter does not call this, so after a setter the members
// still hold the values from before the change, until the next GetParameter.
void CRGBLUTSettings::Remember(int channel, const Parameters& p)
{
    m_nChannel = channel;
    m_dBlackGain = p.blackGain;
    m_dWhiteGain = p.whiteGain;
    m_dGamma = p.gamma;
    m_dFilmGamma = p.filmGamma;
    m_dBlackPoint = p.blackPoint;
    m_dWhitePoint = p.whitePoint;
    m_dSoftClip = p.softClip;
    m_lClamp = p.clamp;
}

// Each kind fills only the fields its interface has; a Linear LUT, for instance, sets the two
// points and the clamp and leaves gains, gammas and soft clip at their defaults. Not const,
// because the result is also remembered in the members.
CRGBLUTSettings::Parameters CRGBLUTSettings::GetParameter(int channel)
{
    Parameters p;
    ILUT* lut = m_currentLut.get();
    const auto ch = static_cast<std::uint32_t>(channel);
    zmbResult r = ZMB_OK;
    // A LUT that does not answer its own kind's face reads as all zero.
    switch (KindOf(lut)) {
    case LutKind::Linear:
        if (auto face = KindFace<I1DLinearLUT>(lut, IID_I1DLinearLUT))
            r = face->GetChannel(ch, &p.blackPoint, &p.whitePoint, &p.clamp);
        break;
    case LutKind::Log:
        if (auto face = KindFace<I1DLogLUT>(lut, IID_I1DLogLUT))
            r = face->GetChannel(ch, &p.gamma, &p.filmGamma, &p.blackPoint, &p.whitePoint, &p.softClip, &p.clamp);
        break;
    case LutKind::Gamma:
        if (auto face = KindFace<I1DGammaLUT>(lut, IID_I1DGammaLUT))
            r = face->GetChannel(ch, &p.blackGain, &p.whiteGain, &p.gamma, &p.blackPoint, &p.whitePoint, &p.clamp);
        break;
    default:
        break;
    }
    // A failed call may have filled some of the fields, so all of them are put back to their
    // defaults rather than returning a mixture.
    if (ZMBFailed(r))
        p = Parameters{};
    Remember(channel, p);
    return p;
}

// Fields that the LUT's kind has no argument for are dropped without notice, and a kind other than
// the three below changes nothing. The results of the SetChannel calls are not passed on; a caller
// that must know reads the channel back.
void CRGBLUTSettings::SetParameter(int channel, const Parameters& p)
{
    ILUT* lut = m_currentLut.get();
    const auto ch = static_cast<std::uint32_t>(channel);
    switch (KindOf(lut)) {
    case LutKind::Linear:
        if (auto face = KindFace<I1DLinearLUT>(lut, IID_I1DLinearLUT))
            face->SetChannel(ch, p.blackPoint, p.whitePoint, p.clamp);
        break;
    case LutKind::Log:
        if (auto face = KindFace<I1DLogLUT>(lut, IID_I1DLogLUT))
            face->SetChannel(ch, p.gamma, p.filmGamma, p.blackPoint, p.whitePoint, p.softClip, p.clamp);
        break;
    case LutKind::Gamma:
        if (auto face = KindFace<I1DGammaLUT>(lut, IID_I1DGammaLUT))
            face->SetChannel(ch, p.blackGain, p.whiteGain, p.gamma, p.blackPoint, p.whitePoint, p.clamp);
        break;
    default:
        break;
    }
}

double CRGBLUTSettings::BlackGain(int channel)
{
    return GetParameter(channel).blackGain;
}
double CRGBLUTSettings::WhiteGain(int channel)
{
    return GetParameter(channel).whiteGain;
}
double CRGBLUTSettings::Gamma(int channel)
{
    return GetParameter(channel).gamma;
}
double CRGBLUTSettings::FilmGamma(int channel)
{
    return GetParameter(channel).filmGamma;
}
double CRGBLUTSettings::BlackPoint(int channel)
{
    return GetParameter(channel).blackPoint;
}
double CRGBLUTSettings::WhitePoint(int channel)
{
    return GetParameter(channel).whitePoint;
}
double CRGBLUTSettings::SoftClip(int channel)
{
    return GetParameter(channel).softClip;
}

// The interfaces take all values of a channel at once, so a single value is changed by reading the
// channel, replacing the chosen member and writing everything back.
void CRGBLUTSettings::SetOne(int channel, double Parameters::*field, double value)
{
    Parameters p = GetParameter(channel);
    p.*field = value;
    SetParameter(channel, p);
}

void CRGBLUTSettings::BlackGain(int channel, double value)
{
    SetOne(channel, &Parameters::blackGain, value);
}
void CRGBLUTSettings::WhiteGain(int channel, double value)
{
    SetOne(channel, &Parameters::whiteGain, value);
}
void CRGBLUTSettings::Gamma(int channel, double value)
{
    SetOne(channel, &Parameters::gamma, value);
}
void CRGBLUTSettings::FilmGamma(int channel, double value)
{
    SetOne(channel, &Parameters::filmGamma, value);
}
void CRGBLUTSettings::SoftClip(int channel, double value)
{
    SetOne(channel, &Parameters::softClip, value);
}

bool CRGBLUTSettings::WhitePoint(int channel, double value)
{
    Parameters p = GetParameter(channel);
    // The white point must lie strictly above the black point. With a black point of 0.2, both 0.2
    // and 0.1 are refused and the LUT keeps its values. Writing the test as a negated comparison
    // also refuses NaN.
    if (!(value > p.blackPoint))
        return false;
    p.whitePoint = value;
    SetParameter(channel, p);
    return true;
}

bool CRGBLUTSettings::BlackPoint(int channel, double value)
{
    Parameters p = GetParameter(channel);
    // The mirror of the white point's rule: strictly below, with equal values and NaN refused.
    if (!(value < p.whitePoint))
        return false;
    p.blackPoint = value;
    SetParameter(channel, p);
    return true;
}

// The flag is stored per channel but offered as one switch, so it is written to all three, each
// with its own other values kept.
void CRGBLUTSettings::Clamp(bool on)
{
    for (int channel = 0; channel < 3; ++channel) {
        Parameters p = GetParameter(channel);
        p.clamp = on ? 1 : 0;
        SetParameter(channel, p);
    }
}

// Layout: version (2 bytes), LUT count (2), then for each LUT its kind GUID (16) and export block,
// and last the selected LUT's identity (16). On success the caller owns the memory and releases it
// with CoTaskMemFree; on failure blob stays null and size 0.
HRESULT CRGBLUTSettings::ToBuffer(void*& blob, LONG& size) const
{
    blob = nullptr;
    size = 0;
    if (m_luts.size() > std::numeric_limits<std::uint16_t>::max())
        return E_FAIL; // the count would not say how many records follow
    std::vector<LutBlock> blocks;
    blocks.reserve(m_luts.size());
    // Starts with the version and count fields. One LUT with a 100-byte block gives 4 + 16 + 100 +
    // 16 = 136 bytes; an empty list gives 20.
    std::uint64_t total = 4;
    for (const auto& lut : m_luts) {
        std::uint8_t* raw = nullptr;
        const zmbResult r = lut->Save(&raw);
        // Takes ownership before the result is checked, so a block handed out along with an error
        // is freed too.
        LutBlock block(raw);
        if (ZMBFailed(r) || !block)
            return E_FAIL;
        // The block begins with its own length, and that number includes the 4 bytes of the length
        // field. FromBuffer depends on this to find the next record.
        const std::uint32_t length = BlobGetU32(block.get());
        if (length < 4)
            return E_FAIL;
        total += kBlobGuidBytes + length;
        blocks.push_back(std::move(block));
    }
    total += kBlobGuidBytes;
    if (total > static_cast<std::uint64_t>(std::numeric_limits<LONG>::max()))
        return E_FAIL;

    auto* out = static_cast<std::uint8_t*>(CoTaskMemAlloc(static_cast<SIZE_T>(total)));
    if (!out)
        return E_OUTOFMEMORY;
    BlobPutU16(out, kRGBLUTBlobVersion);
    BlobPutU16(out + 2, static_cast<std::uint16_t>(m_luts.size()));
    std::uint8_t* at = out + 4;
    for (std::size_t i = 0; i < m_luts.size(); ++i) {
        _zmbUID kind{};
        m_luts[i]->GetComponentID(&kind);
        BlobPutGuid(at, ZMBToGUID(kind));
        at += kBlobGuidBytes;
        const std::uint32_t length = BlobGetU32(blocks[i].get());
        std::memcpy(at, blocks[i].get(), length);
        at += length;
    }
    // An all-zero GUID stands for no selection.
    BlobPutGuid(at, m_currentLut ? LutIdentity(m_currentLut.get()) : GUID{});
    blob = out;
    size = static_cast<LONG>(total);
    return S_OK;
}

// A null blob gives S_FALSE and changes nothing. New LUTs are collected in a local list, so an
// error return leaves the current list and selection as they were. Bytes after the final identity
// are ignored.
HRESULT CRGBLUTSettings::FromBuffer(const void* blob, ULONG size)
{
    if (!blob)
        return S_FALSE;
    const auto* bytes = static_cast<const std::uint8_t*>(blob);
    if (size < 2)
        return E_INVALIDARG;
    const std::uint16_t version = BlobGetU16(bytes);
    if (version == 0 || version > kRGBLUTBlobVersion)
        return E_INVALIDARG;

    auto manager = tamsk::GetLutManager();
    std::vector<ZMBPtr<ILUT>> luts;
    std::uint32_t at = 2;
    // A blob with a lower version has no count and no records: the identity follows the version
    // directly at offset 2, so 18 bytes are enough, and the present list is kept.
    const bool withList = version == kRGBLUTBlobVersion;
    if (withList) {
        if (size < 4)
            return E_INVALIDARG;
        const std::uint16_t count = BlobGetU16(bytes + 2);
        at = 4;
        if (count && !manager)
            return E_UNEXPECTED;
        for (std::uint16_t i = 0; i < count; ++i) {
            // Room for the kind and the block's length field is checked before either is read. As
            // at never passes size, this unsigned subtraction cannot wrap.
            if (size - at < kBlobGuidBytes + 4)
                return E_INVALIDARG;
            const GUID kind = BlobGetGuid(bytes + at);
            at += kBlobGuidBytes;
            const std::uint32_t length = BlobGetU32(bytes + at);
            // The length is compared with the bytes left rather than added to at, as the sum could
            // overflow. at still points to the length field here, because the field is part of the
            // block given to Load.
            if (length < 4 || length > size - at)
                return E_INVALIDARG;
            ZMBPtr<ILUT> lut;
            if (FAILED(manager->CreateLUT(kind, lut.put())) || !lut)
                return E_FAIL;
            if (lut->Load(bytes + at, length) != ZMB_OK)
                return E_FAIL;
            luts.push_back(std::move(lut));
            at += length;
        }
    }
    if (size - at < kBlobGuidBytes)
        return E_INVALIDARG;
    const GUID current = BlobGetGuid(bytes + at);

    // The whole blob was read: only now does the value change.
    if (withList)
        m_luts = std::move(luts);
    if (current == GUID{})
        return S_OK;
    if (manager)
        manager->FindLUT(current, m_currentLut.put());
    // The local list is searched only if nothing is selected after the manager was asked, so the
    // manager's LUT wins when both know the identity.
    if (!m_currentLut) {
        for (const auto& local : m_luts) {
            if (LutIdentity(local.get()) == current) {
                m_currentLut = local;
                break;
            }
        }
    }
    return S_OK;
}

// Fills the selected LUT from a file and names it after the path. Returns 0 on success and 1 on
// failure. As an HRESULT, 1 is S_FALSE, which FAILED does not catch, so compare the result with 0.
HRESULT CRGBLUTSettings::LoadLUT(const wchar_t* path)
{
    auto manager = tamsk::GetLutManager();
    if (!manager || !path || !m_currentLut)
        return 1;
    ZMBPtr<ILUTParser> parser;
    if (FAILED(manager->CreateParser(ZMBToGUID(CID_1DLutParser), parser.put())) || !parser)
        return 1;
    if (parser->Open(path) != ZMB_OK)
        return 1;
    const std::int32_t forward = 1;
    if (parser->Transfer(&forward, m_currentLut.get()) != ZMB_OK)
        return 1;
    return m_currentLut->SetName(path) == ZMB_OK ? 0 : 1;
}

// Hands the selected LUT to the parser twice, forward under the given path and then inverse under
// the derived one. If the second step fails the result is 1, but the forward step is not undone.
// Return values are as for LoadLUT.
HRESULT CRGBLUTSettings::SaveLUT(const wchar_t* path)
{
    auto manager = tamsk::GetLutManager();
    if (!manager || !path || !m_currentLut)
        return 1;
    const std::wstring forwardPath = path;
    // The inverse table's name replaces the last four characters ("look.lut" gives "look_inv.lut").
    if (forwardPath.size() < 4)
        return 1;
    const std::wstring inversePath = forwardPath.substr(0, forwardPath.size() - 4) + L"_inv.lut";
    ZMBPtr<ILUTParser> parser;
    if (FAILED(manager->CreateParser(ZMBToGUID(CID_Kq1DLutParser), parser.put())) || !parser)
        return 1;
    const std::int32_t forward = 1;
    const std::int32_t inverse = 0;
    if (parser->Open(forwardPath.c_str()) != ZMB_OK || parser->Transfer(&forward, m_currentLut.get()) != ZMB_OK)
        return 1;
    if (parser->Open(inversePath.c_str()) != ZMB_OK || parser->Transfer(&inverse, m_currentLut.get()) != ZMB_OK)
        return 1;
    return 0;
}

namespace {

// The parameter rows of the control block, in the order of their offsets.
constexpr int kLutRows[] = {kLutWhitePointRow, kLutBlackPointRow, kLutGammaRow, kLutFilmGammaRow, kLutSoftClipRow};

QDoubleSpinBox* LutNumberBox(const QWidget& dialog, int id)
{
    return qobject_cast<QDoubleSpinBox*>(tamsk::FindControl(dialog, id));
}

QAbstractButton* LutCheckBox(const QWidget& dialog, int id)
{
    return qobject_cast<QAbstractButton*>(tamsk::FindControl(dialog, id));
}

void LutEnableControl(const QWidget& dialog, int id, bool enable)
{
    if (QWidget* w = tamsk::FindControl(dialog, id))
        w->setEnabled(enable);
}

} // namespace

// A box's ID is baseId + row + channel, and a control missing from the dialog is skipped. Qt
// limits and rounds a value to the box's range and decimals, so the box can show, and FromUI can
// later write back, a slightly different number.
void CRGBLUTSettings::ToUI(QWidget& dialog, int baseId)
{
    if (!m_currentLut)
        return;
    for (int row : kLutRows) {
        for (int channel = 0; channel < 3; ++channel) {
            const Parameters p = GetParameter(channel);
            double value = 0;
            switch (row) {
            case kLutWhitePointRow: value = p.whitePoint; break;
            case kLutBlackPointRow: value = p.blackPoint; break;
            case kLutGammaRow: value = p.gamma; break;
            case kLutFilmGammaRow: value = p.filmGamma; break;
            default: value = p.softClip; break;
            }
            if (auto* box = LutNumberBox(dialog, baseId + row + channel))
                box->setValue(value);
        }
    }
    wchar_t name[257];
    GetCurrentLutName(name, 257);
    if (QWidget* text = tamsk::FindControl(dialog, baseId + kLutNameText))
        text->setProperty("text", QString::fromWCharArray(name));
    // The loop above ended with channel 2, so channel 0 is read again to put its clamp flag in
    // m_lClamp, which the check box shows for all channels.
    GetParameter(0);
    if (auto* clamp = LutCheckBox(dialog, baseId + kLutClampBox))
        clamp->setChecked(m_lClamp != 0);
}

void CRGBLUTSettings::FromUI(QWidget& dialog, int baseId)
{
    for (int row : kLutRows) {
        for (int channel = 0; channel < 3; ++channel) {
            auto* box = LutNumberBox(dialog, baseId + row + channel);
            if (!box)
                continue;
            // Read anew for every box, so the values written for earlier rows of this channel are
            // kept.
            Parameters p = GetParameter(channel);
            const double value = box->value();
            switch (row) {
            case kLutWhitePointRow: p.whitePoint = value; break;
            case kLutBlackPointRow: p.blackPoint = value; break;
            case kLutGammaRow: p.gamma = value; break;
            case kLutFilmGammaRow: p.filmGamma = value; break;
            default: p.softClip = value; break;
            }
            SetParameter(channel, p);
        }
    }
    // Comes last and sets all three channels alike, whatever flags the loop carried over.
    if (auto* clamp = LutCheckBox(dialog, baseId + kLutClampBox))
        Clamp(clamp->isChecked());
}

void CRGBLUTSettings::UIEnableFromLin(QWidget& dialog, int baseId)
{
    if (!m_currentLut)
        return;
    const LutKind kind = KindOf(m_currentLut.get());
    // A Custom LUT has all rows disabled, a Linear one gets only the two point rows, and Log and
    // Gamma get every row.
    const bool points = kind != LutKind::Custom;
    const bool curve = kind == LutKind::Log || kind == LutKind::Gamma;
    for (int row : kLutRows) {
        const bool enable = (row == kLutWhitePointRow || row == kLutBlackPointRow) ? points : curve;
        // The offsets run through kLutRowLock, so a row's lock box is switched together with its
        // number boxes.
        for (int offset = 0; offset <= kLutRowLock; ++offset)
            LutEnableControl(dialog, baseId + row + offset, enable);
    }
}

// Copies an edited value to the other two channels of its row while that row's lock is checked. An
// edit in first + 1, for example, goes to first and first + 2. Returns 0 if the control is one of
// the rows' number boxes, even with the lock off, and 1 if it is not. Only the boxes change here;
// the LUT gets the values through FromUI.
HRESULT CRGBLUTSettings::UIHandleLocking(QWidget& dialog, int baseId, int controlId)
{
    for (int row : kLutRows) {
        const int first = baseId + row;
        if (controlId < first || controlId > first + 2)
            continue;
        auto* lock = LutCheckBox(dialog, first + kLutRowLock);
        auto* source = LutNumberBox(dialog, controlId);
        if (lock && lock->isChecked() && source) {
            for (int id = first; id <= first + 2; ++id) {
                if (id == controlId)
                    continue;
                if (auto* other = LutNumberBox(dialog, id))
                    other->setValue(source->value());
            }
        }
        return 0;
    }
    return 1;
}
