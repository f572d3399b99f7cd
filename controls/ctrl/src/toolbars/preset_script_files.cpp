// The files behind preset and script buttons: the folder dragged presets are
// written to, loading and applying a preset file, and the message that names
// a failing script.
#include <ctrl/toolbar_drag_drop.h>

#include <corbel/command_maps.h>
#include <corbel/generic_objects.h>
#include <corbel/message_box.h>
#include <corbel/node_queries.h>
#include <corbel/object_identity.h>
#include <corbel/preference_paths.h>
#include <corbel/preset_files.h>
#include <corbel/selection_helpers.h>
#include <pendra/effects.h>
#include <pendra/thumbnails.h>

#include <platform/file.h>
#include <platform/persist.h>
#include <platform/persist_stream.h>
#include <platform/storage.h>
#include <platform/variant.h>

namespace {

// Asks the preset to let go of its storage through IPersistStorage, which a preset may lack; in
// that case, or for a null pointer, nothing happens and nobody is told.
void HandsOff(IUnknown* preset)
{
    platform::ComPtr<IPersistStorage> storage;
    if (preset && SUCCEEDED(preset->QueryInterface(IID_IPersistStorage, storage.put_void())) && storage)
        storage->HandsOffStorage();
}

// Takes ownership of the string: it is copied and then freed, so the caller must not use or free
// it afterwards. A null BSTR gives an empty string, and SysFreeString accepts null.
std::wstring TakeBstr(BSTR text)
{
    std::wstring out = text ? text : L"";
    SysFreeString(text);
    return out;
}

// Keeps the maker in a function-local static, so it can be set during static initialisation of
// another source file without depending on construction order.
KQPresetObjectMaker& PresetMaker()
{
    static KQPresetObjectMaker maker = nullptr;
    return maker;
}

} // namespace

// A null maker brings back creation by CLSID. LoadPresetFile asks for the maker on each call, so a
// change takes effect from the next load.
void KQSetPresetObjectMaker(KQPresetObjectMaker maker)
{
    PresetMaker() = maker;
}

CString KQPresetTempFolderOf(const CString& base)
{
    return CString(platform::JoinPath(base, L"Presets"));
}

// The folder is emptied first, so a failure leaves it empty and not with the caller's old value.
// Success means the path is known; the result of making the directories is not examined.
HRESULT GetPresetTempFolder(CString& folder)
{
    folder.Empty();
    CString base;
    if (!CPreferencePathHelper::GetPreferencePath(ePathUserCreate, ePrefToolbars, base) || base.IsEmpty())
        return E_UNEXPECTED;
    folder = KQPresetTempFolderOf(base);
    platform::MakeFolders(platform::PosixPathOf(folder)); // an existing folder is fine
    return S_OK;
}

// The caller's shift flag is passed on inverted. On any failure the path comes back empty.
HRESULT DropPresetToTempFolder(const QMimeData* data, CString& path, BOOL shift)
{
    path.Empty();
    CString folder;
    HRESULT hr = GetPresetTempFolder(folder);
    if (FAILED(hr))
        return hr;
    BSTR file = nullptr;
    hr = KQDropPreset(data, folder.c_str(), nullptr, &file, !shift);
    // The string is taken over before the result is tested, so it is freed on the failure path
    // too.
    path = TakeBstr(file);
    // The test is against S_OK, not SUCCEEDED: a success code such as S_FALSE, or S_OK without a
    // file name, counts as no preset written and becomes E_FAIL.
    if (hr != S_OK || path.IsEmpty()) {
        path.Empty();
        return E_FAIL;
    }
    return S_OK;
}

// Works like DropPresetToTempFolder but starts from a live effect; the flag is inverted in the
// same way and the path is filled only when S_OK is returned.
HRESULT SavePresetToTempFolder(IUnknown* effect, CString& path, BOOL flag)
{
    path.Empty();
    CString folder;
    HRESULT hr = GetPresetTempFolder(folder);
    if (FAILED(hr))
        return hr;
    BSTR file = nullptr;
    hr = KQSavePreset(effect, folder.c_str(), nullptr, &file, !flag);
    path = TakeBstr(file);
    if (hr != S_OK || path.IsEmpty()) {
        path.Empty();
        return E_FAIL;
    }
    return S_OK;
}

// Saves the innermost operator of the one selected effect. From the selection query onwards,
// failures are collected in hr instead of returned, because the array of selected objects has to
// be released at the end whichever branch was taken.
HRESULT SaveSelectedEffectAsPreset(CString& path, BOOL flag)
{
    path.Empty();
    platform::ComPtr<IKQSelectionProvider> provider;
    if (FAILED(KQGetCurrentSelectionProvider(provider.put())) || !provider)
        return E_UNEXPECTED;
    ULONG count = 0;
    IUnknown** selected = nullptr;
    HRESULT hr =
        provider->GetSelectedObjects(KQSELECTION_Effects, 0, IID_IUnknown, &count, reinterpret_cast<void**>(&selected));
    // Exactly one effect must be selected: a count of 0 or 2 gives E_FAIL, as does an empty first
    // slot.
    if (SUCCEEDED(hr) && (count != 1 || !selected || !selected[0]))
        hr = E_FAIL;
    if (SUCCEEDED(hr)) {
        // The result of the search is not kept; a null effect is what reports its failure in the
        // test below.
        platform::ComPtr<IUnknown> effect;
        KqGetInnermostEffectOperator(selected[0], IID_IUnknown, effect.put_void());
        CLSID classId = GUID_NULL;
        platform::ComPtr<IKQFamiliesManager> families;
        if (!effect || FAILED(KQGetClassID(effect.get(), &classId)) || classId == GUID_NULL)
            hr = E_FAIL;
        else if (FAILED(KQGetFamiliesManager(families.put())) || !families)
            hr = E_UNEXPECTED;
        else if (families->IsPresetable(classId) == S_FALSE)
            hr = E_FAIL;
        else
            hr = SavePresetToTempFolder(effect.get(), path, flag);
    }
    // The caller of GetSelectedObjects owns both the references and the array, so the objects are
    // released before the memory that holds their pointers is freed.
    if (selected) {
        for (ULONG i = 0; i < count; ++i)
            if (selected[i])
                selected[i]->Release();
        CoTaskMemFree(selected);
    }
    return hr;
}

// Creates an empty preset object and has it load itself from the file through IPersistFile. On
// success the caller owns one reference; on failure the output stays null. With handsOff set, the
// storage is let go at once; a caller that passes FALSE still has that to do when it is done
// reading.
HRESULT LoadPresetFile(const wchar_t* file, BOOL handsOff, IUnknown** preset)
{
    if (!preset)
        return E_POINTER;
    *preset = nullptr;
    platform::ComPtr<IKQPreset> object;
    // A registered maker takes precedence over creation by CLSID.
    HRESULT hr = PresetMaker() ? PresetMaker()(object.put())
                               : KQCoCreateInstance(CLSID_KQPreset, IID_IKQPreset, object.put_void());
    if (FAILED(hr))
        return hr;
    if (!object)
        return E_UNEXPECTED;
    platform::ComPtr<IPersistFile> persist;
    hr = object->QueryInterface(IID_IPersistFile, persist.put_void());
    // The mode holds just the sharing flag; STGM_READ is zero, so the file is opened for reading
    // while others are kept from writing to it.
    if (SUCCEEDED(hr) && persist)
        hr = persist->Load(file, STGM_SHARE_DENY_WRITE);
    else if (SUCCEEDED(hr))
        hr = E_NOINTERFACE;
    if (SUCCEEDED(hr)) {
        // The local smart pointer drops its own reference on return, so the caller's needs an
        // AddRef of its own.
        object->AddRef();
        *preset = object.get();
    }
    if (handsOff)
        HandsOff(object.get());
    return hr;
}

// Prefers the thumbnail the loaded preset supplies and falls back to one read from the file. The
// load result is not looked at, since a failed load leaves the pointer null and ends in
// E_UNEXPECTED below.
HRESULT GetPresetThumbnail(const wchar_t* file, HBITMAP* thumbnail)
{
    if (!thumbnail)
        return E_POINTER;
    *thumbnail = nullptr;
    platform::ComPtr<IUnknown> loaded;
    LoadPresetFile(file, FALSE, loaded.put());
    platform::ComPtr<IKQPreset> preset;
    if (loaded)
        loaded->QueryInterface(IID_IKQPreset, preset.put_void());
    if (!preset)
        return E_UNEXPECTED;
    if (preset->GetThumbnail(thumbnail) != S_OK || !*thumbnail)
        *thumbnail = KQGetThumbnailFromFile(file);
    // The preset was loaded with its storage still held so that the thumbnail could be read; it is
    // let go here, whichever source gave the bitmap.
    HandsOff(preset.get());
    return *thumbnail ? S_OK : E_FAIL;
}

// Applies a preset by one of two routes. A command preset becomes parameter 0 of the apply-preset
// command, run through the command map; another preset goes to the object of the active viewer
// window. A null preset is no error: there is nothing to apply.
HRESULT ApplyPresetObject(IUnknown* preset)
{
    if (!preset)
        return S_OK;
    platform::ComPtr<IKQPreset> face;
    preset->QueryInterface(IID_IKQPreset, face.put_void());
    HRESULT hr = S_OK;
    if (face && face->IsObjectOfFamily(&KQFAMILY_CommandPresets) == S_OK) {
        platform::ComPtr<IKQCmdMapServer2> server;
        if (FAILED(KQGetIKQCmdMapServer2(server.put())) || !server)
            return E_UNEXPECTED;
        platform::ComPtr<IKQExecContext> context;
        hr = server->GetCommandArguments(KQCMDMAP_ApplyPreset, KQCMD_ApplyPreset, context.put());
        if (SUCCEEDED(hr) && !context)
            hr = E_UNEXPECTED;
        if (SUCCEEDED(hr)) {
            // The variant borrows the caller's pointer: no reference is added for it, so it must
            // not be cleared either.
            KQVARIANT argument{};
            argument.vt = VT_UNKNOWN;
            argument.punkVal = preset;
            hr = context->SetParam(0, &argument);
        }
        if (SUCCEEDED(hr))
            hr = server->ExecCommand(KQCMDMAP_ApplyPreset, KQCMD_ApplyPreset, context.get());
    } else {
        platform::ComPtr<IViewerController2> transport;
        if (FAILED(KQQueryGenericObject(CLSID_KQViewerController, IID_IViewerController2, transport.put_void())) ||
            !transport)
            return E_UNEXPECTED;
        platform::ComPtr<IViewerHandler> current;
        hr = transport->QueryActiveHandler(IID_IViewerHandler, current.put_void());
        platform::ComPtr<IUnknown> target;
        // Having no active handler, or a handler without a window object, leaves the target null,
        // which turns into E_POINTER just below.
        if (SUCCEEDED(hr) && current)
            current->GetWindowObject(target.put());
        if (SUCCEEDED(hr) && !target)
            hr = E_POINTER;
        platform::ComPtr<IKQPresetTarget> applier;
        if (SUCCEEDED(hr))
            hr = target->QueryInterface(IID_IKQPresetTarget, applier.put_void());
        if (SUCCEEDED(hr) && applier)
            hr = applier->ApplyPreset(preset);
    }
    // The storage is let go after a successful apply, not before, since the preset may still have
    // to read from it. After a failure the preset keeps its storage.
    if (SUCCEEDED(hr))
        HandsOff(preset);
    return hr;
}

HRESULT ApplyPresetFile(const wchar_t* file)
{
    platform::ComPtr<IUnknown> preset;
    // The storage is kept for now; ApplyPresetObject lets it go once the preset has been applied.
    const HRESULT hr = LoadPresetFile(file, FALSE, preset.put());
    if (FAILED(hr))
        return hr;
    return ApplyPresetObject(preset.get());
}

// Returns the message box's answer, or 0 without showing a box when there is no script to name.
UINT ShowScriptMessage(UINT messageId, UINT boxFlags, IKQScriptCommand* script)
{
    if (!script)
        return 0;
    BSTR name = nullptr;
    BSTR file = nullptr;
    // The results of both calls can be ignored: a string left null becomes empty in TakeBstr and
    // is then replaced by a placeholder.
    script->GetName(&name);
    script->GetScriptPath(&file);
    std::wstring scriptName = TakeBstr(name);
    std::wstring scriptFile = TakeBstr(file);
    if (scriptName.empty())
        scriptName = L"<Unknown Script>";
    if (scriptFile.empty())
        scriptFile = L"<Unknown File>";
    CString text;
    // The text for messageId serves as the format, so it must take two wide strings, the script
    // name first and the file second.
    text.Format(KQToolbarDropText(messageId), scriptName.c_str(), scriptFile.c_str());
    return KQMessageBox(text.c_str(), boxFlags);
}
