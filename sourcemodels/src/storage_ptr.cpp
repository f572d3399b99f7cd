// The storage pointer and the property search over a storage tree.
#include <ovt/storage_ptr.h>

#include <corbel/dictionary.h>
#include <corbel/storage_helpers.h>

#include <platform/guid.h>

#include <cwchar>

namespace {

// Where the compound file's path ends: at the first '\' after the last '.'.
bool RootLength(const std::wstring& path, std::size_t& length)
{
    // For `C:\p.x\job.omf\A\B` the last dot is the one in `job.omf`, so the length ends just
    // before `\A\B`. This relies on the names below the compound file having no dot. Without a
    // separator after the dot, the whole path is the root.
    const std::size_t dot = path.rfind(L'.');
    if (dot == std::wstring::npos)
        return false;
    const std::size_t separator = path.find(L'\\', dot);
    length = separator == std::wstring::npos ? path.size() : separator;
    return true;
}

// The braced text of a GUID takes 38 units and a terminator, so 40 are enough.
std::wstring GuidText(const GUID& id)
{
    wchar_t text[40];
    return StringFromGUID2(id, text, 40) ? std::wstring(text) : std::wstring();
}

// Converts into a separate variant, leaving the caller's value as it was. A null BSTR counts as
// empty text, not as a failure.
bool TextOf(const CKQVariant& value, std::wstring& text)
{
    CKQVariant converted;
    if (FAILED(KQVariantChangeType(converted, value, VT_BSTR)) || converted.GetType() != VT_BSTR)
        return false;
    text = converted.Get().bstrVal ? converted.Get().bstrVal : L"";
    return true;
}

// Visits the property sets of this storage first, then calls itself for each child storage. The
// path starts empty at the top, so reported names begin with a separator, such as `\A\{...}` for a
// set in child `A`.
HRESULT Search(IStorage* storage, const std::wstring& path, LONG propertyId, PropertyFilter& filter,
               CStringArray* found)
{
    IPropertySetStorage* sets = nullptr;
    if (SUCCEEDED(storage->QueryInterface(IID_IPropertySetStorage, reinterpret_cast<void**>(&sets)))) {
        IEnumSTATPROPSETSTG* list = nullptr;
        if (SUCCEEDED(sets->Enum(&list))) {
            STATPROPSETSTG stat{};
            while (list->Next(1, &stat, nullptr) == S_OK) {
                if (stat.fmtid == GUID_NULL)
                    continue;
                const std::wstring name = path + L"\\" + GuidText(stat.fmtid);
                CKQDictionary dictionary;
                CKQVariant value;
                // The property must come back with exactly S_OK; another success code does not
                // count as found. The filter runs before `found` is tested, so it sees each value
                // even when the caller wants no list.
                if (SUCCEEDED(KQLoadPropertySet(storage, stat.fmtid, dictionary)) &&
                    dictionary.GetProperty(static_cast<ULONG>(propertyId), value) == S_OK &&
                    filter.Process(name.c_str(), value) && found)
                    found->Add(CString(name.c_str()));
            }
            list->Release();
        }
        sets->Release();
    }
    IEnumSTATSTG* elements = nullptr;
    if (FAILED(storage->EnumElements(0, nullptr, 0, &elements)))
        return E_POINTER;
    STATSTG stat{};
    while (elements->Next(1, &stat, nullptr) == S_OK) {
        if (stat.type == STGTY_STORAGE && stat.pwcsName) {
            IStorage* child = nullptr;
            // Compound files require child storages to be opened share exclusive, hence the added
            // flag.
            if (SUCCEEDED(storage->OpenStorage(stat.pwcsName, nullptr, stat.grfMode | STGM_SHARE_EXCLUSIVE, nullptr, 0,
                                               &child))) {
                Search(child, path + L"\\" + stat.pwcsName, propertyId, filter, found);
                child->Release();
            }
        }
        // The enumerator allocates the name and leaves it to the caller, so it is freed for
        // streams as well as storages, after its last use above.
        CoTaskMemFree(stat.pwcsName);
    }
    elements->Release();
    return S_OK;
}

} // namespace

// Adds a reference of its own; the caller keeps the one it had.
CKQStoragePtr::CKQStoragePtr(IStorage* storage)
{
    *this = storage;
}

CKQStoragePtr::CKQStoragePtr(const CKQStoragePtr& other)
{
    Share(other);
}

CKQStoragePtr& CKQStoragePtr::operator=(const CKQStoragePtr& other)
{
    // On self-assignment Close would empty the stack that Share is about to copy.
    if (this != &other) {
        Close();
        Share(other);
    }
    return *this;
}

CKQStoragePtr& CKQStoragePtr::operator=(IStorage* storage)
{
    Close();
    // Null leaves the pointer closed. The root path stays empty after an assignment, so a later
    // OpenRoot finds no match and opens its file anew.
    if (storage) {
        storage->AddRef();
        m_stack.push_back(storage);
    }
    return *this;
}

CKQStoragePtr::~CKQStoragePtr()
{
    Close();
}

// Overwrites the members without releasing them, so the object must be new or closed. Each storage
// on the stack gains one reference, which balances the releases that Close makes for both objects.
void CKQStoragePtr::Share(const CKQStoragePtr& other)
{
    m_rootPath = other.m_rootPath;
    m_subPath = other.m_subPath;
    m_stack = other.m_stack;
    for (IStorage* s : m_stack)
        s->AddRef();
    m_propertyStorage = other.m_propertyStorage;
    if (m_propertyStorage)
        m_propertyStorage->AddRef();
}

HRESULT CKQStoragePtr::OpenRoot(const wchar_t* path, ULONG mode)
{
    if (!path)
        return E_POINTER;
    const std::wstring whole(path);
    std::size_t length = 0;
    if (!RootLength(whole, length))
        return E_POINTER;
    const std::wstring root = whole.substr(0, length);
    // The same root text, compared with case, reuses the open storage and drops only what was
    // opened below it. The given mode has no effect then.
    if (!m_stack.empty() && root == m_rootPath) {
        ResetToRoot();
        return S_OK;
    }
    Close();
    // Set after Close, which clears it. When opening fails the path stays set, but the empty stack
    // keeps the test above from taking it for an open root.
    m_rootPath = root;
    IStorage* storage = nullptr;
    const HRESULT hr = KQGetRootStorage(root.c_str(), mode, FALSE, GUID_NULL, &storage);
    if (FAILED(hr))
        return hr;
    m_stack.push_back(storage);
    return hr;
}

HRESULT CKQStoragePtr::OpenSubStorage(const wchar_t* subPath, ULONG mode)
{
    if (m_stack.empty() || !subPath)
        return E_POINTER;
    // Sub paths count from the root, not from where the last call ended. The reset also clears
    // m_subPath, so the new value is stored after it.
    ResetToRoot();
    m_subPath = subPath;
    std::size_t start = 0;
    const std::wstring path(subPath);
    while (start < path.size()) {
        std::size_t end = path.find(L'\\', start);
        if (end == std::wstring::npos)
            end = path.size();
        const std::wstring piece = path.substr(start, end - start);
        start = end + 1;
        // Skips the empty piece before a leading separator, which OpenFullPath passes on, and
        // those between doubled ones.
        if (piece.empty())
            continue;
        IStorage* child = nullptr;
        const HRESULT opened = m_stack.back()->OpenStorage(piece.c_str(), nullptr, mode, nullptr, 0, &child);
        if (SUCCEEDED(opened)) {
            m_stack.push_back(child);
            continue;
        }
        // A piece that does not open as a storage is tried as the id of a property set. If it is
        // no id either, the storage error is returned. Storages opened so far stay on the stack
        // until the next reset.
        FMTID set{};
        if (FAILED(CLSIDFromString(piece.c_str(), &set)))
            return opened;
        IPropertySetStorage* sets = nullptr;
        if (FAILED(m_stack.back()->QueryInterface(IID_IPropertySetStorage, reinterpret_cast<void**>(&sets))))
            return E_POINTER;
        // ResetToRoot leaves the property set alone when only the root is on the stack, so one
        // opened directly on the root may still be held here. Overwriting it would lose its
        // reference.
        if (m_propertyStorage) {
            m_propertyStorage->Release();
            m_propertyStorage = nullptr;
        }
        const HRESULT hr = sets->Open(set, mode, &m_propertyStorage);
        sets->Release();
        // A property set ends the walk; pieces after it are not looked at.
        return hr;
    }
    return S_OK;
}

HRESULT CKQStoragePtr::OpenFullPath(const wchar_t* path, ULONG mode)
{
    HRESULT hr = OpenRoot(path, mode);
    if (FAILED(hr))
        return hr;
    std::size_t length = 0;
    // Cannot fail here, since OpenRoot has already split the same text. For `job.omf\A\B` the
    // length is 7 and `\A\B` is passed on.
    RootLength(path, length);
    return OpenSubStorage(path + length, mode);
}

void CKQStoragePtr::ResetToRoot()
{
    if (m_stack.size() > 1) {
        if (m_propertyStorage) {
            m_propertyStorage->Release();
            m_propertyStorage = nullptr;
        }
        // Children are released before their parents; the bottom entry is the root and stays.
        while (m_stack.size() > 1) {
            m_stack.back()->Release();
            m_stack.pop_back();
        }
    }
    m_subPath.clear();
}

void CKQStoragePtr::Close()
{
    if (m_propertyStorage) {
        m_propertyStorage->Release();
        m_propertyStorage = nullptr;
    }
    while (!m_stack.empty()) {
        m_stack.back()->Release();
        m_stack.pop_back();
    }
    m_rootPath.clear();
    m_subPath.clear();
}

// The base filter accepts each value, so a search with it lists the property sets that hold the
// property at all.
bool PropertyFilter::Process(const wchar_t*, CKQVariant)
{
    return true;
}

bool PropertyEqual::Process(const wchar_t*, CKQVariant value)
{
    return m_value == value;
}

bool PropertyNotEqual::Process(const wchar_t*, CKQVariant value)
{
    return m_value != value;
}

bool PropertyContain::Process(const wchar_t*, CKQVariant value)
{
    // Looks for the held text inside the given one, with case: `cam` is found in `webcam`, `Cam`
    // is not. An empty held text matches any value that converts to text; a value that does not
    // convert is no match.
    std::wstring held;
    std::wstring given;
    if (!TextOf(m_value, held) || !TextOf(value, given))
        return false;
    return given.find(held) != std::wstring::npos;
}

HRESULT KQFindPropertyInStorage(IStorage* storage, LONG propertyId, PropertyFilter& filter, CStringArray* found)
{
    if (!storage)
        return E_POINTER;
    // Storages below that cannot be searched are passed over; only the given
    // one's failure is reported.
    return Search(storage, std::wstring(), propertyId, filter, found);
}
