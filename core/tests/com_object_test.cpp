// QueryInterface through chained interface maps, reference counting and the
// pseudo-object and nested-child faces.
#include <corbel/com_object.h>
#include <corbel/nested_child.h>
#include <corbel/pseudo_com_object.h>

#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <memory>
#include <thread>
#include <vector>

namespace {

// {11111111-0000-0000-0000-000000000001} and friends: interfaces served by embedded faces.
DEFINE_GUID(IID_Alpha, 0x11111111, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1);
DEFINE_GUID(IID_Beta, 0x11111111, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2);
DEFINE_GUID(IID_Unserved, 0x11111111, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3);

// An embedded face that answers one identifier and counts on its owner.
class Face : public IUnknown {
public:
    // Keeps just a reference to the owner and calls nothing on it, so an owner can pass *this from
    // its own member initializers, before it is fully built.
    Face(CKQCOMObject& owner, const GUID& iid, int tag) : m_owner(owner), m_iid(iid), tag(tag) {}
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        // Even IID_IUnknown is refused unless it is the one identifier given at construction; a
        // face does not forward other queries to its owner.
        if (riid != m_iid) {
            *ppv = nullptr;
            return E_NOINTERFACE;
        }
        *ppv = this;
        AddRef();
        return S_OK;
    }
    // A reference taken through a face holds the whole object. The matching Release may therefore
    // destroy the owner and, with it, this face, so a caller must not touch the face after giving
    // up its last reference.
    STDMETHODIMP_(ULONG) AddRef() override { return m_owner.AddRef(); }
    STDMETHODIMP_(ULONG) Release() override { return m_owner.Release(); }

private:
    CKQCOMObject& m_owner;
    GUID m_iid;

public:
    // Tells the faces apart when two answer the same identifier: IID_Alpha comes from tag 1 on a
    // BaseObject and from tag 3 on a DerivedObject.
    int tag;
};

class ChildFace : public CKQNestedChild {
public:
    explicit ChildFace(CKQCOMObject& owner) : CKQNestedChild(owner) {}
    // Forwarded to the owner for the same reason as in Face: the child is a member, so its
    // lifetime is the owner's and it can have no count of its own.
    STDMETHODIMP_(ULONG) AddRef() override { return m_pOwner->AddRef(); }
    STDMETHODIMP_(ULONG) Release() override { return m_pOwner->Release(); }
};

// Counts BaseObject destructions, those of DerivedObject included. Several tests destroy such
// objects, so a test that reads it has to reset it first.
std::atomic<int> g_destroyed{0};

class BaseObject : public CKQCOMObject {
    KQ_DECLARE_INTERFACE_MAP()
public:
    BaseObject() : m_alpha(*this, IID_Alpha, 1), m_child(*this) {}
    ~BaseObject() override { ++g_destroyed; }
    Face m_alpha;
    ChildFace m_child;
};

// The second argument names the class whose map is searched when this one has no match. That link
// is how a DerivedObject still answers IID_IKQChild, which its own map does not list.
KQ_BEGIN_INTERFACE_MAP(BaseObject, CKQCOMObject)
KQ_INTERFACE_PART(BaseObject, IID_Alpha, m_alpha)
KQ_INTERFACE_PART(BaseObject, IID_IKQChild, m_child)
KQ_END_INTERFACE_MAP()

// Its own map lists Beta and a second Alpha face, which hides the base's.
class DerivedObject : public BaseObject {
    KQ_DECLARE_INTERFACE_MAP()
public:
    DerivedObject() : m_beta(*this, IID_Beta, 2), m_alpha2(*this, IID_Alpha, 3) {}
    Face m_beta;
    Face m_alpha2;
};

KQ_BEGIN_INTERFACE_MAP(DerivedObject, BaseObject)
KQ_INTERFACE_PART(DerivedObject, IID_Beta, m_beta)
KQ_INTERFACE_PART(DerivedObject, IID_Alpha, m_alpha2)
KQ_END_INTERFACE_MAP()

// A map entry may serve IUnknown itself.
class UnknownServed : public CKQCOMObject {
    KQ_DECLARE_INTERFACE_MAP()
public:
    UnknownServed() : m_face(*this, IID_IUnknown, 9) {}
    Face m_face;
};

KQ_BEGIN_INTERFACE_MAP(UnknownServed, CKQCOMObject)
KQ_INTERFACE_PART(UnknownServed, IID_IUnknown, m_face)
KQ_END_INTERFACE_MAP()

struct Garbage {
    // A non-null start value. A failed query has to overwrite it with null, and a pointer that was
    // already null could not show that.
    void* p = reinterpret_cast<void*>(0x1234);
};

} // namespace

TEST(ComObject, BareObjectAnswersOnlyIUnknown)
{
    auto* object = new CKQCOMObject;
    // Construct leaves the count at 1. The successful query below raises it to 2, so the two
    // releases answer 1 and 0, and the second ends the object.
    EXPECT_EQ(object->Construct(), S_OK);
    Garbage out;
    EXPECT_EQ(object->QueryInterface(IID_IUnknown, nullptr), E_POINTER);
    EXPECT_EQ(object->QueryInterface(IID_Alpha, &out.p), E_NOINTERFACE);
    EXPECT_EQ(out.p, nullptr);
    ASSERT_EQ(object->QueryInterface(IID_IUnknown, &out.p), S_OK);
    EXPECT_EQ(out.p, static_cast<IUnknown*>(object));
    EXPECT_EQ(object->Release(), 1u);
    EXPECT_EQ(object->Release(), 0u);
}

TEST(ComObject, ReleaseCountsAndTheLastOneDestroys)
{
    // Other tests destroy BaseObjects too, so the count may not be zero here.
    g_destroyed = 0;
    auto* object = new BaseObject;
    // A new object starts with one reference, which belongs to its creator; the first AddRef
    // therefore answers 2.
    EXPECT_EQ(object->AddRef(), 2u);
    EXPECT_EQ(object->Release(), 1u);
    EXPECT_EQ(g_destroyed.load(), 0);
    EXPECT_EQ(object->Release(), 0u);
    EXPECT_EQ(g_destroyed.load(), 1);
}

TEST(ComObject, MapsAreSearchedFromTheMostDerivedClassUp)
{
    auto* object = new DerivedObject;
    struct Case {
        const GUID* iid;
        HRESULT hr;
        const void* face;
    } cases[] = {
        {&IID_Beta, S_OK, &object->m_beta},
        {&IID_Alpha, S_OK, &object->m_alpha2},                           // the derived entry hides the base's
        {&IID_IKQChild, S_OK, static_cast<IKQChild*>(&object->m_child)}, // from the base map
        {&IID_IUnknown, S_OK, static_cast<IUnknown*>(static_cast<CKQCOMObject*>(object))},
        {&IID_Unserved, E_NOINTERFACE, nullptr},
    };
    // Each round starts from a fresh Garbage, so the null expected for IID_Unserved is really
    // written by that query and not left over from the round before.
    for (const Case& c : cases) {
        Garbage out;
        EXPECT_EQ(object->QueryInterface(*c.iid, &out.p), c.hr) << platform::GuidToNarrowString(*c.iid);
        EXPECT_EQ(out.p, c.face) << platform::GuidToNarrowString(*c.iid);
        // A successful query adds a reference on the owner. Giving it back in each round leaves
        // the creator's single reference at the end.
        if (out.p)
            static_cast<IUnknown*>(out.p)->Release();
    }
    // Zero here also shows that none of the queries above kept an extra reference.
    EXPECT_EQ(object->Release(), 0u);
}

TEST(ComObject, BaseObjectDoesNotSeeTheDerivedMap)
{
    auto* object = new BaseObject;
    void* out = nullptr;
    // The search goes from a class to its base and not the other way, so an entry of DerivedObject
    // cannot answer for a plain BaseObject.
    EXPECT_EQ(object->QueryInterface(IID_Beta, &out), E_NOINTERFACE);
    ASSERT_EQ(object->QueryInterface(IID_Alpha, &out), S_OK);
    EXPECT_EQ(static_cast<Face*>(out)->tag, 1);
    static_cast<IUnknown*>(out)->Release();
    object->Release();
}

TEST(ComObject, AMapMayServeIUnknown)
{
    auto* object = new UnknownServed;
    void* out = nullptr;
    ASSERT_EQ(object->QueryInterface(IID_IUnknown, &out), S_OK);
    // The map entry comes before the object's built-in IUnknown answer: the pointer is the face,
    // not the object itself.
    EXPECT_EQ(out, static_cast<IUnknown*>(&object->m_face));
    static_cast<IUnknown*>(out)->Release();
    object->Release();
}

TEST(ComObject, FinalReleaseHookRunsOnceAndMayKeepTheObject)
{
    class Kept : public CKQCOMObject {
    public:
        // Does not call the base's hook, so the object outlives its last release. That is what
        // allows Kept to be a local variable below.
        void OnFinalRelease() override
        {
            ++finalReleases;
            // The hook runs while the count still reads 1, although the Release that called it
            // answers 0.
            countInHook = m_lRefCount.load();
        }
        int finalReleases = 0;
        LONG countInHook = 0;
    };
    Kept kept;
    // Traced through the test: Release answers 0 and runs the hook, the count stays at 1, AddRef
    // answers 2, and two more releases answer 1 and 0, the latter running the hook a second time.
    EXPECT_EQ(kept.Release(), 0u);
    EXPECT_EQ(kept.finalReleases, 1);
    EXPECT_EQ(kept.countInHook, 1);
    // Kept alive with the count the hook saw; the next last release calls it again.
    EXPECT_EQ(kept.AddRef(), 2u);
    EXPECT_EQ(kept.Release(), 1u);
    EXPECT_EQ(kept.Release(), 0u);
    EXPECT_EQ(kept.finalReleases, 2);
}

TEST(ComObject, CopyHasItsOwnCount)
{
    CKQCOMObject original;
    // Brings the original to 2 before the copy is made. A copied count would make the copy's
    // AddRef answer 3 instead of 2. Neither local object is released to zero, which would run the
    // default final release on stack memory.
    original.AddRef();
    CKQCOMObject copy(original);
    EXPECT_EQ(copy.AddRef(), 2u);
    EXPECT_EQ(original.AddRef(), 3u);
}

TEST(ComObjectThreads, EightThreadsShareObjectsAndFinishEachExactlyOnce)
{
    // Every object is released last by several threads at once; a release that
    // is not a single atomic step finishes some object twice (the address
    // sanitizer reports the second delete) or never.
    class Counted : public CKQCOMObject {
    public:
        explicit Counted(std::atomic<int>& finals) : m_finals(finals) {}
        void OnFinalRelease() override
        {
            // Counted before the base's hook runs, because that hook ends the object and m_finals
            // is a member of it.
            ++m_finals;
            CKQCOMObject::OnFinalRelease();
        }

    private:
        std::atomic<int>& m_finals;
    };
    constexpr int kThreads = 8, kObjects = 3000, kPairs = 3;
    std::atomic<int> finals{0};
    std::vector<Counted*> objects;
    for (int i = 0; i < kObjects; ++i) {
        objects.push_back(new Counted(finals));
        // Starts at 1 because the new object already brings the first thread's reference: 1 + 7
        // makes the 8 that the threads later drop.
        for (int t = 1; t < kThreads; ++t)
            objects.back()->AddRef(); // one reference per thread
    }
    // All threads start on each object together, so that its last references
    // are dropped at the same moment.
    std::barrier sync(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&] {
            // The vector is not changed while the threads run, so they can read it without a lock.
            // After its own last Release a thread must not touch that object again.
            for (Counted* object : objects) {
                sync.arrive_and_wait();
                // These pairs cannot reach zero, since the thread still holds its own reference.
                // They make the count move up and down while other threads drop theirs.
                for (int k = 0; k < kPairs; ++k) {
                    object->AddRef();
                    object->Release();
                }
                object->Release();
            }
        });
    // Joined before the total is read, and before the barrier and the vector, which the threads
    // use by reference, go out of scope.
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(finals.load(), kObjects);
}

TEST(PseudoComObject, AnswersClassIdWithItsSecondFace)
{
    class Pseudo : public CKQBasePseudoCOMObject {};
    auto* object = new Pseudo;
    Garbage out;
    EXPECT_EQ(object->QueryInterface(IID_IKQClassID, nullptr), E_POINTER);
    ASSERT_EQ(object->QueryInterface(IID_IKQClassID, &out.p), S_OK);
    // The cast from void* is right only because the query stored an IKQClassID pointer; the second
    // face does not have the address of the object's first base.
    auto* classId = static_cast<IKQClassID*>(out.p);
    EXPECT_EQ(classId, static_cast<IKQClassID*>(object));
    EXPECT_EQ(classId->IsKindOf(IID_IKQClassID), S_OK);
    // Another identifier is a plain "no" (S_FALSE), not an error.
    EXPECT_EQ(classId->IsKindOf(IID_Alpha), S_FALSE);
    void* unknown = nullptr;
    // Asked through the second face, IUnknown must still be the pointer the object itself gives,
    // as COM compares objects by that pointer. The double cast below picks one of the two IUnknown
    // bases.
    ASSERT_EQ(classId->QueryInterface(IID_IUnknown, &unknown), S_OK);
    EXPECT_EQ(unknown, static_cast<IUnknown*>(static_cast<CKQCOMObject*>(object)));
    // out.p still holds the class-id face here, so the null afterwards is written by the failed
    // query. The face stays reachable through classId, which is released below.
    EXPECT_EQ(object->QueryInterface(IID_Alpha, &out.p), E_NOINTERFACE);
    EXPECT_EQ(out.p, nullptr);
    static_cast<IUnknown*>(unknown)->Release();
    // The count was 3: the creator's, classId's and unknown's. With unknown released, this brings
    // it to 1.
    EXPECT_EQ(classId->Release(), 1u);
    EXPECT_EQ(object->Release(), 0u);
}

TEST(NestedChild, KnowsItsParentAndCountsOnItsOwner)
{
    auto* object = new BaseObject;
    void* out = nullptr;
    ASSERT_EQ(object->QueryInterface(IID_IKQChild, &out), S_OK);
    auto* child = static_cast<IKQChild*>(out);
    // One reference from creation and one from the query make 2, so this AddRef answers 3.
    EXPECT_EQ(object->AddRef(), 3u); // the answer's reference went to the owner
    object->Release();

    Garbage garbage;
    EXPECT_EQ(child->QueryInterface(IID_IKQChild, nullptr), E_POINTER);
    // The child does not answer IUnknown, unlike the object that holds it.
    EXPECT_EQ(child->QueryInterface(IID_IUnknown, &garbage.p), E_NOINTERFACE);
    EXPECT_EQ(garbage.p, nullptr);

    // A non-null value that is not used as a pointer; GetParent has to replace it with null when
    // no parent is set.
    IUnknown* parentOut = reinterpret_cast<IUnknown*>(0x1);
    EXPECT_EQ(child->GetParent(IID_IUnknown, nullptr), E_POINTER);
    EXPECT_EQ(child->GetParent(IID_IUnknown, &parentOut), S_FALSE);
    EXPECT_EQ(parentOut, nullptr);

    auto* parent = new CKQCOMObject;
    EXPECT_EQ(child->SetParent(parent), S_OK);
    EXPECT_EQ(parent->AddRef(), 2u); // no reference was taken
    parent->Release();
    // The parent is asked for the interface, so the result carries a reference on the parent,
    // which parentOut->Release() returns.
    EXPECT_EQ(child->GetParent(IID_IUnknown, &parentOut), S_OK);
    EXPECT_EQ(parentOut, static_cast<IUnknown*>(parent));
    parentOut->Release();
    // A set parent that lacks the interface gives its own error, which keeps this case apart from
    // S_FALSE for no parent.
    EXPECT_EQ(child->GetParent(IID_Alpha, &parentOut), E_NOINTERFACE);
    // The child holds the parent without a reference, so it has to forget it before the parent is
    // released below.
    child->SetParent(nullptr);
    EXPECT_EQ(child->GetParent(IID_IUnknown, &parentOut), S_FALSE);
    parent->Release();

    // A copy shares parent and owner.
    ChildFace copy(object->m_child);
    // The owner's count was 2, the creator's and child's. An answer of 3 shows that the copy
    // counts on the same owner.
    EXPECT_EQ(copy.AddRef(), 3u);
    copy.Release();
    child->Release();
    object->Release();
}
