#pragma once

// The application's root screen once the start-up succeeded. It holds the root providers
// (the shared repositories, services and application-wide state holders every page reads
// by type), hosts the exception handler's dialogs over whatever it shows and, until the
// routes of the shell exist, shows the soundboard of the first universe's selected (or
// first) preset.

#include <QWidget>

#include <memory>

#include "services/lw_exception_handler.h"
#include "shell/exception_handler_dialog.h"
#include "shell/root_providers.h"

namespace lw {

class LorewellApp : public QWidget {
public:
    explicit LorewellApp(QWidget* parent = nullptr, RootPlatform platform = {});
    ~LorewellApp() override;

    // The screen it shows (the soundboard, or a page with a message).
    QWidget* content() const { return m_content; }
    RootProviders& providers() { return *m_providers; }

    // Shows `content` in place of what was shown, which goes.
    void showContent(QWidget* content);

    // Closes the shown screen and the state holders; the program calls it before the
    // engine stops, so that nothing still waits on the engine's playbacks.
    void shutDown();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    // Installs the demo universe on a first start, then shows the soundboard.
    Task<void> showFirstPreset();
    void showMessage(const QString& name, const QString& text);

    std::unique_ptr<RootProviders> m_providers;
    QWidget* m_content = nullptr;
    ExceptionHandlerDialog m_dialogs;
    Subscription m_exceptionSubscription;
    Lifetime m_lifetime;
};

// The exception handler's settings that depend on developer mode: the database's own
// errors count as severe, and their dialog offers to delete the database.
void configureExceptionHandlerForMode();

}  // namespace lw
