// The RGB LUT chosen for a media file or a capture: a list of local LUTs that
// travel with the value and a current LUT (one of them, or one of the LUT
// manager's). The parsers keep one per file and store its settings blob with
// their own settings.
#pragma once

#include <platform/com.h>
#include <platform/guid.h>

#include <zephal/lut.h>
#include <zmb/zmb_ptr.h>

#include <vector>

class QWidget;

// Settings blob layout (little-endian):
//   u16 version (6), u16 record count,
//   per record: 16-byte LUT kind, then the LUT's own block (its first u32 is
//   the block's length, itself included),
//   16-byte identifier of the current LUT (all zero for none).
// An earlier form (version 1 to 5) is the version followed by the identifier.
inline constexpr WORD kRGBLUTBlobVersion = 6;

// Offsets of the controls of a LUT parameter block from its base id.
enum RGBLUTControlOffset : int {
    kLutWhitePointRow = 0,
    kLutBlackPointRow = 4,
    kLutGammaRow = 8,
    kLutFilmGammaRow = 12,
    kLutSoftClipRow = 16,
    kLutRowLock = 3, // the lock box follows the three channel boxes of a row
    kLutClampBox = 29,
    kLutNameText = 43,
};

class CRGBLUTSettings {
public:
    CRGBLUTSettings();
    CRGBLUTSettings(const CRGBLUTSettings& other);
    CRGBLUTSettings& operator=(const CRGBLUTSettings& other);
    virtual ~CRGBLUTSettings();

    // The current LUT.
    void GetCurrentILUT(ZMBPtr<ILUT>& out) const;
    void SelectCurrentLut(const ZMBPtr<ILUT>& lut);
    // Leaves `type` untouched without a current LUT.
    void GetCurrentType(GUID& type) const;
    // At most `length` characters with their terminator; empty without a current LUT.
    void GetCurrentLutName(wchar_t* buffer, ULONG length) const;
    void ResetLUT();
    // Channel 0 to 3 (red, green, blue, alpha); 1024 samples owned by the LUT, or null.
    void GetCurrentLutForwardDataChannel(int channel, float** table) const;
    void GetCurrentLutReverseDataChannel(int channel, float** table) const;

    // Local LUTs.
    void GetLUT(ZMBPtr<ILUT>& out, int index) const;
    int GetLUTCount() const { return static_cast<int>(m_luts.size()); }
    void AddLut(const ZMBPtr<ILUT>& lut);
    // 0 when removed, 1 when the LUT is not a local one.
    int RemoveLut(const ZMBPtr<ILUT>& lut);
    // A LUT of `type` from the LUT manager, appended to the local LUTs.
    // `out` stays as it was without a manager and is null when the manager
    // cannot make the kind.
    void CreateLut(const GUID& type, ZMBPtr<ILUT>& out);
    bool IsLutExist(const ZMBPtr<ILUT>& lut) const;

    // Parameters of one channel (0 red, 1 green, 2 blue) of the current LUT;
    // 0 for a kind without the parameter or without a current LUT.
    double BlackGain(int channel);
    double WhiteGain(int channel);
    double Gamma(int channel);
    double FilmGamma(int channel);
    double BlackPoint(int channel);
    double WhitePoint(int channel);
    double SoftClip(int channel);
    void BlackGain(int channel, double value);
    void WhiteGain(int channel, double value);
    void Gamma(int channel, double value);
    void FilmGamma(int channel, double value);
    void SoftClip(int channel, double value);
    // Written only above the channel's black point.
    bool WhitePoint(int channel, double value);
    // Written only below the channel's white point.
    bool BlackPoint(int channel, double value);
    // The clamp flag of the channel last read.
    bool Clamp() const { return m_lClamp != 0; }
    // Sets the clamp flag of the three channels.
    void Clamp(bool on);

    // The settings blob, from CoTaskMemAlloc. S_OK; E_FAIL (blob null) when a
    // LUT cannot export itself or the list does not fit the blob's count.
    HRESULT ToBuffer(void*& blob, LONG& size) const;
    // Reads a blob of `size` bytes. Nothing changes unless the whole blob is
    // read: S_FALSE for a null blob, E_INVALIDARG for a truncated or foreign
    // one, E_FAIL when a LUT cannot be made or refuses its block, E_UNEXPECTED
    // when a version-6 blob holds LUTs and there is no LUT manager.
    HRESULT FromBuffer(const void* blob, ULONG size);

    // LUT files through the plug-in's 1D LUT file parsers: 0 done, 1 failed.
    // SaveLUT writes the forward table to `path` and the inverse table to the
    // path ending in "_inv.lut" instead of its last four characters.
    HRESULT LoadLUT(const wchar_t* path);
    HRESULT SaveLUT(const wchar_t* path);

    // Binding to a block of controls numbered from `baseId` (RGBLUTControlOffset)
    // found among the dialog's children with SetControlId.
    void ToUI(QWidget& dialog, int baseId);
    void FromUI(QWidget& dialog, int baseId);
    void UIEnableFromLin(QWidget& dialog, int baseId);
    // Copies the control's value to the other two boxes of its row when the
    // row is locked; 0 when the control belongs to a row, 1 otherwise.
    HRESULT UIHandleLocking(QWidget& dialog, int baseId, int controlId);

private:
    struct Parameters {
        double blackGain = 0, whiteGain = 0, gamma = 0, filmGamma = 0, blackPoint = 0, whitePoint = 0, softClip = 0;
        std::int32_t clamp = 0;
    };
    // Reads the channel into the scratch members and returns them.
    Parameters GetParameter(int channel);
    void SetParameter(int channel, const Parameters& p);
    // Reads the channel, replaces one parameter and writes it back.
    void SetOne(int channel, double Parameters::*field, double value);
    void Remember(int channel, const Parameters& p);

    std::int32_t m_nChannel = 0;
    double m_dBlackGain = 0, m_dWhiteGain = 0, m_dGamma = 0, m_dFilmGamma = 0, m_dBlackPoint = 0, m_dWhitePoint = 0,
           m_dSoftClip = 0;
    std::int32_t m_lClamp = 0;
    std::vector<ZMBPtr<ILUT>> m_luts;
    ZMBPtr<ILUT> m_currentLut;
};
