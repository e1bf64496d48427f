#include "menus/account_screen.h"

#include <QFontMetricsF>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

#include "menus/menu_parts.h"
#include "menus/menu_text_field.h"
#include "services/global_data.h"
#include "services/lw_exceptions.h"
#include "storage/persistent_storage.h"
#include "uikit/buttons.h"
#include "uikit/colors.h"
#include "uikit/dialogs.h"
#include "uikit/navigator.h"

namespace lw {

namespace {

const QString kNetworkError = QString::fromUtf8("Network error \u2013 please try again");

template <class S>
const S* stateAs(const UserStatePtr& state) {
    return dynamic_cast<const S*>(state.get());
}

bool isLoading(const UserStatePtr& state) {
    return stateAs<UserLoadingState>(state) != nullptr || stateAs<UserIndividualLogging>(state) != nullptr ||
           stateAs<UserAnonymousLogging>(state) != nullptr;
}

std::optional<Error> errorOf(const UserStatePtr& state) {
    if (const auto* e = stateAs<UserInitialError>(state)) return e->error;
    if (const auto* e = stateAs<UserAuthorizedError>(state)) return e->error;
    return std::nullopt;
}

// The account's symbol: a round head over shoulders, in the accent gradient.
class AccountSymbol : public QWidget {
public:
    AccountSymbol() { setFixedSize(64, 64); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF box(2, 2, 60, 60);
        p.setPen(Qt::NoPen);
        p.setBrush(GradientColors::gradientAccent(box));
        p.drawEllipse(box);
        p.setBrush(QColor::fromRgba(MainColors::ultraLight));
        p.drawEllipse(QRectF(22, 13, 20, 20));
        QPainterPath body;
        body.moveTo(14, 52);
        body.cubicTo(16, 36, 48, 36, 50, 52);
        body.closeSubpath();
        p.drawPath(body);
    }
};

}  // namespace

namespace AccountRules {

bool loggedInVerdict(const UserStatePtr& state, bool demoMode, std::optional<bool>& last) {
    if (stateAs<UserInitialError>(state) || stateAs<UserAuthorizedError>(state)) {
        return last.value_or(false);
    }
    const auto* authorized = stateAs<UserAuthorized>(state);
    const bool verdict = !demoMode && authorized != nullptr && stateAs<UserReLoginState>(state) == nullptr &&
                         !authorized->user.isAnonymous;
    last = verdict;
    return verdict;
}

bool isDeveloperSwitch(const QString& email, const QString& password, const std::string& key) {
    return !key.empty() && email.isEmpty() && password.toStdString() == key;
}

QString errorText(const Error& error) {
    if (error.as<LWNetworkException>() != nullptr) return kNetworkError;
    return QString::fromStdString(error.text());
}

QString errorNotice(const Error& error) {
    if (error.as<LWNetworkException>() != nullptr) return kNetworkError;
    return QStringLiteral("An error occurred. Please try again");
}

bool accountButtonsSideBySide(const QString& first, const QString& second, double available) {
    const QFontMetricsF fm(kitFont(18, 700));
    const double needed = fm.horizontalAdvance(first) + 40 + fm.horizontalAdvance(second) + 40 + 12;
    return needed <= available;
}

}  // namespace AccountRules

AccountScreen::AccountScreen(AccountScreenContext context, QWidget* parent)
    : PopupDialogLayout(new QWidget, {new MenuColumn(16)}, QMarginsF(40, 0, 40, 16), parent),
      m_context(std::move(context)) {
    setObjectName(QStringLiteral("login_screen_key"));
    m_titleBox = title();
    auto* titleLayout = new QVBoxLayout(m_titleBox);
    titleLayout->setContentsMargins(0, 0, 0, 0);
    m_body = static_cast<MenuColumn*>(items().front());

    m_form = new MenuColumn(12);
    m_email = new MenuTextField({QStringLiteral("Username or Email"), QStringLiteral("email"), false,
                                 [](const QString& text) -> std::optional<QString> {
                                     if (text.trimmed().isEmpty()) return QStringLiteral("Please enter your email");
                                     return std::nullopt;
                                 }});
    m_email->setObjectName(QStringLiteral("email_textfield_key"));
    m_password = new MenuTextField(
        {QStringLiteral("Password"), QStringLiteral("lock"), true, [](const QString& text) -> std::optional<QString> {
             if (text.trimmed().isEmpty()) return QStringLiteral("Please enter your password");
             return std::nullopt;
         }});
    m_password->setObjectName(QStringLiteral("password_textfield_key"));
    QObject::connect(m_email->edit(), &QLineEdit::returnPressed, m_password->edit(),
                     [this] { m_password->edit()->setFocus(); });
    QObject::connect(m_password->edit(), &QLineEdit::returnPressed, this, [this] { onLoginPressed(); });
    for (MenuTextField* field : {m_email, m_password}) {
        QObject::connect(field->edit(), &QLineEdit::textChanged, this, [this] { redraw(); });
    }
    auto* error = kitText(QString(), 14, 400, 0xFFE53935);
    error->setObjectName(QStringLiteral("login_error_text"));
    m_errorLabel = error;
    m_loginSlot = new QWidget;
    new QVBoxLayout(m_loginSlot);
    m_loginSlot->layout()->setContentsMargins(0, 0, 0, 0);
    m_form->add(m_email);
    m_form->add(m_password);
    m_form->add(m_errorLabel);
    m_form->add(m_loginSlot);
    m_accountView = new MenuColumn(16);
    m_body->add(m_form);
    m_body->add(m_accountView);

    if (m_context.userBloc) {
        QPointer<AccountScreen> self(this);
        m_subscription = m_context.userBloc->stream().listen(this, [self](const UserStatePtr& state) {
            if (self) self->onState(state);
        });
    }
    prefill();
    redraw();
}

AccountScreen::~AccountScreen() = default;

Task<RouteResult> AccountScreen::show(const QWidget* context, AccountScreenContext screenContext) {
    const bool closable = screenContext.closable;
    return showKitDialog(context, new AccountScreen(std::move(screenContext)), closable);
}

bool AccountScreen::demoMode() const { return m_context.demoModeOn && m_context.demoModeOn(); }

void AccountScreen::prefill() {
    if (m_prefilled || !m_context.userBloc) return;
    m_prefilled = true;
    const UserStatePtr& state = m_context.userBloc->state();
    const auto* authorized = stateAs<UserAuthorized>(state);
    if (authorized == nullptr || stateAs<UserReadyState>(state) != nullptr) return;
    if (authorized->user.isAnonymous || demoMode()) return;
    m_email->setText(QString::fromStdString(authorized->user.email));
    m_password->setText(QString::fromStdString(authorized->user.password));
}

QString AccountScreen::titleText() const {
    for (DialogTitle* t : descendantsOf<DialogTitle>(m_titleBox)) {
        if (!t->isHidden()) return t->text();
    }
    return QString();
}

bool AccountScreen::showsAccountView() const { return !m_accountView->isHidden(); }

QString AccountScreen::errorLine() const {
    return m_errorLabel->isHidden() ? QString() : static_cast<QLabel*>(m_errorLabel)->text();
}

QWidget* AccountScreen::logoutButton() const { return m_logoutButton; }
QWidget* AccountScreen::changeAccountButton() const { return m_changeButton; }

void AccountScreen::redraw() {
    const UserStatePtr state = m_context.userBloc ? m_context.userBloc->state() : UserStatePtr();
    const bool verdict = AccountRules::loggedInVerdict(state, demoMode(), m_lastVerdict);
    const bool loading = isLoading(state);

    const QString title = verdict ? (m_changeAccount ? QStringLiteral("Change Account") : QStringLiteral("Account"))
                                  : m_context.loginTitle;
    if (titleText() != title) {
        for (DialogTitle* old : descendantsOf<DialogTitle>(m_titleBox)) {
            old->hide();
            old->deleteLater();
        }
        auto* t = new DialogTitle(title, QStringLiteral("exit_login_screen_button_key"), m_context.closable);
        m_titleBox->layout()->addWidget(t);
    }

    const bool accountView = verdict && !m_changeAccount;
    m_form->setVisible(!accountView);
    m_accountView->setVisible(accountView);

    const auto error = errorOf(state);
    m_errorLabel->setVisible(error.has_value());
    if (error) static_cast<QLabel*>(m_errorLabel)->setText(AccountRules::errorText(*error));

    const bool emptyPassword = m_password->text().trimmed().isEmpty();
    const QString look =
        loading ? QStringLiteral("loading") : (emptyPassword ? QStringLiteral("off") : QStringLiteral("on"));
    if (look != m_loginButtonLook) {
        m_loginButtonLook = look;
        delete m_loginButton;
        m_loginButton = new GradientElevatedButton(
            loading ? QStringLiteral("Loading...") : QStringLiteral("Login"),
            [this] {
                if (!isLoading(m_context.userBloc->state())) onLoginPressed();
            },
            !loading && emptyPassword);
        m_loginButton->setObjectName(QStringLiteral("login_action_button_key"));
        m_loginSlot->layout()->addWidget(m_loginButton);
    }

    if (accountView) {
        if (const auto* authorized = stateAs<UserAuthorized>(state)) rebuildAccountView(authorized->user, loading);
    }
    refreshPopup(this);
}

void AccountScreen::rebuildAccountView(const User& user, bool loading) {
    const bool sideBySide = AccountRules::accountButtonsSideBySide(
        QStringLiteral("Log Out"), QStringLiteral("Change account"), std::max(0, m_accountView->width()));
    const QString look = QString::fromStdString(user.email + "|" + user.userName.value_or("")) +
                         (loading ? "|l" : "|r") + (sideBySide ? "|s" : "|c");
    if (look == m_accountViewLook) return;
    m_accountViewLook = look;
    m_accountView->clear();
    m_accountView->add(new AccountSymbol, Qt::AlignHCenter);
    const std::string shown = user.userName.value_or(user.email);
    auto* name = kitText(QString::fromStdString(shown), 18, 700, MainColors::ultraLight, Qt::AlignCenter, false);
    name->setObjectName(QStringLiteral("account_name_text"));
    m_accountView->add(name);
    if (user.userName && !user.email.empty()) {
        m_accountView->add(kitText(QString::fromStdString(user.email), 14, 400, MainColors::light2));
    }
    auto* logout =
        new GradientElevatedButton(loading ? QStringLiteral("Loading...") : QStringLiteral("Log Out"), [this] {
            if (!isLoading(m_context.userBloc->state())) onLogoutPressed();
        });
    if (!loading) logout->setObjectName(QStringLiteral("logout_button_key"));
    auto* change = new RoundTextButton(QStringLiteral("Change account"), [this] {
        if (!isLoading(m_context.userBloc->state())) onChangeAccountPressed();
    });
    change->setObjectName(QStringLiteral("change_account_button_key"));
    m_logoutButton = logout;
    m_changeButton = change;
    if (sideBySide) {
        m_accountView->add(menuButtonRow({logout, change}, 12));
    } else {
        m_accountView->add(logout);
        m_accountView->add(change);
    }
}

void AccountScreen::toggleDeveloperMode() {
    auto& general = GlobalData::instance().general;
    const bool enabled = !general.devMenuEnabled();
    general.setDevMenuEnabled(enabled);
    PersistentStorage& storage = m_context.storage ? *m_context.storage : PersistentStorage::instance();
    storage.saveDevMenuState(enabled).detach();
    noticeSink().showNotice(this, enabled ? QStringLiteral("DevMenu activated") : QStringLiteral("DevMenu deactivated"),
                            kShortNoticeMs);
}

void AccountScreen::onLoginPressed() {
    const QString email = m_email->text();
    const QString password = m_password->text();
    if (AccountRules::isDeveloperSwitch(email, password,
                                        m_context.developerKey ? m_context.developerKey() : std::string())) {
        toggleDeveloperMode();
        return;
    }
    const bool emailValid = m_email->validate();
    const bool passwordValid = m_password->validate();
    refreshPopup(this);
    if (!emailValid || !passwordValid) {
        noticeSink().showNotice(this, QStringLiteral("Please enter your username/email and password."), kLongNoticeMs);
        return;
    }
    if (m_context.userBloc)
        m_context.userBloc->add(UserIndividualLoggedIn(email.toStdString(), password.toStdString()));
}

void AccountScreen::onChangeAccountPressed() {
    m_changeAccount = true;
    m_email->setText(QString());
    m_password->setText(QString());
    redraw();
}

void AccountScreen::onLogoutPressed() {
    QPointer<AccountScreen> self(this);
    Bloc<UserStatePtr>* bloc = m_context.userBloc;
    [](QPointer<AccountScreen> self, Bloc<UserStatePtr>* bloc) -> Task<void> {
        const RouteResult answer = co_await LogoutConfirmDialog::show(self);
        if (answer && answer->toBool() && bloc) bloc->add(UserAnonymousLoggedIn());
    }(self, bloc)
                                                                      .detach();
}

void AccountScreen::onState(const UserStatePtr& state) {
    if (const auto error = errorOf(state)) {
        noticeSink().showNotice(this, AccountRules::errorNotice(*error), kLongNoticeMs);
    } else if (const auto* loggedIn = stateAs<UserReadyState>(state)) {
        if (loggedIn->user.isAnonymous) noticeSink().showNotice(this, QStringLiteral("Logged out."), kLongNoticeMs);
        auto startUpdate = m_context.startContentUpdate;
        // The re-login prompt stays open: it must leave the form and "Loading..." behind.
        redraw();
        if (m_context.closable) {
            if (OverlayRoute* route = OverlayNavigator::routeOf(this); route && route->isActive()) {
                route->navigator()->popRoute(route);
            }
        }
        if (startUpdate) startUpdate();
        return;
    }
    redraw();
}

PopupDialogLayout* LogoutConfirmDialog::build(std::function<void(bool)> answer) {
    auto* text = kitText(QStringLiteral("Are you sure you want to log out?\nContent belonging to this account\nwill be "
                                        "removed from this device."),
                         16, 400, MainColors::ultraLight);
    auto* yes = new GradientElevatedButton(QStringLiteral("Yes"), [answer] { answer(true); });
    yes->setObjectName(QStringLiteral("logout_confirm_yes_button_key"));
    auto* no = new RoundTextButton(QStringLiteral("No"), [answer] { answer(false); });
    no->setObjectName(QStringLiteral("logout_confirm_no_button_key"));
    return new PopupDialogLayout(new DialogTitle(QStringLiteral("ARE YOU SURE?")),
                                 {text, dialogGap(24), menuButtonRow({yes, no}), dialogGap(8)});
}

Task<RouteResult> LogoutConfirmDialog::show(const QWidget* context) {
    QPointer<OverlayNavigator> navigator(&OverlayNavigator::of(context));
    return showKitDialog(context, build([navigator](bool yes) {
                             if (navigator) navigator->pop(QVariant(yes));
                         }),
                         true);
}

}  // namespace lw
