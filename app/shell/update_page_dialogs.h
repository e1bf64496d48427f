#pragma once

// The dialog the download page asks on a first installation's "Later": without its audio
// files Lorewell cannot play, so the person either downloads them now or closes the app.

#include <QPointer>
#include <QWidget>

#include <functional>

#include "runtime/task.h"

namespace lw {

class AttentionDialog;

class CloseAppDialog {
public:
    // "Close the App?" with "Download" (true) and "Close app" (false); a tap outside does
    // not close it.
    static AttentionDialog* build(std::function<void(bool download)> answer);
    // Shows it over the window of `context`; no answer counts as "Close app".
    static Task<bool> show(QPointer<QWidget> context);
};

}  // namespace lw
