// The parser-UI mode and the hidden parser settings, held as runtime values of
// the current-properties manager.
#include <corbel/image_files.h>
#include <corbel/message_box.h>

#include "images/runtime_values.h"
#include "paths/file_chooser_ui.h"

#include <platform/storage.h>
#include <platform/winuser.h>

#include <atomic>

namespace {

using corbel::detail::GetRuntimeValue;
using corbel::detail::SetRuntimeValue;

constexpr const wchar_t* kModeValue = L"Show File Parsers UI";
constexpr const wchar_t* kSettingsValue = L"File Parsers Settings";
// The name ends with three spaces, as the stored value has always been named.
constexpr const wchar_t* kSettingsSizeValue = L"File Parsers Settings Size   ";

constexpr LONG kModeHidden = 0;
constexpr LONG kModeShow = 1;
constexpr LONG kModeAskOnRelink = 2;
constexpr LONG kModeDeclined = 3;

std::atomic<int> g_bracketDepth{0};

// The mode an unset value stands for: a program without a user interface
// never shows a parser dialog.
LONG UnsetMode() { return corbel::detail::ProgramHasUserInterface() ? kModeShow : kModeHidden; }

LONG CurrentMode()
{
    LONG mode = 0;
    return GetRuntimeValue(kModeValue, mode) == S_OK ? mode : UnsetMode();
}

HRESULT ClearHiddenSettings()
{
    const HRESULT hr = SetRuntimeValue(kSettingsValue, static_cast<IUnknown*>(nullptr));
    const HRESULT hrSize = SetRuntimeValue(kSettingsSizeValue, LONG{0});
    return FAILED(hr) ? hr : hrSize;
}

// The stored settings stream with a reference, or null.
IStream* StoredStream()
{
    IUnknown* object = nullptr;
    if (GetRuntimeValue(kSettingsValue, object) != S_OK || !object)
        return nullptr;
    IStream* stream = nullptr;
    object->QueryInterface(IID_IStream, reinterpret_cast<void**>(&stream));
    object->Release();
    return stream;
}

ULONGLONG StreamSize(IStream* stream)
{
    STATSTG stat{};
    if (FAILED(stream->Stat(&stat, STATFLAG_NONAME)))
        return 0;
    return stat.cbSize.QuadPart;
}

} // namespace

HRESULT KQSetShowParserUI(long mode)
{
    if (mode < kModeHidden || mode > kModeDeclined)
        return E_INVALIDARG;
    return SetRuntimeValue(kModeValue, static_cast<LONG>(mode));
}

bool KQShowParserUI() { return CurrentMode() == kModeShow && corbel::detail::UserCanAnswerHere(); }

void KQInspectOnRelinkUI()
{
    if (CurrentMode() != kModeAskOnRelink)
        return;
    ClearHiddenSettings();
    // The box is shown on the GUI thread (the caller waits); without a user
    // it answers its default button, No.
    const UINT answer = KQMessageBox(L"Would you like to modify the clip settings before performing this operation?",
                                     MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2);
    SetRuntimeValue(kModeValue, answer == IDYES ? kModeShow : kModeDeclined);
}

HRESULT KQSetHiddenParserSettings(void* block, long size)
{
    if (size < 0)
        return E_INVALIDARG;
    if (!block && size > 0)
        return E_POINTER;
    if (CurrentMode() != kModeHidden)
        return S_FALSE;
    IStream* stream = StoredStream();
    if (!stream) {
        HRESULT hr = platform::CreateMemoryStream(nullptr, 0, &stream);
        if (FAILED(hr))
            return hr;
        hr = SetRuntimeValue(kSettingsValue, static_cast<IUnknown*>(stream));
        if (FAILED(hr)) {
            stream->Release();
            return hr;
        }
    }
    LARGE_INTEGER zero{};
    HRESULT hr = stream->Seek(zero, STREAM_SEEK_SET, nullptr);
    ULONG written = 0;
    if (SUCCEEDED(hr) && size > 0)
        hr = stream->Write(block, static_cast<ULONG>(size), &written);
    // A shorter block leaves no bytes of the earlier one behind it.
    if (SUCCEEDED(hr)) {
        ULARGE_INTEGER end{};
        end.QuadPart = written;
        stream->SetSize(end);
    }
    stream->Release();
    if (FAILED(hr))
        return hr;
    return SetRuntimeValue(kSettingsSizeValue, static_cast<LONG>(written));
}

HRESULT KQGetHiddenParserSettings(void** block, long* size)
{
    if (!block || !size)
        return E_POINTER;
    if (CurrentMode() != kModeHidden)
        return S_FALSE;
    LONG stored = 0;
    IStream* stream = StoredStream();
    if (!stream || GetRuntimeValue(kSettingsSizeValue, stored) != S_OK) {
        if (stream)
            stream->Release();
        return S_FALSE;
    }
    // The stored size is trusted only as far as the stream holds bytes.
    if (stored < 0 || static_cast<ULONGLONG>(stored) > StreamSize(stream)) {
        stream->Release();
        return E_UNEXPECTED;
    }
    if (!*block || *size < stored) {
        void* fresh = CoTaskMemAlloc(stored > 0 ? static_cast<SIZE_T>(stored) : 1);
        if (!fresh) {
            stream->Release();
            return E_OUTOFMEMORY;
        }
        CoTaskMemFree(*block);
        *block = fresh;
    }
    LARGE_INTEGER zero{};
    HRESULT hr = stream->Seek(zero, STREAM_SEEK_SET, nullptr);
    ULONG read = 0;
    if (SUCCEEDED(hr) && stored > 0)
        hr = stream->Read(*block, static_cast<ULONG>(stored), &read);
    stream->Release();
    *size = static_cast<long>(read);
    return hr;
}

HRESULT KQInitParserUI(BOOL askOnRelink)
{
    if (g_bracketDepth++ > 0)
        return S_FALSE;
    ClearHiddenSettings();
    const LONG mode = askOnRelink && corbel::detail::ProgramHasUserInterface() ? kModeAskOnRelink : UnsetMode();
    return SetRuntimeValue(kModeValue, mode);
}

HRESULT KQTermParserUI()
{
    int depth = g_bracketDepth.load();
    do {
        if (depth <= 0)
            return S_FALSE;
    } while (!g_bracketDepth.compare_exchange_weak(depth, depth - 1));
    if (depth > 1)
        return S_OK;
    ClearHiddenSettings();
    return SetRuntimeValue(kModeValue, UnsetMode());
}
