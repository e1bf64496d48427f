/*
 * Builds the update dialog from a model that supplies the title, the text and the buttons, and
 * returns the pressed button's answer as a bool. The widgets are made first by buildParts(),
 * because the base class takes them in its constructor. Each button closes the dialog's route with
 * its own answer, and show() awaits that route and reads the answer.
 */
#include "shell/version_check_screen.h"

#include <QHBoxLayout>

#include "backend/lw_server_config.h"
#include "uikit/buttons.h"
#include "uikit/colors.h"
#include "uikit/dialogs.h"
#include "uikit/navigator.h"

namespace lw {

LWVersionCheckScreen::Parts LWVersionCheckScreen::buildParts(const std::string& currentVersion,
                                                             const std::string& requiredVersion, bool developerMode) {
    const LWVersionCheckScreenModel model =
        LWVersionCheckScreenModel::create(currentVersion, requiredVersion, developerMode);
    Parts parts;
    // White in either palette: the legacy palette's lightest colour is tinted.
    auto* title = kitText(QString::fromStdString(model.title), 20, 400, 0xFFFFFFFF);
    title->setObjectName(QStringLiteral("version_check_title"));
    parts.title = title;
    auto* text = kitText(QString::fromStdString(model.text), 15, 400, MainColors::light3);
    text->setObjectName(QStringLiteral("version_check_text"));
    parts.text = text;
    auto* actions = new QWidget;
    auto* row = new QHBoxLayout(actions);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    row->addStretch();
    for (const LWVersionCheckScreenModel::Button& button : model.buttons) {
        // The answer also selects the look: true gives the plain text button, false the
        // highlighted one, so closing is the emphasised choice.
        const bool answer = button.result;
        // The route is looked up when pressed: the dialog is shown after it is built.
        auto close = [actions, answer] {
            // No route is found when the dialog is not, or no longer, on a navigator; the press is
            // then ignored.
            if (OverlayRoute* route = OverlayNavigator::routeOf(actions)) {
                OverlayNavigator::of(actions).popRoute(route, QVariant(answer));
            }
        };
        const QString label = QString::fromStdString(button.label);
        QWidget* widget = nullptr;
        if (answer) {
            widget = new RoundTextButton(label, close, std::nullopt, QColor::fromRgba(MainColors::ultraLight),
                                         kitFont(16, 700));
            widget->setObjectName(QStringLiteral("version_check_continue"));
        } else {
            widget = new GradientElevatedButton(label, close);
            widget->setObjectName(QStringLiteral("version_check_close"));
        }
        row->addWidget(widget, 0, Qt::AlignVCenter);
        // Collected in the same loop that adds the widgets, so buttonLabels() matches the order on
        // screen.
        parts.labels << label;
    }
    // Together with the stretch at the front this centres the row, whether it holds one button or
    // two.
    row->addStretch();
    parts.actions = actions;
    return parts;
}

// The base class is initialised before m_labels, and only the labels are moved out of parts, so
// the widget pointers are still intact when the base reads them.
LWVersionCheckScreen::LWVersionCheckScreen(Parts parts)
    : PopupDialogLayout(parts.title, {parts.text, dialogGap(24), parts.actions}, QMarginsF(24, 0, 24, 0)),
      m_labels(std::move(parts.labels)) {
    setObjectName(QStringLiteral("version_check_screen"));
    // Leaves 40 pixels of the window's width free, up to a width of 460. A window 1000 wide gives
    // 460, one 400 wide gives 360, and one 30 wide gives 0 instead of -10.
    setWidthRule([](const QSizeF& window) { return std::max(0.0, std::min(window.width() - 40, 460.0)); });
}

LWVersionCheckScreen::LWVersionCheckScreen(const std::string& currentVersion, const std::string& requiredVersion,
                                           bool developerMode)
    : LWVersionCheckScreen(buildParts(currentVersion, requiredVersion, developerMode)) {}

QStringList LWVersionCheckScreen::buttonLabels() const { return m_labels; }

Task<bool> LWVersionCheckScreen::show(const QWidget* context, const std::string& currentVersion,
                                      const std::string& requiredVersion, bool developerMode) {
    auto* screen = new LWVersionCheckScreen(currentVersion, requiredVersion, developerMode);
    const RouteResult result = co_await showKitDialog(context, screen, false);
    // A route that ends without a value counts as false, the same as the closing button.
    co_return result && result->toBool();
}

}  // namespace lw
