/*
 * Runs one popup that holds a login form and an account view and shows whichever fits the user
 * bloc's current state. Handlers add events to the bloc; its stream brings states back to
 * onState(), which redraws first and only then shows notices, closes the panel or starts the
 * content update. redraw() picks title, view, error line and login button, and it replaces the
 * button and the account view just when a look string made from their inputs has changed. The
 * widgets must exist before the constructor subscribes, prefills and draws, since those steps
 * reach into them.
 */
#include "menus/account_screen.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

#include <cmath>

#include "menus/menu_parts.h"
#include "menus/menu_text_field.h"
#include "services/global_data.h"
#include "services/lw_exceptions.h"
#include "storage/persistent_storage.h"
#include "uikit/app_theme.h"
#include "uikit/buttons.h"
#include "uikit/colors.h"
#include "uikit/dialogs.h"
#include "uikit/navigator.h"

namespace lw {

namespace {

// Shared by the line under the form and the notice, so a network failure reads the same in both.
const QString kNetworkError = QString::fromUtf8("Network error \u2013 please try again");

// A null state gives null, which lets redraw() run without a bloc. The cast also matches types
// derived from S, so a test for a base state accepts its derived states too.
template <class S>
const S* stateAs(const UserStatePtr& state) {
    return dynamic_cast<const S*>(state.get());
}

// While one of these logging states holds, the buttons read "Loading..." where they carry that
// label, and the tap handlers built below do nothing.
bool isLoading(const UserStatePtr& state) {
    return stateAs<UserLoadingState>(state) != nullptr || stateAs<UserIndividualLogging>(state) != nullptr ||
           stateAs<UserAnonymousLogging>(state) != nullptr;
}

// Copies the error out of either error state; every other state, null included, gives nullopt,
// which redraw() and onState() take as "no error".
std::optional<Error> errorOf(const UserStatePtr& state) {
    if (const auto* e = stateAs<UserInitialError>(state)) return e->error;
    if (const auto* e = stateAs<UserAuthorizedError>(state)) return e->error;
    return std::nullopt;
}

// The account's symbol: a round head over shoulders, in the accent gradient.
class AccountSymbol : public QWidget {
public:
    AccountSymbol() {
        setObjectName(QStringLiteral("account_symbol"));
        setFixedSize(64, 64);
    }
    // The column centres a child by its hint.
    QSize sizeHint() const override { return QSize(64, 64); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The inset of 2 on each side (64 - 2 * 2 = 60) keeps the smoothed edge of the circle
        // inside the widget.
        const QRectF box(2, 2, 60, 60);
        p.setPen(Qt::NoPen);
        p.setBrush(GradientColors::gradientAccent(box));
        p.drawEllipse(box);
        p.setBrush(QColor::fromRgba(MainColors::ultraLight));
        p.drawEllipse(QRectF(22, 13, 20, 20));
        QPainterPath body;
        body.moveTo(14, 52);
        // Both control points lie at y = 36, but the curve only rises to (52 + 3 * 36 + 3 * 36 +
        // 52) / 8 = 40 at its middle, x = 32. That leaves a gap of 7 below the head, which ends at
        // y = 33.
        body.cubicTo(16, 36, 48, 36, 50, 52);
        body.closeSubpath();
        p.drawPath(body);
    }
};

// One line of text, centred, cut with an ellipsis where the width ends.
class EllipsisLine : public QWidget {
public:
    EllipsisLine(QString text, QFont font, QRgb color) : m_text(std::move(text)), m_font(font), m_color(color) {
        setObjectName(QStringLiteral("account_name_text"));
        // Reads the member because the parameter has been moved from. The full text goes in, so
        // assistive tools get the whole name even where the drawn one is cut.
        setAccessibleName(m_text);
    }
    // Worked out from the present width on each call, so the painted text and the one
    // AccountScreen::shownName() reports cannot drift apart.
    QString shownText() const { return QFontMetricsF(m_font).elidedText(m_text, Qt::ElideRight, width()); }
    QSize sizeHint() const override {
        const QFontMetricsF metrics(m_font);
        // Rounded up: an advance of 100.3 asks for 101, as 100 would already cut the text.
        return QSize(static_cast<int>(std::ceil(metrics.horizontalAdvance(m_text))),
                     static_cast<int>(std::ceil(metrics.height())));
    }
    // A minimum width of 0 lets a layout squeeze the line below its text width; the ellipsis then
    // takes over instead of a long name widening the panel.
    QSize minimumSizeHint() const override { return QSize(0, sizeHint().height()); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setFont(m_font);
        p.setPen(QColor::fromRgba(m_color));
        p.drawText(rect(), Qt::AlignCenter, shownText());
    }

private:
    QString m_text;
    QFont m_font;
    QRgb m_color;
};

// Both account buttons: a label at 18 bold with 20 on either side, the width the
// side-by-side measure counts.
const QMarginsF kAccountButtonPadding(20, 6.5, 20, 6.5);

}  // namespace

namespace AccountRules {

// Error states return before `last` is written. So after a logged-in state an authorized error
// still gives true and the account view stays up, while the same error with no earlier verdict
// gives false and the form is shown.
bool loggedInVerdict(const UserStatePtr& state, bool demoMode, std::optional<bool>& last) {
    if (stateAs<UserInitialError>(state) || stateAs<UserAuthorizedError>(state)) {
        return last.value_or(false);
    }
    const auto* authorized = stateAs<UserAuthorized>(state);
    // Demo mode, an anonymous user and a re-login state each count as not logged in, even though
    // the state may carry a user. A null state ends here as well and is recorded as false.
    const bool verdict = !demoMode && authorized != nullptr && stateAs<UserReLoginState>(state) == nullptr &&
                         !authorized->user.isAnonymous;
    last = verdict;
    return verdict;
}

bool isDeveloperSwitch(const QString& email, const QString& password, const std::string& key) {
    // The user field is not trimmed: a single space in it already makes this an ordinary login
    // attempt. toStdString() yields UTF-8, so the key is compared byte for byte in that encoding.
    return !key.empty() && email.isEmpty() && password.toStdString() == key;
}

// Gives the error's own text for the form, in contrast to errorNotice(), which replaces anything
// but a network failure with one general sentence.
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
    const double padding = kAccountButtonPadding.left() + kAccountButtonPadding.right();
    // With label widths of 60 and 130 this gives 60 + 40 + 130 + 40 + 12 = 282, so 282 available
    // is enough and 281 stacks the buttons. The 12 is the least free width the row has to share
    // out around them.
    const double needed = fm.horizontalAdvance(first) + padding + fm.horizontalAdvance(second) + padding + 12;
    return needed <= available;
}

}  // namespace AccountRules

AccountScreen::AccountScreen(AccountScreenContext context, QWidget* parent)
    : PopupDialogLayout(new QWidget, {new MenuColumn(16)}, QMarginsF(40, 0, 40, 16), parent),
      m_context(std::move(context)) {
    setObjectName(QStringLiteral("login_screen_key"));
    // The base class was given an empty box as its title; redraw() fills it, because the title
    // text changes with the state.
    m_titleBox = title();
    auto* titleLayout = new QVBoxLayout(m_titleBox);
    titleLayout->setContentsMargins(0, 0, 0, 0);
    // The cast holds because the only item handed to the base class above is this MenuColumn.
    m_body = static_cast<MenuColumn*>(items().front());

    m_form = new MenuColumn(12);
    m_email = new MenuTextField({QStringLiteral("Username or Email"), QStringLiteral("email"), false,
                                 [](const QString& text) -> std::optional<QString> {
                                     // Blank input counts as empty, so three spaces are refused;
                                     // nullopt means the text is accepted.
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
    // Each edit redraws because the login button depends on whether the password is blank. Most
    // keystrokes leave its look alone and so keep the button.
    for (MenuTextField* field : {m_email, m_password}) {
        QObject::connect(field->edit(), &QLineEdit::textChanged, this, [this] { redraw(); });
    }
    auto* error = kitText(QString(), 14, 400, appTheme().error);
    error->setObjectName(QStringLiteral("login_error_text"));
    m_errorLabel = error;
    // Gives the login button a fixed place at the end of the form, so redraw() can replace the
    // button without touching the rows above.
    m_loginSlot = new QWidget;
    new QVBoxLayout(m_loginSlot);
    m_loginSlot->layout()->setContentsMargins(0, 0, 0, 0);
    m_form->add(m_email);
    m_form->add(m_password);
    m_form->add(m_errorLabel);
    m_form->add(m_loginSlot);
    m_accountView = new MenuColumn(16);
    // Whether the two buttons stand side by side depends on the width the panel has now.
    m_accountView->installEventFilter(this);
    m_body->add(m_form);
    m_body->add(m_accountView);

    if (m_context.userBloc) {
        QPointer<AccountScreen> self(this);
        // The QPointer turns a state that arrives after the screen is gone into a no-op.
        m_subscription = m_context.userBloc->stream().listen(this, [self](const UserStatePtr& state) {
            if (self) self->onState(state);
        });
    }
    // Filled in before the first draw, so that a stored password already counts when the login
    // button's look is chosen.
    prefill();
    redraw();
}

AccountScreen::~AccountScreen() = default;

Task<RouteResult> AccountScreen::show(const QWidget* context, AccountScreenContext screenContext) {
    const bool closable = screenContext.closable;
    // The re-login prompt ends only with a login: a back request leaves it open.
    std::function<void()> staysOpen;
    if (!closable) staysOpen = [] {};
    return showKitDialog(context, new AccountScreen(std::move(screenContext)), closable,
                         PopupDialogLayout::kBackdropBlurSigma, std::move(staysOpen));
}

bool AccountScreen::demoMode() const { return m_context.demoModeOn && m_context.demoModeOn(); }

// Offers the stored credentials once, for an account that is authorized but not ready. A ready
// state leaves the fields empty, as do an anonymous user and demo mode.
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

// A title that redraw() has replaced is hidden at once but lives until the event loop deletes it,
// so hidden ones are passed over here.
QString AccountScreen::titleText() const {
    for (DialogTitle* t : descendantsOf<DialogTitle>(m_titleBox)) {
        if (!t->isHidden()) return t->text();
    }
    return QString();
}

// isHidden() reads the flag redraw() sets, so the answer also holds before the dialog is on
// screen, when isVisible() would be false for both views.
bool AccountScreen::showsAccountView() const { return !m_accountView->isHidden(); }

QString AccountScreen::errorLine() const {
    // The label keeps its last text while hidden, so the flag has to be checked before the text is
    // believed.
    return m_errorLabel->isHidden() ? QString() : static_cast<QLabel*>(m_errorLabel)->text();
}

QWidget* AccountScreen::logoutButton() const { return m_logoutButton; }
QWidget* AccountScreen::changeAccountButton() const { return m_changeButton; }

QString AccountScreen::shownName() const {
    for (QWidget* child : m_accountView->findChildren<QWidget*>(QStringLiteral("account_name_text"))) {
        // EllipsisLine has no Q_OBJECT macro, so findChildren() cannot select it by type; the
        // object name finds candidates and this cast confirms them.
        const auto* line = dynamic_cast<const EllipsisLine*>(child);
        if (line != nullptr && !line->isHidden()) return line->shownText();
    }
    return QString();
}

void AccountScreen::redraw() {
    const UserStatePtr state = m_context.userBloc ? m_context.userBloc->state() : UserStatePtr();
    // Also updates m_lastVerdict, which a later error state falls back on.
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

    // The form serves two cases: nobody is logged in, or a logged-in user has asked to change the
    // account.
    const bool accountView = verdict && !m_changeAccount;
    m_form->setVisible(!accountView);
    m_accountView->setVisible(accountView);

    const auto error = errorOf(state);
    m_errorLabel->setVisible(error.has_value());
    if (error) static_cast<QLabel*>(m_errorLabel)->setText(AccountRules::errorText(*error));

    const bool emptyPassword = m_password->text().trimmed().isEmpty();
    // Loading outranks the password check. The first character typed turns "off" into "on" and
    // replaces the button; the second leaves "on" and changes nothing.
    const QString look =
        loading ? QStringLiteral("loading") : (emptyPassword ? QStringLiteral("off") : QStringLiteral("on"));
    if (look != m_loginButtonLook) {
        m_loginButtonLook = look;
        delete m_loginButton;
        m_loginButton = new GradientElevatedButton(
            loading ? QStringLiteral("Loading...") : QStringLiteral("Login"),
            [this] {
                // Reads the state at the moment of the tap, because the bloc may have moved on
                // since the button was built.
                if (!isLoading(m_context.userBloc->state())) onLoginPressed();
            },
            !loading && emptyPassword);
        m_loginButton->setObjectName(QStringLiteral("login_action_button_key"));
        m_loginSlot->layout()->addWidget(m_loginButton);
    }

    if (accountView) {
        // An error state can keep the verdict true without being a UserAuthorized; the view then
        // stays as it was last built.
        if (const auto* authorized = stateAs<UserAuthorized>(state)) rebuildAccountView(authorized->user, loading);
    }
    refreshPopup(this);
}

bool AccountScreen::eventFilter(QObject* watched, QEvent* event) {
    // A new width can change how the two buttons are arranged. A hidden view is skipped, since
    // redraw() rebuilds it when it is shown.
    if (watched == m_accountView && event->type() == QEvent::Resize && !m_accountView->isHidden()) {
        const UserStatePtr state = m_context.userBloc ? m_context.userBloc->state() : UserStatePtr();
        const auto* authorized = stateAs<UserAuthorized>(state);
        // The popup is refreshed only after a real rebuild. A resize caused by that refresh finds
        // the same look and ends there, so the two do not chase each other.
        if (authorized != nullptr && rebuildAccountView(authorized->user, isLoading(state))) refreshPopup(this);
    }
    return PopupDialogLayout::eventFilter(watched, event);
}

bool AccountScreen::rebuildAccountView(const User& user, bool loading) {
    const QString logoutLabel = loading ? QStringLiteral("Loading...") : QStringLiteral("Log Out");
    const QString changeLabel = QStringLiteral("Change account");
    // Measured with the label in use now, since "Loading..." and "Log Out" differ in width and may
    // lead to different arrangements.
    const bool sideBySide =
        AccountRules::accountButtonsSideBySide(logoutLabel, changeLabel, std::max(0, m_accountView->width()));
    // Joins everything the view draws from: email, user name, loading or ready, side by side or in
    // a column. An idle view ends in "|r|s" when wide and "|r|c" when narrow. Anything new that
    // the view shows must be added here, or a change to it will not be drawn.
    const QString look = QString::fromStdString(user.email + "|" + user.userName.value_or("")) +
                         (loading ? "|l" : "|r") + (sideBySide ? "|s" : "|c");
    if (look == m_accountViewLook) return false;
    m_accountViewLook = look;
    m_accountView->clear();
    m_accountView->add(new AccountSymbol, Qt::AlignHCenter);
    const std::string shown = user.userName.value_or(user.email);
    m_accountView->add(new EllipsisLine(QString::fromStdString(shown), kitFont(18, 700), MainColors::ultraLight));
    // Without a user name the line above already shows the email, so it is not repeated.
    if (user.userName && !user.email.empty()) {
        m_accountView->add(kitText(QString::fromStdString(user.email), 14, 400, MainColors::light2));
    }
    auto* logout = new RoundTextButton(
        logoutLabel,
        [this] {
            if (!isLoading(m_context.userBloc->state())) onLogoutPressed();
        },
        accentGradient(), std::nullopt, std::nullopt, kAccountButtonPadding);
    // The name is left off while loading, so a lookup by it finds the button only when a logout
    // can be started.
    if (!loading) logout->setObjectName(QStringLiteral("logout_button_key"));
    auto* change = new RoundTextButton(
        changeLabel,
        [this] {
            if (!isLoading(m_context.userBloc->state())) onChangeAccountPressed();
        },
        std::nullopt, std::nullopt, std::nullopt, kAccountButtonPadding);
    change->setObjectName(QStringLiteral("change_account_button_key"));
    m_logoutButton = logout;
    m_changeButton = change;
    auto* buttons = new QWidget;
    buttons->setObjectName(QStringLiteral("account_buttons"));
    if (sideBySide) {
        // Each at its own width, the free width shared evenly before, between and after them.
        auto* row = new QHBoxLayout(buttons);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(0);
        for (QWidget* button : {static_cast<QWidget*>(logout), static_cast<QWidget*>(change)}) {
            row->addStretch(1);
            // Fixed sizes leave all spare width to the three stretches: 60 to spare puts 20
            // before, between and after the buttons.
            button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
            row->addWidget(button);
        }
        row->addStretch(1);
    } else {
        auto* column = new QVBoxLayout(buttons);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(12);
        column->addWidget(logout);
        column->addWidget(change);
    }
    m_accountView->add(buttons);
    return true;
}

// The flag changes in memory first; saving runs detached, so the notice appears without waiting
// for storage.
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
    // Must come before validation, which would refuse the empty user field this switch requires.
    if (AccountRules::isDeveloperSwitch(email, password,
                                        m_context.developerKey ? m_context.developerKey() : std::string())) {
        toggleDeveloperMode();
        return;
    }
    // Both results are taken before either is tested, so that a bad email does not keep the
    // password from being checked as well.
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
    // Set before redraw(), which reads it to pick the form and the "Change Account" title although
    // the user is still logged in.
    m_changeAccount = true;
    m_email->setText(QString());
    m_password->setText(QString());
    redraw();
}

void AccountScreen::onLogoutPressed() {
    QPointer<AccountScreen> self(this);
    Bloc<UserStatePtr>* bloc = m_context.userBloc;
    // The values are passed as parameters because a coroutine copies those into its own frame;
    // captures would live in the temporary lambda, which is gone by the time the answer arrives.
    // The bloc is a plain pointer and must outlive the open dialog.
    [](QPointer<AccountScreen> self, Bloc<UserStatePtr>* bloc) -> Task<void> {
        const RouteResult answer = co_await LogoutConfirmDialog::show(self);
        // A dismissed dialog gives no answer and "No" gives false; both leave the account alone.
        // Logging out means asking for an anonymous login, whose ready state then brings the
        // "Logged out." notice in onState().
        if (answer && answer->toBool() && bloc) bloc->add(UserAnonymousLoggedIn());
    }(self, bloc)
                                                                      .detach();
}

void AccountScreen::onState(const UserStatePtr& state) {
    // Every state redraws first: a screen that stays open after a completed login (the
    // re-login prompt) must leave its form and "Loading..." button for the account.
    redraw();
    if (const auto error = errorOf(state)) {
        noticeSink().showNotice(this, AccountRules::errorNotice(*error), kLongNoticeMs);
    } else if (const auto* loggedIn = stateAs<UserReadyState>(state)) {
        if (loggedIn->user.isAnonymous) noticeSink().showNotice(this, QStringLiteral("Logged out."), kLongNoticeMs);
        // Copied to a local because popping the route below may destroy this screen along with
        // m_context.
        auto startUpdate = m_context.startContentUpdate;
        if (m_context.closable) {
            // Only a route that is still active is popped, so a panel already on its way out is
            // not closed twice.
            if (OverlayRoute* route = OverlayNavigator::routeOf(this); route && route->isActive()) {
                route->navigator()->popRoute(route);
            }
        }
        if (startUpdate) startUpdate();
    }
}

// The buttons only report the choice; closing the dialog is left to `answer`, as show() does by
// popping with the value.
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
