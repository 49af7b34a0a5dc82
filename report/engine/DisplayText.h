#pragma once

#include <string>
#include <string_view>

namespace tarnvale::report {

// The text of a cell as it is drawn: a tab, a line break or a form feed reads as a blank; the
// other control characters (C0, DEL and the C1 range, where Windows-1252's undefined bytes
// land) are left out, since no font draws them and they would shift the text after them.
// The tables and exports keep the text as read; only the page changes.
void ToDisplayText(std::string_view utf8, std::string& out);

}  // namespace tarnvale::report
