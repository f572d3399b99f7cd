/*
 * Tracks nested operator calls and uses them to decide whether an operator is worth caching.
 * StartNode and EndNode must pair up on the same thread: the top of that thread's stack becomes
 * the parent of the next node started there, while all threads share one node table under m_lock.
 * ShouldCache judges by the parents and entry counts gathered so far.
 */
#include <pendra/single_slice_tree.h>

#include <platform/thread.h>

void CSingleSliceProcessingTree::CNode::AddParent(CNode* parent)
{
    if (parent)
        m_parents.emplace(parent->GetOperator(), parent);
}

CSingleSliceProcessingTree::CNode* CSingleSliceProcessingTree::CNode::GetSingleParent() const
{
    return m_parents.empty() ? nullptr : m_parents.begin()->second;
}

// No parent means no caching and two or more mean caching. With a single parent the entry counts
// decide first: 3 entries against the parent's 1 give true.
bool CSingleSliceProcessingTree::CNode::ShouldCache() const
{
    if (m_parents.empty())
        return false;
    if (m_parents.size() >= 2)
        return true;
    const CNode* parent = GetSingleParent();
    if (m_entries > parent->m_entries)
        return true;
    return (parent->GetFlags() & 1) != 0;
}

CSingleSliceProcessingTree::~CSingleSliceProcessingTree()
{
    FlushAll();
}

// The reference is given back before returning, so the pointer is a valid key only while the
// caller keeps the object alive.
IUnknown* CSingleSliceProcessingTree::GetUniqueIUnknown(IUnknown* object)
{
    if (!object)
        return nullptr;
    IUnknown* identity = nullptr;
    if (FAILED(object->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity))) || !identity)
        return nullptr;
    identity->Release();
    return identity;
}

void CSingleSliceProcessingTree::PrepareBuilding()
{
    if (!EnteredBuilding()) {
        m_buildingThread = GetCurrentThreadId();
        m_nodes[nullptr] = std::make_unique<CNode>(nullptr, 0, 1);
    }
    std::vector<CNode*>& stack = m_stacks[GetCurrentThreadId()];
    if (stack.empty())
        stack.push_back(m_nodes[nullptr].get());
}

void CSingleSliceProcessingTree::PrepareQuerying() const
{
    if (!EnteredQuerying())
        m_queryingThread = GetCurrentThreadId();
}

void CSingleSliceProcessingTree::StartNode(IUnknown* oper, ULONG flags)
{
    IUnknown* identity = GetUniqueIUnknown(oper);
    if (!identity)
        return;
    std::lock_guard hold(m_lock);
    PrepareBuilding();
    std::vector<CNode*>& stack = m_stacks[GetCurrentThreadId()];
    CNode* parent = stack.back();
    // The flags count only when the node is created; a later start of the same operator keeps the
    // first ones.
    std::unique_ptr<CNode>& node = m_nodes[identity];
    if (!node)
        node = std::make_unique<CNode>(identity, flags, 0);
    node->AddParent(parent);
    node->Enter();
    stack.push_back(node.get());
}

// Pops the top entry without comparing it with oper, so ends must come in the reverse order of
// starts.
void CSingleSliceProcessingTree::EndNode(IUnknown* oper)
{
    if (!GetUniqueIUnknown(oper))
        return;
    std::lock_guard hold(m_lock);
    auto it = m_stacks.find(GetCurrentThreadId());
    // The root stays at the bottom of every stack.
    if (it != m_stacks.end() && it->second.size() > 1)
        it->second.pop_back();
}

bool CSingleSliceProcessingTree::ShouldCache(IUnknown* oper) const
{
    IUnknown* identity = GetUniqueIUnknown(oper);
    if (!identity)
        return false;
    std::lock_guard hold(m_lock);
    if (!EnteredBuilding())
        return false;
    PrepareQuerying();
    auto it = m_nodes.find(identity);
    return it != m_nodes.end() && it->second->ShouldCache();
}

void CSingleSliceProcessingTree::DestroyAllNodes()
{
    m_nodes.clear();
}

void CSingleSliceProcessingTree::FlushAll()
{
    std::lock_guard hold(m_lock);
    // The stacks hold bare pointers into m_nodes, so they are emptied before the nodes are
    // destroyed.
    m_stacks.clear();
    DestroyAllNodes();
    m_buildingThread = 0;
    m_queryingThread = 0;
}
