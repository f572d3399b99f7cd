// Pickers of what the active video HAL offers for a video format: the popup
// menu of its compression formats, grouped by family and sorted, and the
// combo box of its colour spaces.
#pragma once

#include <tamsk/popup_menus.h>

#include <corbel/hal_records.h>

#include <QComboBox>

#include <map>
#include <memory>
#include <vector>

// {77A910E3-6361-4889-9891-7F4CE0157EAC}
DEFINE_GUID(IID_IKQHwColorSpaces, 0x77A910E3, 0x6361, 0x4889, 0x98, 0x91, 0x7F, 0x4C, 0xE0, 0x15, 0x7E, 0xAC);

// The colour spaces a video HAL offers for a format, answered by its video
// control to QueryInterface.
struct IKQHwColorSpaces : IUnknown {
    STDMETHOD(EnumColorSpaces)(const tagKQHwVideoFormat* format, IEnumKQHwVideoFormat** spaces) PURE;

protected:
    ~IKQHwColorSpaces() = default;
};

// How a compression record's fields serve the menu: szName is the family's
// caption, vcid the compression type (1 uncompressed), dwFlags the capability
// flags, the low 16 bits of dwHal2 the family's identifier and
// szDataRateLabel the item's caption.
inline constexpr DWORD KQHWCOMP_CAPTURE = 0x8;  // usable while the HAL captures
inline constexpr DWORD KQHWCOMP_OFFERED = 0x20; // offered at all
inline constexpr ULONG kCompressionMenuFirst = 0xFFFF; // SetSelectedCompression: the first entry

class CCompressionPopupMenu {
public:
    CCompressionPopupMenu();
    virtual ~CCompressionPopupMenu();
    CCompressionPopupMenu(const CCompressionPopupMenu&) = delete;
    CCompressionPopupMenu& operator=(const CCompressionPopupMenu&) = delete;

    // Builds the menu from the active video HAL (or `control` when given);
    // the HAL's failures are returned, E_FAIL when it enumerates nothing.
    HRESULT InitMenu(const tagKQHwVideoFormat* format, ULONG mask, IKQHwVideoControl* control = nullptr);
    // Shows the menu below `rect` (the owner's coordinates); the result of
    // the selection change, 0 when nothing changed.
    int PopMenuAt(const QRect& rect, QWidget* owner);
    int GetSelectedCompression(tagKQHwVideoCompressionFormat* out) const;
    int SetSelectedCompression(ULONG identifier);
    // Selects the enabled entry of the format's type; with fallback 1 the
    // uncompressed entry (or the first) when there is none.
    int SetSelectedCompression(const tagKQHwVideoCompressionFormat& format, int fallback);
    void CleanupMenu();

    ULONG GetSelectedIdentifier() const { return m_selected; }
    CPopupMenuWrapper* GetMenu() const { return m_menu.get(); }

private:
    struct Offered {
        tagKQHwVideoCompressionFormat record;
        DWORD enabled;
    };
    std::map<ULONG, Offered> m_formats;
    std::unique_ptr<CPopupMenuWrapper> m_menu;
    ULONG m_selected = 0;
    BOOL m_initialised = FALSE;
};

class CKQColorSpaceComboBox : public QComboBox {
public:
    explicit CKQColorSpaceComboBox(QWidget* parent = nullptr);
    ~CKQColorSpaceComboBox() override;

    // Lists the colour models the HAL (or `control`) offers for the format,
    // each once with its first record, and selects the first.
    HRESULT Rebuild(const tagKQHwVideoFormat* format, IKQHwVideoControl* control = nullptr);
    HRESULT GetSelection(tagKQHwVideoFormat* out) const;
    // The first item of the format's colour model: S_OK; item 0 and S_FALSE when none matches.
    HRESULT SetSelection(const tagKQHwVideoFormat& format);
    HRESULT SetSelection(int index);
    HRESULT Terminate();

private:
    std::vector<tagKQHwVideoFormat> m_records; // one per item
};
