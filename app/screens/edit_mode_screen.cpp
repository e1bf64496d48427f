/*
 * Puts edit mode's questions on the screen as dialogs and turns the way each one closes into an
 * answer. A button pops the dialog's route with a value, which the waiting coroutine receives and
 * decodes. A vanished screen, or a dialog closed without a value, gives the cautious answer: do
 * not quit, or no choice.
 */
#include "screens/edit_mode_screen.h"

#include <QLabel>

#include "uikit/dialogs.h"
#include "uikit/navigator.h"
#include "uikit/popup.h"

namespace lw {

namespace {

// Closes the dialog route that holds `content` with `result`.
void closeWith(QWidget* content, QVariant result) {
    if (OverlayRoute* route = OverlayNavigator::routeOf(content)) {
        if (OverlayNavigator* navigator = route->navigator()) {
            navigator->popRoute(route, std::move(result));
        }
    }
}

}  // namespace

QString EditModeScreenContext::saveOptionsText(const QString& presetName) {
    // Escaped because the label renders rich text; markup characters in a preset name would
    // otherwise be read as tags.
    return QStringLiteral("Changes were made to the preset <b>\u201D%1\u201D</b>").arg(presetName.toHtmlEscaped());
}

Task<bool> EditModeScreenContext::quitWithoutSavingDialog() {
    if (m_screen.isNull()) {
        co_return false;
    }
    QPointer<AttentionDialog> dialog;
    // The callback captures the pointer by reference since it is still empty here; a copy would
    // stay null and the button would close nothing.
    dialog = AttentionDialog::yes([&dialog] {
        if (dialog) {
            closeWith(dialog, QVariant(true));
        }
    });
    const RouteResult result = co_await showKitDialog(m_screen, dialog, true);
    co_return result && result->toBool();
}

Task<std::optional<SaveChoice>> EditModeScreenContext::saveOptionsDialog(std::string presetName, bool isFactory) {
    if (m_screen.isNull()) {
        co_return std::nullopt;
    }
    QLabel* text = AttentionDialog::contentText(saveOptionsText(QString::fromStdString(presetName)));
    text->setTextFormat(Qt::RichText);
    QPointer<AttentionDialog> dialog;
    dialog = AttentionDialog::saveOptions(
        text, isFactory,
        [&dialog] {
            if (dialog) {
                closeWith(dialog, QVariant(static_cast<int>(SaveChoice::save)));
            }
        },
        [&dialog]() -> Task<void> {
            if (dialog) {
                closeWith(dialog, QVariant(static_cast<int>(SaveChoice::saveAs)));
            }
            co_return;
        });
    const RouteResult result = co_await showKitDialog(m_screen, dialog, true);
    // An invalid variant converts to 0, which equals SaveChoice::save, so without this check a
    // dismissed dialog could count as a request to save.
    if (!result || !result->isValid()) {
        co_return std::nullopt;
    }
    co_return static_cast<SaveChoice>(result->toInt());
}

void EditModeScreenContext::showSaveNewPresetDialog(EditModeBloc& bloc, std::string presetName) {
    if (!m_screen.isNull() && saveNewPresetDialog) {
        saveNewPresetDialog(m_screen, bloc, std::move(presetName));
    }
}

}  // namespace lw
