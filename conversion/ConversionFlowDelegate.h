#pragma once

#include "conversion/ConversionOutcome.h"
#include "conversion/ConvertPanel.h"
#include "files/FileInfo.h"

namespace md {

// What the conversion flow needs from the screen that owns it (the main screen in the app, the
// convert command on the command line). Every call arrives on the main thread.
class ConversionFlowDelegate {
  public:
    virtual ~ConversionFlowDelegate() = default;

    // Opens a file by its kind, as a tap in the files pane does ("Play" in the sheets).
    virtual void playFile(const FileInfo& file) = 0;
    // The current folder changed: read it again and redraw the files table.
    virtual void filesChanged() = 0;
    // True while the passcode screen is the modal screen shown.
    virtual bool isPasscodeScreenShown() const = 0;
    // Dismisses the modal screen shown, if any, without animation.
    virtual void dismissModalScreen() = 0;
    // The panel changed; once per batch of changes.
    virtual void convertPanelChanged(const ConvertPanel& panel) = 0;
    // A run ended; the panel is hidden and what follows the result has been started.
    virtual void conversionEnded(const ConversionOutcome& outcome) = 0;
};

}  // namespace md
