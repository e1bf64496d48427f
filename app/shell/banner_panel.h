#pragma once

// The banner dialog's content while no embedded web view is available: the collected
// banners one after the other, each named by its page, with "Ok" under it. "Ok" reports
// the banner as seen with the whole seconds it was on display; the holder's move to
// `confirmed` after the last one closes the dialog.

#include <functional>

#include <QWidget>

#include "runtime/reactive.h"
#include "runtime/time_source.h"
#include "shell/lw_banner.h"

namespace lw {

class RoundTextButton;

class BannerPanel : public QWidget {
public:
    BannerPanel(LWBannerActiveCubit& banners, std::function<void()> close, QWidget* parent = nullptr);

    LWBannerType currentType() const { return m_type; }
    const std::string& currentAddress() const { return m_address; }
    bool isDone() const { return m_done; }
    RoundTextButton* okButton() const { return m_ok; }
    void ok();

    QSize sizeHint() const override { return {520, 420}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void showAt(std::size_t position);

    LWBannerActiveCubit& m_banners;
    std::function<void()> m_close;
    std::size_t m_position = 0;
    LWBannerType m_type = LWBannerType::unknown;
    std::string m_address;
    bool m_done = false;
    SteadyTime m_shownSince;
    RoundTextButton* m_ok;
    Subscription m_subscription;
};

}  // namespace lw
