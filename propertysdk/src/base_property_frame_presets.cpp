// The base frame's preset, help and thumbnail handlers: a preset loaded into
// the inspected objects or saved from the first of them, help from the child
// frame, and the thumbnail's picture or text.
#include <nornik/base_property_frame.h>
#include <nornik/module.h>

#include <tamsk/modal_browsers.h>

#include <corbel/presets.h>

#include <corbel/guid_filter.h>
#include <corbel/message_box.h>
#include <corbel/object_identity.h>
#include <corbel/property_container.h>
#include <corbel/selection_helpers.h>
#include <corbel/ui_helpers.h>

#include <platform/inproc.h>
#include <platform/persist.h>
#include <platform/variant.h>
#include <platform/winuser.h>

#include <QImage>
#include <QPainter>

#include <string>

namespace {

// The side of the thumbnail's text box.
constexpr int kTextBox = 60;
// The preset browser is reached in process or out of it.
constexpr DWORD kBrowserContext = 23;
// The automation property that describes an inspected object.
constexpr DISPID kDescriptionDispid = 11000;
// The id under which OnSavePreset adds the check box and later reads its state back, so both calls
// have to use the same one.
constexpr int kBrowserCheckBox = 1;

// Shared by the drawn picture and the text form of the thumbnail, so both look alike when the
// number of objects changes.
const QColor kThumbnailBackground(126, 124, 122);
const QColor kThumbnailText(207, 206, 204);

// Picture 129 of the module: 44 by 44 pixels, drawn once.
const QImage& ThumbnailPicture()
{
    // The static is initialised by the lambda on the first call, and later calls return a
    // reference to the same image.
    static const QImage picture = [] {
        QImage image(44, 44, QImage::Format_RGB888);
        image.fill(kThumbnailBackground);
        QPainter painter(&image);
        painter.setPen(kThumbnailText);
        // With a pen one pixel wide, the outline of a rectangle 39 wide covers pixels 2 to 41,
        // which leaves two free pixels on each side of the 44.
        painter.drawRect(2, 2, 39, 39);
        painter.drawLine(8, 34, 20, 16);
        painter.drawLine(20, 16, 28, 26);
        painter.drawLine(28, 26, 35, 12);
        return image;
    }();
    return picture;
}

// Gives back an array together with the references in it. Null arrays and null slots are accepted,
// so callers can pass whatever a failed call left behind, provided pointer and count were
// initialised. The memory must come from CoTaskMemAlloc.
void ReleaseArray(IUnknown** items, ULONG count)
{
    if (!items)
        return;
    for (ULONG i = 0; i < count; ++i)
        if (items[i])
            items[i]->Release();
    CoTaskMemFree(items);
}

// The class under which the object's presets are filed.
HRESULT PresetClassOf(IUnknown* object, GUID* clsid)
{
    // IPersist is required even when the class identity below is what answers, so an object that
    // cannot be persisted has no preset class.
    IPersist* persist = nullptr;
    HRESULT hr = object->QueryInterface(IID_IPersist, reinterpret_cast<void**>(&persist));
    if (FAILED(hr) || !persist)
        return FAILED(hr) ? hr : E_NOINTERFACE;
    IKQClassIdentity* identity = nullptr;
    if (SUCCEEDED(object->QueryInterface(IID_IKQClassIdentity, reinterpret_cast<void**>(&identity))) && identity) {
        // The class identity takes precedence over GetClassID. If it is present but fails, its
        // error is returned and GetClassID is not tried.
        hr = identity->GetClassIdentity(clsid);
        identity->Release();
    } else {
        hr = persist->GetClassID(clsid);
    }
    persist->Release();
    return hr;
}

HRESULT FamilyOf(const GUID& clsid, GUID* family)
{
    IKQFamiliesManager* families = nullptr;
    HRESULT hr = KQGetFamiliesManager(&families);
    // A success code without a manager is made a failure, so the pointer can be used below without
    // another test.
    if (FAILED(hr) || !families)
        return FAILED(hr) ? hr : E_FAIL;
    hr = families->GetPreferredFamily(clsid, family);
    families->Release();
    return hr;
}

// The object's automation description, empty when it has none.
std::wstring DescriptionOf(IUnknown* object)
{
    IDispatch* dispatch = nullptr;
    if (FAILED(object->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&dispatch))) || !dispatch)
        return {};
    DISPPARAMS none{};
    VARIANT value;
    VariantInit(&value);
    std::wstring description;
    // A failed call, another type or a null string all leave the description empty, and the save
    // then goes on without one.
    if (SUCCEEDED(dispatch->Invoke(kDescriptionDispid, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, &value, nullptr,
                                   nullptr)) &&
        value.vt == VT_BSTR && value.bstrVal)
        description = value.bstrVal;
    // Clearing the variant frees its string, so the text has to be copied into the wstring before
    // this.
    VariantClear(&value);
    dispatch->Release();
    return description;
}

} // namespace

// Prefers the property sets of the current page and falls back to the inspected objects. Either
// way the caller gets an array it must pass to ReleaseArray. With nothing to offer the result is
// S_FALSE, so callers have to look at the count as well.
HRESULT CKQBasePropertyFrame::GetPresetTargets(IUnknown*** targets, ULONG* count)
{
    *targets = nullptr;
    *count = 0;
    IUnknown** sets = nullptr;
    ULONG setCount = 0;
    if (SUCCEEDED(GetInspectorPagePSets(&sets, &setCount)) && sets && setCount > 0) {
        *targets = sets;
        *count = setCount;
        return S_OK;
    }
    ReleaseArray(sets, setCount);
    if (m_objects.empty())
        return S_FALSE;
    auto* copy = static_cast<IUnknown**>(CoTaskMemAlloc(m_objects.size() * sizeof(IUnknown*)));
    if (!copy)
        return E_OUTOFMEMORY;
    for (size_t i = 0; i < m_objects.size(); ++i) {
        copy[i] = m_objects[i];
        // The copy takes references of its own, because ReleaseArray will drop one per entry while
        // m_objects keeps holding its own.
        copy[i]->AddRef();
    }
    *targets = copy;
    *count = static_cast<ULONG>(m_objects.size());
    return S_OK;
}

HRESULT CKQBasePropertyFrame::LoadObjectsFromPreset(IKQPreset* preset, IUnknown** objects, ULONG count)
{
    if (!preset)
        return E_POINTER;
    if (count == 0)
        return S_OK;
    if (!objects)
        return E_POINTER;
    HRESULT hr = S_OK;
    // Stops at the first object that fails and undoes nothing: if the second of three fails, the
    // first keeps the preset's values and the third is untouched.
    for (ULONG i = 0; i < count; ++i) {
        if (!objects[i])
            return E_POINTER;
        IPersistStream* stream = nullptr;
        hr = objects[i]->QueryInterface(IID_IPersistStream, reinterpret_cast<void**>(&stream));
        if (FAILED(hr))
            return hr;
        hr = preset->LoadObject(stream);
        stream->Release();
        if (FAILED(hr))
            return hr;
    }
    return hr;
}

HRESULT CKQBasePropertyFrame::GetBrowserCheckInfo(int* show, CString* text, int* value, HBITMAP* bitmap)
{
    // All outputs except value are required. With the values set here OnSavePreset adds no check
    // box and saves without a bitmap.
    if (!show || !text || !bitmap)
        return E_POINTER;
    *show = 0;
    text->Empty();
    if (value)
        *value = 0;
    *bitmap = nullptr;
    return S_OK;
}

HRESULT CKQBasePropertyFrame::BrowseLoadPreset(const GUID& family, const GUID& objectClass, const wchar_t* filter,
                                               IKQPreset** preset)
{
    // The browser fills these three strings, but loading needs only the preset, so they are
    // dropped on return.
    std::wstring folder;
    std::wstring name;
    std::wstring description;
    return KQDoModalPresetBrowser(family, objectClass, filter, 0, folder, name, description, preset, nullptr);
}

HRESULT CKQBasePropertyFrame::CreateNewPreset(IUnknown* object, const wchar_t* folder, const wchar_t* name,
                                              const wchar_t* text, const wchar_t* description, const GUID& family,
                                              HBITMAP* bitmap)
{
    return KQCreateNewPreset(object, folder, name, text, description, family, bitmap);
}

void CKQBasePropertyFrame::ShowMessage(const wchar_t* text, const wchar_t* caption)
{
    KQMessageBox(text, caption, MB_OK);
}

void CKQBasePropertyFrame::OnLoadPreset()
{
    CKQWaitCursor wait;
    IUnknown** targets = nullptr;
    ULONG count = 0;
    // S_FALSE from GetPresetTargets passes the FAILED test, which is why the count is tested as
    // well. The first target must exist because its class and family decide what the browser
    // offers.
    if (FAILED(GetPresetTargets(&targets, &count)) || count == 0 || !targets[0]) {
        ReleaseArray(targets, count);
        return;
    }
    GUID clsid = GUID_NULL;
    GUID family = GUID_NULL;
    IKQPreset* preset = nullptr;
    if (SUCCEEDED(PresetClassOf(targets[0], &clsid)) && SUCCEEDED(FamilyOf(clsid, &family))) {
        CGUIDFilter filter(family, false);
        // Copied into a string so that the text passed to the browser does not depend on the
        // filter object's own buffer.
        const std::wstring filterText = static_cast<const wchar_t*>(filter);
        // A browser that fails or returns no preset ends the handler without a message, and
        // nothing is loaded.
        if (SUCCEEDED(BrowseLoadPreset(family, clsid, filterText.c_str(), &preset)) && preset) {
            GUID presetClass = GUID_NULL;
            if (preset->IsObjectOfFamily(&family) == S_OK && SUCCEEDED(preset->GetObjectCLSID(&presetClass, TRUE))) {
                FSendPreLoadPresetNotification();
                // A preset of another class of the family is not applied; the user hears why nothing changed.
                const HRESULT applied =
                    presetClass == clsid ? LoadObjectsFromPreset(preset, targets, count) : S_FALSE;
                // Sent whatever the outcome, so each notification before loading is matched by one
                // after it, even if nothing was applied.
                FSendPostLoadPresetNotification();
                if (applied == S_FALSE)
                    ShowMessage(L"The preset was saved from another kind of object: nothing was applied.",
                                L"Load Preset");
                else if (FAILED(applied))
                    ShowMessage(L"The preset could not be applied.", L"Load Preset");
            }
        }
    }
    if (preset)
        preset->Release();
    ReleaseArray(targets, count);
}

void CKQBasePropertyFrame::OnSavePreset()
{
    CKQWaitCursor wait;
    IUnknown* object = nullptr;
    {
        IUnknown** sets = nullptr;
        ULONG setCount = 0;
        // Takes the first property set of the page, if there is one, as the object to save.
        // Loading applies to all targets, but a preset is saved from a single object.
        if (SUCCEEDED(GetInspectorPagePSets(&sets, &setCount)) && sets && setCount > 0 && sets[0]) {
            object = sets[0];
            // ReleaseArray below drops the array's reference to this object, so the handler needs
            // its own first.
            object->AddRef();
        }
        ReleaseArray(sets, setCount);
    }
    if (!object && !m_objects.empty()) {
        object = m_objects[0];
        object->AddRef();
    }
    if (!object)
        return;
    GUID clsid = GUID_NULL;
    GUID family = GUID_NULL;
    IPersist* persist = nullptr;
    HRESULT hr = object->QueryInterface(IID_IPersist, reinterpret_cast<void**>(&persist));
    if (SUCCEEDED(hr) && persist) {
        hr = persist->GetClassID(&clsid);
        persist->Release();
    }
    IKQPresetBrowser* browser = nullptr;
    // The conditions run left to right: the family is looked up only with a valid class id, and
    // the browser is created only when both are known.
    if (SUCCEEDED(hr) && SUCCEEDED(FamilyOf(clsid, &family)) &&
        SUCCEEDED(CoCreateInstance(CLSID_KQPresetBrowser, nullptr, kBrowserContext, IID_IKQPresetBrowser,
                                   reinterpret_cast<void**>(&browser))) &&
        browser) {
        CGUIDFilter filter(family, false);
        const std::wstring filterText = static_cast<const wchar_t*>(filter);
        browser->SetFamily(&family);
        browser->SetObjectClass(&clsid);
        browser->SetFilter(filterText.c_str());
        int show = 0;
        CString text;
        int value = 0;
        HBITMAP bitmap = nullptr;
        if (FAILED(GetBrowserCheckInfo(&show, &text, &value, &bitmap)))
            show = 0;
        bool ready = true;
        if (show) {
            // The browser's entry holds the box's state first, then whether it can be changed.
            ready = SUCCEEDED(browser->AddEntry(kBrowserCheckBox, value, text.GetString(), TRUE));
        }
        wchar_t folder[260] = {};
        wchar_t name[260] = {};
        wchar_t extra[260] = {};
        IKQPreset* chosen = nullptr;
        // Only S_OK goes on to save; any other code, including success codes such as S_FALSE,
        // leaves the handler without a message. The sizes passed match the three buffers, in
        // characters.
        if (ready && browser->BrowseSave(folder, 260, name, 260, extra, 260, &chosen) == S_OK) {
            const std::wstring description = DescriptionOf(object);
            LONG ticked = 0;
            // The bitmap goes along only if the box was shown, a bitmap exists, the box's state
            // could be read and it is ticked.
            const bool withBitmap =
                show && bitmap && SUCCEEDED(browser->GetFirstEntryId(kBrowserCheckBox, &ticked)) && ticked != 0;
            // The preset is filed under the family the browser showed.
            hr = CreateNewPreset(object, folder, name, extra, description.c_str(), family,
                                 withBitmap ? &bitmap : nullptr);
            if (FAILED(hr))
                ShowMessage(L"The preset could not be saved.", L"Save Preset");
            // A preset that was given the bitmap owns it.
            if (withBitmap)
                bitmap = nullptr;
        }
        // The preset returned by the browser is not used for saving, but its reference still has
        // to be given back.
        if (chosen)
            chosen->Release();
        // Covers the paths where no preset took the bitmap: the browser was cancelled, the entry
        // could not be added or the box was not ticked. The pointer is null after a handover, so
        // the bitmap is not deleted twice.
        if (bitmap)
            DeleteObject(bitmap);
    }
    if (browser)
        browser->Release();
    object->Release();
}

void CKQBasePropertyFrame::OnHelp()
{
    // Help is passed to the child frame, and a frame without a child answers E_FAIL, so the
    // message appears in that case too.
    if (FAILED(static_cast<IKqPropertyFrame*>(this)->Help()))
        ShowMessage(NornikString(5), NornikString(6));
}

// ---- The thumbnail ---------------------------------------------------------------------------------

HRESULT CKQBasePropertyFrame::RedrawThumbnail(QWidget* thumbnail)
{
    // A dialog without a thumbnail is no error, hence S_FALSE.
    if (!thumbnail)
        return S_FALSE;
    // The control paints through OnDrawItem at once.
    thumbnail->repaint();
    return S_OK;
}

void CKQBasePropertyFrame::OnDrawItem(int id, QPainter& painter, const QRect& item)
{
    if (id != GetThumbnailID())
        return;
    // Centres the text box horizontally. An item 100 wide puts it 20 from the left edge; one 44
    // wide gives -8, so the box sticks out by 8 on either side.
    const QRect box(item.left() + (item.width() - kTextBox) / 2, item.top() + (item.height() - kTextBox) / 4,
                    kTextBox, kTextBox);
    const size_t count = m_objects.size();
    if (count == 1) {
        m_strThumbnailText.Empty();
        // The picture stands for the one inspected object.
        painter.drawImage(item, ThumbnailPicture());
        return;
    }
    // The text stays readable: the picture is shown for one object only.
    m_strThumbnailText = NornikString(count > 1 ? 4 : 3);
    // The pen is changed below, and restore hands the painter back to the caller as it was.
    painter.save();
    painter.fillRect(item, kThumbnailBackground);
    painter.setPen(kThumbnailText);
    // The text may run past the box without being cut, which matters when a translated text is
    // wider than 60 pixels.
    painter.drawText(box, Qt::AlignCenter | Qt::TextDontClip,
                     QString::fromWCharArray(m_strThumbnailText.GetString(), m_strThumbnailText.GetLength()));
    painter.restore();
}
