// A derived property frame over doubles of the test's own: a child frame
// made by class identifier through the test's registry, inspected objects
// with classes, pages, property trees and connection points, a families
// manager, a selection provider with its hierarchy and editor, and a
// cross-thread notifier that delivers only when the test pumps it.
#pragma once

#include <tamsk/control_ids.h>
#include <tamsk/property_frame.h>

#include "served_classes.h"

#include <corbel/base_child.h>
#include <corbel/desktop_accessors.h>
#include <corbel/generic_objects.h>
#include <corbel/host_framework.h>
#include <corbel/kq_anim.h>
#include <corbel/object_identity.h>
#include <corbel/selection_consumer.h>
#include <corbel/specify_pages.h>
#include <pendra/prop_tree.h>
#include <platform/persist.h>
#include <platform/property_pages.h>

#include <tovaline_testing/com_doubles.h>
#include <tovaline_testing/families_double.h>
#include <tovaline_testing/property_frame_doubles.h>
#include <tovaline_testing/registry_values.h>
#include <tovaline_testing/selection_doubles.h>

#include <QApplication>
#include <QCloseEvent>
#include <QPushButton>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace tamsk_test {

// {3D7D0B41-6E0A-4C55-9C1F-0A3B5D6E7F01} and neighbours: classes and families of the test's own
inline constexpr GUID kChildFrameClass = {0x3D7D0B41, 0x6E0A, 0x4C55, {0x9C, 0x1F, 0x0A, 0x3B, 0x5D, 0x6E, 0x7F, 0x01}};
// These identifiers differ from kChildFrameClass and from each other in the last byte alone, 02 to
// 07. A new one needs a byte of its own, or two classes would compare equal.
inline constexpr GUID kEffectFamily = {0x3D7D0B41, 0x6E0A, 0x4C55, {0x9C, 0x1F, 0x0A, 0x3B, 0x5D, 0x6E, 0x7F, 0x02}};
inline constexpr GUID kOtherFamily = {0x3D7D0B41, 0x6E0A, 0x4C55, {0x9C, 0x1F, 0x0A, 0x3B, 0x5D, 0x6E, 0x7F, 0x03}};
inline constexpr GUID kBlurClass = {0x3D7D0B41, 0x6E0A, 0x4C55, {0x9C, 0x1F, 0x0A, 0x3B, 0x5D, 0x6E, 0x7F, 0x04}};
inline constexpr GUID kGlowClass = {0x3D7D0B41, 0x6E0A, 0x4C55, {0x9C, 0x1F, 0x0A, 0x3B, 0x5D, 0x6E, 0x7F, 0x05}};
inline constexpr GUID kClipClass = {0x3D7D0B41, 0x6E0A, 0x4C55, {0x9C, 0x1F, 0x0A, 0x3B, 0x5D, 0x6E, 0x7F, 0x06}};
// FakeObject::GetPages repeats this one page for as many pages as the object was given.
inline constexpr GUID kPage = {0x3D7D0B41, 0x6E0A, 0x4C55, {0x9C, 0x1F, 0x0A, 0x3B, 0x5D, 0x6E, 0x7F, 0x07}};

// The hosted child frame: it records what the frame passes on, with the
// filter frame's controls.
class FakeChildFrame final : public tovaline_test::ChildFrameDouble<IKqFilterPropertyFrame> {
public:
    FakeChildFrame()
    {
        // Both fields belong to the base double, so they are assigned in the body and not in an
        // initializer list. Tests may overwrite them before a frame is activated.
        preferred = SIZE{200, 120};
        helpResult = E_NOTIMPL;
    }
    STDMETHODIMP SetRenderAllButton(HWND) override { return S_OK; }
    STDMETHODIMP SetSoloCheckBox(HWND) override { return S_OK; }
    STDMETHODIMP SetBypassCheckBox(HWND) override { return S_OK; }
    STDMETHODIMP RenderAll() override { return S_OK; }
    STDMETHODIMP SetSoloState(UINT) override { return S_OK; }
    STDMETHODIMP SetBypassState(UINT) override { return S_OK; }
    // Keeps the whole history, so a test can read the last state the frame passed on with back().
    STDMETHODIMP RefreshBypassState(UINT state) override { return bypassStates.push_back(state), S_OK; }
    STDMETHODIMP EnablePPGNotifications(BOOL) override { return ++ppgCalls, S_OK; }

    std::vector<UINT> bypassStates;
    int ppgCalls = 0;
};

// MakeChildFrame is served as a plain function and carries no context, so it finds the fixture's
// child through this pointer. SetUp sets it and TearDown clears it.
inline FakeChildFrame* g_childFrame = nullptr;

inline HRESULT MakeChildFrame(REFCLSID clsid, REFIID iid, void** out)
{
    // A foreign class identifier, or a call outside a running fixture, is answered like an
    // unregistered class.
    if (clsid != kChildFrameClass || !g_childFrame)
        return CLASS_E_CLASSNOTAVAILABLE;
    // Nothing is created: all frames of one test share the same child double, and each query adds
    // a reference that its frame has to give back.
    return g_childFrame->QueryInterface(iid, out);
}

using FamiliesDouble = tovaline_test::FrameFamiliesDouble;
using tovaline_test::PumpedNotifier;

// A host framework that only counts how often it is asked for.
class FrameworkDouble final
    : public tovaline_test::GenericObjectDouble<corbel_host::IKqFramework, corbel_host::IID_IKqFramework> {
public:
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override
    {
        // Counted before the base answers, so the number is that of requests and not of references
        // held.
        if (iid == corbel_host::IID_IKqFramework)
            ++asked;
        return GenericObjectDouble::QueryInterface(iid, out);
    }
    STDMETHODIMP Reserved1() override { return E_NOTIMPL; }
    STDMETHODIMP Reserved2() override { return E_NOTIMPL; }
    STDMETHODIMP Reserved3() override { return E_NOTIMPL; }
    STDMETHODIMP Reserved4() override { return E_NOTIMPL; }
    STDMETHODIMP Reserved5() override { return E_NOTIMPL; }
    STDMETHODIMP Reserved6() override { return E_NOTIMPL; }
    STDMETHODIMP Reserved7() override { return E_NOTIMPL; }
    STDMETHODIMP Reserved8() override { return E_NOTIMPL; }
    STDMETHODIMP Reserved9() override { return E_NOTIMPL; }
    STDMETHODIMP Reserved10() override { return E_NOTIMPL; }
    STDMETHODIMP SetHandleNotifySink(HANDLE, IUnknown*) override { return E_NOTIMPL; }
    int asked = 0;
};

// A property-tree node for a test's tree; the children are copied in and freed.
inline tagKQPropTreeNode* TreeNode(const wchar_t* name, const wchar_t* user, IUnknown* object,
                                   std::vector<tagKQPropTreeNode*> children = {})
{
    // The helper is bound to the address of slot and builds the node there. The node outlives the
    // helper and belongs to the caller, who frees it with KqReleasePropTreeNode.
    tagKQPropTreeNode* slot = nullptr;
    CKqPropertyTreeNode node(&slot);
    VARIANT value;
    VariantInit(&value);
    // A node with an object carries it as VT_UNKNOWN; without one it carries the integer 7, so
    // that its value is not empty.
    if (object) {
        value.vt = VT_UNKNOWN;
        // No reference is added for the variant, and the variant is not cleared later, so this
        // function leaves the object's count as it was.
        value.punkVal = object;
    } else {
        value.vt = VT_I4;
        value.lVal = 7;
    }
    EXPECT_EQ(node.Init(name, user, -1, &value, 0, nullptr), S_OK);
    for (tagKQPropTreeNode* child : children) {
        EXPECT_EQ(node.AddChild(child), S_OK);
        // AddChild has copied the child, so the original is freed here. The pointers a caller
        // passed in must not be used again, nor may one child be given to two parents.
        KqReleasePropTreeNode(child);
    }
    return slot;
}

// An inspected object: a class, property pages, a name and a property tree,
// and a connection point for IPropertyNotifySink when asked for.
class FakeObject final : public IPersistStream,
                         public ISpecifyPropertyPages,
                         public IKQSpecifyPropertyPages,
                         public IKqPropertyTree,
                         public IConnectionPointContainer,
                         public IConnectionPoint,
                         public IKQChild,
                         public IKQObjectWrapper,
                         public IDispatch {
public:
    FakeObject(const GUID& clsid, std::wstring shortName, ULONG pageCount = 1, bool connectable = false)
        : clsid(clsid), name(std::move(shortName)), pages(pageCount), connectable(connectable)
    {
    }
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override
    {
        // A null out pointer is refused first; after that the result is null on each path that
        // finds no interface.
        if (!out)
            return E_POINTER;
        *out = nullptr;
        // Which interfaces exist depends on the fields at the moment of the call, so a test must
        // set them before giving the object to a frame. IPersist is answered in all cases, but
        // IPersistStream needs an inner object or small pages. The order of the branches does not
        // change the pointer for IPersistStream.
        if (iid == IID_IUnknown || iid == IID_IPersist)
            *out = static_cast<IPersistStream*>(this);
        else if (iid == IID_IPersistStream && inner)
            *out = static_cast<IPersistStream*>(this);
        else if (iid == IID_IKQObjectWrapper && inner)
            *out = static_cast<IKQObjectWrapper*>(this);
        else if (iid == IID_IDispatch && bypass >= 0)
            *out = static_cast<IDispatch*>(this);
        else if ((iid == IID_IPersistStream || iid == IID_IKQSpecifyPropertyPages) && smallPages)
            *out = iid == IID_IPersistStream ? static_cast<void*>(static_cast<IPersistStream*>(this))
                                             : static_cast<void*>(static_cast<IKQSpecifyPropertyPages*>(this));
        else if (iid == IID_ISpecifyPropertyPages)
            *out = static_cast<ISpecifyPropertyPages*>(this);
        else if (iid == IID_IKqPropertyTree && (tree || !name.empty()))
            *out = static_cast<IKqPropertyTree*>(this);
        else if (iid == IID_IConnectionPointContainer && connectable)
            *out = static_cast<IConnectionPointContainer*>(this);
        else if (iid == IID_IKQChild && parentObject)
            *out = static_cast<IKQChild*>(this);
        else
            return E_NOINTERFACE;
        // All faces share one count, so a single AddRef serves whichever branch was taken.
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
    // Does not delete at zero. The fixture owns the objects through unique_ptr, and a delete here
    // would free them twice.
    STDMETHODIMP_(ULONG) Release() override { return --refs; }
    // Must be the same cast as the IUnknown branch of QueryInterface. Several bases carry an
    // IUnknown, and another cast would give a different address and break comparisons by identity.
    IUnknown* Unk() { return static_cast<IPersistStream*>(this); }
    STDMETHODIMP GetClassID(CLSID* out) override
    {
        *out = clsid;
        return S_OK;
    }
    STDMETHODIMP IsDirty() override { return S_FALSE; }
    STDMETHODIMP Load(IStream*) override { return E_NOTIMPL; }
    STDMETHODIMP Save(IStream*, BOOL) override { return E_NOTIMPL; }
    STDMETHODIMP GetSizeMax(ULARGE_INTEGER*) override { return E_NOTIMPL; }
    // The page trees, when the object has them (one reference each to the caller).
    STDMETHODIMP GetLargePageTreeRoot(IKQPropPageNode** root) override
    {
        *root = largePages;
        if (largePages)
            largePages->AddRef();
        return largePages ? S_OK : E_FAIL;
    }
    STDMETHODIMP GetSmallPageTreeRoot(IKQPropPageNode** root) override
    {
        *root = smallPages;
        if (smallPages)
            smallPages->AddRef();
        return smallPages ? S_OK : E_FAIL;
    }
    // S_FALSE passes SUCCEEDED, so a caller has to compare with S_OK to learn whether there are
    // pages.
    STDMETHODIMP HasSmallPages() override { return smallPages ? S_OK : S_FALSE; }
    STDMETHODIMP HasLargePages() override { return largePages ? S_OK : S_FALSE; }
    STDMETHODIMP GetPages(CAUUID* out) override
    {
        out->cElems = pages;
        out->pElems = nullptr;
        // With zero pages the call still succeeds, with a null array. Otherwise the array comes
        // from CoTaskMemAlloc and the caller frees it with CoTaskMemFree; three pages give three
        // copies of kPage.
        if (pages) {
            out->pElems = static_cast<GUID*>(CoTaskMemAlloc(sizeof(GUID) * pages));
            for (ULONG i = 0; i < pages; ++i)
                out->pElems[i] = kPage;
        }
        return S_OK;
    }
    STDMETHODIMP GetUserName(wchar_t* buffer, ULONG size) override
    {
        // A size of zero must be refused before the copy, because size - 1 is unsigned and would
        // wrap to a huge length.
        if (!buffer || size == 0)
            return E_POINTER;
        std::wcsncpy(buffer, name.c_str(), size - 1);
        // wcsncpy writes no terminator when it runs out of room. For the name "Blur" and a size of
        // 4 it copies "Blu", and this line ends the text at index 3.
        buffer[size - 1] = L'\0';
        return S_OK;
    }
    STDMETHODIMP GetTreeData(tagKQPropTreeNode** root, ULONG) override
    {
        *root = tree ? tree() : nullptr;
        // The builder runs on each call, so each caller gets a new tree to free. An object that
        // has a name but no builder does expose IKqPropertyTree, yet fails here.
        return *root ? S_OK : E_FAIL;
    }
    STDMETHODIMP EnumConnectionPoints(IEnumConnectionPoints**) override { return E_NOTIMPL; }
    STDMETHODIMP FindConnectionPoint(REFIID iid, IConnectionPoint** point) override
    {
        // The property sink is the one connection on offer. The point is the object itself;
        // QueryInterface does not answer IID_IConnectionPoint, so this is the way to reach it.
        if (iid != IID_IPropertyNotifySink)
            return E_NOINTERFACE;
        *point = this;
        AddRef();
        return S_OK;
    }
    STDMETHODIMP GetConnectionInterface(IID*) override { return E_NOTIMPL; }
    STDMETHODIMP GetConnectionPointContainer(IConnectionPointContainer**) override { return E_NOTIMPL; }
    STDMETHODIMP Advise(IUnknown* sink, DWORD* cookie) override
    {
        // The reference that QueryInterface takes on the sink is kept in advised until Unadvise.
        // There is room for one sink, so a fixed cookie is enough.
        sink->QueryInterface(IID_IPropertyNotifySink, reinterpret_cast<void**>(&advised));
        *cookie = 77;
        return S_OK;
    }
    STDMETHODIMP Unadvise(DWORD cookie) override
    {
        // Fails for a foreign cookie and for a second Unadvise, since the first one cleared
        // advised.
        if (cookie != 77 || !advised)
            return E_FAIL;
        advised->Release();
        advised = nullptr;
        return S_OK;
    }
    STDMETHODIMP EnumConnections(IEnumConnections**) override { return E_NOTIMPL; }
    // Stores the parent without a reference; whoever sets it must keep it alive as long as this
    // object can be asked.
    STDMETHODIMP SetParent(IUnknown* parent) override { return parentObject = parent, S_OK; }
    STDMETHODIMP GetParent(REFIID iid, IUnknown** parent) override
    {
        *parent = nullptr;
        // Follows parentObject without a check: IKQChild is handed out only while a parent is set.
        // A caller that goes round QueryInterface must set one first.
        return parentObject->QueryInterface(iid, reinterpret_cast<void**>(parent));
    }

    // The same rule holds for inner, whose interface is hidden while it is null.
    STDMETHODIMP GetInnerObject(REFIID iid, void** out) override { return inner->QueryInterface(iid, out); }
    STDMETHODIMP GetTypeInfoCount(UINT* count) override { return *count = 0, S_OK; }
    STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    // Property 1007 is the bypass.
    STDMETHODIMP Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS*, VARIANT* result, EXCEPINFO*, UINT*) override
    {
        // Refuses other properties, writes and calls without a place for the result, all with the
        // same code.
        if (id != 1007 || !(flags & DISPATCH_PROPERTYGET) || !result)
            return DISP_E_MEMBERNOTFOUND;
        result->vt = VT_BOOL;
        // VARIANT_TRUE is -1, not 1, so a reader has to compare with VARIANT_FALSE instead of with
        // the field's own 1.
        result->boolVal = bypass ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    }

    GUID clsid;
    // 0 or 1 answers IDispatch with that bypass.
    int bypass = -1;
    // The object it wraps (IKQObjectWrapper is answered only with one).
    IUnknown* inner = nullptr;
    // The object this one sits in (IKQChild is answered only with one).
    IUnknown* parentObject = nullptr;
    // An empty name together with no tree builder hides IKqPropertyTree altogether.
    std::wstring name;
    ULONG pages;
    bool connectable;
    std::function<tagKQPropTreeNode*()> tree;
    // Setting this also makes the object answer IID_IPersistStream. The object holds the node
    // without releasing it, so the test keeps ownership.
    IKQPropPageNode* smallPages = nullptr;
    IKQPropPageNode* largePages = nullptr;
    // Nonnull while a sink is connected, so a test can see the connection here and send
    // notifications through it.
    IPropertyNotifySink* advised = nullptr;
    std::atomic<ULONG> refs{1};
};

// A selection provider with a hierarchy (an object's entry is the object
// itself when it is known) and an editor that records what it is asked.
class FakeProvider final : public tovaline_test::SelectionProviderDefaults,
                           public tovaline_test::SelectionHierarchyDefaults,
                           public IKQSelectionEditor {
public:
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override
    {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        if (iid == IID_IUnknown || iid == IID_IKQSelectionProvider)
            *out = static_cast<IKQSelectionProvider*>(this);
        else if (iid == IID_IKQSelectionHierarchy && withEditing)
            *out = static_cast<IKQSelectionHierarchy*>(this);
        else if (iid == IID_IKQSelectionEditor && withEditing)
            *out = static_cast<IKQSelectionEditor*>(this);
        else
            return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
    STDMETHODIMP_(ULONG) Release() override { return --refs; }
    STDMETHODIMP GetSelectedObjects(REFGUID, int, REFGUID iid, ULONG* count, void** out) override
    {
        *count = 0;
        *out = nullptr;
        if (failListing)
            return E_FAIL;
        // An empty selection is a success with a count of zero and a null array, unlike
        // failListing, which returns an error.
        if (selected.empty())
            return S_OK;
        auto** array = static_cast<IUnknown**>(CoTaskMemAlloc(sizeof(IUnknown*) * selected.size()));
        // n moves on only after a successful query, so refused objects leave no gap. If the second
        // of three objects lacks the interface, slots 0 and 1 are filled and the count is 2.
        ULONG n = 0;
        for (IUnknown* object : selected)
            if (SUCCEEDED(object->QueryInterface(iid, reinterpret_cast<void**>(&array[n]))))
                ++n;
        *count = n;
        *out = array;
        // The caller releases the counted pointers and frees the array with CoTaskMemFree. When
        // all objects refuse, the count is zero but the array still has to be freed.
        return S_OK;
    }
    STDMETHODIMP FindEntry(IUnknown* object, IUnknown** entry, const GUID*) override
    {
        *entry = nullptr;
        IUnknown* identity = nullptr;
        // COM compares objects by their IUnknown pointer, so whichever interface came in is first
        // reduced to that one.
        object->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity));
        // The reference goes back at once: the caller holds the object through its own pointer,
        // and identity is needed first for the lookup.
        if (identity)
            identity->Release();
        // The set must therefore hold IUnknown pointers such as those from FakeObject::Unk(). An
        // unknown object gives S_FALSE and a null entry, which SUCCEEDED alone does not tell
        // apart.
        if (!known.count(identity))
            return S_FALSE;
        *entry = identity;
        // The entry returned carries a reference that the caller releases.
        identity->AddRef();
        return S_OK;
    }
    STDMETHODIMP GetEntryText(IUnknown*, int, const GUID*, BSTR* text) override
    {
        *text = nullptr;
        return E_NOTIMPL;
    }
    STDMETHODIMP Select(ULONG count, IKQSelectionIdentifier** ids) override
    {
        // FindEntry hands out the objects themselves as entries, so the identifiers are stored as
        // plain IUnknown pointers, without references. Each call replaces the previous list.
        selectedIds.assign(reinterpret_cast<IUnknown**>(ids), reinterpret_cast<IUnknown**>(ids) + count);
        return S_OK;
    }
    STDMETHODIMP Navigate(IKQSelectionIdentifier* from, const GUID* kind, const GUID*, BOOL forward) override
    {
        // Appends, unlike Select, so the order of several moves can be checked. The kind is copied
        // through its pointer and must not be null.
        navigations.push_back({reinterpret_cast<IUnknown*>(from), *kind, forward});
        return S_OK;
    }
    STDMETHODIMP ClearSelection() override { return S_OK; }

    struct Navigation {
        IUnknown* from;
        GUID kind;
        BOOL forward;
    };
    std::vector<IUnknown*> selected;
    std::set<IUnknown*> known;
    std::vector<IUnknown*> selectedIds;
    std::vector<Navigation> navigations;
    bool failListing = false;
    bool withEditing = true;
    std::atomic<ULONG> refs{1};
};

// The host's view: it counts the closes it receives.
class HostView final : public QWidget {
public:
    int closes = 0;

protected:
    void closeEvent(QCloseEvent* event) override
    {
        ++closes;
        // Ignoring the event keeps the view open, so a test can count several closes on the same
        // widget.
        event->ignore();
    }
};

// A frame of a module of its own: a template with the buttons, the thumbnail
// and a child area at (10, 20) of 100 by 50 in a 300 by 200 frame.
class TestFrame : public CKqPropertyFrame {
public:
    TestFrame() : CKqPropertyFrame(100, kChildFrameClass)
    {
        resize(300, 200);
        for (int id : {tamsk::frame_ids::Help, tamsk::frame_ids::Select, tamsk::frame_ids::SelectPrev,
                       tamsk::frame_ids::SelectNext, tamsk::frame_ids::Preview}) {
            auto* button = new QPushButton(this);
            // The frame looks its controls up by id, so a button without one would not be found.
            // As children of the frame they are deleted with it.
            tamsk::SetControlId(button, id);
        }
        thumbnail = new QWidget(this);
        tamsk::SetControlId(thumbnail, tamsk::frame_ids::Thumbnail);
        thumbnail->setGeometry(250, 10, 40, 40);
    }
    // Fixed, and so independent of later resizing of the frame or of the child's preferred size.
    QRect GetChildPropFrameRect() override { return QRect(10, 20, 100, 50); }
    HRESULT GetPresetName(CString& name) override
    {
        name = preset;
        return S_OK;
    }
    CString preset;
    QWidget* thumbnail = nullptr;
};

// Builds, for each test, the surroundings a frame looks up for itself: the served child class, the
// generic objects and a QApplication. Tests make frames and objects through the helpers, and
// TearDown takes it all apart in an order that matters.
class PropertyFrameTest : public ServedClassesTest {
protected:
    void SetUp() override
    {
        ServedClassesTest::SetUp();
        // The install record that the generic objects' table is read under: registered
        // once per program and copied in before the test writes anything of its own there.
        const std::string bin = TOVALINE_BIN_DIR;
        setenv("BRAMELPATH", bin.c_str(), 1);
        // Has to happen before KQInitGenericObjects below, which reads the table from this record.
        ASSERT_TRUE(tovaline_test::CopyRegisteredDatabase("install '" + bin + "'",
                                                          platform::ToUtf8(platform::RegistryPath())));
        // Qt picks its platform while the QApplication is constructed, so this must be set before
        // that; the tests then need no display.
        qputenv("QT_QPA_PLATFORM", "offscreen");
        // QApplication keeps a reference to argc and uses argv for its whole life, so locals of
        // SetUp must be static.
        static int argc = 1;
        static char name[] = "tamsk_tests";
        static char* argv[] = {name, nullptr};
        m_app = std::make_unique<QApplication>(argc, argv);
        g_childFrame = &child;
        Serve(kChildFrameClass, &MakeChildFrame);
        // Terminating first makes each test begin with a table of its own instead of one left by
        // an earlier test.
        KQTermGenericObjects();
        ASSERT_TRUE(SUCCEEDED(KQInitGenericObjects()));
        families = new FamiliesDouble();
        // Blur and Glow share the effect family and Clip sits in the other one, which gives tests
        // both an accepted and a refused class.
        families->members = {{kBlurClass, kEffectFamily}, {kGlowClass, kEffectFamily}, {kClipClass, kOtherFamily}};
        ASSERT_EQ(KQSetGenericObject(CLSID_KQFamiliesManager, FALSE, static_cast<IKQGeneric*>(families)), S_OK);
        notifier = new PumpedNotifier();
        ASSERT_EQ(KQSetGenericObject(CLSID_KQXThreadNotifier, FALSE, static_cast<IKQGeneric*>(notifier)), S_OK);
        selection = new tovaline_test::SelectionManagerDouble(nullptr);
        ASSERT_EQ(KQSetGenericObject(CLSID_KQSelectionManager, FALSE, static_cast<IKQGeneric*>(selection)), S_OK);
    }
    // GoogleTest runs this even when SetUp stopped at a failed assertion, so parts of the fixture
    // may not exist yet.
    void TearDown() override
    {
        // Frames go first, while their host, the child double and the registered objects are all
        // still there to be called.
        for (TestFrame* frame : m_frames) {
            frame->FrameFace()->Deactivate();
            frame->FrameFace()->Release();
        }
        m_frames.clear();
        m_host.reset();
        // Each double is taken out of the table before the fixture drops its own reference to it.
        KQSetGenericObject(CLSID_KQSelectionManager, FALSE, nullptr);
        KQSetGenericObject(CLSID_KQXThreadNotifier, FALSE, nullptr);
        KQSetGenericObject(CLSID_KQFamiliesManager, FALSE, nullptr);
        KQTermGenericObjects();
        if (families)
            families->Release();
        if (notifier)
            notifier->Release();
        if (selection)
            selection->Release();
        // The fixture takes no reference on the child itself, so anything but zero is a reference
        // that some frame did not return. The check makes sense only after the frames are
        // released.
        EXPECT_EQ(child.refs, 0u);
        g_childFrame = nullptr;
        // Widgets must not outlive the QApplication, so this follows the release of the frames and
        // the host view.
        m_app.reset();
        ServedClassesTest::TearDown();
    }
    // A frame configured for the effect family with its child made; released by the fixture.
    TestFrame* MakeFrame()
    {
        auto* frame = new TestFrame();
        // The fixture now owns the frame's first reference; a test must not release it as well.
        m_frames.push_back(frame);
        EXPECT_EQ(frame->CreateChild(kChildFrameClass), S_OK);
        EXPECT_EQ(frame->InspectorFace()->SetFamily(kEffectFamily), S_OK);
        return frame;
    }
    HostView& Host()
    {
        // Made on first use because a QWidget needs the QApplication, which does not exist yet
        // when the fixture is constructed.
        if (!m_host) {
            m_host = std::make_unique<HostView>();
            m_host->resize(1400, 900);
        }
        return *m_host;
    }
    // The last argument asks for a modeless activation. A failed assertion returns from this
    // helper alone, and the calling test goes on.
    void Activate(TestFrame* frame) { ASSERT_EQ(frame->FrameFace()->Activate(&Host(), 5, 6, 0, FALSE), S_OK); }
    static HRESULT Give(TestFrame* frame, std::initializer_list<FakeObject*> given)
    {
        // The array lives for the length of the call, so the frame has to keep its own copy of the
        // pointers. An empty list passes a count of zero and leaves the frame with no objects.
        std::vector<IUnknown*> objects;
        for (FakeObject* object : given)
            objects.push_back(object->Unk());
        return frame->FrameFace()->SetObjects(static_cast<ULONG>(objects.size()), objects.data(), 0, nullptr, nullptr);
    }

    // Frames made from now on find no cross-thread notifier.
    void RemoveNotifier()
    {
        // Rebuilds the whole table and puts back just the families and the selection. The doubles
        // survive this through the fixture's own references, and frames made earlier are not
        // touched.
        KQTermGenericObjects();
        ASSERT_TRUE(SUCCEEDED(KQInitGenericObjects()));
        ASSERT_EQ(KQSetGenericObject(CLSID_KQFamiliesManager, FALSE, static_cast<IKQGeneric*>(families)), S_OK);
        ASSERT_EQ(KQSetGenericObject(CLSID_KQSelectionManager, FALSE, static_cast<IKQGeneric*>(selection)), S_OK);
    }
    // An object that outlives the test's frames.
    FakeObject& Object(const GUID& clsid, std::wstring name, ULONG pages = 1, bool connectable = false)
    {
        // Held by pointer so that the references already returned stay valid when the vector
        // grows. The objects are destroyed with the fixture, after TearDown has released the
        // frames.
        m_objects.push_back(std::make_unique<FakeObject>(clsid, std::move(name), pages, connectable));
        return *m_objects.back();
    }

    FakeChildFrame child;
    FamiliesDouble* families = nullptr;
    PumpedNotifier* notifier = nullptr;
    tovaline_test::SelectionManagerDouble* selection = nullptr;

private:
    std::unique_ptr<QApplication> m_app;
    std::unique_ptr<HostView> m_host;
    std::vector<std::unique_ptr<FakeObject>> m_objects;
    std::vector<TestFrame*> m_frames;
};

} // namespace tamsk_test
