#pragma once

#include <QString>

namespace md {

// Web addresses in `text` as a person reads them: "%20" a space, escaped letters as letters.
// Escapes that would change what an address says (a "/" or "?" inside a name, controls) stay
// escaped. For showing only: the addresses used keep their escapes.
QString readableAddresses(const QString& text);

}  // namespace md
