// What the program was built from, for --version. Defined in a source the build writes anew
// whenever the commit changes, so a rebuild never reports an older one.
#pragma once

namespace velq {

// The project's version, such as "1.0.0".
const char* buildVersion();
// The commit the program was built from, with "-dirty" when the tree held changes not
// committed, or "unknown" outside a git checkout.
const char* buildCommit();

} // namespace velq
