#pragma once

// The page of "/demo_mode": where a demo link arrives. It parses the link, shows whether
// demo mode can be entered, and on "Click to continue." logs the demo account in and asks
// the demo mode holder to enter demo mode; the holder's DemoEnabled moves on to the
// content update page.

#include <any>
#include <functional>
#include <memory>
#include <string>

#include <QWidget>

#include "backend/user_bloc.h"
#include "runtime/reactive.h"
#include "shell/demo_mode_bloc.h"
#include "shell/lw_url_parameters.h"

namespace lw {

class GradientElevatedButton;
class LoadingIndicator;

struct DemoModePageContext {
    DemoModeBloc* demoMode = nullptr;
    Bloc<UserStatePtr>* user = nullptr;
    // UserInitiated and UserIndividualLoggedIn to the account holder.
    std::function<void()> startAccount;
    std::function<void(std::string user, std::string password)> login;
    std::function<void(std::string location, std::any extra)> go;
    LWUrlParameterSettings linkSettings;
    bool developerMode = false;
};

// The failure dialog's text: the reason when there is one, then the missing or invalid
// parameters of the set, else (without a reason) "Invalid URI parameters.".
std::string demoFailureText(const std::string& reason, const LWUrlParseResult& result);

inline constexpr const char* kDemoLoginFailed = "Demo mode login failed. Please check your credentials and try again.";
inline constexpr const char* kDemoLoginTimedOut =
    "Demo mode login timed out. Please check your internet connection and try again.";

class DemoModeScreen : public QWidget {
public:
    DemoModeScreen(std::string address, DemoModePageContext context, QWidget* parent = nullptr);

    const LWUrlParseResult& parseResult() const { return m_result; }
    bool isLoading() const { return m_loading; }
    // The large text, as shown.
    QString headline() const;
    GradientElevatedButton* continueButton() const { return m_continue; }
    GradientElevatedButton* cancelButton() const { return m_cancel; }
    // The developer lines (parameters with the password masked, then the description).
    QStringList developerLines() const;
    QRectF headlineRect() const;

    void onContinue();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    Task<void> accountStep();
    Task<void> showFailure(std::string reason);
    Task<void> showAlreadyRunning();
    void setLoading(bool loading);

    std::string m_address;
    DemoModePageContext m_context;
    LWUrlParseResult m_result;
    bool m_loading = false;
    GradientElevatedButton* m_continue = nullptr;
    GradientElevatedButton* m_cancel = nullptr;
    LoadingIndicator* m_indicator = nullptr;
    Subscription m_demoSubscription;
    Lifetime m_lifetime;
};

}  // namespace lw
