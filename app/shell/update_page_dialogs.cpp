/*
 * Asks a yes-or-no question in a dialog and turns the pressed button into a bool. build() only
 * wires both buttons to one callback and leaves closing to it; show() supplies a callback that
 * pops the dialog's route with the answer, then awaits that route's result.
 */
#include "shell/update_page_dialogs.h"

#include <QHBoxLayout>

#include "uikit/buttons.h"
#include "uikit/dialogs.h"
#include "uikit/navigator.h"

namespace lw {

AttentionDialog* CloseAppDialog::build(std::function<void(bool download)> answer) {
    auto* text = AttentionDialog::contentText(
        QStringLiteral("You need to download the audio files to run Lorewell.\nYou can download them at any time."));
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(32);
    layout->addStretch();
    auto* download = new GradientElevatedButton(QStringLiteral("Download"), [answer] { answer(true); });
    download->setObjectName(QStringLiteral("close_app_download"));
    auto* close = new RoundTextButton(QStringLiteral("Close app"), [answer] { answer(false); });
    close->setObjectName(QStringLiteral("close_app_close"));
    layout->addWidget(download);
    layout->addWidget(close);
    layout->addStretch();
    auto* dialog = new AttentionDialog(text, row, QStringLiteral("Close the App?"));
    dialog->setObjectName(QStringLiteral("close_app_dialog"));
    return dialog;
}

Task<bool> CloseAppDialog::show(QPointer<QWidget> context) {
    if (!context) {
        // With the window gone nothing is shown, and the caller cannot tell this from a "Close
        // app".
        co_return false;
    }
    // Held weakly, since a button can outlive the navigator; a press then does nothing.
    QPointer<OverlayNavigator> navigator(&OverlayNavigator::of(context));
    AttentionDialog* dialog = build([navigator](bool download) {
        if (navigator) navigator->pop(QVariant(download));
    });
    const RouteResult result = co_await showKitDialog(context, dialog, false);
    // The result is empty when the route ends without a value, so it is checked before it is read.
    co_return result && result->toBool();
}

}  // namespace lw
