// Play lists: entries of a time-ordered table, each a span of time positions
// with an object attached. The image operators keep their sub-expressions
// per time range in such a table.
#pragma once

#include <platform/com.h>
#include <platform/record_enumerator.h>

#include <cstdint>
#include <new>
#include <vector>

// {3FF3E11F-D97D-4D56-94B8-8677A0E012A0}
DEFINE_GUID(IID_IKQEnumPlayList, 0x3FF3E11F, 0xD97D, 0x4D56, 0x94, 0xB8, 0x86, 0x77, 0xA0, 0xE0, 0x12, 0xA0);

// The kind FillHoles gives the gap entries it makes.
constexpr int32_t KQPLAYLIST_GAP = 5;
constexpr ULONG KQPLAYLIST_NOTFOUND = 0xFFFFFFFFu;

struct tagKQPLAYLIST {
    int64_t llStart;    // first position covered
    int64_t llDuration; // covers llStart <= t < llStart + llDuration
    int32_t lKind;      // -1 unless the users give it a meaning
    IUnknown* pObject;  // may be null
};

struct IKQEnumPlayList : IUnknown {
    // Each object handed out carries a reference that the receiver releases.
    STDMETHOD(Next)(ULONG count, tagKQPLAYLIST* out, ULONG* fetched) PURE;
    STDMETHOD(Skip)(ULONG count) PURE;
    STDMETHOD(Reset)() PURE;
    STDMETHOD(Clone)(IKQEnumPlayList** out) PURE;

protected:
    ~IKQEnumPlayList() = default;
};

// A play list that owns a reference on its object.
class CKQPlayList : public tagKQPLAYLIST {
public:
    CKQPlayList() : tagKQPLAYLIST{0, 0, -1, nullptr} {}
    explicit CKQPlayList(const tagKQPLAYLIST* record);
    CKQPlayList(const CKQPlayList& other) : CKQPlayList(static_cast<const tagKQPLAYLIST*>(&other)) {}
    CKQPlayList& operator=(const CKQPlayList& other) { return *this = static_cast<const tagKQPLAYLIST&>(other); }
    CKQPlayList& operator=(const tagKQPLAYLIST& record);
    ~CKQPlayList();

    bool Hit(int64_t t) const { return llStart <= t && t < llStart + llDuration; }
    bool Overlap(int64_t start, int64_t duration) const
    {
        return start + duration > llStart && start < llStart + llDuration;
    }
    operator tagKQPLAYLIST*() { return this; }
    operator const tagKQPLAYLIST*() const { return this; }
};

// Entries sorted by start; an entry with the start of existing ones goes
// after them. Entries are expected not to overlap: the users remove what a
// new span touches before adding it.
class CKQPlayListArray {
public:
    CKQPlayListArray() = default;
    CKQPlayListArray(const CKQPlayListArray&) = default;
    CKQPlayListArray& operator=(const CKQPlayListArray&) = default;
    virtual ~CKQPlayListArray() = default;

    ULONG GetNumPlayLists() const { return static_cast<ULONG>(m_entries.size()); }
    // A default play list past the end.
    CKQPlayList GetPlayList(ULONG index) const;
    const tagKQPLAYLIST* GetPlayLists() const { return m_entries.empty() ? nullptr : m_entries.data(); }
    // Past the end, a default entry that belongs to no table.
    CKQPlayList& operator[](ULONG index);
    const CKQPlayList& operator[](ULONG index) const;

    HRESULT AddPlayList(const tagKQPLAYLIST* record);
    // Keeps what was added before the first failure.
    HRESULT AddPlayLists(ULONG count, const tagKQPLAYLIST* records);
    // E_INVALIDARG past the end.
    HRESULT RemovePlayList(ULONG index);
    // Removes, whole, every entry that ends after start and begins before
    // start + duration.
    void RemovePlayLists(int64_t start, int64_t duration);
    void RemoveAllPlayLists() { m_entries.clear(); }
    ULONG TimeToIndex(int64_t t) const;
    // Widens [start, stop) outwards to the nearest entry boundaries; where no
    // entry bounds it, to the whole time line.
    void QtzSpanToNearestBoundaries(int64_t& start, int64_t& stop) const;
    // Inserts gap entries between the entries and from `start` to `stop`.
    HRESULT FillHoles(int64_t start, int64_t stop);

private:
    int64_t FindIndexFromTime(int64_t t, int64_t from) const;
    HRESULT InsertAt(size_t index, const tagKQPLAYLIST* record);

    std::vector<CKQPlayList> m_entries;
    CKQPlayList m_none;
};

// A reference-counted enumerator over a copy of a table, filled through its
// array base. Used by one thread at a time.
class CKQEnumPlayLists
    : public platform::RecordEnumerator<CKQEnumPlayLists, IKQEnumPlayList, IID_IKQEnumPlayList, tagKQPLAYLIST>,
      public CKQPlayListArray {
public:
    // A Next of none needs no buffer; more than one needs `fetched`.
    static constexpr platform::EnumArguments kArguments = platform::EnumArguments::PointerForMany;
    static HRESULT CreateInstance(CKQEnumPlayLists** out);
    CKQEnumPlayLists() = default;
    // Reads the source from its start; the copy is sorted.
    explicit CKQEnumPlayLists(IKQEnumPlayList* source);
    // The entries, with a count of one and the cursor at the start.
    CKQEnumPlayLists(const CKQEnumPlayLists& other);
    CKQEnumPlayLists& operator=(const CKQEnumPlayLists&) = delete;

    // The enumerator's own entries, as they stand at each call.
    struct View {
        const CKQPlayListArray& entries;
        ULONG size() const { return entries.GetNumPlayLists(); }
        tagKQPLAYLIST operator[](ULONG index) const { return entries[index]; }
    };
    View List() const { return {*this}; }
    CKQEnumPlayLists* Copy() const { return new (std::nothrow) CKQEnumPlayLists(*this); }
    // The receiver of an entry owns a reference to its object.
    static void Hold(tagKQPLAYLIST& entry)
    {
        if (entry.pObject)
            entry.pObject->AddRef();
    }

protected:
    ~CKQEnumPlayLists() override = default;
};
