#include "corbel/session_services.h"

#include "corbel/generic_objects.h"
#include "corbel/lut_helpers.h"

#include <kestral/pixel_format.h>
#include <kestral/pixel_format_ids.h>

#include <platform/guid.h>
#include <platform/sync.h>
#include <platform/variant.h>

#include <QByteArray>
#include <QMimeData>
#include <QString>

#include <algorithm>
#include <string>

namespace {

constexpr const wchar_t* kDeviceName = L"KQ Current Transported Device";
constexpr const wchar_t* kSyncPortName = L"KQTLShellSyncPort";
constexpr const wchar_t* kDeviceChanged = L"KQ Current Transported Device Changed";
constexpr const wchar_t* kLayoutState = L"KQLAYOUT_STATE_PROPERTY";

// The given current properties with a reference, else the manager's.
IKqCurrentProperties* propertiesOrManager(IKqCurrentProperties* given)
{
    if (given) {
        given->AddRef();
        return given;
    }
    IKqCurrentProperties* cpm = nullptr;
    if (FAILED(
            KQQueryGenericObject(CLSID_KQCurrentProperties, IID_IKqCurrentProperties, reinterpret_cast<void**>(&cpm))))
        return nullptr;
    return cpm;
}

// The ambient text, empty when it is absent or not a text.
std::wstring ambientText(IKqCurrentProperties* cpm, const wchar_t* name)
{
    std::wstring text;
    if (!cpm)
        return text;
    VARIANT value;
    VariantInit(&value);
    if (cpm->GetAmbientValue(name, &value) == S_OK && value.vt == VT_BSTR && value.bstrVal)
        text = value.bstrVal;
    VariantClear(&value);
    return text;
}

// Copies at most length - 1 characters and terminates; true when cut.
bool copyCut(const std::wstring& text, wchar_t* buffer, ULONG length)
{
    const std::size_t n = std::min<std::size_t>(text.size(), length - 1);
    std::copy_n(text.data(), n, buffer);
    buffer[n] = L'\0';
    return n < text.size();
}

HRESULT storeRuntimeText(IKqCurrentProperties* cpm, const wchar_t* name, const wchar_t* text)
{
    VARIANT value;
    VariantInit(&value);
    value.vt = VT_BSTR;
    value.bstrVal = SysAllocString(text);
    if (!value.bstrVal)
        return E_OUTOFMEMORY;
    const HRESULT hr = cpm->SetRuntimeValue(name, &value);
    VariantClear(&value);
    return hr;
}

} // namespace

// ---------------------------------------------------------------- events

CKQNTEventHelper::CKQNTEventHelper(BOOL manualReset, BOOL initialState)
{
    GetNTEvent(manualReset, initialState);
}

CKQNTEventHelper::~CKQNTEventHelper()
{
    SetNotifySink(nullptr);
    if (m_handle)
        CloseHandle(m_handle);
}

HANDLE CKQNTEventHelper::GetNTEvent(BOOL manualReset, BOOL initialState) const
{
    if (!m_handle)
        m_handle = CreateEventW(nullptr, manualReset, initialState, nullptr);
    return m_handle;
}

BOOL CKQNTEventHelper::SetEvent()
{
    HANDLE event = GetHandle();
    return event && ::SetEvent(event) ? 1 : 0;
}

BOOL CKQNTEventHelper::ResetEvent()
{
    HANDLE event = GetHandle();
    return event && ::ResetEvent(event) ? 1 : 0;
}

BOOL CKQNTEventHelper::IsSignaled() const
{
    HANDLE event = GetHandle();
    return event && WaitForSingleObject(event, 0) == WAIT_OBJECT_0 ? 1 : 0;
}

namespace {

// Hands the handle and the sink to the desktop host; `registered` holds the
// host while a sink is registered. The handle is made by `make` when needed.
template <class Make> HRESULT registerHandleSink(IKQDesktop*& registered, IUnknown* sink, Make make)
{
    if (!sink && !registered)
        return S_OK;
    IKQDesktop* desktop = registered;
    registered = nullptr;
    if (!desktop && FAILED(KQQueryGenericObject(CLSID_KQDesktop, IID_IKQDesktop, reinterpret_cast<void**>(&desktop))))
        return E_UNEXPECTED;
    HANDLE handle = make();
    if (!handle) {
        desktop->Release();
        return HRESULT_FROM_WIN32(GetLastError());
    }
    const HRESULT hr = desktop->NotifyOnHandle(handle, sink);
    if (sink && SUCCEEDED(hr))
        registered = desktop;
    else
        desktop->Release();
    return hr;
}

} // namespace

HRESULT CKQNTEventHelper::SetNotifySink(IUnknown* sink)
{
    return registerHandleSink(m_desktop, sink, [this] { return GetNTEvent(FALSE, FALSE); });
}

// ---------------------------------------------------------------- timers

CKQNTTimerHelper::CKQNTTimerHelper(BOOL manualReset)
{
    GetNTTimer(manualReset);
}

CKQNTTimerHelper::~CKQNTTimerHelper()
{
    SetNotifySink(nullptr);
    if (m_handle)
        CloseHandle(m_handle);
}

HANDLE CKQNTTimerHelper::GetNTTimer(BOOL manualReset) const
{
    if (!m_handle)
        m_handle = CreateWaitableTimerW(nullptr, manualReset, nullptr);
    return m_handle;
}

BOOL CKQNTTimerHelper::SetTimer(LONG dueTime, LONG period)
{
    HANDLE timer = GetHandle();
    if (!timer)
        return 0;
    LARGE_INTEGER due;
    due.QuadPart = static_cast<LONGLONG>(dueTime); // widened with its sign
    return SetWaitableTimer(timer, &due, period, nullptr, nullptr, FALSE) ? 1 : 0;
}

BOOL CKQNTTimerHelper::CancelTimer()
{
    HANDLE timer = GetHandle();
    if (!timer)
        return 0;
    // The most negative relative time but one: the timer stays armed, practically never due.
    LARGE_INTEGER never;
    never.QuadPart = static_cast<LONGLONG>(0x8000000000000001ULL);
    return SetWaitableTimer(timer, &never, 0, nullptr, nullptr, FALSE) ? 1 : 0;
}

BOOL CKQNTTimerHelper::IsSignaled() const
{
    HANDLE timer = GetHandle();
    return timer && WaitForSingleObject(timer, 0) == WAIT_OBJECT_0 ? 1 : 0;
}

HRESULT CKQNTTimerHelper::SetNotifySink(IUnknown* sink)
{
    return registerHandleSink(m_desktop, sink, [this] { return GetNTTimer(FALSE); });
}

// ---------------------------------------------------------------- desktop and current properties

HRESULT KQGetMenubarMgrInterface(IKQMenuBarMgr** out)
{
    if (!out)
        return E_FAIL;
    *out = nullptr;
    return KQQueryGenericObject(CLSID_KQDesktop, IID_IKQMenuBarMgr, reinterpret_cast<void**>(out));
}

HRESULT KQGetTransportedDeviceNames(wchar_t* device, ULONG deviceLength, wchar_t* port, ULONG portLength,
                                    IKqCurrentProperties* properties)
{
    if ((!device && deviceLength) || (device && !deviceLength) || (!port && portLength) || (port && !portLength))
        return E_INVALIDARG;
    IKqCurrentProperties* cpm = propertiesOrManager(properties);
    bool cut = false;
    if (device)
        cut |= copyCut(ambientText(cpm, kDeviceName), device, deviceLength);
    if (port)
        cut |= copyCut(ambientText(cpm, kSyncPortName), port, portLength);
    if (cpm)
        cpm->Release();
    return cut ? S_FALSE : S_OK;
}

HRESULT KQSetTransportedDeviceNames(const wchar_t* device, const wchar_t* port, IKqCurrentProperties* properties,
                                    IKQNotifier* notifier)
{
    wchar_t currentDevice[64];
    wchar_t currentPort[64];
    KQGetTransportedDeviceNames(currentDevice, 64, currentPort, 64);
    IKqCurrentProperties* cpm = propertiesOrManager(properties);
    bool changed = false;
    if (cpm && device && std::wcscmp(device, currentDevice) != 0) {
        storeRuntimeText(cpm, kDeviceName, device);
        changed = true;
    }
    if (cpm && port && std::wcscmp(port, currentPort) != 0) {
        storeRuntimeText(cpm, kSyncPortName, port);
        changed = true;
    }
    if (cpm)
        cpm->Release();
    if (!changed)
        return S_OK;
    CKQNotifierHelper(notifier).Notify(kDeviceChanged, nullptr);
    return S_OK;
}

HRESULT KQGetLayoutState(ULONG* state)
{
    if (!state)
        return E_POINTER;
    IKqCurrentProperties* cpm = propertiesOrManager(nullptr);
    if (!cpm)
        return E_UNEXPECTED;
    VARIANT value;
    VariantInit(&value);
    HRESULT hr = cpm->GetAmbientValue(kLayoutState, &value);
    cpm->Release();
    if (hr == S_OK && value.vt == VT_EMPTY)
        hr = S_FALSE;
    if (hr == S_OK) {
        if (value.vt == VT_I4)
            *state = static_cast<ULONG>(value.lVal);
        else
            hr = E_INVALIDARG;
    }
    VariantClear(&value);
    return hr;
}

// ---------------------------------------------------------------- drag and drop

HRESULT KQAddDropReceiverClipboardData(QMimeData* data, const GUID& receiver)
{
    if (!data)
        return E_POINTER;
    BYTE bytes[16];
    platform::GuidToBytes(receiver, bytes);
    data->setData(QString::fromLatin1(kKQDropReceiverFormat),
                  QByteArray(reinterpret_cast<const char*>(bytes), sizeof bytes));
    return S_OK;
}

HRESULT KQGetDropReceiverClipboardData(const QMimeData* data, GUID* receiver)
{
    if (!data || !receiver)
        return E_POINTER;
    const QString format = QString::fromLatin1(kKQDropReceiverFormat);
    if (!data->hasFormat(format))
        return E_FAIL;
    const QByteArray bytes = data->data(format);
    if (bytes.size() != 16)
        return E_FAIL;
    *receiver = platform::GuidFromBytes(reinterpret_cast<const BYTE*>(bytes.constData()));
    return S_OK;
}

// ---------------------------------------------------------------- thumbnails

HRESULT KQCreateThumbnailFromImage(IKQImage* image, IKQImage** thumbnail, int width, int height, BOOL crop4x3)
{
    if (!image || !thumbnail)
        return E_POINTER;
    *thumbnail = nullptr;
    if (width < 1 || height < 1)
        return E_INVALIDARG;
    LONG w = 0, h = 0;
    HRESULT hr = image->GetSize(&w, &h);
    if (FAILED(hr))
        return hr;
    if (w < 1 || h < 1)
        return E_INVALIDARG;

    // The source rectangle: the whole image, or the 4:3 one centred on it.
    qbILBox rect{0, 0, w, h};
    if (crop4x3) {
        if (w > h) {
            const LONG tall = 3 * w / 4;
            rect.top = (h - tall) / 2;
            rect.bottom = rect.top + tall;
        } else {
            const LONG wide = 4 * h / 3;
            rect.left = (w - wide) / 2;
            rect.right = rect.left + wide;
        }
    }

    // Floating-point pictures hold linear light: they are brought back to
    // display values through the sRGB curve before they become 8 bits.
    platform::ComPtr<IKQImage> display;
    GUID format = GUID_NULL;
    if (SUCCEEDED(image->GetFormat(&format)) && vemtIsFormatFloat(format)) {
        ZMBPtr<ILUT> lut;
        hr = KQLutHelperGetLUTPresetType(ZMBToGUID(CID_1DGammaLut), LutPreset_SRGB, lut);
        if (hr != S_OK)
            return FAILED(hr) ? hr : E_FAIL;
        hr = KQLUTHelperApplyReverseLut(lut, image, display.put(), 1.0f);
        if (FAILED(hr))
            return hr;
        lut->SetTag(6);
        KQLutHelperAddToLutManager(lut);
    }

    platform::ComPtr<IKQImage> converted;
    hr = qbILConvertImage(display ? display.get() : image, IID_IKQImage, converted.put_void(), MFIF_RGBA_RAW_32,
                          qbILGetAllFlags(), 15);
    if (FAILED(hr))
        return hr;

    // A rectangle reaching outside the image is drawn on an empty canvas first.
    platform::ComPtr<IKQImage> source = converted;
    const bool inside = rect.left >= 0 && rect.top >= 0 && rect.right <= w && rect.bottom <= h;
    if (!inside) {
        platform::ComPtr<IKQImage> canvas;
        hr = qbILCreateAndAllocImage(IID_IKQImage, rect.right - rect.left, rect.bottom - rect.top, MFIF_RGBA_RAW_32, 0,
                                     canvas.put_void());
        if (FAILED(hr))
            return hr;
        const qbILBox part{std::max<LONG>(rect.left, 0), std::max<LONG>(rect.top, 0), std::min(rect.right, w),
                           std::min(rect.bottom, h)};
        const qbILPoint at{part.left - rect.left, part.top - rect.top};
        hr = qbILConvertImage(converted.get(), canvas.get(), VEMTUID_NULL, qbILGetAllFlags(), &part, &at,
                              QBIL_CHANNELS_ALL);
        if (FAILED(hr))
            return hr;
        source = canvas;
        rect = {0, 0, rect.right - rect.left, rect.bottom - rect.top};
    }

    platform::ComPtr<IKQImage> result;
    hr = qbILCreateAndAllocImage(IID_IKQImage, width, height, MFIF_RGBA_RAW_32, 0, result.put_void());
    if (FAILED(hr))
        return hr;
    hr = qbILScaleRegion(source.get(), &rect, result.get(), nullptr);
    if (FAILED(hr))
        return hr;
    *thumbnail = result.detach();
    return S_OK;
}
