/*
 * Builds a popup menu of compression formats from a hardware control's enumeration, and fills a
 * combo box with one entry per colour model. InitMenu gives each offered record an identifier that
 * serves both as menu command and as key into m_formats, so a picked command leads straight back
 * to its record. The selection is held as that identifier and resolved on request. The combo box
 * works by position instead: item i belongs to m_records[i], so both must grow and be cleared
 * together. Either control has to be filled before a selection can be read.
 */
#include <tamsk/compression_menu.h>

#include "video_control_access.h"

#include <corbel/hal.h>
#include <corbel/message_box.h>

#include <kestral/pixel_format.h>

#include <QWidget>

#include <string>

namespace {

constexpr ULONG kUncompressedType = 1;
constexpr ULONG kUncompressedEntry = 1;

constexpr wchar_t kCaptureUnavailableText[] =
    L"The current compression format is not available for capture. The compression has been reset to Uncompressed";

// A record's text, cut at its own end.
std::wstring RecordText(const wchar_t (&text)[64])
{
    // The explicit length keeps the read inside the array when the text fills all 64 characters
    // without a terminator.
    std::wstring s(text, 64);
    s.resize(s.find(L'\0') == std::wstring::npos ? 64 : s.find(L'\0'));
    return s;
}


} // namespace

CCompressionPopupMenu::CCompressionPopupMenu() = default;

CCompressionPopupMenu::~CCompressionPopupMenu()
{
    CleanupMenu();
}

// m_selected is left as it was; clearing m_initialised is what stops the old value from being
// used.
void CCompressionPopupMenu::CleanupMenu()
{
    m_formats.clear();
    m_menu.reset();
    m_initialised = FALSE;
}

HRESULT CCompressionPopupMenu::InitMenu(const tagKQHwVideoFormat* format, ULONG mask, IKQHwVideoControl* given)
{
    // Cleaning up first means that any early return below leaves the menu uninitialised rather
    // than showing old entries.
    CleanupMenu();
    // Identifier 1 is reserved for the uncompressed entry, so the others count from 2.
    ULONG next = 2;
    platform::ComPtr<IKQHwVideoControl> control;
    HRESULT hr = tamsk_detail::TakeVideoControl(given, control);
    if (FAILED(hr))
        return hr;
    BOOL capturing = FALSE;
    KQHWIsHalInCaptureMode(&capturing, control.get());

    platform::ComPtr<IEnumKQHwVideoCompressionFormat> records;
    hr = control->EnumCompressionFormats(format, records.put(), 0.0, 0);
    if (FAILED(hr) || !records)
        return E_FAIL;

    CSubMenu root;
    for (;;) {
        Offered offered{};
        offered.record.dwSize = sizeof offered.record;
        ULONG fetched = 0;
        // Any result other than S_OK, a failure included, ends the list, and the menu is built
        // from the records read so far.
        if (records->Next(1, &offered.record, &fetched) != S_OK || fetched < 1)
            break;
        const tagKQHwVideoCompressionFormat& r = offered.record;
        const std::wstring family = RecordText(r.szName);
        if (r.vcid == kUncompressedType) {
            // The uncompressed entry skips both the mask and the capture test, so it is enabled
            // even while capturing.
            offered.enabled = 1;
            root.AddSubMenu(new CSubMenu(family, kUncompressedEntry, TRUE));
            m_formats[kUncompressedEntry] = offered;
        } else if ((r.dwFlags & mask) && (r.dwFlags & KQHWCOMP_OFFERED)) {
            // Disabled only when capturing without the capture flag. Such an entry still gets an
            // identifier and a place in m_formats, so a later lookup can tell a disabled format
            // from an absent one.
            offered.enabled = capturing && !(r.dwFlags & KQHWCOMP_CAPTURE) ? 0 : 1;
            // The item below must hang under the pointer AddSubMenu returns, which need not be the
            // object passed in.
            CSubMenu* group = root.AddSubMenu(new CSubMenu(family, r.dwHal2 & 0xFFFF, offered.enabled));
            std::wstring item = RecordText(r.szDataRateLabel);
            if (r.vcid == 162)
                item += L" 30";
            else if (r.vcid == 161)
                item += L" 40";
            else if (r.vcid == 160)
                item += L" 50";
            group->AddAndSortSubMenu(new CSubMenu(item, next, offered.enabled));
            m_formats[next] = offered;
            // Advances only for accepted records: two accepted ones with a rejected one between
            // them get 2 and 3.
            ++next;
        }
    }
    records.reset();

    m_menu = std::make_unique<CPopupMenuWrapper>();
    root.Optimize();
    if (root.GetList().empty() && root.GetIdentifier() != 0) {
        // A single offered entry collapses the root itself into that entry: it still needs its item.
        const auto it = m_formats.find(root.GetIdentifier());
        if (it != m_formats.end())
            m_menu->Add(RecordText(it->second.record.szName), it->first, it->second.enabled);
    }
    for (CSubMenu* child : root.GetList())
        child->Traverse(m_menu.get());

    // Must be set before the selection, since SetSelectedCompression returns 0 while the menu is
    // uninitialised.
    m_initialised = TRUE;
    SetSelectedCompression(kCompressionMenuFirst);
    return S_OK;
}

int CCompressionPopupMenu::PopMenuAt(const QRect& rect, QWidget* owner)
{
    if (!m_initialised)
        return 0;
    ULONG choice = 0;
    if (m_menu && owner)
        choice = m_menu->Display(TPM_NONOTIFY | TPM_RETURNCMD, rect.left(), rect.bottom(), owner, nullptr);
    // Picking the current entry again returns 0, so 1 tells the caller that a new choice was
    // accepted.
    if (choice == m_selected)
        return 0;
    return SetSelectedCompression(choice);
}

// Returns 1 and fills out on success; on 0 out is left untouched.
int CCompressionPopupMenu::GetSelectedCompression(tagKQHwVideoCompressionFormat* out) const
{
    if (!out || !m_initialised || m_selected == 0)
        return 0;
    const auto it = m_formats.find(m_selected);
    if (it == m_formats.end())
        return 0;
    *out = it->second.record;
    return 1;
}

// Checks only that the identifier exists; the enabled flag is tested in the overload that takes a
// format.
int CCompressionPopupMenu::SetSelectedCompression(ULONG identifier)
{
    if (!m_initialised)
        return 0;
    if (identifier == kCompressionMenuFirst) {
        if (m_formats.empty())
            return 0;
        m_selected = m_formats.begin()->first;
        return 1;
    }
    if (!m_formats.count(identifier))
        return 0;
    m_selected = identifier;
    return 1;
}

// Matches on vcid alone. With fallback 1 the result is also 1 when another entry was selected
// instead, so a caller that needs the exact format must read it back with GetSelectedCompression.
int CCompressionPopupMenu::SetSelectedCompression(const tagKQHwVideoCompressionFormat& format, int fallback)
{
    int result = 0;
    if (m_initialised) {
        for (const auto& [identifier, offered] : m_formats) {
            if (offered.record.vcid != format.vcid)
                continue;
            if (offered.enabled) {
                m_selected = identifier;
                return 1;
            }
            KQMessageBox(kCaptureUnavailableText, MB_OK);
            // The first record with this vcid decides; later ones are not tried.
            break;
        }
    }
    if (fallback != 1)
        return result;
    result = SetSelectedCompression(kUncompressedEntry);
    return result ? result : SetSelectedCompression(kCompressionMenuFirst);
}

CKQColorSpaceComboBox::CKQColorSpaceComboBox(QWidget* parent) : QComboBox(parent) {}

CKQColorSpaceComboBox::~CKQColorSpaceComboBox()
{
    Terminate();
}

// S_FALSE means there was nothing to clear, which still counts as success.
HRESULT CKQColorSpaceComboBox::Terminate()
{
    if (count() == 0 && m_records.empty())
        return S_FALSE;
    clear();
    m_records.clear();
    return S_OK;
}

HRESULT CKQColorSpaceComboBox::Rebuild(const tagKQHwVideoFormat* format, IKQHwVideoControl* given)
{
    Terminate();
    platform::ComPtr<IKQHwVideoControl> control;
    HRESULT hr = tamsk_detail::TakeVideoControl(given, control);
    if (FAILED(hr))
        return hr;
    platform::ComPtr<IKQHwColorSpaces> spaces;
    hr = control->QueryInterface(IID_IKQHwColorSpaces, spaces.put_void());
    if (FAILED(hr) || !spaces)
        return FAILED(hr) ? hr : E_NOINTERFACE;
    platform::ComPtr<IEnumKQHwVideoFormat> records;
    hr = spaces->EnumColorSpaces(format, records.put());
    if (FAILED(hr))
        return hr;
    if (!records)
        return E_OUTOFMEMORY;

    for (;;) {
        tagKQHwVideoFormat record{};
        record.dwSize = sizeof record;
        ULONG fetched = 0;
        hr = records->Next(1, &record, &fetched);
        if (hr == S_FALSE || (SUCCEEDED(hr) && fetched < 1)) {
            // On an empty combo box the index stays -1, so an enumeration without records ends in
            // E_UNEXPECTED.
            setCurrentIndex(0);
            return currentIndex() == 0 ? S_OK : E_UNEXPECTED;
        }
        if (FAILED(hr))
            break;
        QString caption;
        if (vemtIsFormatRGB(record.idImageFormat))
            caption = QStringLiteral("RGB 4:4:4");
        else if (vemtIsFormatYCC(record.idImageFormat))
            caption = QStringLiteral("YCC 4:2:2");
        else {
            // One record that is neither RGB nor YCC discards the whole list, through the
            // Terminate call after the loop.
            hr = E_UNEXPECTED;
            break;
        }
        if (findText(caption) >= 0)
            continue; // each colour model once, with its first record
        addItem(caption);
        m_records.push_back(record);
    }
    Terminate();
    return hr;
}

// The output is zeroed before the index is checked, so a failed call leaves an empty record and
// not the caller's old one.
HRESULT CKQColorSpaceComboBox::GetSelection(tagKQHwVideoFormat* out) const
{
    if (!out)
        return E_POINTER;
    *out = tagKQHwVideoFormat{};
    const int index = currentIndex();
    if (index < 0 || index >= static_cast<int>(m_records.size()))
        return E_UNEXPECTED;
    *out = m_records[static_cast<std::size_t>(index)];
    return S_OK;
}

// Compares colour models, not exact formats. Without a match the first entry is selected and
// S_FALSE returned, which SUCCEEDED does not tell apart from S_OK.
HRESULT CKQColorSpaceComboBox::SetSelection(const tagKQHwVideoFormat& format)
{
    if (m_records.empty())
        return E_UNEXPECTED;
    const vemtColorModel model = vemtGetColorModelFromFormat(format.idImageFormat);
    for (std::size_t i = 0; i < m_records.size(); ++i) {
        if (vemtGetColorModelFromFormat(m_records[i].idImageFormat) == model) {
            setCurrentIndex(static_cast<int>(i));
            return currentIndex() == static_cast<int>(i) ? S_OK : E_FAIL;
        }
    }
    setCurrentIndex(0);
    return currentIndex() == 0 ? S_FALSE : E_UNEXPECTED;
}

HRESULT CKQColorSpaceComboBox::SetSelection(int index)
{
    if (m_records.empty())
        return E_UNEXPECTED;
    if (index < 0 || index >= static_cast<int>(m_records.size()))
        return E_INVALIDARG;
    setCurrentIndex(index);
    return S_OK;
}
