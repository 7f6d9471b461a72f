// The judgement of a folder's access list, apart from reading it: tests hand it lists that wine
// cannot keep on a file (it keeps only what maps onto the Unix mode bits).
#pragma once
#include <windows.h>

namespace marloch::platform::win32 {

// Whether the access list lets nobody but `user`, SYSTEM and the Administrators put, delete or
// re-permit anything in the folder it guards; no list at all (null) lets everyone do everything.
// Entries that only pass on to what is made inside do not count; denials are not weighed against
// grants, so a grant that a denial takes back still refuses the folder.
bool only_trusted_may_change(const ACL* dacl, PSID user);

}  // namespace marloch::platform::win32
