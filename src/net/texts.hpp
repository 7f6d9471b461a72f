// HTTP texts that the launcher's commands and the download engine share.
#pragma once
#include <string>
#include <string_view>

namespace marloch::net {

// The code, one space and its standard reason phrase ("404 Not Found"), or the code followed by
// "<unknown status code>" when it has none.
std::string status_line(int code);

// True when every byte is a tab or printable ASCII: a header value that may be shown or kept.
bool is_visible_ascii(std::string_view text);

}  // namespace marloch::net
