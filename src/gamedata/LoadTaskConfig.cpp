/*
 * Empties the tables before the base call, which advances the queue.
 */
#include "gamedata/LoadTaskConfig.h"

namespace Assets::Script::Load {

void LoadTaskConfig::EndTask() {
  if (m_tbCsvTable) m_tbCsvTable->clear();
  if (_propNames) _propNames->clear();
  LoadTaskBase::EndTask();
}

}  // namespace Assets::Script::Load
