// The property frame's child effects: when the one inspected object sits
// inside a compound effect, the frame holds that operator, follows its
// selection and offers its children in a combo box, with the output and
// isolation check boxes of the operator's modes.
#include <tamsk/control_ids.h>
#include <tamsk/expandable_operator.h>
#include <tamsk/property_frame.h>

#include "property_frame_internal.h"

#include <corbel/base_child.h>
#include <corbel/desktop_accessors.h>
#include <corbel/graph_connections.h>
#include <corbel/object_identity.h>
#include <corbel/property_container.h>
#include <pendra/automation.h>
#include <pendra/effects.h>
#include <platform/persist.h>

#include <QCheckBox>
#include <QComboBox>
#include <QMetaObject>
#include <QPointer>

#include <cwchar>

namespace {

using platform::ComPtr;
using tamsk_frame::kOutputChild;
using tamsk_frame::kOutputChildProperty;
using tamsk_frame::SameName;

// The two containers whose position among the parents stands for the operator's own.
constexpr const GUID& kContainerShell = CLSID_KQEffectShell;
constexpr const GUID& kContainerWrapper = CLSID_KQFilterWrapper;
// The inspector family of "General" when the operator's parents name none.
constexpr const GUID& kDefaultChildFamily = KQFAMILY_DefaultChild;

constexpr const wchar_t* kGeneralText = L"General"; // 615
constexpr const wchar_t* kShownPrefix = L"*";       // 619
// This text and the next are keys, not labels: OnShowIsolation and UpdateShowIsolationUI find the
// records that carry the isolation state by comparing record names with them, so they have to
// match the names the operator reports.
constexpr const wchar_t* kShowIsolation = L"Show Isolation";
constexpr const wchar_t* kShowEffectIsolation = L"Show Effect Isolation";

// Gives null both for a control the frame does not have and for one of another widget class, so
// callers need a single null check.
template <class T> T* ControlAs(QWidget* widget)
{
    return qobject_cast<T*>(widget);
}

// Gives GUID_NULL for a null object or one without IPersist. GetParentChildNodes relies on this:
// such a parent matches neither container class and is not taken for one.
GUID ClassOf(IUnknown* object)
{
    GUID clsid = GUID_NULL;
    ComPtr<IPersist> persist;
    if (object && SUCCEEDED(object->QueryInterface(IID_IPersist, persist.put_void())) && persist)
        persist->GetClassID(&clsid);
    return clsid;
}

// The object a wrapper hands out as IUnknown, or null.
IUnknown* WrappedBy(IUnknown* object, REFIID wrapperIid)
{
    // The caller owns the reference that comes back and must release it. The query may ask for
    // either wrapper interface but is called through IKQObjectWrapper, so both ids have to lead to
    // an interface with the same layout.
    ComPtr<IKQObjectWrapper> wrapper;
    IUnknown* inner = nullptr;
    if (object && SUCCEEDED(object->QueryInterface(wrapperIid, wrapper.put_void())) && wrapper &&
        SUCCEEDED(wrapper->GetInnerObject(IID_IUnknown, reinterpret_cast<void**>(&inner))))
        return inner;
    return nullptr;
}

// Reads the operator's mode through automation at time 0. The value is converted in place to
// VT_I4, so a mode held in another numeric type is accepted too. A null operator, a missing
// IDispatch, a failed read or a failed conversion all give 0, which callers treat like an ordinary
// mode 0.
int ModeOf(IKQExpandableOperator* op)
{
    ComPtr<IDispatch> dispatch;
    if (!op || FAILED(op->QueryInterface(IID_IDispatch, dispatch.put_void())) || !dispatch)
        return 0;
    VARIANT value;
    VariantInit(&value);
    IDispatch* one = dispatch.get();
    int mode = 0;
    if (SUCCEEDED(KQInvokeGetValues(&one, 1, DISPID_KQEXPANDABLE_MODE, &value, CKQTime(0.0), FALSE)) &&
        SUCCEEDED(VariantChangeType(&value, &value, 0, VT_I4)))
        mode = value.lVal;
    VariantClear(&value);
    return mode;
}

} // namespace

// The records are handed out by the operator's GetChildNodes and go back to that same operator, so
// this has to run while m_pEffectOperator still points to it. Pointer and count are cleared
// together; a second call finds nothing to release.
void CKqPropertyFrame::ReleaseChildRecords()
{
    if (m_pEffectOperator && m_pChildNodes)
        m_pEffectOperator->ReleaseChildNodes(m_pChildNodes, m_nChildNodes);
    m_pChildNodes = nullptr;
    m_nChildNodes = 0;
}

// Connects or disconnects the frame's selection sink at the operator's own provider. An operator
// without a provider is passed over silently, since following its selection is optional.
void CKqPropertyFrame::AdviseOperatorSelection(IKQExpandableOperator* op, bool advise)
{
    ComPtr<IKQSelectionProvider> provider;
    if (!op || FAILED(op->QueryInterface(IID_IKQSelectionProvider, provider.put_void())) || !provider)
        return;
    if (advise)
        provider->AdviseConsumer(&m_xKQSelectionConsumer);
    else
        provider->UnadviseConsumer(&m_xKQSelectionConsumer);
}

// Finds the compound effect around the one inspected object and loads its child records. The
// search starts at the object and climbs through its IKQChild parents until one level yields an
// operator. With no object, or with several, no operator is held and the one held before is told
// it is no longer inspected.
HRESULT CKqPropertyFrame::GetParentChildNodes()
{
    // The extra reference keeps the earlier operator alive after the member is released below. It
    // is still needed for the identity comparison and for SetInspected(FALSE) at the end.
    IKQExpandableOperator* old = m_pEffectOperator;
    if (old)
        old->AddRef();
    if (m_pEffectOperator) {
        // The records and the selection advice are returned through m_pEffectOperator, so the
        // operator itself has to be released last.
        tamsk_frame::SafeRelease(m_pParentNode);
        ReleaseChildRecords();
        AdviseOperatorSelection(m_pEffectOperator, false);
        tamsk_frame::SafeRelease(m_pEffectOperator);
    }
    HRESULT hr = S_OK;
    if (m_nObjects == 1 && m_ppObjects && m_ppObjects[0]) {
        ComPtr<IKQChild> child;
        m_ppObjects[0]->QueryInterface(IID_IKQChild, child.put_void());
        while (child) {
            IUnknown* level = nullptr;
            child->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&level));
            // Only S_OK counts as found. Another success code, or S_OK without a pointer, sends
            // the search one level up.
            const HRESULT found = level ? KqGetInnermostEffectOperator(level, IID_IKQExpandableOperator,
                                                                       reinterpret_cast<void**>(&m_pEffectOperator))
                                        : E_FAIL;
            tamsk_frame::SafeRelease(level);
            if (found == S_OK && m_pEffectOperator) {
                // A frame that keeps its objects must not follow the operator's selection, so the
                // sink stays unadvised in that mode.
                if ((m_dwInspectingMode & KQINSPECT_KEEP_OBJECTS) == 0)
                    AdviseOperatorSelection(m_pEffectOperator, true);
                ComPtr<IKQChild> opChild;
                if (SUCCEEDED(m_pEffectOperator->QueryInterface(IID_IKQChild, opChild.put_void())) && opChild)
                    opChild->GetParent(IID_IUnknown, &m_pParentNode);
                // The node that stands for the operator is its parent when that is one of the two
                // container classes; otherwise it is the operator itself. OnTimer inspects this
                // node when the "General" entry is chosen.
                if (m_pParentNode) {
                    const GUID clsid = ClassOf(m_pParentNode);
                    if (clsid != kContainerShell && clsid != kContainerWrapper)
                        tamsk_frame::SafeRelease(m_pParentNode);
                }
                if (!m_pParentNode)
                    m_pEffectOperator->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&m_pParentNode));
                break;
            }
            // Drops a pointer that came with a result other than S_OK; the next round would
            // otherwise overwrite it and lose the reference.
            tamsk_frame::SafeRelease(m_pEffectOperator);
            ComPtr<IKQChild> parent;
            // A failed GetParent leaves child null, which ends the climb with no operator found.
            if (FAILED(child->GetParent(IID_IKQChild, reinterpret_cast<IUnknown**>(parent.put_void()))))
                parent.reset();
            child = std::move(parent);
        }
        if (!m_pEffectOperator) {
            if (old)
                old->SetInspected(FALSE);
        } else {
            // Moving between two children of the same operator skips this call, so the operator is
            // not switched off just before it is switched on again.
            if (old && KQIsSameObject(old, m_pEffectOperator) != S_OK)
                old->SetInspected(FALSE);
            m_pEffectOperator->SetInspected(TRUE);
            hr = m_pEffectOperator->GetChildNodes(&m_pChildNodes, &m_nChildNodes);
        }
    } else if (old) {
        hr = old->SetInspected(FALSE);
    }
    tamsk_frame::SafeRelease(old);
    return hr;
}

// Asks each parent, from the operator upwards, which family it gives to the child directly below
// it, and takes the first answer that is not GUID_NULL. If the first parent answers GUID_NULL and
// the second answers F, the result is F. Without an answer the result is S_FALSE and GUID_NULL,
// and OnTimer falls back to kDefaultChildFamily.
HRESULT CKqPropertyFrame::GetParentNodeFamily(GUID& family)
{
    family = GUID_NULL;
    if (!m_pEffectOperator)
        return S_FALSE;
    ComPtr<IKQChild> child;
    m_pEffectOperator->QueryInterface(IID_IKQChild, child.put_void());
    while (child) {
        ComPtr<IKQFamilyObject> parent;
        // A parent without IKQFamilyObject ends the climb, even if there are further parents above
        // it.
        if (FAILED(child->GetParent(IID_IKQFamilyObject, reinterpret_cast<IUnknown**>(parent.put_void()))) ||
            !parent)
            break;
        GUID found = GUID_NULL;
        if (SUCCEEDED(parent->GetFamily(child.get(), &found)) && found != GUID_NULL) {
            family = found;
            return S_OK;
        }
        ComPtr<IKQChild> up;
        parent->QueryInterface(IID_IKQChild, up.put_void());
        child = std::move(up);
    }
    return S_FALSE;
}

// Compares the record with the first inspected object only. The record's node may be the object
// itself, an object wrapper around it, a filter wrapper around it, or an object wrapper holding a
// filter wrapper, and each of these counts as a match.
BOOL CKqPropertyFrame::IsNodeCurrentlyInpected(const tagKQEffectNode& record)
{
    if (!record.node || m_nObjects == 0 || !m_ppObjects)
        return FALSE;
    IUnknown* first = tamsk_frame::IdentityOf(m_ppObjects[0]);
    if (tamsk_frame::IdentityOf(record.node) == first)
        return TRUE;
    IUnknown* wrapped = WrappedBy(record.node, IID_IKQObjectWrapper);
    bool same = wrapped && tamsk_frame::IdentityOf(wrapped) == first;
    if (!same) {
        // The filter wrapper is looked for inside the object wrapper if there was one, otherwise
        // on the node directly. Both references obtained here are released after the comparison.
        IUnknown* inner = WrappedBy(wrapped ? wrapped : record.node, IID_IKQFilterWrapper);
        same = inner && tamsk_frame::IdentityOf(inner) == first;
        tamsk_frame::SafeRelease(inner);
    }
    tamsk_frame::SafeRelease(wrapped);
    return same ? TRUE : FALSE;
}

// Refills the child combo box from m_pChildNodes and decides which of the controls around it are
// visible. It reads the cached records only, so whoever changes them, or the operator, has to call
// it afterwards.
void CKqPropertyFrame::SetChildFXUI()
{
    auto* children = ControlAs<QComboBox>(Control(tamsk::frame_ids::ChildEffect));
    if (!children)
        return;
    tamsk_frame::WaitCursor wait;
    auto* modes = ControlAs<QComboBox>(Control(tamsk::frame_ids::Mode));
    auto* output = ControlAs<QCheckBox>(Control(tamsk::frame_ids::OutputChild));
    auto* isolation = ControlAs<QCheckBox>(Control(tamsk::frame_ids::Isolation));
    QWidget* expand = Control(tamsk::frame_ids::Expand);
    // Clearing, filling and selecting all change the current index. Without the blocker each of
    // these changes would reach the box's listeners as if the user had picked an entry.
    const QSignalBlocker quiet(children);
    BOOL hasExpand = FALSE;
    BOOL hasGeneral = FALSE;
    int mode = 0;
    // A combo box selects its first entry by itself; the entry chosen here is set once it is filled.
    int selected = -1;
    if (!m_pEffectOperator) {
        if (modes)
            modes->hide();
        children->hide();
        children->clear();
    } else {
        m_pEffectOperator->HasExpandButton(&hasExpand);
        m_pEffectOperator->HasGeneralPage(&hasGeneral);
        mode = ModeOf(m_pEffectOperator);
        if (modes) {
            const QSignalBlocker quietModes(modes);
            // Modes 1 and 2 map to the entry of the same index, limited to the last one: mode 2 in
            // a box of two entries gives min(2, 1) = 1. Any other mode gives entry 0.
            if (modes->count() > 0)
                modes->setCurrentIndex(mode == 1 || mode == 2 ? std::min(mode, modes->count() - 1) : 0);
            modes->hide();
        }
        children->hide();
        children->clear();
        // The "General" entry carries the data value 0, which OnTimer reads as the operator's own
        // node rather than a child.
        if (hasGeneral) {
            children->addItem(QString::fromWCharArray(kGeneralText), 0);
            selected = 0;
        }
        for (ULONG i = 0; m_pChildNodes && i < m_nChildNodes; ++i) {
            const tagKQEffectNode& record = m_pChildNodes[i];
            const BOOL inspected = IsNodeCurrentlyInpected(record);
            // Such a record gets an entry only while its node is the inspected object, so it comes
            // and goes with the selection.
            if ((record.flags & KQEFFECTNODE_ONLY_WHEN_INSPECTED) && !inspected)
                continue;
            // A child that is itself an expandable operator gets no entry here.
            ComPtr<IKQExpandableOperator> compound;
            if (record.node &&
                SUCCEEDED(record.node->QueryInterface(IID_IKQExpandableOperator, compound.put_void())) && compound)
                continue;
            // At most 40 characters are read, so a name without a terminator within them is still
            // read within bounds.
            QString name = QString::fromWCharArray(record.name, static_cast<int>(wcsnlen(record.name, 40)));
            if (record.flags & KQEFFECTNODE_OUTPUT)
                name.prepend(QString::fromWCharArray(kShownPrefix));
            // The data value is the record index plus one, because skipped records make entry and
            // record positions differ. With "General" first, record 0 skipped and record 1 shown,
            // record 1 sits at entry 1 with data 2, and OnTimer gets back to it with
            // m_pChildNodes[2 - 1].
            children->addItem(name, static_cast<int>(i + 1));
            if (inspected) {
                selected = children->count() - 1;
                if (output)
                    output->setChecked((record.flags & KQEFFECTNODE_OUTPUT) != 0);
            }
        }
    }
    if (expand)
        expand->setVisible(m_pEffectOperator && hasExpand);
    children->setCurrentIndex(selected);
    // No entry matches the inspected object and there is no "General" entry, so the first child is
    // chosen. Signals are blocked here, which is why OnSelectChild is called directly.
    if (children->count() > 0 && selected < 0) {
        children->setCurrentIndex(0);
        OnSelectChild();
    }
    // A single entry offers no choice, so the box appears from two entries on.
    children->setVisible(children->count() >= 2);
    if (output) {
        // In mode 2 the isolation box takes the place of the output box. Otherwise the output box
        // needs a real child to act on: with a "General" page that means an entry after the first,
        // without one any entry will do.
        if (mode == 2)
            output->hide();
        else
            output->setVisible(hasGeneral ? children->currentIndex() > 0 : children->count() > 0);
    }
    if (isolation) {
        if (mode == 2) {
            UpdateShowIsolationUI();
            isolation->show();
        } else
            isolation->hide();
    }
}

void CKqPropertyFrame::OnSelectChild()
{
    // The choice is carried out once the combo box's own handling is over;
    // asking again before then still gives one choice, of the latest entry.
    if (m_bSelectChildQueued)
        return;
    m_bSelectChildQueued = true;
    // The call runs later from the event loop, and the guarded pointer reads null if the frame has
    // been destroyed by then.
    QPointer<CKqPropertyFrame> self(this);
    QMetaObject::invokeMethod(
        this,
        [self] {
            if (!self)
                return;
            // Cleared before the work starts, so a choice made while OnTimer runs is queued again
            // instead of being dropped.
            self->m_bSelectChildQueued = false;
            self->OnTimer(0);
        },
        Qt::QueuedConnection);
}

// Carries out the choice queued by OnSelectChild: it selects the child in the operator's own
// selection, if it has one, and then shows the inspector for that child or for the operator's
// node. Other ids are ignored.
void CKqPropertyFrame::OnTimer(UINT id)
{
    if (id != 0 || !m_pEffectOperator)
        return;
    tamsk_frame::WaitCursor wait;
    auto* children = ControlAs<QComboBox>(Control(tamsk::frame_ids::ChildEffect));
    if (!children || children->currentIndex() < 0)
        return;
    // OnShowIsolation picks its record by the current entry, so the check box state is applied
    // again for the entry just chosen.
    if (Control(tamsk::frame_ids::Isolation))
        OnShowIsolation();
    const int data = children->currentData().toInt();
    IUnknown* target = nullptr;
    GUID family = GUID_NULL;
    if (data > 0) {
        // The records may have been fetched again since the box was filled, so the stored number
        // is checked against the present count.
        if (!m_pChildNodes || static_cast<ULONG>(data) > m_nChildNodes)
            return;
        target = m_pChildNodes[data - 1].node;
        family = m_pChildNodes[data - 1].family;
    } else {
        target = m_pParentNode;
        GetParentNodeFamily(family);
        if (family == GUID_NULL)
            family = kDefaultChildFamily;
    }
    if (!target)
        return;
    const CString caption = GetChildCaption(m_pEffectOperator, target);
    // The inspector follows the frame's provider unless the operator can edit a selection and has
    // a provider of its own.
    IKQSelectionProvider* provider = m_pSelectionProvider;
    ComPtr<IKQSelectionProvider> own;
    ComPtr<IKQSelectionEditor> editor;
    if (SUCCEEDED(m_pEffectOperator->QueryInterface(IID_IKQSelectionEditor, editor.put_void())) && editor) {
        if (SUCCEEDED(m_pEffectOperator->QueryInterface(IID_IKQSelectionProvider, own.put_void())) && own)
            provider = own.get();
        if (data > 0) {
            ComPtr<IKQSelectionHierarchy> hierarchy;
            IUnknown* entry = nullptr;
            if (SUCCEEDED(editor->QueryInterface(IID_IKQSelectionHierarchy, hierarchy.put_void())) && hierarchy &&
                hierarchy->FindEntry(target, &entry, nullptr) == S_OK && entry) {
                auto* id = reinterpret_cast<IKQSelectionIdentifier*>(entry);
                editor->Select(1, &id);
            }
            tamsk_frame::SafeRelease(entry);
        } else
            editor->ClearSelection();
    }
    KQDisplayInspector(family, nullptr, 1, &target, caption.GetString(), provider, 0, nullptr);
}

// Writes the property that ModeOf reads, at the same time 0. Entries 1 and 2 stand for themselves;
// everything else, including -1 for no entry, is written as 0.
void CKqPropertyFrame::OnSelectMode()
{
    auto* modes = ControlAs<QComboBox>(Control(tamsk::frame_ids::Mode));
    if (!modes || !m_pEffectOperator)
        return;
    ComPtr<IDispatch> dispatch;
    if (FAILED(m_pEffectOperator->QueryInterface(IID_IDispatch, dispatch.put_void())) || !dispatch)
        return;
    const int index = modes->currentIndex();
    VARIANT value;
    VariantInit(&value);
    value.vt = VT_I4;
    value.lVal = index == 1 || index == 2 ? index : 0;
    IDispatch* one = dispatch.get();
    KQInvokeSetValue(&one, 1, DISPID_KQEXPANDABLE_MODE, value, CKQTime(0.0), FALSE);
}

void CKqPropertyFrame::OnOutputChild()
{
    auto* children = ControlAs<QComboBox>(Control(tamsk::frame_ids::ChildEffect));
    auto* output = ControlAs<QCheckBox>(Control(tamsk::frame_ids::OutputChild));
    if (!m_pEffectOperator || !m_pChildNodes || !children || children->currentIndex() < 0)
        return;
    const int data = children->currentData().toInt();
    // The "General" entry has data 0 and no record, so there is no output to switch for it.
    if (data <= 0 || static_cast<ULONG>(data) > m_nChildNodes)
        return;
    // This method only clears the cached flags. UpdateOutputChildUI is what sets one again, from
    // the value it reads off the child.
    for (ULONG i = 0; i < m_nChildNodes; ++i)
        m_pChildNodes[i].flags &= ~KQEFFECTNODE_OUTPUT;
    const BOOL on = output && output->isChecked() ? TRUE : FALSE;
    if (SUCCEEDED(m_pEffectOperator->SetChildOutput(m_pChildNodes[data - 1].node, 1, on)))
        SetChildFXUI();
}

// Brings the cached output flag of the current child in line with the child's own property, read
// through automation if the node supports it and through its property container otherwise. If the
// value cannot be read, flags and controls stay as they are.
void CKqPropertyFrame::UpdateOutputChildUI()
{
    auto* children = ControlAs<QComboBox>(Control(tamsk::frame_ids::ChildEffect));
    if (!m_pEffectOperator || !m_pChildNodes || !children || children->currentIndex() < 0)
        return;
    const int data = children->currentData().toInt();
    if (data <= 0 || static_cast<ULONG>(data) > m_nChildNodes)
        return;
    tagKQEffectNode& record = m_pChildNodes[data - 1];
    if (!record.node)
        return;
    bool on = false;
    ComPtr<IDispatch> dispatch;
    if (SUCCEEDED(record.node->QueryInterface(IID_IDispatch, dispatch.put_void())) && dispatch) {
        VARIANT value;
        VariantInit(&value);
        IDispatch* one = dispatch.get();
        const HRESULT hr = KQInvokeGetValues(&one, 1, kOutputChild, &value, CKQTime(0.0), FALSE);
        if (FAILED(hr) || value.vt != VT_BOOL) {
            VariantClear(&value);
            return;
        }
        on = value.boolVal != VARIANT_FALSE;
    } else {
        ComPtr<IKQProperties> properties;
        if (FAILED(record.node->QueryInterface(IID_IKQProperties, properties.put_void())) || !properties)
            return;
        KQVARIANT value{};
        if (FAILED(properties->GetValue(kOutputChildProperty, &value, nullptr)))
            return;
        on = value.boolVal != 0;
    }
    // At most one record carries the output flag after a child is switched on: the others are
    // cleared first. Switching a child off touches its own record only.
    if (on) {
        for (ULONG i = 0; i < m_nChildNodes; ++i)
            m_pChildNodes[i].flags &= ~KQEFFECTNODE_OUTPUT;
        record.flags |= KQEFFECTNODE_OUTPUT;
    } else
        record.flags &= ~KQEFFECTNODE_OUTPUT;
    if (auto* output = ControlAs<QCheckBox>(Control(tamsk::frame_ids::OutputChild)))
        output->setChecked((record.flags & KQEFFECTNODE_OUTPUT) != 0);
    // The output mark is part of the entry text, so the whole box is filled again.
    SetChildFXUI();
}

void CKqPropertyFrame::OnShowIsolation()
{
    auto* children = ControlAs<QComboBox>(Control(tamsk::frame_ids::ChildEffect));
    auto* isolation = ControlAs<QCheckBox>(Control(tamsk::frame_ids::Isolation));
    if (!children || !m_pEffectOperator || !m_pChildNodes || !isolation)
        return;
    for (ULONG i = 0; i < m_nChildNodes; ++i)
        m_pChildNodes[i].flags &= ~KQEFFECTNODE_OUTPUT;
    // The first entry works on the isolation of the whole effect, later entries on that of a
    // child. The record with the matching name receives the check box state as its output state.
    const wchar_t* pseudo = children->currentIndex() > 0 ? kShowIsolation : kShowEffectIsolation;
    const BOOL on = isolation->isChecked() ? TRUE : FALSE;
    for (ULONG i = 0; i < m_nChildNodes; ++i)
        if (SameName(m_pChildNodes[i].name, pseudo) &&
            FAILED(m_pEffectOperator->SetChildOutput(m_pChildNodes[i].node, 1, on)))
            break;
}

// The box is checked if either isolation record carries the output flag. The blocker keeps this
// from looking like a click, which would write the state straight back to the operator.
void CKqPropertyFrame::UpdateShowIsolationUI()
{
    auto* isolation = ControlAs<QCheckBox>(Control(tamsk::frame_ids::Isolation));
    if (!m_pEffectOperator || !m_pChildNodes || !isolation)
        return;
    bool on = false;
    for (ULONG i = 0; i < m_nChildNodes; ++i)
        if ((SameName(m_pChildNodes[i].name, kShowIsolation) || SameName(m_pChildNodes[i].name, kShowEffectIsolation)) &&
            (m_pChildNodes[i].flags & KQEFFECTNODE_OUTPUT))
            on = true;
    const QSignalBlocker quiet(isolation);
    isolation->setChecked(on);
}
