#pragma once

// The account panel: logs a named account in, shows the account in use, changes to
// another account or logs out, and holds the developer-mode switch. It sends events to
// the account state holder and draws the states that come back; after every completed
// login it asks for an ordinary content update run.

#include <QString>

#include <functional>
#include <optional>
#include <string>

#include "backend/user_bloc.h"
#include "runtime/reactive.h"
#include "uikit/popup.h"

namespace lw {

class DialogTitle;
class GradientElevatedButton;
class MenuColumn;
class MenuTextField;
class PersistentStorage;
class RoundTextButton;

struct AccountScreenContext {
    Bloc<UserStatePtr>* userBloc = nullptr;
    // Whether demo mode is on; absent: off.
    std::function<bool()> demoModeOn;
    // The developer key of the protected settings; never shown or logged.
    std::function<std::string()> developerKey;
    // Where the developer-mode flag is stored ("devMenu"); the process-wide store when none.
    PersistentStorage* storage = nullptr;
    // Starts an ordinary content update run.
    std::function<void()> startContentUpdate;
    bool closable = true;
    QString loginTitle = QStringLiteral("Login");
};

namespace AccountRules {
// The verdict of the current state; error states keep `last` (false when none) and every
// other state becomes the new `last`.
bool loggedInVerdict(const UserStatePtr& state, bool demoMode, std::optional<bool>& last);
// Only a non-empty developer key typed exactly, with an empty user field, switches
// developer mode: an empty key must never match an empty password.
bool isDeveloperSwitch(const QString& email, const QString& password, const std::string& key);
// The text under the form and in the notice for an error state.
QString errorText(const Error& error);
QString errorNotice(const Error& error);
// Labels side by side when both fit `available`, else stacked.
bool accountButtonsSideBySide(const QString& first, const QString& second, double available);
}  // namespace AccountRules

class AccountScreen : public PopupDialogLayout {
public:
    explicit AccountScreen(AccountScreenContext context, QWidget* parent = nullptr);
    ~AccountScreen() override;

    // Opens the panel as a dialog over the window of `context`.
    static Task<RouteResult> show(const QWidget* context, AccountScreenContext screenContext);

    QString titleText() const;
    bool showsAccountView() const;
    bool changeAccountMode() const { return m_changeAccount; }
    MenuTextField* emailField() const { return m_email; }
    MenuTextField* passwordField() const { return m_password; }
    QString errorLine() const;
    // The buttons as they are now (they are rebuilt when their look changes).
    GradientElevatedButton* loginButton() const { return m_loginButton; }
    QWidget* logoutButton() const;
    QWidget* changeAccountButton() const;
    // The account's name as the view shows it now, ellipsis included.
    QString shownName() const;

    void onLoginPressed();
    void onLogoutPressed();
    void onChangeAccountPressed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void redraw();
    // Whether the view was built anew (its look had changed).
    bool rebuildAccountView(const User& user, bool loading);
    void onState(const UserStatePtr& state);
    void prefill();
    void toggleDeveloperMode();
    bool demoMode() const;

    AccountScreenContext m_context;
    QWidget* m_titleBox;
    MenuColumn* m_body;
    MenuColumn* m_form;
    MenuColumn* m_accountView;
    MenuTextField* m_email;
    MenuTextField* m_password;
    QWidget* m_errorLabel;
    QWidget* m_loginSlot;
    GradientElevatedButton* m_loginButton = nullptr;
    QWidget* m_logoutButton = nullptr;
    QWidget* m_changeButton = nullptr;
    bool m_changeAccount = false;
    std::optional<bool> m_lastVerdict;
    bool m_prefilled = false;
    QString m_loginButtonLook;
    QString m_accountViewLook;
    Subscription m_subscription;
};

// "ARE YOU SURE?": ends with true after "Yes", false after "No", none when dismissed.
class LogoutConfirmDialog {
public:
    static PopupDialogLayout* build(std::function<void(bool)> answer);
    static Task<RouteResult> show(const QWidget* context);
};

}  // namespace lw
