#pragma once
// A name's two spellings: code page 437 for DOS, UTF-8 for the host; and names compared
// without case the way DOS compares them.

#include <optional>
#include <string>
#include <string_view>

namespace platform::dos {

// A DOS name (code page 437) as a new host name: its bytes 0x80-0xFF in UTF-8.
std::string HostSpelling(std::string_view dos_name);
// A host name in code page 437: UTF-8 decoded (a byte that is no UTF-8 is taken as it
// is); nothing when a character has no code page 437 form.
std::optional<std::string> DosSpelling(std::string_view host_name);

// Letters compared without case (ASCII, and the accented letters code page 437 has in both
// cases); every other byte exactly. Both names in code page 437.
bool SameNameIgnoringCase(std::string_view a, std::string_view b);
// A code page 437 name with those letters upper-cased: equal for names that are the same
// without case.
std::string FoldedName(std::string_view name);

}  // namespace platform::dos
