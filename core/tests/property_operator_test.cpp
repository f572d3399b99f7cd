// Operators with property containers: lookup order, reference count, ports
// and their teardown, and the container's faces on the operator.
#include "param_dict_double.h"
#include "property_container_fixture.h"

#include <corbel/property_operator.h>

#include <gtest/gtest.h>

#include <string>

using namespace corbel_test;
using platform::ComPtr;

namespace property_operator_test {

// Found by this identifier in both operator classes below, which each add the property with the
// value 2.0.
const GUID kStrength = PropId(401);

// An operator with one input port, one output port and one property, all made in the constructor,
// so a new object can be queried at once. The destructor reports through a caller's flag, which
// lets a test tell the Release that destroys the object from those before it.
class PropertyOperator : public CKQOperator {
public:
    explicit PropertyOperator(bool* destroyed = nullptr) : m_destroyed(destroyed)
    {
        SetName(L"Operator");
        CreatePortIn(L"In", 0, nullptr);
        CreatePortOut(L"Out", 0, nullptr);
        CKQVariant value(2.0);
        AddDynamicProperty(kStrength, value.Get(), L"Strength", L"Strength", 0x0004, 0, nullptr, TRUE, nullptr,
                           nullptr);
    }
    ~PropertyOperator() override
    {
        if (m_destroyed)
            *m_destroyed = true;
    }
    STDMETHODIMP RequestData(IUnknown*, tagKQGRAPHPARAM*, tagKQGRAPHDATA*) override { return E_NOTIMPL; }
    // The cast names CKQCOMObject because a direct conversion to IUnknown would be ambiguous
    // between the interfaces the operator derives from. The lookup test expects a query for
    // IID_IUnknown to answer this same pointer.
    IUnknown* Self() { return static_cast<CKQCOMObject*>(this); }

private:
    // Borrowed, and null when nobody asks. A flag passed in has to outlive the operator, since the
    // destructor writes to it.
    bool* m_destroyed;
};

// Unlike the operator above, it makes no ports in its constructor, so its test starts from zero
// and can watch CreateInOutPorts add them.
class PropertyFilter : public CKQFilterOperator {
public:
    PropertyFilter()
    {
        CKQVariant value(2.0);
        AddDynamicProperty(kStrength, value.Get(), L"Strength", L"Strength", 0x0004, 0, nullptr, TRUE, nullptr,
                           nullptr);
    }
    STDMETHODIMP RequestData(IUnknown*, tagKQGRAPHPARAM*, tagKQGRAPHDATA*) override { return E_NOTIMPL; }
};

// Reads the count from what Release returns: a count of 1 goes to 2 and back, and the answer is 1.
// The caller must hold a reference, or the Release here would be the last.
ULONG Count(IUnknown* unknown)
{
    unknown->AddRef();
    return unknown->Release();
}

TEST(PropertyOperatorTest, LooksUpNodeThenContainerThenIdentity)
{
    // Declared ahead of the operator, so it is in place before the constructor adds the property
    // and still there when the operator is destroyed.
    ScopedParamDict dict;
    bool destroyed = false;
    auto* op = new PropertyOperator(&destroyed);
    EXPECT_EQ(Count(op->Self()), 1u); // the creator's reference

    // Node faces come from the node part, the container's faces from the container.
    ComPtr<IKQMediaNode> node;
    ASSERT_EQ(op->Self()->QueryInterface(IID_IKQMediaNode, node.put_void()), S_OK);
    EXPECT_EQ(node.get(), static_cast<IKQMediaNode*>(op));
    ComPtr<IKQProperties> props;
    ASSERT_EQ(node->QueryInterface(IID_IKQProperties, props.put_void()), S_OK);
    EXPECT_EQ(props.get(), static_cast<IKQProperties*>(op));
    ComPtr<IKQAnimation> animation;
    EXPECT_EQ(props->QueryInterface(IID_IKQAnimation, animation.put_void()), S_OK);
    ComPtr<IUnknown> unknown;
    ASSERT_EQ(props->QueryInterface(IID_IUnknown, unknown.put_void()), S_OK);
    EXPECT_EQ(unknown.get(), op->Self());
    // The creator's reference plus one each for node, props, animation and unknown makes 5. A face
    // with a count of its own would leave this number lower.
    EXPECT_EQ(Count(op->Self()), 5u); // one count for every face
    EXPECT_EQ(props->QueryInterface(IID_IKQTimeSpan, animation.put_void()), E_NOINTERFACE);

    // The properties work through the operator's face.
    CKQVariant value;
    ASSERT_EQ(props->GetValue(kStrength, value, nullptr), S_OK);
    EXPECT_EQ(value.Get().dblVal, 2.0);
    ASSERT_EQ(props->SetValue(kStrength, CKQVariant(3.0), nullptr, nullptr), S_OK);
    // The variant still holds 2.0 from the first read, so 3.0 can only come from the write just
    // made.
    props->GetValue(kStrength, value, nullptr);
    EXPECT_EQ(value.Get().dblVal, 3.0);

    EXPECT_EQ(op->LockSection(), S_OK);
    EXPECT_EQ(op->LockSection(), S_OK); // re-entrant
    EXPECT_EQ(op->UnlockSection(), S_OK);
    EXPECT_EQ(op->UnlockSection(), S_OK);

    // Teardown terminates the ports: one still held elsewhere no longer reaches the operator.
    CKQPortOut* out = op->GetOutputPort(0);
    // This extra reference keeps the port alive past its operator; without it, the calls on it
    // after the teardown would touch freed memory.
    out->AddRef();
    node.reset();
    props.reset();
    animation.reset();
    unknown.reset();
    EXPECT_FALSE(destroyed);
    // The four smart pointers have let go, so the creator's reference is the last one. The op
    // pointer must not be used after this line.
    EXPECT_EQ(op->Release(), 0u);
    EXPECT_TRUE(destroyed);
    ComPtr<IUnknown> owner;
    EXPECT_EQ(out->GetNode(IID_IUnknown, owner.put_void()), S_FALSE);
    // Zero shows that the operator gave up its own reference to the port during teardown.
    EXPECT_EQ(out->Release(), 0u);
}

TEST(PropertyOperatorTest, FilterOperatorJoinsTimeSpanPortsAndProperties)
{
    ScopedParamDict dict;
    auto* filter = new PropertyFilter;
    EXPECT_EQ(filter->GetNumInputPorts(), 0u);
    EXPECT_EQ(filter->GetInputPort(0), nullptr);
    ASSERT_EQ(filter->CreateInOutPorts(L"Source", L"Result", 7), S_OK);
    EXPECT_EQ(filter->GetNumInputPorts(), 1u);
    EXPECT_EQ(filter->GetNumOutputPorts(), 1u);
    filter->SetFlags(5);
    // The flags were just set to 5, so the 0 read next proves that SetDefaults resets them.
    EXPECT_EQ(filter->SetDefaults(), S_OK);
    EXPECT_EQ(filter->GetFlags(), 0u);

    // Time-based faces first, then the node's, then the container's.
    ComPtr<IKQTimeWindow> window;
    ASSERT_EQ(static_cast<IKQProperties*>(filter)->QueryInterface(IID_IKQTimeWindow, window.put_void()), S_OK);
    EXPECT_EQ(window->SetTrimMode(KQTRIMMODE_NOTRIM), S_OK);
    ComPtr<IKQCriticalSection> section;
    ASSERT_EQ(window->QueryInterface(IID_IKQCriticalSection, section.put_void()), S_OK);
    EXPECT_EQ(section->LockSection(), S_OK);
    // The lock was taken through the queried face and is given back through the filter's own
    // accessor, so both have to lead to the same section.
    EXPECT_EQ(filter->GetCriticalSection()->UnlockSection(), S_OK);
    ComPtr<IKQPresetPersistStream> persist;
    ASSERT_EQ(section->QueryInterface(IID_IKQPresetPersistStream, persist.put_void()), S_OK);
    EXPECT_EQ(persist.get(), static_cast<IKQPresetPersistStream*>(filter));
    ComPtr<IUnknown> unknown;
    ASSERT_EQ(persist->QueryInterface(IID_IUnknown, unknown.put_void()), S_OK);
    EXPECT_EQ(unknown.get(), static_cast<CKQCOMObject*>(filter));
    CKQVariant value;
    EXPECT_EQ(filter->GetValue(kStrength, value, nullptr), S_OK);
    EXPECT_EQ(value.Get().dblVal, 2.0);
    window.reset();
    section.reset();
    persist.reset();
    unknown.reset();
    EXPECT_EQ(filter->Release(), 0u);
}

} // namespace property_operator_test
