#pragma once

// The tutorial screen of the main menu; the pager itself is the kit's (uikit/tutorial_pager.h).

#include <QWidget>

#include <functional>

#include "runtime/task.h"
#include "uikit/navigator.h"
#include "uikit/tutorial_pager.h"

namespace lw {

// The tutorial from the main menu: the whole window on the dark background, a bar with only
// a round close control at the leading edge, and the manual's pager below it.
class TutorialScreen : public QWidget {
public:
    explicit TutorialScreen(std::function<void()> onClose, QWidget* parent = nullptr);
    // Fills the window that holds `context`; the close control closes the dialog.
    static Task<RouteResult> show(const QWidget* context);
    TutorialWidget* pager() const { return m_pager; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    std::function<void()> m_onClose;
    QWidget* m_close;
    TutorialWidget* m_pager = nullptr;
};

}  // namespace lw
