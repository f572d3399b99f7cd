// The animation objects of a property frame's inspected objects. They are
// found by the animation manager's own walk; the frame groups each command
// into one event of its key undo client instead of the hierarchy's.
#pragma once

#include <tamsk/anim_component_mgr.h>

class CKqFrameAnimSet : public CKQAnimComponentMgr {
public:
    CKqFrameAnimSet() = default;
    // The frame's undo clients (a reference each), used by the walk and the commands.
    void SetUndoClients(IKqAnimUndo* key, IKQAnimationUndo* animation);

    using CKQAnimComponentMgr::AddProperties;
    using CKQAnimComponentMgr::ClearAnimObjects;
    using CKQAnimComponentMgr::ForEach;
    using CKQAnimComponentMgr::Store;
    int Count() const { return m_AnimObjects.GetCount(); }

protected:
    void OpenEvent() override;
    void CloseEvent() override;
};
