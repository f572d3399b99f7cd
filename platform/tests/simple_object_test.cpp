// One count serves every interface an object derives from; the release that
// ends it runs the whole object's destructor.
#include <platform/simple_object.h>

#include <gtest/gtest.h>

namespace {

struct IFirstFace : public IUnknown {
    virtual int STDMETHODCALLTYPE First() = 0;
};
struct ISecondFace : public IUnknown {
    virtual int STDMETHODCALLTYPE Second() = 0;
};
const IID IID_IFirstFace = {0x6A1C0F52, 0x3B7E, 0x4D0A, {0x9E, 0x21, 0x7C, 0x5D, 0x8B, 0x0F, 0x1A, 0x01}};
const IID IID_ISecondFace = {0x6A1C0F52, 0x3B7E, 0x4D0A, {0x9E, 0x21, 0x7C, 0x5D, 0x8B, 0x0F, 0x1A, 0x02}};

class TwoFaces : public platform::RefCounted<IFirstFace, ISecondFace> {
public:
    TwoFaces(bool* gone, ULONG born) : RefCounted(born), m_gone(gone) {}
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override
    {
        return platform::AnswerFaces(iid, out,
                                     {{IID_IFirstFace, static_cast<IFirstFace*>(this)},
                                      {IID_ISecondFace, static_cast<ISecondFace*>(this)}});
    }
    int STDMETHODCALLTYPE First() override { return 1; }
    int STDMETHODCALLTYPE Second() override { return 2; }

private:
    ~TwoFaces() override { *m_gone = true; }
    bool* m_gone;
};

// A first base that needs constructor arguments, and an object that lets go
// of itself from its destructor.
struct NumberedFace : IFirstFace {
    explicit NumberedFace(int number) : m_number(number) {}
    int STDMETHODCALLTYPE First() override { return m_number; }
    int m_number;
};
class Numbered final : public platform::RefCounted<NumberedFace> {
public:
    Numbered(bool* gone, int number) : RefCounted(1, number), m_gone(gone) {}
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override
    {
        return platform::AnswerFaces(iid, out, {{IID_IFirstFace, static_cast<IFirstFace*>(this)}});
    }
    // A reference taken to outlive a call and given back without deleting.
    ULONG Guarded()
    {
        AddRef();
        Release();
        return DropReference();
    }

private:
    ~Numbered() override
    {
        SetReferences(1);
        AddRef();
        Release(); // would delete twice without the stand-in count
        *m_gone = true;
    }
    bool* m_gone;
};

} // namespace

TEST(RefCounted, AFirstBaseTakesArgumentsAndACountMayBeSetOrGivenBack)
{
    bool gone = false;
    auto* object = new Numbered(&gone, 7);
    EXPECT_EQ(object->First(), 7);
    EXPECT_EQ(object->AddRef(), 2u);
    EXPECT_EQ(object->Guarded(), 1u);
    EXPECT_FALSE(gone);
    EXPECT_EQ(object->Release(), 0u);
    EXPECT_TRUE(gone);
}

TEST(RefCounted, OneCountServesEveryFaceAndTheLastReleaseDeletes)
{
    bool gone = false;
    auto* object = new TwoFaces(&gone, 1);
    ISecondFace* second = nullptr;
    ASSERT_EQ(object->QueryInterface(IID_ISecondFace, reinterpret_cast<void**>(&second)), S_OK);
    EXPECT_EQ(second->Second(), 2);
    IUnknown* unknown = nullptr;
    ASSERT_EQ(second->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unknown)), S_OK);
    EXPECT_EQ(unknown, static_cast<IUnknown*>(static_cast<IFirstFace*>(object)));
    EXPECT_EQ(unknown->Release(), 2u);
    EXPECT_EQ(static_cast<IFirstFace*>(object)->Release(), 1u);
    EXPECT_FALSE(gone);
    EXPECT_EQ(second->Release(), 0u);
    EXPECT_TRUE(gone);

    // An object whose creator takes the first reference is born with none.
    gone = false;
    auto* unowned = new TwoFaces(&gone, 0);
    EXPECT_EQ(static_cast<ISecondFace*>(unowned)->AddRef(), 1u);
    EXPECT_EQ(static_cast<IFirstFace*>(unowned)->Release(), 0u);
    EXPECT_TRUE(gone);
}
