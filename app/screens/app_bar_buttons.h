#pragma once

// The two controls that can take the middle of the soundboard's app bar instead of the
// music band: "Quit Demo" while demo mode is on, and "Store" for an anonymous user.
//
// Leaving demo mode logs the account that was in use before it back in. That login waits
// for the account holder's answer for at most 30 seconds, so a login that never answers
// ends in a failure the dialog closes on rather than a dialog that spins for ever.

#include <QImage>
#include <QWidget>

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "runtime/reactive.h"
#include "runtime/task.h"
#include "runtime/time_source.h"
#include "uikit/box_decoration.h"
#include "uikit/buttons.h"

namespace lw {

class SkinBloc;

// The account in use before demo mode, as the demo mode holder keeps it. The password
// only travels to the login; it is never logged.
struct PreviousAccount {
    bool isAnonymous = false;
    std::string email;
    std::string password;
};

// What leaving demo mode needs of the demo mode holder.
class IDemoModeHolder {
public:
    virtual ~IDemoModeHolder() = default;
    // The previous account while demo mode is on; none otherwise.
    virtual std::optional<PreviousAccount> demoEnabledAccount() const = 0;
    virtual void requestDisable() = 0;
};

// What it needs of the account holder: the two logins and the states that answer them.
class IUserHolder {
public:
    enum class Answer { signedIn, authorizedError };
    virtual ~IUserHolder() = default;
    virtual void logInAnonymous() = 0;
    virtual void logInIndividual(const std::string& email, const std::string& password) = 0;
    // Every later state that reports a signed-in user or a failed login.
    virtual Stream<Answer>& answers() = 0;
};

// What it needs of the content update holder: a plain update run (no plan, no preset
// code, every switch off).
class IContentUpdateHolder {
public:
    virtual ~IContentUpdateHolder() = default;
    virtual void startPlainUpdate() = 0;
};

struct DemoModeHolders {
    std::shared_ptr<IDemoModeHolder> demoMode;
    std::shared_ptr<IUserHolder> user;
    std::shared_ptr<IContentUpdateHolder> contentUpdate;
    Microseconds loginLimit = std::chrono::seconds(30);
};

class QuitDemoModeButton : public QWidget {
public:
    QuitDemoModeButton(DemoModeHolders holders, SkinBloc* skins, QWidget* parent = nullptr);

    // Leaves demo mode and logs the previous account back in; ends once the content update
    // is asked for. Fails when the account cannot be logged in again or does not answer.
    static Task<void> quitDemoMode(const DemoModeHolders& holders);

    // Opens the confirmation; ends when it has closed.
    Task<void> showQuitDialog();
    GradientElevatedButton* button() const { return m_button; }
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void rebuild();

    DemoModeHolders m_holders;
    SkinBloc* m_skins;
    GradientElevatedButton* m_button = nullptr;
    Subscription m_skinWatch;
};

// The confirmation's content: the question with "Confirm" and "Cancel", then, once
// confirmed, only the loading indicator on a clear background.
class QuitDemoDialog : public QWidget {
public:
    QuitDemoDialog(std::function<void()> onConfirm, std::function<void()> onCancel, QWidget* parent = nullptr);
    void setQuitting();
    bool isQuitting() const { return m_quitting; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    bool m_quitting = false;
    QWidget* m_question;
    QWidget* m_loading;
};

class StoreButton : public KitButton {
public:
    explicit StoreButton(SkinBloc* skins, QWidget* parent = nullptr);

    bool isPressed() const { return m_pressed; }
    // The shadows drawn now (between the two sets while the 80 ms change runs).
    std::vector<BoxShadow> currentShadows() const;
    static int heightFor(const QSizeF& window);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void onTapDown() override;
    void onTapUp() override;
    void onTapCancel() override;

private:
    void setPressed(bool pressed);

    // What the button's picture depends on.
    struct Look {
        QSize size;
        double ratio = 0;
        std::vector<BoxShadow> shadows;
        QRgb base = 0, accentStart = 0, accentEnd = 0, fontColor = 0;
        double hoverOpacity = 1;
        bool tablet = false;
        bool operator==(const Look& other) const;
    };

    bool m_pressed = false;
    Look m_look;
    QImage m_drawn;
    std::vector<BoxShadow> m_from;
    SteadyTime m_changeStart{};
    Timer m_frames;
    Subscription m_skinWatch;
};

}  // namespace lw
