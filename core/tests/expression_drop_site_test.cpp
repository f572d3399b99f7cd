/*
 * Drags property animations onto an expression drop site and checks which links it makes, refuses
 * or offers in a menu. The dragged node travels as an object reference in the mime data; DragEnter
 * decides whether it is accepted, and Drop checks the targets before connecting an expression to
 * the node through the undo service. That service comes from a test library and writes its calls
 * into a record shared with the fixture. Menus and message boxes block the drop, so the tests arm
 * a handler for them before they start it.
 */
#include <tovaline_testing/families_double.h>
#include "generic_objects_fixture.h"
#include "modules/test_servers.h"

#include <corbel/base_child.h>
#include <corbel/expression_drop_site.h>
#include <corbel/graph_connections.h>
#include <corbel/operator.h>
#include <corbel/preset_files.h>

#include <platform/inproc.h>
#include <platform/module.h>
#include <platform/persist.h>
#include <platform/text.h>

#include <tovaline_testing/offscreen_app.h>

#include <QMenu>
#include <QMessageBox>
#include <QMimeData>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace expression_drop_site_test {

using platform::ComPtr;

// {5A1E0D21-7C4B-4E0F-9D3A-1B2C3D4E5F60}: a class the families manager puts among the expressions.
DEFINE_GUID(CLSID_TestExpression, 0x5A1E0D21, 0x7C4B, 0x4E0F, 0x9D, 0x3A, 0x1B, 0x2C, 0x3D, 0x4E, 0x5F, 0x60);
// {5A1E0D22-7C4B-4E0F-9D3A-1B2C3D4E5F60}: a class of no family.
DEFINE_GUID(CLSID_TestOther, 0x5A1E0D22, 0x7C4B, 0x4E0F, 0x9D, 0x3A, 0x1B, 0x2C, 0x3D, 0x4E, 0x5F, 0x60);

// The root object of a property hierarchy.
class Root : public CKQCOMObject {};

// A property's animation source: a node with an "Animation Output" port, a
// class and a place in a property hierarchy. With inputs it is an expression
// whose inputs are named "Input1" ... and report their sources by name.
class Node : public CKQLeanOperator, public IPersist, public IKQPropertyExpression {
public:
    // A node with at least one input counts as an expression; without inputs it is a plain
    // animation. Without a root it has no place in a hierarchy.
    Node(const wchar_t* name, REFCLSID classId, IUnknown* root, int inputs = 0)
        : m_classId(classId), m_expression(inputs > 0)
    {
        SetName(name);
        // The root answers no IKQChild, so it ends the walk up.
        if (root)
            SetParent(root);
        // Names count from 1 but ports from 0, so "Input1" is input port 0.
        for (int i = 1; i <= inputs; ++i)
            CreatePortIn((L"Input" + std::to_wstring(i)).c_str(), 0, nullptr);
        CreatePortOut(kKQAnimationOutputPort, 0, nullptr);
    }
    // The pointer is untyped, so the static_cast to the requested interface is what selects the
    // right base of the object. A plain animation does not claim IKQPropertyExpression, and
    // whatever is not answered here goes to the base class.
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        void* face = nullptr;
        if (riid == IID_IPersist)
            face = static_cast<IPersist*>(this);
        else if (riid == IID_IKQPropertyExpression && m_expression)
            face = static_cast<IKQPropertyExpression*>(this);
        if (ppv && face) {
            *ppv = face;
            AddRef();
            return S_OK;
        }
        return CKQLeanOperator::QueryInterface(riid, ppv);
    }
    // IPersist and IKQPropertyExpression bring reference counting methods of their own. Forwarding
    // them to CKQLeanOperator keeps one count for all faces.
    STDMETHODIMP_(ULONG) AddRef() override { return CKQLeanOperator::AddRef(); }
    STDMETHODIMP_(ULONG) Release() override { return CKQLeanOperator::Release(); }

    // Answers whether a node is this one or upstream of it.
    STDMETHODIMP RequestData(IUnknown* requester, tagKQGRAPHPARAM* param, tagKQGRAPHDATA* data) override
    {
        // The cast of data below is valid only for this data type and request, so other requests
        // go to the base class first.
        if (param->idDataType != KQDATATYPE_GRAPHQUERY || param->idRequest != KQREQUEST_FINDNODE)
            return CKQLeanOperator::RequestData(requester, param, data);
        auto* result = static_cast<tagKQQUERYRESULT*>(data);
        if (KQIsSameObject(result->pUnkResult, Self()) == S_OK)
            result->bFound = true;
        for (ULONG i = 0; i < GetNumInputPorts() && !result->bFound; ++i)
            static_cast<IKQRequestData*>(GetInputPort(i))->RequestData(nullptr, param, data);
        return S_OK;
    }
    STDMETHODIMP GetClassID(CLSID* classId) override
    {
        *classId = m_classId;
        return S_OK;
    }

    // Looks the name up among the input ports and reports the zero-based index, or -1 with E_FAIL
    // when no port has that name.
    STDMETHODIMP GetInputPortIndex(const wchar_t* name, long* index) override
    {
        for (ULONG i = 0; i < GetNumInputPorts(); ++i) {
            tagKQMEDIAPORTINFO info;
            if (SUCCEEDED(GetInputPort(i)->GetInfo(&info)) &&
                std::wstring(name) == static_cast<const wchar_t*>(info.strName)) {
                *index = static_cast<long>(i);
                return S_OK;
            }
        }
        *index = -1;
        return E_FAIL;
    }
    STDMETHODIMP GetExpressionText(BSTR*) override { return E_NOTIMPL; }
    STDMETHODIMP SetExpressionText(const wchar_t*) override { return E_NOTIMPL; }
    STDMETHODIMP AddInput(wchar_t*, ULONG) override { return E_NOTIMPL; }
    STDMETHODIMP AddNamedInput(const wchar_t*) override { return E_NOTIMPL; }
    STDMETHODIMP RemoveInput(const wchar_t*) override { return E_NOTIMPL; }
    STDMETHODIMP EnumInputs(IKQEnumExpressionInputs** out) override;
    // Builds a fixed prefix and the node's name, so a node named Scale gives "Comp.Scale", the
    // text the drop menu shows for a connected input.
    STDMETHODIMP GetPropertyPath(IUnknown* object, BSTR* path) override
    {
        ComPtr<IKQMediaNode> node;
        tagKQMEDIANODEINFO info;
        if (FAILED(object->QueryInterface(IID_IKQMediaNode, node.put_void())) || FAILED(node->GetInfo(&info)))
            return E_FAIL;
        *path = SysAllocString((L"Comp." + std::wstring(info.szName)).c_str());
        return S_OK;
    }

    // The class inherits IUnknown along several paths, so a direct conversion would be ambiguous.
    // Going through CKQCOMObject picks the same pointer each time.
    IUnknown* Self() { return static_cast<CKQCOMObject*>(this); }
    IKQMediaNode* AsNode() { return static_cast<IKQMediaNode*>(this); }
    CKQPortOut* Output() { return GetOutputPort(0); }
    CKQPortIn* Input(ULONG i) { return GetInputPort(i); }

private:
    CLSID m_classId;
    bool m_expression;
};

// The inputs of an expression node with the nodes feeding them.
class Inputs final : public IKQEnumExpressionInputs {
public:
    // Holds a reference to the node, because the enumerator may outlive the caller's own. Release
    // gives it back just before the enumerator deletes itself.
    explicit Inputs(Node* node) : m_node(node) { m_node->AddRef(); }
    STDMETHODIMP QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    STDMETHODIMP_(ULONG) AddRef() override { return ++m_refs; }
    STDMETHODIMP_(ULONG) Release() override
    {
        if (--m_refs)
            return m_refs;
        m_node->Release();
        delete this;
        return 0;
    }
    // Delivers one input per call, whatever number is requested, and S_FALSE with a count of 0
    // after the last. The name is a new BSTR for the caller to free. The source is the node at the
    // other end of the connection, or null when the input is not connected.
    STDMETHODIMP Next(ULONG, BSTR* names, IUnknown** sources, ULONG* fetched) override
    {
        *fetched = 0;
        if (m_next >= m_node->GetNumInputPorts())
            return S_FALSE;
        CKQPortIn* port = m_node->Input(m_next++);
        tagKQMEDIAPORTINFO info;
        port->GetInfo(&info);
        *names = SysAllocString(info.strName);
        *sources = nullptr;
        ComPtr<IKQMediaPort> peer;
        // A source is looked up only if the port has exactly one connection; otherwise it stays
        // null and the input counts as disconnected.
        if (port->GetNumConnections() == 1 && SUCCEEDED(port->GetConnection(0, IID_IKQMediaPort, peer.put_void())))
            peer->GetNode(IID_IUnknown, reinterpret_cast<void**>(sources));
        *fetched = 1;
        return S_OK;
    }
    STDMETHODIMP Skip(ULONG) override { return E_NOTIMPL; }
    STDMETHODIMP Reset() override { return E_NOTIMPL; }
    STDMETHODIMP Clone(IKQEnumExpressionInputs**) override { return E_NOTIMPL; }

private:
    Node* m_node;
    ULONG m_next = 0;
    ULONG m_refs = 1;
};

// The enumerator is born with a count of 1, and that reference passes to the caller. The
// definition stands here because it needs the complete Inputs class.
STDMETHODIMP Node::EnumInputs(IKQEnumExpressionInputs** out)
{
    *out = new Inputs(this);
    return S_OK;
}

// An editor showing some properties: each target has a hierarchy root and
// an animation source (none until one is set).
class Site final : public CKQExpressionDropSite {
public:
    // The root is a borrowed pointer that the fixture keeps alive, while the source is held by a
    // smart pointer.
    struct Target {
        IUnknown* root;
        ComPtr<IKQMediaNode> source;
    };
    ULONG GetNumTargets() override { return static_cast<ULONG>(targets.size()); }
    // A property without an animation is not an error: the result is S_FALSE with a null pointer.
    // Callers must test the pointer as well, since SUCCEEDED accepts S_FALSE.
    HRESULT GetTargetSource(ULONG i, REFIID riid, void** ppv) override
    {
        *ppv = nullptr;
        if (!targets[i].source)
            return S_FALSE;
        return targets[i].source->QueryInterface(riid, ppv);
    }
    // The counter lets a test tell that no source was set at all, which the final sources alone
    // would not show.
    HRESULT SetTargetSource(ULONG i, IKQMediaNode* expression) override
    {
        targets[i].source = ComPtr<IKQMediaNode>(expression);
        ++sourcesSet;
        return S_OK;
    }
    HRESULT GetTargetRoot(ULONG i, REFIID riid, void** ppv) override
    {
        return targets[i].root->QueryInterface(riid, ppv);
    }
    // New expressions are made here; the default class is not installed in tests.
    HRESULT GetOrCreateExpression(ULONG, REFIID riid, void** ppv) override
    {
        // The reference from construction stays in made until the site is destroyed, and the query
        // below gives the caller one of its own. The two inputs are named Input1 and Input2.
        made.push_back(new Node(L"Expression", CLSID_TestExpression, nullptr, 2));
        return made.back()->QueryInterface(riid, ppv);
    }
    ~Site() override
    {
        for (Node* node : made)
            node->Release();
    }

    std::vector<Target> targets;
    std::vector<Node*> made;
    int sourcesSet = 0;
};

class ExpressionDrop : public corbel_test::GenericObjectsTest {
protected:
    void SetUp() override
    {
        GenericObjectsTest::SetUp();
        // Qt reads the platform name when the application object is constructed, so it must be set
        // before that.
        qputenv("QT_QPA_PLATFORM", "offscreen");
        // QApplication keeps referring to argc and argv for as long as it lives, so they are
        // static and not locals of SetUp.
        static int argc = 1;
        static char name[] = "corbel_tests";
        static char* argv[] = {name, nullptr};
        m_app = std::make_unique<QApplication>(argc, argv);
        // The refusals are reported in message boxes, which need a mode with a user interface.
        KQSetRunningMode(KQRUNMODE_INTERACTIVE);

        const std::wstring library = platform::FromUtf8(TOVALINE_BIN_DIR "/libcorbel_test_servers.so");
        m_servers = LoadLibraryW(library.c_str());
        ASSERT_NE(m_servers, nullptr);
        auto record = platform::ProcAs<PFN_ExpressionUndoRecord>(m_servers, "ExpressionUndoCalls");
        ASSERT_NE(record, nullptr);
        // The record lives inside the loaded library and can keep the calls of an earlier test, so
        // it is reset right after it is fetched.
        undo = record();
        *undo = ExpressionUndoRecord{};
        // Registers the same library as the server of the undo class. The object that COM creates
        // from it then writes into the record obtained above, because loading a library twice
        // yields the same module.
        corbel_test::SetString(HKEY_CLASSES_ROOT,
                               L"CLSID\\" + platform::GuidToString(CLSID_KQExpressionUndo) + L"\\InprocServer32",
                               nullptr, library);

        root = new Root;
        // A second root of the same kind, so that two properties can differ in nothing but their
        // hierarchy.
        otherRoot = new Root;
        dragged = new Node(L"Position", CLSID_KQVarDoubleToDouble, root);
        KQSetPresetObjectData(&data, dragged->Self());
        site = new Site;
    }
    void TearDown() override
    {
        // The site goes first, as it still holds target sources and the expressions it made.
        site->Release();
        dragged->Release();
        root->Release();
        otherRoot->Release();
        KQTermGenericObjects();
        // The library may be unloaded only after the generic objects are gone, since releasing an
        // object whose code has been unmapped would crash.
        FreeLibrary(m_servers);
        m_app.reset();
        GenericObjectsTest::TearDown();
    }

    // Enters and drops with the key state; the effect the drop leaves.
    DWORD DragAndDrop(DWORD keyState)
    {
        DWORD effect = DROPEFFECT_COPY | DROPEFFECT_MOVE | DROPEFFECT_LINK;
        // These are EXPECT checks because the fatal ASSERT forms need a function that returns
        // void. DragEnter is offered copy, move and link and has to narrow them to link.
        EXPECT_EQ(site->DropTarget()->DragEnter(&data, keyState, POINTL{40, 30}, &effect), S_OK);
        EXPECT_EQ(effect, DROPEFFECT_LINK);
        effect = DROPEFFECT_LINK;
        EXPECT_EQ(site->DropTarget()->Drop(&data, keyState, POINTL{40, 30}, &effect), S_OK);
        return effect;
    }

    QMimeData data;
    Root* root = nullptr;
    Root* otherRoot = nullptr;
    Node* dragged = nullptr;
    Site* site = nullptr;
    ExpressionUndoRecord* undo = nullptr;

private:
    std::unique_ptr<QApplication> m_app;
    HMODULE m_servers = nullptr;
};

TEST_F(ExpressionDrop, OnlyAnimationsAndExpressionsAreAcceptedAndOnlyAsLinks)
{
    corbel_test::ObjectFamiliesDouble families;
    // Membership in the expressions family is what makes a class acceptable here; the other class
    // lacks it and is refused.
    families.known[CLSID_TestExpression] = {KQFAMILY_Expressions, KQ_DEFAULT_FAMILY_1};
    families.known[CLSID_TestOther] = {KQ_DEFAULT_FAMILY_1};
    ASSERT_EQ(KQSetGenericObject(CLSID_KQFamiliesManager, FALSE, static_cast<IKQFamiliesManager*>(&families)), S_OK);

    Node expression(L"Expression", CLSID_TestExpression, root);
    // The node lives on the stack, so its count must not reach 0, where it would be deleted as a
    // heap object. The extra reference prevents that.
    expression.AddRef(); // kept by the test's frame
    Node other(L"Other", CLSID_TestOther, root);
    other.AddRef();
    // Carries the property's name as text but no object reference, so a matching name alone must
    // not be accepted.
    QMimeData empty;
    empty.setText(QStringLiteral("Position"));
    struct Case {
        const char* what;
        IUnknown* object;
        DWORD effect;
    } cases[] = {
        {"the animation variable", dragged->Self(), DROPEFFECT_LINK},
        {"an expression", expression.Self(), DROPEFFECT_LINK},
        {"another class", other.Self(), DROPEFFECT_NONE},
        {"no object reference", nullptr, DROPEFFECT_NONE},
    };
    for (const Case& c : cases) {
        QMimeData offered;
        if (c.object)
            KQSetPresetObjectData(&offered, c.object);
        DWORD effect = DROPEFFECT_COPY | DROPEFFECT_LINK;
        ASSERT_EQ(site->DropTarget()->DragEnter(c.object ? &offered : &empty, 0, POINTL{}, &effect), S_OK) << c.what;
        EXPECT_EQ(effect, c.effect) << c.what;
        EXPECT_EQ(site->IsAccepted(), c.effect != DROPEFFECT_NONE) << c.what;
        // DragOver receives no data, so its answer has to come from the decision DragEnter made.
        // The effect is set afresh to show that DragOver itself clears it for a refused drag.
        effect = DROPEFFECT_LINK;
        site->DropTarget()->DragOver(0, POINTL{}, &effect);
        EXPECT_EQ(effect, c.effect) << c.what;
    }
    // A refused drag drops nothing, and leaving forgets an accepted one.
    site->targets.push_back({root, {}});
    DWORD effect = DROPEFFECT_LINK;
    // The last drag entered was the one without an object reference, so it is still refused. A
    // target was added just before, which rules out an empty site as the reason that nothing
    // happens.
    ASSERT_EQ(site->DropTarget()->Drop(&empty, 0, POINTL{}, &effect), S_OK);
    EXPECT_EQ(effect, DROPEFFECT_NONE);
    effect = DROPEFFECT_LINK;
    site->DropTarget()->DragEnter(&data, 0, POINTL{}, &effect);
    site->DropTarget()->DragLeave();
    EXPECT_FALSE(site->IsAccepted());
    EXPECT_TRUE(undo->calls.empty());
    EXPECT_EQ(site->sourcesSet, 0);
    // The families double is a local of this test, so the table has to let go of it before the
    // function returns; TearDown would be too late.
    KQTermGenericObjects();
}

TEST_F(ExpressionDrop, DroppingOnTwoPropertiesLinksANewExpressionOnEachInOneUndoStep)
{
    // Neither property has an animation yet, so the drop has to make an expression for each.
    site->targets = {{root, {}}, {root, {}}};
    EXPECT_EQ(DragAndDrop(MK_LBUTTON), DROPEFFECT_LINK);
    // There is one connect call for both targets: its second number is the count of targets, and
    // it lists one input name per target. A single open and close complex around it make the whole
    // drop one undo step.
    EXPECT_EQ(undo->calls, (std::vector<std::string>{"open", "connect 0 2 node Input1 Input1", "flags 2", "close event",
                                                     "close complex"}));
    ASSERT_EQ(site->made.size(), 2u);
    EXPECT_EQ(site->sourcesSet, 2);
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(KQIsSameObject(site->targets[i].source.get(), site->made[i]->Self()), S_OK);
        // The undo service must be handed the very expressions that became the sources, in the
        // order of the targets.
        EXPECT_EQ(KQIsSameObject(undo->expressions[i], site->made[i]->Self()), S_OK);
    }

    // Zero targets is unexpected; the undo service is not even asked.
    undo->calls.clear();
    site->targets.clear();
    DWORD effect = DROPEFFECT_LINK;
    // The drag is still accepted with no targets; the lack of them is noticed at the drop.
    site->DropTarget()->DragEnter(&data, 0, POINTL{}, &effect);
    EXPECT_EQ(site->DropTarget()->Drop(&data, 0, POINTL{}, &effect), E_UNEXPECTED);
    EXPECT_EQ(effect, DROPEFFECT_NONE);
    EXPECT_TRUE(undo->calls.empty());
}

TEST_F(ExpressionDrop, AnotherHierarchyOrACycleIsRefusedWithItsMessageAndNothingChanges)
{
    struct Case {
        const char* what;
        bool otherHierarchy;
        const wchar_t* text;
    } cases[] = {
        {"different hierarchies", true,
         L"These two properties are part of a different properties hierarchy and cannot\nbe linked (they might be "
         L"part of different sequences for example)."},
        {"a cycle", false, L"Linking these two properties would create a cycle, which is not supported."},
    };
    for (const Case& c : cases) {
        undo->calls.clear();
        // The first target is fine and comes first, so a drop that changed
        // targets before checking them all would show here.
        Node* driven = new Node(L"Driven", CLSID_KQVarDoubleToDouble, root);
        site->targets = {{root, {}}, {c.otherHierarchy ? otherRoot : root, ComPtr<IKQMediaNode>(driven->AsNode())}};
        if (!c.otherHierarchy) { // the dragged node is fed by the second target's animation
            // Makes the second target's animation an upstream node of the dragged one. Feeding the
            // dragged node into that target would then close the loop driven, dragged, driven.
            dragged->CreatePortIn(L"Input1", 0, nullptr);
            ASSERT_EQ(KQFullyConnectPorts(static_cast<IKQMediaPort*>(driven->Output()),
                                          static_cast<IKQMediaPort*>(dragged->Input(0))),
                      S_OK);
        }
        int boxes = 0;
        // The box runs modally inside the drop, so the handler has to be armed first, and closing
        // the box is what lets the drop return.
        tovaline_test::WhenModalShown<QMessageBox>([&](QMessageBox& box) {
            ++boxes;
            EXPECT_EQ(box.text().toStdWString(), c.text) << c.what;
            EXPECT_EQ(box.windowTitle(), QStringLiteral("Can't drop property")) << c.what;
            box.close();
        });
        EXPECT_EQ(DragAndDrop(0), DROPEFFECT_NONE) << c.what;
        EXPECT_EQ(boxes, 1) << c.what;
        // The undo step is opened before the targets are checked and closed empty after the
        // refusal, so no connect call appears between the two.
        EXPECT_EQ(undo->calls, (std::vector<std::string>{"open", "close complex"})) << c.what;
        EXPECT_EQ(site->sourcesSet, 0) << c.what;
        EXPECT_FALSE(site->targets[0].source) << c.what;
        // The connection ties the ports of both nodes together, so it is undone before the driven
        // node is released.
        if (!c.otherHierarchy)
            KQFullyDisconnectPorts(static_cast<IKQMediaPort*>(driven->Output()),
                                   static_cast<IKQMediaPort*>(dragged->Input(0)));
        // Clearing the targets drops the site's hold on the driven node, and the Release that
        // follows gives up the test's own.
        site->targets.clear();
        driven->Release();
    }
}

TEST_F(ExpressionDrop, ARightDropOnAnExpressionOffersItsInputs)
{
    Node* expression = new Node(L"Expression", CLSID_TestExpression, root, 2);
    Node* feeding = new Node(L"Scale", CLSID_KQVarDoubleToDouble, root);
    // Connects Input1 beforehand so that the menu shows one connected and one free input.
    ASSERT_EQ(KQExpressionConnectInput(static_cast<IKQPropertyExpression*>(expression), L"Input1", feeding->Self()),
              S_OK);
    site->targets = {{root, ComPtr<IKQMediaNode>(expression->AsNode())}};
    // The name that the undo service will report for an added input. Choosing "New Input" must
    // pass this name on to the connect call.
    undo->newInputs = {L"Input3"};

    struct Case {
        const char* what;
        // Indexes follow the order of the menu: 0 is the heading, 1 Input1, 2 Input2 and 3 the new
        // input. Picking 2 therefore expects a connect call with Input2.
        int pick; // the menu item triggered; -1 closes the menu
        std::vector<std::string> calls;
        DWORD effect;
    } cases[] = {
        {"cancelled", -1, {"open", "close complex"}, DROPEFFECT_NONE},
        {"an existing input",
         2,
         {"open", "connect 0 1 node Input2", "flags 2", "close event", "close complex"},
         DROPEFFECT_LINK},
        {"a new input",
         3,
         {"open", "input 0 1", "flags 2", "close input", "connect 0 1 node Input3", "flags 2", "close event",
          "close complex"},
         DROPEFFECT_LINK},
    };
    for (const Case& c : cases) {
        undo->calls.clear();
        bool shown = false;
        tovaline_test::WhenActiveWidget<QMenu>(&QApplication::activePopupWidget, [&](QMenu& menu) {
            shown = true;
            const auto items = menu.actions();
            QStringList texts;
            for (QAction* item : items)
                texts << item->text();
            EXPECT_EQ(texts, (QStringList{QStringLiteral("Connect to..."),
                                          QStringLiteral("   --> Input1 (currently connected to Comp.Scale)"),
                                          QStringLiteral("   --> Input2 (currently disconnected)"),
                                          QStringLiteral("   --> New Input")}))
                << c.what;
            // The heading is a disabled item, so the user cannot choose it.
            EXPECT_FALSE(items[0]->isEnabled());
            if (c.pick >= 0)
                items[c.pick]->trigger();
            // Ends the menu in all cases. If nothing was triggered before, the drop sees a
            // cancelled menu and leaves an empty undo step.
            menu.close();
        });
        EXPECT_EQ(DragAndDrop(MK_RBUTTON), c.effect) << c.what;
        EXPECT_TRUE(shown) << c.what;
        EXPECT_EQ(undo->calls, c.calls) << c.what;
        // The expression that drives the property is kept, not replaced.
        EXPECT_EQ(site->sourcesSet, 0) << c.what;
        EXPECT_TRUE(site->made.empty()) << c.what;
    }

    // With the input choices masked off, the drop connects the site's input name.
    undo->calls.clear();
    site->SetMenuFlags(KQEXPRESSIONDROP_NEWEXPRESSION);
    // No handler is armed for this drop, so it must finish without showing a menu. It falls back
    // to a new expression and connects Input1, even though the property already has one.
    EXPECT_EQ(DragAndDrop(MK_RBUTTON), DROPEFFECT_LINK);
    EXPECT_EQ(undo->calls[1], "connect 0 1 node Input1");
    EXPECT_EQ(site->made.size(), 1u); // a left-button or menu-less drop makes its own expression

    KQFullyDisconnectPorts(static_cast<IKQMediaPort*>(feeding->Output()),
                           static_cast<IKQMediaPort*>(expression->Input(0)));
    // Gives up the test's own references; the site's target keeps the expression until the site is
    // destroyed in TearDown.
    feeding->Release();
    expression->Release();
}

TEST_F(ExpressionDrop, TheDropMenuReportsEachChoice)
{
    Node* expression = new Node(L"Expression", CLSID_TestExpression, root, 1);
    struct Case {
        DWORD allowed;
        // With everything allowed, item 0 is the heading General and item 4 the heading "Connect
        // to...", so the choices are 1 to 3, 5 and 6. In the last case just four items remain, and
        // "New Input" moves up to index 3.
        int pick;
        HRESULT result;
        DWORD choice;
        const wchar_t* input;
    } cases[] = {
        {KQEXPRESSIONDROP_ALL, 1, S_OK, KQEXPRESSIONDROP_NEWEXPRESSION, nullptr},
        {KQEXPRESSIONDROP_ALL, 2, S_OK, KQEXPRESSIONDROP_COPYANIMATION, nullptr},
        {KQEXPRESSIONDROP_ALL, 3, S_OK, KQEXPRESSIONDROP_MOVEANIMATION, nullptr},
        {KQEXPRESSIONDROP_ALL, 5, S_OK, KQEXPRESSIONDROP_EXISTINGINPUT, L"Input1"},
        {KQEXPRESSIONDROP_ALL, 6, S_OK, KQEXPRESSIONDROP_NEWINPUT, nullptr},
        {KQEXPRESSIONDROP_ALL, -1, S_FALSE, 0, nullptr},
        {KQEXPRESSIONDROP_MOVEANIMATION | KQEXPRESSIONDROP_NEWINPUT, 3, S_OK, KQEXPRESSIONDROP_NEWINPUT, nullptr},
    };
    for (const Case& c : cases) {
        QStringList texts;
        tovaline_test::WhenActiveWidget<QMenu>(&QApplication::activePopupWidget, [&](QMenu& menu) {
            // The texts are copied while the menu is open, because the items may not exist once
            // the call below has returned.
            for (QAction* item : menu.actions())
                texts << item->text();
            if (c.pick >= 0)
                menu.actions()[c.pick]->trigger();
            menu.close();
        });
        // The start value 99 shows that a cancelled menu writes 0 and does not leave the choice
        // untouched.
        DWORD choice = 99;
        BSTR input = nullptr;
        EXPECT_EQ(KQExpressionShowDropMenu(nullptr, expression->Self(), c.allowed, 10, 10, &choice, &input), c.result);
        EXPECT_EQ(choice, c.choice);
        EXPECT_EQ(input ? std::wstring(input) : std::wstring(), c.input ? std::wstring(c.input) : std::wstring());
        // Freeing is right in all cases: the caller owns a returned name, and SysFreeString
        // ignores null.
        SysFreeString(input);
        if (c.allowed == KQEXPRESSIONDROP_ALL) {
            EXPECT_EQ(
                texts,
                (QStringList{QStringLiteral("General"), QStringLiteral("    Create and connect new expression"),
                             QStringLiteral("    Copy animation here"), QStringLiteral("    Move animation here"),
                             QStringLiteral("Connect to..."), QStringLiteral("   --> Input1 (currently disconnected)"),
                             QStringLiteral("   --> New Input")}));
        } else {
            EXPECT_EQ(texts, (QStringList{QStringLiteral("General"), QStringLiteral("    Move animation here"),
                                          QStringLiteral("Connect to..."), QStringLiteral("   --> New Input")}));
        }
    }
    DWORD choice = 0;
    BSTR input = nullptr;
    // Both output pointers are required. The call must fail before the menu opens, as no handler
    // is waiting to close one.
    EXPECT_EQ(KQExpressionShowDropMenu(nullptr, expression->Self(), KQEXPRESSIONDROP_ALL, 0, 0, nullptr, &input),
              E_POINTER);
    EXPECT_EQ(KQExpressionShowDropMenu(nullptr, expression->Self(), KQEXPRESSIONDROP_ALL, 0, 0, &choice, nullptr),
              E_POINTER);
    expression->Release();
}

TEST_F(ExpressionDrop, TheBaseSiteNamesInputsWithinTheBufferAndAnswersItsDropTarget)
{
    // The buffer starts full of x, so the text can end after "Inp" only if a terminator is written
    // in the fourth place. The size thus counts characters including the terminator.
    wchar_t name[4] = {L'x', L'x', L'x', L'x'};
    ASSERT_EQ(site->CKQExpressionDropSite::GetInputName(POINTL{}, name, 4), S_OK);
    EXPECT_EQ(std::wstring(name), L"Inp");
    EXPECT_EQ(site->CKQExpressionDropSite::GetInputName(POINTL{}, name, 0), E_INVALIDARG);
    EXPECT_EQ(site->CKQExpressionDropSite::GetInputName(POINTL{}, nullptr, 4), E_POINTER);
    // The default expression class is not installed here.
    ComPtr<IKQMediaNode> made;
    // The qualified name calls the base implementation, which the test site otherwise overrides to
    // make its own nodes. With no such class registered, the COM error reaches the caller
    // unchanged.
    EXPECT_EQ(site->CKQExpressionDropSite::GetOrCreateExpression(0, IID_IKQMediaNode, made.put_void()),
              REGDB_E_CLASSNOTREG);

    ComPtr<IDropTarget> target;
    ASSERT_EQ(site->QueryInterface(IID_IDropTarget, target.put_void()), S_OK);
    // The query must return the same drop target as DropTarget(), and asking that target for
    // IUnknown leads back to the site. Both are thus one COM object to a caller that compares
    // identities.
    EXPECT_EQ(target.get(), site->DropTarget());
    ComPtr<IUnknown> back;
    ASSERT_EQ(target->QueryInterface(IID_IUnknown, back.put_void()), S_OK);
    EXPECT_EQ(back.get(), static_cast<IUnknown*>(site));
}

} // namespace expression_drop_site_test
