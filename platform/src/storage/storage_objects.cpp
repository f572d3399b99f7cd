// Storages, streams and property sets of a compound file in memory.
#include "docfile.h"
#include "unknown_impl.h"

#include "platform/text.h"

#include <algorithm>
#include <cstring>
#include <cwchar>
#include <new>

namespace platform::detail {

namespace {

// The terminator comes on top: 32 units are what a compound file's directory entry has room for.
// The stream names made for property sets have 27 characters and fit.
constexpr std::size_t kMaxNameLength = 31;
// Write and SetSize refuse to grow a stream past this, which also keeps its size within the ULONG
// counts of the stream calls.
constexpr ULONGLONG kMaxStreamSize = 0x7FFFFFFFull;

// Runs before names are looked up or stored, so the callers may pass the pointer on without
// testing it for null. A leading control character is accepted, which the names of property sets
// need.
HRESULT CheckName(const OLECHAR* name)
{
    if (!name)
        return STG_E_INVALIDPOINTER;
    std::size_t n = std::wcslen(name);
    if (n == 0 || n > kMaxNameLength)
        return STG_E_INVALIDNAME;
    for (const OLECHAR* p = name; *p; ++p)
        if (*p == L'/' || *p == L'\\' || *p == L':' || *p == L'!')
            return STG_E_INVALIDNAME;
    return S_OK;
}

bool WantsWrite(DWORD mode)
{
    // The low two bits hold the access mode and STGM_READ is 0 there, so flags such as STGM_CREATE
    // without an access mode count as read-only.
    return (mode & 3) != STGM_READ;
}

LPOLESTR CopyName(const std::wstring& name)
{
    // The caller of the COM method frees the name with CoTaskMemFree, so it must come from
    // CoTaskMemAlloc. Null means that memory ran out.
    auto* out = static_cast<LPOLESTR>(CoTaskMemAlloc((name.size() + 1) * sizeof(OLECHAR)));
    if (out)
        std::wmemcpy(out, name.c_str(), name.size() + 1);
    return out;
}

// Serves streams, storages and the element enumerator. The record is emptied first, so the name is
// null when STATFLAG_NONAME is given or the copy fails, and callers can tell whether there is one
// to free.
HRESULT FillStat(const Element& e, DWORD mode, STATSTG* stat, DWORD flags)
{
    if (!stat)
        return STG_E_INVALIDPOINTER;
    *stat = STATSTG{};
    if (!(flags & STATFLAG_NONAME)) {
        stat->pwcsName = CopyName(e.name);
        if (!stat->pwcsName)
            return E_OUTOFMEMORY;
    }
    stat->type = e.isStorage ? STGTY_STORAGE : STGTY_STREAM;
    // A storage has no bytes of its own, so its size is reported as 0.
    stat->cbSize.QuadPart = e.isStorage ? 0 : e.data->size();
    stat->mtime = e.modified;
    stat->ctime = e.created;
    stat->atime = e.accessed;
    stat->grfMode = mode;
    stat->clsid = e.clsid;
    stat->grfStateBits = e.stateBits;
    return S_OK;
}

// ---- streams ----

class DocStream final : public UnknownImpl<IStream> {
public:
    // Streams opened on one element share its bytes, and a write by one is seen by the others at
    // once; the position belongs to each object. Holding the element keeps its bytes alive after
    // it is removed from its storage, and holding the document lets Commit work after the storages
    // are released.
    DocStream(std::shared_ptr<Document> doc, std::shared_ptr<Element> element, DWORD mode)
        : m_doc(std::move(doc)), m_element(std::move(element)), m_mode(mode)
    {
    }
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        return Answer(riid, ppv, {IID_IStream, IID_ISequentialStream});
    }
    STDMETHODIMP Read(void* buffer, ULONG count, ULONG* read) override
    {
        if (!buffer && count)
            return STG_E_INVALIDPOINTER;
        const Bytes& data = *m_element->data;
        ULONG n = 0;
        // The position may lie past the end after a Seek or a shrinking SetSize; then nothing is
        // read and the call still succeeds. With 10 bytes, position 8 and a count of 5, it reads 2
        // and returns S_OK, so a caller finds the end from *read.
        if (m_position < data.size())
            n = static_cast<ULONG>(std::min<ULONGLONG>(count, data.size() - m_position));
        if (n)
            std::memcpy(buffer, data.data() + m_position, n);
        m_position += n;
        if (read)
            *read = n;
        return S_OK;
    }
    STDMETHODIMP Write(const void* buffer, ULONG count, ULONG* written) override
    {
        if (written)
            *written = 0;
        // Both must allow writing: the mode this stream was opened with and the document as a
        // whole.
        if (!WantsWrite(m_mode) || !m_doc->Writable())
            return STG_E_ACCESSDENIED;
        if (!buffer && count)
            return STG_E_INVALIDPOINTER;
        // Returns before the resize, so writing nothing past the end does not lengthen the stream.
        if (count == 0)
            return S_OK;
        // The position is compared first, so the subtraction can't wrap, and no sum is formed that
        // could overflow.
        if (m_position > kMaxStreamSize || count > kMaxStreamSize - m_position)
            return STG_E_MEDIUMFULL;
        Bytes& data = *m_element->data;
        try {
            // Writing past the end fills the gap with zeros: with 4 bytes, position 10 and a count
            // of 2, the stream grows to 12 and bytes 4 to 9 are 0. If memory runs out, the bytes
            // and the position stay as they were.
            if (data.size() < m_position + count)
                data.resize(static_cast<std::size_t>(m_position + count));
        } catch (const std::bad_alloc&) {
            return STG_E_INSUFFICIENTMEMORY;
        }
        std::memcpy(data.data() + m_position, buffer, count);
        m_position += count;
        m_doc->Touch();
        if (written)
            *written = count;
        return S_OK;
    }
    STDMETHODIMP Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* newPosition) override
    {
        HRESULT hr = SeekedPosition(m_position, m_element->data->size(), move, origin, m_position);
        if (SUCCEEDED(hr) && newPosition)
            newPosition->QuadPart = m_position;
        return hr;
    }
    STDMETHODIMP SetSize(ULARGE_INTEGER size) override
    {
        if (!WantsWrite(m_mode) || !m_doc->Writable())
            return STG_E_ACCESSDENIED;
        if (size.QuadPart > kMaxStreamSize)
            return STG_E_MEDIUMFULL;
        try {
            // Growth adds zeros and shrinking cuts the tail. The position is not moved, so it can
            // end up past the new end.
            m_element->data->resize(static_cast<std::size_t>(size.QuadPart));
        } catch (const std::bad_alloc&) {
            return STG_E_INSUFFICIENTMEMORY;
        }
        m_doc->Touch();
        return S_OK;
    }
    STDMETHODIMP CopyTo(IStream* target, ULARGE_INTEGER count, ULARGE_INTEGER* read, ULARGE_INTEGER* written) override
    {
        if (!target)
            return STG_E_INVALIDPOINTER;
        const Bytes& data = *m_element->data;
        // The test keeps the unsigned difference from wrapping when the position is past the end.
        ULONGLONG available = m_position < data.size() ? data.size() - m_position : 0;
        // Write takes a 32-bit count, so the amount is also capped at 0xFFFFFFFF. A caller may
        // pass a count larger than the stream to copy the rest of it.
        ULONG n = static_cast<ULONG>(std::min<ULONGLONG>({count.QuadPart, available, 0xFFFFFFFFull}));
        ULONG done = 0;
        HRESULT hr = n ? target->Write(data.data() + m_position, n, &done) : S_OK;
        m_position += n;
        if (read)
            read->QuadPart = n;
        if (written)
            written->QuadPart = done;
        return hr;
    }
    // Flushes the whole document, with changes made through other objects, not just this stream.
    STDMETHODIMP Commit(DWORD) override { return m_doc->Flush(); }
    // Writes go straight into the shared bytes, so there is no earlier state kept here to go back
    // to.
    STDMETHODIMP Revert() override { return S_OK; }
    STDMETHODIMP LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return STG_E_INVALIDFUNCTION; }
    STDMETHODIMP UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return STG_E_INVALIDFUNCTION; }
    STDMETHODIMP Stat(STATSTG* stat, DWORD flags) override { return FillStat(*m_element, m_mode, stat, flags); }
    STDMETHODIMP Clone(IStream** clone) override
    {
        if (!clone)
            return STG_E_INVALIDPOINTER;
        auto* c = new (std::nothrow) DocStream(m_doc, m_element, m_mode);
        if (!c)
            return E_OUTOFMEMORY;
        // The clone starts at the same position and then moves on its own, over the same bytes.
        c->m_position = m_position;
        *clone = c;
        return S_OK;
    }

private:
    std::shared_ptr<Document> m_doc;
    std::shared_ptr<Element> m_element;
    DWORD m_mode;
    ULONGLONG m_position = 0;
};

// ---- enumerations ----

// An enumerator over a snapshot of items, each handed out through `fill`
// (which may allocate; `release` undoes it when a later item fails).
template <class Interface, class Item, class Out> class ListEnum final : public UnknownImpl<Interface> {
public:
    using Fill = HRESULT (*)(const Item&, Out&);
    using Release = void (*)(Out&);
    // The list is fixed when the enumerator is made: elements added to or removed from the storage
    // later don't change it. Elements are held by pointer, though, so their size, name and times
    // are read when Next hands them out.
    ListEnum(const IID& iid, std::vector<Item> items, Fill fill, Release release)
        : m_iid(iid), m_items(std::move(items)), m_fill(fill), m_release(release)
    {
    }
    // The base class depends on the template parameter, so Answer is found only through this.
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override { return this->Answer(riid, ppv, {m_iid}); }
    STDMETHODIMP Next(ULONG count, Out* out, ULONG* fetched) override
    {
        if (!out)
            return STG_E_INVALIDPOINTER;
        ULONG n = 0;
        // Over 5 items, a first call for 3 returns S_OK with 3, and a second call for 3 returns
        // S_FALSE with 2.
        for (; n < count && m_next < m_items.size(); ++n, ++m_next) {
            HRESULT hr = m_fill(m_items[m_next], out[n]);
            if (FAILED(hr)) {
                // A failed call must leave the caller nothing to free, so the items this call has
                // already filled are released. The fill functions clean up after their own
                // failure.
                for (ULONG k = 0; k < n; ++k)
                    m_release(out[k]);
                return hr;
            }
        }
        if (fetched)
            *fetched = n;
        return n == count ? S_OK : S_FALSE;
    }
    STDMETHODIMP Skip(ULONG count) override
    {
        // m_next never passes the size, so this can't wrap. Skipping more than is left stops at
        // the end and returns S_FALSE.
        std::size_t left = m_items.size() - m_next;
        m_next += std::min<std::size_t>(count, left);
        return count <= left ? S_OK : S_FALSE;
    }
    STDMETHODIMP Reset() override
    {
        m_next = 0;
        return S_OK;
    }
    STDMETHODIMP Clone(Interface** clone) override
    {
        if (!clone)
            return STG_E_INVALIDPOINTER;
        // Copies the item list as well, so the clone has its own snapshot and outlives this
        // enumerator.
        auto* c = new (std::nothrow) ListEnum(m_iid, m_items, m_fill, m_release);
        if (!c)
            return E_OUTOFMEMORY;
        c->m_next = m_next;
        *clone = c;
        return S_OK;
    }

private:
    IID m_iid;
    std::vector<Item> m_items;
    Fill m_fill;
    Release m_release;
    std::size_t m_next = 0;
};

HRESULT FillElement(const std::shared_ptr<Element>& e, STATSTG& out)
{
    // No element is opened by the enumeration, so a mode of 0 is reported. The name is asked for,
    // and ReleaseElement frees it if a later item fails.
    return FillStat(*e, 0, &out, STATFLAG_DEFAULT);
}
void ReleaseElement(STATSTG& out)
{
    CoTaskMemFree(out.pwcsName);
}

// What the property enumerator keeps per property. It has copies of the name and type but no
// value, so it doesn't depend on the set once made.
struct PropertyItem {
    std::wstring name;
    PROPID id;
    VARTYPE vt;
};

HRESULT FillProperty(const PropertyItem& item, STATPROPSTG& out)
{
    // Set before the copy is tried, so a property without a name gives a null pointer rather than
    // an empty string.
    out.lpwstrName = nullptr;
    if (!item.name.empty() && !(out.lpwstrName = CopyName(item.name)))
        return E_OUTOFMEMORY;
    out.propid = item.id;
    out.vt = item.vt;
    return S_OK;
}
void ReleaseProperty(STATPROPSTG& out)
{
    CoTaskMemFree(out.lpwstrName);
}

HRESULT FillPropertySet(const STATPROPSETSTG& item, STATPROPSETSTG& out)
{
    out = item;
    return S_OK;
}
// Nothing was allocated, but ListEnum calls its release function without testing for null, so one
// must be given.
void ReleasePropertySet(STATPROPSETSTG&)
{
}

using ElementEnum = ListEnum<IEnumSTATSTG, std::shared_ptr<Element>, STATSTG>;
using PropertyEnum = ListEnum<IEnumSTATPROPSTG, PropertyItem, STATPROPSTG>;
using PropertySetEnum = ListEnum<IEnumSTATPROPSETSTG, STATPROPSETSTG, STATPROPSETSTG>;

// ---- property storages ----

class PropertyStorage final : public UnknownImpl<IPropertyStorage> {
public:
    // Works on a parsed copy of the set. Changes stay in m_set, marked by m_dirty, until Save
    // turns them into bytes on Commit or on destruction. Two objects on one stream have separate
    // copies, and a save replaces the whole stream, so the last one saved wins.
    PropertyStorage(std::shared_ptr<Document> doc, std::shared_ptr<Element> stream, DWORD mode)
        : m_doc(std::move(doc)), m_stream(std::move(stream)), m_mode(mode)
    {
    }
    ~PropertyStorage() override
    {
        // Releasing the last reference saves pending changes into the document in memory. The
        // result can't be returned from here, so a caller who needs it must call Commit first.
        if (m_dirty)
            Save();
    }

    // DocStorage uses these three to set the object up: Open parses the stream, while Create fills
    // the empty set and marks it dirty.
    HRESULT LoadFromStream() { return ParsePropertySet(*m_stream->data, m_set); }
    PropertySet& Set() { return m_set; }
    void MarkDirty() { m_dirty = true; }

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override { return Answer(riid, ppv, {IID_IPropertyStorage}); }

    STDMETHODIMP ReadMultiple(ULONG count, const PROPSPEC* specs, PROPVARIANT* values) override
    {
        if (count == 0)
            return S_FALSE;
        if (!specs || !values)
            return STG_E_INVALIDPOINTER;
        bool any = false;
        for (ULONG i = 0; i < count; ++i) {
            // Done first for each value, so one that isn't found comes back as VT_EMPTY, and the
            // clean-up below never meets an uninitialized record.
            PropVariantInit(&values[i]);
            PROPID id;
            if (!Resolve(specs[i], id))
                continue;
            for (auto& [pid, value] : m_set.values) {
                if (pid != id)
                    continue;
                HRESULT hr = PropVariantCopy(&values[i], &value);
                if (FAILED(hr)) {
                    // Frees the values before i. The one that failed is still empty, because
                    // PropVariantCopy writes its target only on success.
                    FreePropVariantArray(i, values);
                    return hr;
                }
                any = true;
                break;
            }
        }
        return any ? S_OK : S_FALSE;
    }

    STDMETHODIMP WriteMultiple(ULONG count, const PROPSPEC* specs, const PROPVARIANT* values,
                               PROPID firstNameId) override
    {
        if (!WantsWrite(m_mode))
            return STG_E_ACCESSDENIED;
        if (count && (!specs || !values))
            return STG_E_INVALIDPOINTER;
        // The types are checked before anything is changed: one value of another type in the set
        // would make SerializePropertySet refuse all of it.
        for (ULONG i = 0; i < count; ++i)
            if (!IsStorableType(values[i].vt))
                return STG_E_INVALIDPARAMETER;
        for (ULONG i = 0; i < count; ++i) {
            PROPID id;
            if (specs[i].ulKind == PRSPEC_LPWSTR) {
                if (!specs[i].lpwstr || !*specs[i].lpwstr)
                    return STG_E_INVALIDPARAMETER;
                // An unknown name gets a free id and enters the dictionary at once, so the same
                // name later in the same call resolves to that id instead of getting a second one.
                if (!Resolve(specs[i], id)) {
                    id = NewId(firstNameId);
                    if (id == PID_ILLEGAL)
                        return STG_E_INSUFFICIENTMEMORY;
                    m_set.names.emplace_back(id, specs[i].lpwstr);
                }
            } else if (specs[i].ulKind == PRSPEC_PROPID) {
                id = specs[i].propid;
                // The dictionary and code page ids belong to entries that SerializePropertySet
                // writes itself; a value stored under one would clash with them.
                if (id == PID_DICTIONARY || id == PID_CODEPAGE || id >= PID_MIN_READONLY)
                    return STG_E_INVALIDPARAMETER;
            } else {
                return STG_E_INVALIDPARAMETER;
            }
            PROPVARIANT copy;
            HRESULT hr = PropVariantCopy(&copy, &values[i]);
            if (FAILED(hr))
                return hr;
            // Replaces the value in place if the id is present, so an id occurs once in the list.
            // The old value is cleared only after the copy has worked, so running out of memory
            // doesn't lose it.
            auto it = std::find_if(m_set.values.begin(), m_set.values.end(),
                                   [&](const auto& entry) { return entry.first == id; });
            if (it != m_set.values.end()) {
                PropVariantClear(&it->second);
                it->second = copy;
            } else {
                m_set.values.emplace_back(id, copy);
            }
            // Set for each item, so those stored before a later one fails are still saved.
            m_dirty = true;
        }
        return S_OK;
    }

    STDMETHODIMP DeleteMultiple(ULONG count, const PROPSPEC* specs) override
    {
        if (!WantsWrite(m_mode))
            return STG_E_ACCESSDENIED;
        if (count && !specs)
            return STG_E_INVALIDPOINTER;
        for (ULONG i = 0; i < count; ++i) {
            PROPID id;
            // A property that isn't there is no error; the call goes on and returns S_OK.
            if (!Resolve(specs[i], id))
                continue;
            for (auto it = m_set.values.begin(); it != m_set.values.end(); ++it) {
                if (it->first == id) {
                    // Erasing the entry would not free the value's memory, so it is cleared first.
                    // The name stays in the dictionary, and a later write under it gets the same
                    // id. The loop must end after the erase, which makes the iterator invalid.
                    PropVariantClear(&it->second);
                    m_set.values.erase(it);
                    m_dirty = true;
                    break;
                }
            }
        }
        return S_OK;
    }

    STDMETHODIMP ReadPropertyNames(ULONG count, const PROPID* ids, LPOLESTR* names) override
    {
        if (count && (!ids || !names))
            return STG_E_INVALIDPOINTER;
        bool any = false;
        for (ULONG i = 0; i < count; ++i) {
            // An id without a name gives null in its place. Names that are found are copies for
            // the caller to free.
            names[i] = nullptr;
            for (const auto& [id, name] : m_set.names)
                if (id == ids[i]) {
                    names[i] = CopyName(name);
                    any = true;
                    break;
                }
        }
        return any ? S_OK : S_FALSE;
    }

    STDMETHODIMP WritePropertyNames(ULONG count, const PROPID* ids, const LPOLESTR* names) override
    {
        if (!WantsWrite(m_mode))
            return STG_E_ACCESSDENIED;
        if (count && (!ids || !names))
            return STG_E_INVALIDPOINTER;
        for (ULONG i = 0; i < count; ++i) {
            if (!names[i] || ids[i] == PID_DICTIONARY || ids[i] == PID_CODEPAGE)
                return STG_E_INVALIDPARAMETER;
            // Drops the old name first, so an id has one name at a time.
            RemoveName(ids[i]);
            m_set.names.emplace_back(ids[i], names[i]);
            m_dirty = true;
        }
        return S_OK;
    }

    STDMETHODIMP DeletePropertyNames(ULONG count, const PROPID* ids) override
    {
        if (!WantsWrite(m_mode))
            return STG_E_ACCESSDENIED;
        if (count && !ids)
            return STG_E_INVALIDPOINTER;
        // RemoveName must stay on the left of the ||. The other way round, a set that is already
        // dirty would skip the call and keep the name.
        for (ULONG i = 0; i < count; ++i)
            m_dirty = RemoveName(ids[i]) || m_dirty;
        return S_OK;
    }

    STDMETHODIMP Commit(DWORD) override
    {
        // Save must come first: it puts the set into the stream's bytes, and the flush works on
        // the document that holds them.
        HRESULT hr = Save();
        return FAILED(hr) ? hr : m_doc->Flush();
    }

    STDMETHODIMP Revert() override
    {
        m_dirty = false;
        return LoadFromStream();
    }

    STDMETHODIMP Enum(IEnumSTATPROPSTG** enumerator) override;

    STDMETHODIMP SetTimes(const FILETIME*, const FILETIME*, const FILETIME*) override { return S_OK; }

    STDMETHODIMP SetClass(REFCLSID classId) override
    {
        if (!WantsWrite(m_mode))
            return STG_E_ACCESSDENIED;
        m_set.clsid = classId;
        m_dirty = true;
        return S_OK;
    }

    STDMETHODIMP Stat(STATPROPSETSTG* stat) override
    {
        if (!stat)
            return STG_E_INVALIDPOINTER;
        *stat = STATPROPSETSTG{};
        stat->fmtid = m_set.fmtid;
        stat->clsid = m_set.clsid;
        stat->grfFlags = m_set.flags;
        return S_OK;
    }

    // An empty result means the property has no name; FillProperty turns it into a null pointer.
    std::wstring NameOf(PROPID id) const
    {
        for (const auto& [pid, name] : m_set.names)
            if (pid == id)
                return name;
        return {};
    }

private:
    bool Resolve(const PROPSPEC& spec, PROPID& id) const
    {
        // A numeric id is passed through without looking for it, so true does not mean that a
        // value exists. Callers search the values themselves.
        if (spec.ulKind == PRSPEC_PROPID) {
            id = spec.propid;
            return true;
        }
        if (spec.ulKind != PRSPEC_LPWSTR || !spec.lpwstr)
            return false;
        // The set's flags decide the comparison: "Title" finds "title" unless the set has
        // PROPSETFLAG_CASE_SENSITIVE.
        bool exact = (m_set.flags & PROPSETFLAG_CASE_SENSITIVE) != 0;
        for (const auto& [pid, name] : m_set.names)
            if (exact ? name == spec.lpwstr : CompareNoCase(name, spec.lpwstr) == 0) {
                id = pid;
                return true;
            }
        return false;
    }

    // Looks at values and names alike. A value may have no name, and a name may outlast its
    // deleted value; handing out either id again would tie a new property to the old one.
    bool InUse(PROPID id) const
    {
        for (const auto& [pid, value] : m_set.values)
            if (pid == id)
                return true;
        for (const auto& [pid, name] : m_set.names)
            if (pid == id)
                return true;
        return false;
    }

    PROPID NewId(PROPID first) const
    {
        // Takes the first free id from the caller's starting point, which is raised if it lies in
        // the reserved range. Starting at 100 with 100 and 101 in use gives 102. PID_ILLEGAL means
        // that none is left below the read-only range.
        PROPID id = first < PID_FIRST_USABLE ? PID_FIRST_USABLE : first;
        for (; id < PID_MIN_READONLY; ++id)
            if (!InUse(id))
                return id;
        return PID_ILLEGAL;
    }

    bool RemoveName(PROPID id)
    {
        auto before = m_set.names.size();
        m_set.names.erase(std::remove_if(m_set.names.begin(), m_set.names.end(),
                                         [&](const auto& entry) { return entry.first == id; }),
                          m_set.names.end());
        return before != m_set.names.size();
    }

    HRESULT Save()
    {
        if (!m_dirty)
            return S_OK;
        // Serializes into a separate buffer, so a failure leaves the stream's old bytes in place
        // and the set still dirty for another try.
        Bytes bytes;
        HRESULT hr = SerializePropertySet(m_set, bytes);
        if (FAILED(hr))
            return hr;
        *m_stream->data = std::move(bytes);
        m_doc->Touch();
        m_dirty = false;
        return S_OK;
    }

    std::shared_ptr<Document> m_doc;
    std::shared_ptr<Element> m_stream;
    DWORD m_mode;
    PropertySet m_set;
    bool m_dirty = false;
};

STDMETHODIMP PropertyStorage::Enum(IEnumSTATPROPSTG** enumerator)
{
    if (!enumerator)
        return STG_E_INVALIDPOINTER;
    // Built from the values, so a name whose value was deleted is not listed.
    std::vector<PropertyItem> items;
    for (const auto& [id, value] : m_set.values)
        items.push_back({NameOf(id), id, value.vt});
    *enumerator =
        new (std::nothrow) PropertyEnum(IID_IEnumSTATPROPSTG, std::move(items), FillProperty, ReleaseProperty);
    return *enumerator ? S_OK : E_OUTOFMEMORY;
}

// ---- storages ----

class DocStorage final : public RefCounted<IStorage, IPropertySetStorage> {
public:
    // Storages opened on one element share it: changes are made in the document's tree and are
    // seen by the others at once. The document lives as long as some object made from it.
    DocStorage(std::shared_ptr<Document> doc, std::shared_ptr<Element> element, DWORD mode)
        : m_doc(std::move(doc)), m_element(std::move(element)), m_mode(mode)
    {
    }
    virtual ~DocStorage() = default;

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        if (!ppv)
            return E_POINTER;
        // The two interfaces are separate bases with different addresses, so the cast decides
        // which pointer goes out. IUnknown goes through IStorage whichever interface is asked, as
        // COM needs one pointer to identify an object.
        if (riid == IID_IUnknown || riid == IID_IStorage)
            *ppv = static_cast<IStorage*>(this);
        else if (riid == IID_IPropertySetStorage)
            *ppv = static_cast<IPropertySetStorage*>(this);
        else
            return *ppv = nullptr, E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    // IStorage

    STDMETHODIMP CreateStream(const OLECHAR* name, DWORD mode, DWORD, DWORD, IStream** stream) override
    {
        if (!stream)
            return STG_E_INVALIDPOINTER;
        *stream = nullptr;
        if (HRESULT hr = CheckName(name); FAILED(hr))
            return hr;
        if (!CanWrite())
            return STG_E_ACCESSDENIED;
        // With STGM_CREATE an element of the same name is replaced, whether it is a stream or a
        // storage. Streams still open on the old element keep its bytes, but these no longer
        // belong to the tree.
        auto existing = m_element->Find(name);
        if (existing && !(mode & STGM_CREATE))
            return STG_E_FILEALREADYEXISTS;
        auto element = std::make_shared<Element>();
        element->name = name;
        if (existing)
            m_element->Remove(name);
        m_element->children.push_back(element);
        m_doc->Touch();
        *stream = new (std::nothrow) DocStream(m_doc, element, mode);
        return *stream ? S_OK : E_OUTOFMEMORY;
    }
    STDMETHODIMP OpenStream(const OLECHAR* name, void*, DWORD mode, DWORD, IStream** stream) override
    {
        if (!stream)
            return STG_E_INVALIDPOINTER;
        *stream = nullptr;
        if (HRESULT hr = CheckName(name); FAILED(hr))
            return hr;
        auto element = m_element->Find(name);
        // A storage of this name counts as not found, just as OpenStorage treats a stream.
        if (!element || element->isStorage)
            return STG_E_FILENOTFOUND;
        if (WantsWrite(mode) && !CanWrite())
            return STG_E_ACCESSDENIED;
        *stream = new (std::nothrow) DocStream(m_doc, element, mode);
        return *stream ? S_OK : E_OUTOFMEMORY;
    }
    STDMETHODIMP CreateStorage(const OLECHAR* name, DWORD mode, DWORD, DWORD, IStorage** storage) override
    {
        if (!storage)
            return STG_E_INVALIDPOINTER;
        *storage = nullptr;
        if (HRESULT hr = CheckName(name); FAILED(hr))
            return hr;
        if (!CanWrite())
            return STG_E_ACCESSDENIED;
        auto existing = m_element->Find(name);
        if (existing && !(mode & STGM_CREATE))
            return STG_E_FILEALREADYEXISTS;
        auto element = std::make_shared<Element>();
        element->name = name;
        // Set before the element joins the tree, since lookups, Stat and copying tell storages
        // from streams by this flag.
        element->isStorage = true;
        if (existing)
            m_element->Remove(name);
        m_element->children.push_back(element);
        m_doc->Touch();
        return CreateStorageObject(m_doc, element, mode, storage);
    }
    STDMETHODIMP OpenStorage(const OLECHAR* name, IStorage*, DWORD mode, SNB, DWORD, IStorage** storage) override
    {
        if (!storage)
            return STG_E_INVALIDPOINTER;
        *storage = nullptr;
        if (HRESULT hr = CheckName(name); FAILED(hr))
            return hr;
        auto element = m_element->Find(name);
        if (!element || !element->isStorage)
            return STG_E_FILENOTFOUND;
        if (WantsWrite(mode) && !CanWrite())
            return STG_E_ACCESSDENIED;
        return CreateStorageObject(m_doc, element, mode, storage);
    }
    STDMETHODIMP CopyTo(DWORD, const IID*, SNB, IStorage* target) override
    {
        if (!target)
            return STG_E_INVALIDPOINTER;
        // Writes through the interface of the target, so the target may be any IStorage, in
        // another document or of another implementation.
        return CopyElements(*m_element, target);
    }
    STDMETHODIMP MoveElementTo(const OLECHAR*, IStorage*, const OLECHAR*, DWORD) override
    {
        return STG_E_UNIMPLEMENTEDFUNCTION;
    }
    STDMETHODIMP Commit(DWORD) override { return m_doc->Flush(); }
    STDMETHODIMP Revert() override
    {
        // Changes are made in place; only direct mode is served.
        return (m_mode & STGM_TRANSACTED) ? STG_E_UNIMPLEMENTEDFUNCTION : S_OK;
    }
    STDMETHODIMP EnumElements(DWORD, void*, DWORD, IEnumSTATSTG** enumerator) override
    {
        if (!enumerator)
            return STG_E_INVALIDPOINTER;
        *enumerator =
            new (std::nothrow) ElementEnum(IID_IEnumSTATSTG, m_element->children, FillElement, ReleaseElement);
        return *enumerator ? S_OK : E_OUTOFMEMORY;
    }
    STDMETHODIMP DestroyElement(const OLECHAR* name) override
    {
        if (HRESULT hr = CheckName(name); FAILED(hr))
            return hr;
        if (!CanWrite())
            return STG_E_ACCESSDENIED;
        if (!m_element->Find(name))
            return STG_E_FILENOTFOUND;
        // Takes the element off the list of children, and with it whatever lies below. Objects
        // still open on it keep their own element alive.
        m_element->Remove(name);
        m_doc->Touch();
        return S_OK;
    }
    STDMETHODIMP RenameElement(const OLECHAR* oldName, const OLECHAR* newName) override
    {
        if (HRESULT hr = CheckName(oldName); FAILED(hr))
            return hr;
        if (HRESULT hr = CheckName(newName); FAILED(hr))
            return hr;
        if (!CanWrite())
            return STG_E_ACCESSDENIED;
        auto element = m_element->Find(oldName);
        if (!element)
            return STG_E_FILENOTFOUND;
        if (m_element->Find(newName))
            return STG_E_FILEALREADYEXISTS;
        element->name = newName;
        m_doc->Touch();
        return S_OK;
    }
    STDMETHODIMP SetElementTimes(const OLECHAR* name, const FILETIME* created, const FILETIME* accessed,
                                 const FILETIME* modified) override
    {
        // A null name stands for this storage itself. Each time that is null is left as it is.
        std::shared_ptr<Element> element = name ? m_element->Find(name) : m_element;
        if (!element)
            return STG_E_FILENOTFOUND;
        if (created)
            element->created = *created;
        if (accessed)
            element->accessed = *accessed;
        if (modified)
            element->modified = *modified;
        m_doc->Touch();
        return S_OK;
    }
    STDMETHODIMP SetClass(REFCLSID classId) override
    {
        if (!CanWrite())
            return STG_E_ACCESSDENIED;
        m_element->clsid = classId;
        m_doc->Touch();
        return S_OK;
    }
    STDMETHODIMP SetStateBits(DWORD bits, DWORD mask) override
    {
        if (!CanWrite())
            return STG_E_ACCESSDENIED;
        // Only bits within the mask change: state 0x0F with mask 0x03 and bits 0x01 gives 0x0C |
        // 0x01 = 0x0D.
        m_element->stateBits = (m_element->stateBits & ~mask) | (bits & mask);
        m_doc->Touch();
        return S_OK;
    }
    STDMETHODIMP Stat(STATSTG* stat, DWORD flags) override
    {
        HRESULT hr = FillStat(*m_element, m_mode, stat, flags);
        // The root of a file is named by the file's path, as callers take names after files from it.
        if (SUCCEEDED(hr) && stat->pwcsName && m_element == m_doc->root) {
            // Without a path the name given by the lock bytes is used, and if that is empty too,
            // the element's own name stays.
            const std::wstring file = m_doc->Path().empty() ? m_doc->LockBytesName() : m_doc->Path();
            if (file.empty())
                return hr;
            LPOLESTR path = CopyName(file);
            if (!path)
                return E_OUTOFMEMORY;
            // The old name is freed only once the new one has been allocated.
            CoTaskMemFree(stat->pwcsName);
            stat->pwcsName = path;
        }
        return hr;
    }

    // IPropertySetStorage
    STDMETHODIMP Create(REFFMTID fmtid, const CLSID* classId, DWORD flags, DWORD mode, IPropertyStorage** out) override
    {
        if (!out)
            return STG_E_INVALIDPOINTER;
        *out = nullptr;
        if (flags & PROPSETFLAG_NONSIMPLE)
            return STG_E_UNIMPLEMENTEDFUNCTION;
        if (!CanWrite())
            return STG_E_ACCESSDENIED;
        std::wstring name = PropertySetStreamName(fmtid);
        auto existing = m_element->Find(name);
        if (existing && !(mode & STGM_CREATE))
            return STG_E_FILEALREADYEXISTS;
        if (existing)
            m_element->Remove(name);
        auto element = std::make_shared<Element>();
        element->name = name;
        m_element->children.push_back(element);
        auto* storage = new (std::nothrow) PropertyStorage(m_doc, element, mode);
        if (!storage)
            return E_OUTOFMEMORY;
        storage->Set().fmtid = fmtid;
        storage->Set().clsid = classId ? *classId : GUID_NULL;
        storage->Set().flags = flags;
        // Even a set without properties must be written, for its header carries the identifiers.
        // Until the first save the new stream is empty, and opening it again answers
        // STG_E_INVALIDHEADER.
        storage->MarkDirty();
        m_doc->Touch();
        *out = storage;
        return S_OK;
    }
    STDMETHODIMP Open(REFFMTID fmtid, DWORD mode, IPropertyStorage** out) override
    {
        if (!out)
            return STG_E_INVALIDPOINTER;
        *out = nullptr;
        auto element = m_element->Find(PropertySetStreamName(fmtid));
        if (!element || element->isStorage)
            return STG_E_FILENOTFOUND;
        if (WantsWrite(mode) && !CanWrite())
            return STG_E_ACCESSDENIED;
        auto* storage = new (std::nothrow) PropertyStorage(m_doc, element, mode);
        if (!storage)
            return E_OUTOFMEMORY;
        HRESULT hr = storage->LoadFromStream();
        if (FAILED(hr)) {
            // The object isn't dirty, so releasing it does not save and the unreadable stream
            // keeps its bytes.
            storage->Release();
            return hr;
        }
        *out = storage;
        return S_OK;
    }
    STDMETHODIMP Delete(REFFMTID fmtid) override { return DestroyElement(PropertySetStreamName(fmtid).c_str()); }
    STDMETHODIMP Enum(IEnumSTATPROPSETSTG** enumerator) override
    {
        if (!enumerator)
            return STG_E_INVALIDPOINTER;
        std::vector<STATPROPSETSTG> items;
        // Judges by the stream's name and doesn't parse the content. The class and flags therefore
        // stay zero in the results, and a listed set may still fail to open.
        for (const auto& child : m_element->children) {
            FMTID fmtid;
            if (child->isStorage || !PropertySetIdFromName(child->name, fmtid))
                continue;
            STATPROPSETSTG stat{};
            stat.fmtid = fmtid;
            items.push_back(stat);
        }
        *enumerator = new (std::nothrow)
            PropertySetEnum(IID_IEnumSTATPROPSETSTG, std::move(items), FillPropertySet, ReleasePropertySet);
        return *enumerator ? S_OK : E_OUTOFMEMORY;
    }

private:
    bool CanWrite() const { return WantsWrite(m_mode) && m_doc->Writable(); }

    // Copies depth first. Children of the same name in the target are replaced through
    // STGM_CREATE, and its other children stay. The first failure ends the copy, with what was
    // copied until then left in the target.
    static HRESULT CopyElements(const Element& from, IStorage* target)
    {
        for (const auto& child : from.children) {
            if (child->isStorage) {
                IStorage* sub = nullptr;
                HRESULT hr = target->CreateStorage(child->name.c_str(),
                                                   STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, 0, &sub);
                if (FAILED(hr))
                    return hr;
                sub->SetClass(child->clsid);
                hr = CopyElements(*child, sub);
                // Released before the result is tested, so neither path leaks the storage; the
                // stream below is handled the same way.
                sub->Release();
                if (FAILED(hr))
                    return hr;
            } else {
                IStream* stream = nullptr;
                HRESULT hr = target->CreateStream(child->name.c_str(),
                                                  STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, 0, &stream);
                if (FAILED(hr))
                    return hr;
                ULONG written = 0;
                hr = child->data->empty()
                         ? S_OK
                         : stream->Write(child->data->data(), static_cast<ULONG>(child->data->size()), &written);
                stream->Release();
                if (FAILED(hr))
                    return hr;
            }
        }
        return S_OK;
    }

    std::shared_ptr<Document> m_doc;
    std::shared_ptr<Element> m_element;
    DWORD m_mode;
};

} // namespace

HRESULT CreateStorageObject(std::shared_ptr<Document> document, std::shared_ptr<Element> element, DWORD mode,
                            IStorage** out)
{
    *out = new (std::nothrow) DocStorage(std::move(document), std::move(element), mode);
    return *out ? S_OK : E_OUTOFMEMORY;
}

} // namespace platform::detail

// ---- property-set stream names ----

namespace platform {

namespace {
// 32 characters, one for each value of five bits. The position is the value, so changing the order
// would change the names of stored sets.
constexpr char kAlphabet[] = "abcdefghijklmnopqrstuvwxyz012345";
}

std::wstring PropertySetStreamName(REFFMTID fmtid)
{
    // These two sets have fixed names; the others get a name computed from their identifier.
    if (fmtid == FMTID_SummaryInformation)
        return L"\005SummaryInformation";
    if (fmtid == FMTID_DocSummaryInformation)
        return L"\005DocumentSummaryInformation";
    BYTE bytes[16];
    GuidToBytes(fmtid, bytes);
    std::wstring name(1, L'\005');
    // Five bits at a time, lowest bits first, over the 128 bits of the identifier.
    for (int i = 0; i < 26; ++i) {
        // Character 1 starts at bit 5: byte 0 gives its top 3 bits and byte 1 its low 2. The last,
        // at bit 125, has only the top 3 bits of byte 15, so it lies between a and h.
        int bit = i * 5;
        unsigned value = bytes[bit / 8] >> (bit % 8);
        // Five bits starting past bit 3 run over into the next byte. The bound stops this at the
        // last character, which has no next byte.
        if (bit % 8 > 3 && bit / 8 + 1 < 16)
            value |= static_cast<unsigned>(bytes[bit / 8 + 1]) << (8 - bit % 8);
        // The mask drops the bits of the neighbouring characters.
        name.push_back(static_cast<wchar_t>(kAlphabet[value & 31]));
    }
    return name;
}

bool PropertySetIdFromName(const std::wstring& name, FMTID& fmtid)
{
    if (name == L"\005SummaryInformation") {
        fmtid = FMTID_SummaryInformation;
        return true;
    }
    if (name == L"\005DocumentSummaryInformation") {
        fmtid = FMTID_DocSummaryInformation;
        return true;
    }
    // One marker character and 26 of five bits each, which cover the 128 bits of the identifier.
    if (name.size() != 27 || name[0] != L'\005')
        return false;
    // One byte more than an identifier, because the last character, at bit 125, also writes into
    // byte 16.
    BYTE bytes[17] = {};
    for (int i = 0; i < 26; ++i) {
        wchar_t c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(name[1 + i])));
        const char* at = c < 128 ? std::strchr(kAlphabet, static_cast<char>(c)) : nullptr;
        // strchr finds the string's own terminator when asked for 0, so a zero character must be
        // refused separately.
        if (!at || c == 0)
            return false;
        unsigned value = static_cast<unsigned>(at - kAlphabet);
        int bit = i * 5;
        bytes[bit / 8] |= static_cast<BYTE>(value << (bit % 8));
        if (bit % 8 > 3)
            bytes[bit / 8 + 1] |= static_cast<BYTE>(value >> (8 - bit % 8));
    }
    fmtid = GuidFromBytes(bytes);
    // Encodes the result again, so each identifier has one accepted name. A last character of i
    // has value 8, whose bit lands in byte 16 and is lost; it would encode as a, and the name is
    // refused. The two fixed sets are likewise refused under a computed name.
    return PropertySetStreamName(fmtid) == name;
}

} // namespace platform

// ---- compound files ----

using platform::detail::CreateStorageObject;
using platform::detail::Document;

namespace {

// Shared by the four entry points below: exactly one of bytes and path is given. The returned
// storage holds the document, so it lives on after the local pointer is gone.
HRESULT OpenDocument(ILockBytes* bytes, const OLECHAR* path, DWORD mode, bool create, IStorage** storage)
{
    if (!storage)
        return STG_E_INVALIDPOINTER;
    *storage = nullptr;
    std::shared_ptr<Document> doc;
    try {
        doc = std::make_shared<Document>(bytes, path ? std::wstring(path) : std::wstring(), mode);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    if (create) {
        // Creating writes to the file, so a read-only mode is refused before anything is touched.
        if (!doc->Writable())
            return STG_E_INVALIDFLAG;
        // A new, empty compound file is written at once.
        doc->Touch();
        HRESULT hr = doc->Flush();
        if (FAILED(hr))
            return hr;
    } else {
        // The content is loaded before the storage object is made, so a file that can't be read
        // gives an error and a null storage.
        HRESULT hr = doc->Load();
        if (FAILED(hr))
            return hr;
    }
    return CreateStorageObject(doc, doc->root, mode, storage);
}

} // namespace

HRESULT StgCreateDocfile(const OLECHAR* path, DWORD mode, DWORD, IStorage** storage)
{
    if (!path)
        return STG_E_INVALIDNAME; // temporary compound files are made on lock bytes
    if (!(mode & STGM_CREATE)) {
        IStorage* probe = nullptr;
        // Looks for a compound file at the path by opening it read-only. If one opens, it must be
        // released and left alone, as the caller did not ask to replace it.
        if (SUCCEEDED(OpenDocument(nullptr, path, STGM_READ, false, &probe))) {
            probe->Release();
            return STG_E_FILEALREADYEXISTS;
        }
    }
    return OpenDocument(nullptr, path, mode, true, storage);
}

HRESULT StgOpenStorage(const OLECHAR* path, IStorage*, DWORD mode, SNB, DWORD, IStorage** storage)
{
    if (!path)
        return STG_E_INVALIDNAME;
    return OpenDocument(nullptr, path, mode, false, storage);
}

HRESULT StgCreateDocfileOnILockBytes(ILockBytes* bytes, DWORD mode, DWORD, IStorage** storage)
{
    if (!bytes)
        return STG_E_INVALIDPOINTER;
    return OpenDocument(bytes, nullptr, mode, true, storage);
}

HRESULT StgOpenStorageOnILockBytes(ILockBytes* bytes, IStorage*, DWORD mode, SNB, DWORD, IStorage** storage)
{
    if (!bytes)
        return STG_E_INVALIDPOINTER;
    return OpenDocument(bytes, nullptr, mode, false, storage);
}

HRESULT GetClassFile(LPCOLESTR path, CLSID* classId)
{
    if (!path || !classId)
        return E_INVALIDARG;
    *classId = GUID_NULL;
    IStorage* root = nullptr;
    HRESULT hr = StgOpenStorage(path, nullptr, STGM_READ | STGM_SHARE_DENY_WRITE, nullptr, 0, &root);
    if (FAILED(hr))
        return hr;
    STATSTG stat{};
    // The name isn't asked for, so there is nothing to free; only the class of the root is needed.
    hr = root->Stat(&stat, STATFLAG_NONAME);
    root->Release();
    if (SUCCEEDED(hr))
        *classId = stat.clsid;
    return hr;
}

HRESULT StgIsStorageFile(const OLECHAR* path)
{
    if (!path)
        return STG_E_INVALIDNAME;
    IStorage* storage = nullptr;
    const HRESULT hr = OpenDocument(nullptr, path, STGM_READ | STGM_SHARE_DENY_WRITE, false, &storage);
    // The storage is null unless the open succeeded. It was made just for the test.
    if (storage)
        storage->Release();
    // Just this code is turned into S_FALSE, for a file that isn't a storage. Other failures are
    // passed on, so a caller must not take every result but S_OK for that answer.
    if (hr == STG_E_FILEALREADYEXISTS)
        return S_FALSE;
    return FAILED(hr) ? hr : S_OK;
}

HRESULT StgIsStorageILockBytes(ILockBytes* bytes)
{
    if (!bytes)
        return STG_E_INVALIDPOINTER;
    // Loads into a local document without making a storage object. Unlike the test for a path, a
    // failed load gives S_FALSE whatever its cause.
    Document doc(bytes, std::wstring(), STGM_READ);
    return SUCCEEDED(doc.Load()) ? S_OK : S_FALSE;
}
