// Linked into the standalone application only: runs before the framework's application object
// exists, which is when the framework first reads its settings file.
#include "StandaloneSettings.h"

namespace
{
const struct SettingsCheckedAtStart
{
    SettingsCheckedAtStart() { zvl::checkStandaloneSettingsFile(); }
} settingsCheckedAtStart;
} // namespace
