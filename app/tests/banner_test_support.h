#pragma once

// Banners for the banner web view without collecting them from a site: a holder with a
// fixed ordered list that confirms after the last banner was marked as shown, as the
// banner holder does, and a web view that records what it was asked to do.

#include <QUrl>
#include <QWidget>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "services/bloc.h"
#include "shell/lw_banner.h"
#include "uikit/web_view.h"

namespace lw::test {

class MemoryBanners : public Cubit<LWBannerActiveStates>, public ILWBannerActive {
public:
    explicit MemoryBanners(std::vector<std::pair<LWBannerType, std::string>> pages)
        : Cubit<LWBannerActiveStates>(LWBannerActiveStates::show) {
        for (auto& [type, address] : pages) {
            LWBannerData data;
            data.pageAddress = std::move(address);
            data.serverVersion = "1";
            m_collected.emplace_back(type, std::move(data));
        }
    }
    const std::vector<std::pair<LWBannerType, LWBannerData>>& collected() const override { return m_collected; }
    LWBannerActiveStates bannerState() const override { return state(); }
    Stream<LWBannerActiveStates>& bannerStates() override { return stream(); }
    void markAsShown(LWBannerType type, int seconds) override {
        marked.emplace_back(type, seconds);
        if (onMarked) onMarked(type);
        if (!m_collected.empty() && type == m_collected.back().first && state() == LWBannerActiveStates::show) {
            emit(LWBannerActiveStates::confirmed);
        }
    }

    std::vector<std::pair<LWBannerType, int>> marked;
    std::function<void(LWBannerType)> onMarked;

private:
    std::vector<std::pair<LWBannerType, LWBannerData>> m_collected;
};

// Records loads and cache clearings; a navigation is whatever the test calls navigate with.
class RecordingWebView : public IWebView {
public:
    RecordingWebView(const QUrl& initial, WebViewEvents events, QWidget* parent)
        : events(std::move(events)), m_widget(new QWidget(parent)), m_url(initial) {
        loads.push_back(initial);
    }
    QWidget* widget() const override { return m_widget; }
    void load(const QUrl& url) override {
        loads.push_back(url);
        m_url = url;
    }
    QUrl url() const override { return m_url; }
    void clearAllCache() override {
        ++cacheClears;
        if (failCacheClear) throw std::runtime_error("cache locked");
    }
    // What the view would do for a link: ask, and load only when allowed.
    bool navigate(const QUrl& url) {
        const bool allowed = !events.shouldNavigate || events.shouldNavigate(url);
        if (allowed) m_url = url;
        return allowed;
    }

    WebViewEvents events;
    std::vector<QUrl> loads;
    int cacheClears = 0;
    bool failCacheClear = false;

private:
    QWidget* m_widget;
    QUrl m_url;
};

}  // namespace lw::test
