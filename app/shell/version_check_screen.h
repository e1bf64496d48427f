#pragma once

// The dialog that asks the user to update when the running version is older than the
// oldest one the backend still accepts. In developer mode "Continue" (yes) stands beside
// "Close Lorewell" (no); otherwise only "Close Lorewell", centred. A tap outside does not
// close it; the caller decides what the answer does.

#include <QString>
#include <QWidget>

#include <string>

#include "runtime/task.h"
#include "uikit/popup.h"

namespace lw {

class LWVersionCheckScreen : public PopupDialogLayout {
public:
    LWVersionCheckScreen(const std::string& currentVersion, const std::string& requiredVersion, bool developerMode);

    // The buttons' labels, left to right.
    QStringList buttonLabels() const;

    // Shows the dialog over the window of `context`; true only for "Continue".
    static Task<bool> show(const QWidget* context, const std::string& currentVersion,
                           const std::string& requiredVersion, bool developerMode);

private:
    struct Parts {
        QWidget* title;
        QWidget* text;
        QWidget* actions;
        QStringList labels;
    };
    explicit LWVersionCheckScreen(Parts parts);
    static Parts buildParts(const std::string& currentVersion, const std::string& requiredVersion, bool developerMode);

    QStringList m_labels;
};

}  // namespace lw
