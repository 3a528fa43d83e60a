#pragma once

class QWidget;

namespace md::test {

// Lays `view` out at `width` (its own height hint) inside a plain window, shows it and, when
// MELODRIFT_SNAPSHOT_DIR names a folder, writes its picture there as `name`.png so a person can
// look at it. Returns the shown window, owned by the caller; the view becomes its child.
QWidget* showForSnapshot(QWidget& view, int width);
void saveSnapshot(QWidget& window, const char* name);

}  // namespace md::test
