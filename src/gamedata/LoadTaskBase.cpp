/*
 * Hands the step itself to the queue, which ignores one that is not current.
 */
#include "gamedata/LoadTaskBase.h"

#include "gamedata/QueueLoadMgr.h"

namespace Assets::Script::Load {

void LoadTaskBase::EndTask() {
  AppEntry::QueueLoadMgr::Instance().EndTaskOf(this);
}

}  // namespace Assets::Script::Load
