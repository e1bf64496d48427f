#pragma once

// The application's root screen once the start-up succeeded. It hosts the exception
// handler's dialogs over whatever it shows and, until the routes of the shell exist,
// shows the soundboard of the first universe's selected (or first) preset.

#include <QWidget>

#include <memory>

#include "services/lw_exception_handler.h"
#include "shell/exception_handler_dialog.h"

namespace lw {

class LorewellApp : public QWidget {
public:
    explicit LorewellApp(QWidget* parent = nullptr);
    ~LorewellApp() override;

    // The screen it shows (the soundboard, or the empty-content page).
    QWidget* content() const { return m_content; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void showContent(QWidget* content);
    // Installs the demo universe on a first start, then shows the first preset.
    Task<void> showFirstPreset();

    QWidget* m_content = nullptr;
    ExceptionHandlerDialog m_dialogs;
    std::unique_ptr<LWExceptionOccurredCubit> m_exceptionCounter;
    Subscription m_exceptionSubscription;
    Lifetime m_lifetime;
};

// The exception handler's settings that depend on developer mode: the database's own
// errors count as severe, and their dialog offers to delete the database.
void configureExceptionHandlerForMode();

}  // namespace lw
