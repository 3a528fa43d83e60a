#pragma once

#include <QByteArray>

namespace md {

// How the engine spreads pages over its processes. Left alone, it starts a process for every
// page at once, so five restored tabs of one site cost five process starts (the shown page waits
// behind them on a small machine) and five processes' memory. Here every site gets a process of
// its own and the pages of one site share it.

// `flags`, in the form QTWEBENGINE_CHROMIUM_FLAGS holds them, with that process model added.
// Flags that already choose a process model are left as they are: whoever set them meant it.
QByteArray withEngineProcessModel(const QByteArray& flags);

// Puts the process model into the environment the engine reads its flags from. Call before the
// QApplication exists.
void chooseEngineProcessModel();

}  // namespace md
