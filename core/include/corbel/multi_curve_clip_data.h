// Animation keys and whole animations on the clipboard: one private format
// holding, for one or more curves, the owning effect's class identifier, the
// curve's name and either one value or the curve's own serialised bytes.
//
// A block is a sequence of little-endian records, each opened by a 32-bit tag:
// 1 header (flags), 0 group head (341, effect field, clip-type field: each 341
// bytes, the identifier in registry form as UTF-16 and padding), 2 name (N
// UTF-16 units with the NUL), 3 payload (S bytes), 0xFFFF end. All names come
// before all payloads; the n-th name owns the n-th payload. The same bytes go
// to the clipboard (as QMimeData under the format's name) or to a caller's
// memory block.
#pragma once

#include <corbel/meta_curve.h>
#include <platform/com.h>

#include <cstdint>
#include <vector>

// {990DB0C8-B300-4868-8DA4-99BA48584A13}
DEFINE_GUID(KQCLIPFMT_MultiCurve, 0x990DB0C8, 0xB300, 0x4868, 0x8D, 0xA4, 0x99, 0xBA, 0x48, 0x58, 0x4A, 0x13);
// The clip type of a property curve: the kind of the meta-curve whose keys it carries.
inline constexpr const GUID& KQCLIPTYPE_PropertyCurve = KQMETACURVE_TYPE_Double;

// Header flags.
constexpr std::uint32_t KQCLIP_WHOLECURVE = 0x1;
constexpr std::uint32_t KQCLIP_NOTWHOLECURVE = 0x2;
constexpr std::uint32_t KQCLIP_SINGLEKEY = 0x4;
constexpr std::uint32_t KQCLIP_WHOLEANIMATION = 0x8;

// The longest name and the width of an identifier field.
constexpr std::uint32_t kKQClipFieldLength = 341;

class CMultiCurveClipData {
public:
    CMultiCurveClipData();
    virtual ~CMultiCurveClipData() = default;

    // The registered number of the format (registered on first use).
    static UINT ClipboardFormat();

protected:
    std::vector<BYTE> m_stream;
};

class CWriteMultiCurveClipData : public CMultiCurveClipData {
public:
    CWriteMultiCurveClipData() = default;

    // The caller keeps the buffer. 0 when finished, for a null buffer or
    // name, or when the key/whole kind differs from the first curve's.
    int AddCurve(const GUID& effect, const wchar_t* name, const GUID& clipType, int singleKey, int wholeCurve,
                 const void* buffer, unsigned long size);
    int AddCurve(const GUID& effect, const wchar_t* name, const GUID& clipType, int singleKey, double value);

    // The finished block in CoTaskMemAlloc memory; once only.
    int GetFinalClipDataBuffer(void** buffer, unsigned long* size);
    // Once only; 0 without a clipboard (no application object).
    int WriteDataToClipboard();

protected:
    int AddCurveHead(const GUID& effect, const wchar_t* name, const GUID& clipType, int singleKey, int wholeCurve);

private:
    bool Finish();

    int m_curvesAdded = 0;
    int m_finished = 0;
    GUID m_lastEffect = GUID_NULL;
    std::uint32_t m_flags = 0;
    std::vector<BYTE> m_payloads;
};

class CReadMultiCurveClipData : public CMultiCurveClipData {
public:
    // Reads the clipboard.
    CReadMultiCurveClipData();
    // Reads a memory block; the clipboard for a null buffer or a zero size.
    CReadMultiCurveClipData(const void* buffer, unsigned long size);

    int IsCurveOnClipboard() const { return m_curvesPresent; }

    int GetCurveValueForPaste(GUID effect, const wchar_t* name, int fallback, double* value);
    // The payload in CoTaskMemAlloc memory.
    int GetCurveBufferForPaste(GUID effect, const wchar_t* name, int fallback, int* wholeCurve, void** buffer,
                               unsigned long* size);

    int PasteAvailableForCurve(GUID effect, const wchar_t* name, const GUID& clipType, int singleKey, int fallback);
    int PasteAvailableForEffect(GUID effect, int singleKey, int fallback)
    {
        return PasteAvailableForCurve(effect, nullptr, GUID_NULL, singleKey, fallback);
    }
    int PasteAvailableForClipType(const GUID& clipType, int singleKey)
    {
        return PasteAvailableForCurve(GUID_NULL, nullptr, clipType, singleKey, 0);
    }

protected:
    // Leaves the read position at the payload's first byte.
    int AdvanceToCurve(GUID effect, const wchar_t* name, int fallback, unsigned long* size);
    int ReadDataFromClipboard();

private:
    std::uint32_t m_headerFlags = 0;
    int m_curvesPresent = 0;
    std::size_t m_position = 0;
};
