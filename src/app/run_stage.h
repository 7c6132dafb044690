#pragma once
// Where a run stands, for what is said about a failure afterwards: the start-up (the memo
// read), an install, an uninstall. Kept as the run moves on, never guessed from the keys.

namespace app {

enum class Stage { kStartUp, kInstall, kUninstall };

}  // namespace app
