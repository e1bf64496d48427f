#include "screens/playback_controls.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPaintEvent>
#include <QPainter>
#include <QTest>

#include <cmath>
#include <functional>
#include <memory>
#include <vector>

#include "controls_test_support.h"
#include "uikit/colors.h"
#include "uikit/indicators.h"
#include "uikit/navigator.h"
#include "uikit/raised_buttons.h"

namespace lw::test {
namespace {

using namespace std::chrono_literals;

struct PulseCase {
    double intensity;
    long rise;
    long decay;
};

TEST(PlayButtonPulse, DurationsFollowTheIntensityInWholeMilliseconds) {
    const PulseCase cases[] = {
        {0.0, 1200, 4400}, {0.25, 1000, 3650}, {0.5, 800, 2900},
        {0.33, 936, 3410}, {0.333, 934, 3401}, {1.0, 400, 1400},
    };
    for (const PulseCase& c : cases) {
        EXPECT_EQ(PlayButtonPulse::rise(c.intensity).count(), c.rise) << c.intensity;
        EXPECT_EQ(PlayButtonPulse::decay(c.intensity).count(), c.decay) << c.intensity;
    }
}

TEST(PlayButtonPulse, MoodsPlaceTheGlowBetweenTheAccentColours) {
    const std::pair<int, double> cases[] = {{-1, 0.0}, {0, 0.0}, {1, 0.5}, {2, 1.0}, {3, 1.0}, {7, 0.5}, {-5, 0.5}};
    for (const auto& [mood, position] : cases) {
        EXPECT_EQ(PlayButtonPulse::moodColorPosition(mood), position) << mood;
    }
}

TEST(PlaybackControlsMeasures, FollowTheWindowsSizeClasses) {
    struct Case {
        QSizeF window;
        double side, gap, icon;
        std::optional<double> skipHeight;
        double skipGap, play;
    };
    const Case cases[] = {
        {{1280, 720}, 40, 24, 40, std::nullopt, 32, 85},   // landscape
        {{1920, 1080}, 56, 24, 40, std::nullopt, 32, 85},  // 1080 high: a tablet window, landscape
        {{375, 667}, 56, 16, 28, 32, 20, 60},              // small: lower than 700
        {{800, 1280}, 132, 16, 40, std::nullopt, 32, 85},  // tablet, portrait
        {{1366, 1024}, 56, 24, 40, std::nullopt, 32, 85},  // tablet, landscape
        {{360, 800}, 56, 16, 28, 32, 20, 60},              // small: narrower than 375
    };
    for (const Case& c : cases) {
        const auto m = PlaybackControlsView::measuresFor(c.window);
        EXPECT_EQ(m.sideBox, c.side) << c.window.width() << "x" << c.window.height();
        EXPECT_EQ(m.gap, c.gap) << c.window.width();
        EXPECT_EQ(m.iconSize, c.icon) << c.window.width();
        EXPECT_EQ(m.skipHeight, c.skipHeight) << c.window.width();
        EXPECT_EQ(m.skipGap, c.skipGap) << c.window.width();
        EXPECT_EQ(PlaybackControlsPlayButton::sizeOf(c.window), c.play) << c.window.width();
    }
}

class PlaybackControlsWidgetTest : public ControlsTest {
protected:
    void SetUp() override {
        ControlsTest::SetUp();
        enablePulsatingPlayButton = true;
        audio->add(AudioServiceInit());
        settle();
        recorder->clear();
    }
    void TearDown() override {
        window.reset();
        enablePulsatingPlayButton = true;
        MainColors::applyPalette(false);
        ControlsTest::TearDown();
    }

    PlaybackControlsView* makeRow(QSize size = QSize(1280, 720)) {
        window = std::make_unique<ControlsWindow>(size);
        auto* view = new PlaybackControlsView(
            {*music, *audio, favorite, repeatMode, nullptr},
            [](const QSizeF& w) { return std::clamp(0.34 * w.width(), 350.0, 450.0); }, window.get());
        view->setGeometry(0, size.height() / 2 - 60, size.width(), 120);
        window->show();
        settle();
        return view;
    }
    PlaybackControlsPlayButton* makeButton(QSize size = QSize(1280, 720)) {
        window = std::make_unique<ControlsWindow>(size);
        auto* button = new PlaybackControlsPlayButton(*music, *audio, nullptr, window.get());
        button->setGeometry(size.width() / 2 - 50, size.height() / 2 - 50, 100, 100);
        window->show();
        settle();
        return button;
    }
    QImage grab() {
        QImage image(window->size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(QColor(0x10, 0x10, 0x10));
        window->render(&image);
        return image;
    }
    // Advances virtual time frame by frame until `done` holds; the time it took.
    std::chrono::milliseconds until(const std::function<bool()>& done, std::chrono::milliseconds limit = 10s) {
        std::chrono::milliseconds spent{0};
        while (!done() && spent < limit) {
            time.advance(std::chrono::milliseconds(4));
            spent += 4ms;
        }
        return spent;
    }

    std::unique_ptr<ControlsWindow> window;
};

TEST_F(PlaybackControlsWidgetTest, AFullPulseTakesRisePlusDecayOfTheIntensity) {
    for (const double intensity : {1.0, 0.0}) {
        musicState(true, intensity, 1);
        PlaybackControlsPlayButton* button = makeButton();
        ASSERT_TRUE(button->pulseRunning());
        // The first way up ran at the pulse's creation pace; one whole cycle from a bottom on.
        until([&] { return !button->isRising(); });
        until([&] { return button->isRising(); });
        const auto up = until([&] { return !button->isRising(); });
        const auto down = until([&] { return button->isRising(); });
        const auto rise = PlayButtonPulse::rise(intensity);
        const auto decay = PlayButtonPulse::decay(intensity);
        // Within two frames of the animation's 16 ms tick either way.
        EXPECT_NEAR(static_cast<double>(up.count()), static_cast<double>(rise.count()), 36) << intensity;
        EXPECT_NEAR(static_cast<double>(down.count()), static_cast<double>(decay.count()), 36) << intensity;
        EXPECT_NEAR(static_cast<double>((up + down).count()), intensity == 1.0 ? 1800 : 5600, 64);
        window.reset();
    }
}

TEST_F(PlaybackControlsWidgetTest, TheGlowColourSlidesOverTwoSecondsFromWhereItStands) {
    musicState(true, 0.5, 0);
    PlaybackControlsPlayButton* button = makeButton();
    // The first mood change (neutral at creation to dark) slides from the middle.
    EXPECT_EQ(button->colorFrom(), 0.5);
    EXPECT_EQ(button->colorTo(), 0.0);
    time.advance(2100ms);
    EXPECT_EQ(button->colorPosition(), 0.0);
    EXPECT_EQ(button->glowColor(), QColor::fromRgba(AccentColors::color1));

    // Dark to bright: from the first to the second accent colour over two seconds.
    musicState(true, 0.5, 2);
    EXPECT_EQ(button->colorFrom(), 0.0);
    EXPECT_EQ(button->colorTo(), 1.0);
    time.advance(1000ms);
    const double halfway = button->colorPosition();
    EXPECT_NEAR(halfway, 0.5, 0.03);
    // Back to dark halfway: the new slide starts from the halfway colour.
    musicState(true, 0.5, 0);
    EXPECT_NEAR(button->colorFrom(), halfway, 0.02);
    EXPECT_EQ(button->colorTo(), 0.0);
    time.advance(2100ms);
    EXPECT_EQ(button->colorPosition(), 0.0);
}

TEST_F(PlaybackControlsWidgetTest, TapsStartAndPauseThroughTheMediaSession) {
    PlaybackControlsPlayButton* button = makeButton();
    EXPECT_EQ(button->objectName(), "play_button_key");
    EXPECT_EQ(button->imageName(), "assets/images/button_playing.png");
    QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
    settle();
    EXPECT_EQ(recorder->named("AudioServicePlay").size(), 1u);
    EXPECT_TRUE(recorder->named("AudioServicePause").empty());
    ASSERT_FALSE(usage->events.empty());
    EXPECT_EQ(usage->events.back().first, "StartPlay");

    // The media session's playing state starts the music holder; the button follows it.
    musicState(true, 0.5, 1);
    EXPECT_EQ(button->objectName(), "stop_button_key");
    EXPECT_EQ(button->imageName(), "assets/images/button_paused.png");
    recorder->clear();
    QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
    settle();
    EXPECT_EQ(recorder->named("AudioServicePause").size(), 1u);
    EXPECT_TRUE(recorder->named("AudioServicePlay").empty());
    EXPECT_EQ(usage->events.back().first, "StopPlay");

    MainColors::applyPalette(true);
    EXPECT_EQ(button->imageName(), "assets/images/button_paused_alt.png");
}

TEST_F(PlaybackControlsWidgetTest, TheButtonRebuildsOnlyForKindIntensityOrMood) {
    PlaybackControlsPlayButton* button = makeButton();
    const int builds = button->buildCount();
    music->add(PlaybackControlsRepeatModeChanged(MusicRepeatMode::single));
    settle();
    EXPECT_EQ(button->buildCount(), builds) << "the repeat mode is none of the button's business";
    music->add(PlaybackControlsIntensityChanged(0.8));
    settle();
    EXPECT_EQ(button->buildCount(), builds + 1);
    EXPECT_EQ(button->lastIntensity(), 0.8);
}

TEST_F(PlaybackControlsWidgetTest, GlowOnlyWhilePlayingAndBeyondTheBackdrop) {
    musicState(false, 1.0, 1);
    PlaybackControlsPlayButton* button = makeButton();
    time.advance(3000ms);
    const QPointF c = button->geometry().center();
    // 46 from the centre: past the resting backdrop's blur (radius 34.5, sigma 5), inside
    // the outer glow at intensity 1 (flat to 38.5 + 3p, gone at 64.5 + 10p).
    const QPoint probe = (c + QPointF(46, 0)).toPoint();
    const QColor stopped = grab().pixelColor(probe);
    EXPECT_LT(stopped.red() + stopped.green() + stopped.blue(), 3 * 0x18) << stopped.name().toStdString();

    musicState(true, 1.0, 1);
    time.advance(100ms);
    const QColor playing = grab().pixelColor(probe);
    const QColor accent = button->glowColor();
    EXPECT_GT(playing.red() + playing.green() + playing.blue(), 3 * 0x30) << playing.name().toStdString();
    // The glow's hue: the accent mix's blue channel leads, like the accent's.
    EXPECT_GT(playing.blue(), playing.green()) << playing.name().toStdString() << " vs " << accent.name().toStdString();
    // The glow sits under the button: the face image's dark disc covers the centre.
    const QColor centre = grab().pixelColor(c.toPoint() + QPoint(0, -20));
    EXPECT_LT(centre.red() + centre.green() + centre.blue(), 3 * 0x40) << centre.name().toStdString();
}

// Counts the paint events of a window's widgets, and the glow layer's painted area.
class GlowPaintCounter : public QObject {
public:
    explicit GlowPaintCounter(QWidget& window) : m_window(window) { qApp->installEventFilter(this); }
    ~GlowPaintCounter() override { qApp->removeEventFilter(this); }
    int paints = 0;
    QRect glowPainted;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && watched->isWidgetType()) {
            auto* widget = static_cast<QWidget*>(watched);
            if (widget->window() == &m_window) {
                ++paints;
                if (widget->objectName() == QLatin1String("play_button_glow")) {
                    glowPainted |= static_cast<QPaintEvent*>(event)->rect();
                }
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QWidget& m_window;
};

// A shown, exposed window whose widgets really paint, with the play button in it.
class PaintingPlayButtonTest : public PlaybackControlsWidgetTest {
protected:
    PlaybackControlsPlayButton* makeShownButton() {
        shown = std::make_unique<QWidget>();
        shown->resize(1280, 720);
        auto* button = new PlaybackControlsPlayButton(*music, *audio, nullptr, shown.get());
        button->setGeometry(600, 300, 85, 85);
        shown->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(shown.get()));
        frames(200ms);
        return button;
    }
    // Lets virtual time run frame by frame, painting what asked for it.
    void frames(std::chrono::milliseconds span) {
        for (std::chrono::milliseconds run{0}; run < span; run += 8ms) {
            time.advance(8ms);
            QCoreApplication::processEvents();
        }
    }
    void TearDown() override {
        shown.reset();
        PlaybackControlsWidgetTest::TearDown();
    }
    std::unique_ptr<QWidget> shown;
};

TEST_F(PaintingPlayButtonTest, StoppedNothingRepaintsAndPlayingOnlyTheGlowsCircle) {
    musicState(false, 1.0, 1);
    PlaybackControlsPlayButton* button = makeShownButton();
    frames(2100ms);  // the colour slide of the first mood has ended
    {
        GlowPaintCounter counter(*shown);
        frames(3000ms);
        EXPECT_EQ(counter.paints, 0) << "a stopped play button draws no glow and repaints nothing";
        EXPECT_FALSE(button->pulseRunning());
    }
    musicState(true, 1.0, 1);
    frames(100ms);
    GlowPaintCounter counter(*shown);
    frames(1000ms);
    ASSERT_TRUE(button->pulseRunning());
    const QWidget* glow = button->glowLayer();
    ASSERT_NE(glow, nullptr);
    // About thirty steps a second, each over the glow's own circle, not the whole layer.
    const int glowPaints = static_cast<PlayButtonGlowLayer*>(button->glowLayer())->paintCount();
    EXPECT_GT(counter.paints, 0);
    EXPECT_FALSE(counter.glowPainted.isEmpty());
    EXPECT_TRUE(glow->rect().contains(counter.glowPainted));
    EXPECT_LT(counter.glowPainted.width(), glow->width() - 20);
    EXPECT_LT(counter.glowPainted.height(), glow->height() - 20);
    EXPECT_GT(glowPaints, 0);
}

// The glow lies outside the button's IgnoreMock (it reaches past the row), yet it is dimmed
// with the button while the mock dims it, and shows again with it.
TEST_F(PaintingPlayButtonTest, TheGlowIsDimmedWithTheButtonByItsIgnoreMock) {
    musicState(true, 1.0, 1);
    shown = std::make_unique<QWidget>();
    shown->resize(1280, 720);
    QPalette palette = shown->palette();
    palette.setColor(QPalette::Window, Qt::black);
    shown->setPalette(palette);
    shown->setAutoFillBackground(true);
    auto* button = new PlaybackControlsPlayButton(*music, *audio, nullptr);
    auto* mock = new IgnoreMock(button, false, shown.get());
    mock->setGeometry(600, 300, 85, 85);
    shown->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(shown.get()));
    frames(2100ms);
    ASSERT_NE(button->glowLayer(), nullptr);
    ASSERT_NE(button->glowLayer()->parentWidget(), mock) << "the glow lies outside the mock";
    // The brightest the band just above the button gets over a whole pulse.
    const auto brightest = [&] {
        int most = 0;
        for (int step = 0; step < 20; ++step) {
            frames(96ms);
            const QImage band = shown->grab(QRect(600, 285, 85, 12)).toImage();
            int sum = 0;
            for (int y = 0; y < band.height(); ++y) {
                for (int x = 0; x < band.width(); ++x) sum += qGray(band.pixel(x, y));
            }
            most = std::max(most, sum);
        }
        return most;
    };
    const int lit = brightest();
    ASSERT_GT(lit, 0);
    mock->setIgnore(true);
    const int dimmed = brightest();
    EXPECT_LT(dimmed, lit / 4);
    mock->setIgnore(false);
    EXPECT_GT(brightest(), lit / 2);
}

// Over a whole pulse (400 ms up, 1400 ms down at intensity 1) the glow shows the step of the
// current pulse after every frame, and paints only when that step changed.
TEST_F(PaintingPlayButtonTest, TheGlowRepaintsOnlyForAStepOfThePulseTheRasterCanShow) {
    musicState(false, 1.0, 1);
    PlaybackControlsPlayButton* button = makeShownButton();
    musicState(true, 1.0, 1);
    frames(2100ms);  // the colour slide of the first mood has ended
    auto* glow = static_cast<PlayButtonGlowLayer*>(button->glowLayer());
    ASSERT_NE(glow, nullptr);
    const auto step = [&] {
        return PlayButtonGlowRaster::quantisedPulse(button->curvedPulse(), glow->devicePixelRatioF());
    };
    struct Recorder : QObject {
        std::function<void()> onPaint;
        bool eventFilter(QObject*, QEvent* event) override {
            if (event->type() == QEvent::Paint) onPaint();
            return false;
        }
    } recorder;
    std::vector<double> painted{step()};
    recorder.onPaint = [&] { painted.push_back(step()); };
    glow->installEventFilter(&recorder);
    int changes = 0, ticks = 0;
    double seen = step(), pulse = button->curvedPulse();
    for (std::chrono::milliseconds run{0}; run < 1800ms; run += 8ms) {
        time.advance(8ms);
        QCoreApplication::processEvents();
        ticks += button->curvedPulse() != pulse ? 1 : 0;
        pulse = button->curvedPulse();
        changes += step() != seen ? 1 : 0;
        seen = step();
        ASSERT_EQ(painted.back(), step()) << "the screen shows the pulse's step at " << run.count() << " ms";
    }
    glow->removeEventFilter(&recorder);
    for (std::size_t i = 1; i < painted.size(); ++i) {
        EXPECT_NE(painted[i], painted[i - 1]) << "paint " << i << " drew the picture already shown";
    }
    EXPECT_EQ(static_cast<int>(painted.size()) - 1, changes);
    EXPECT_GT(ticks, 45) << "the pulse ticks about thirty times a second";
    EXPECT_LT(changes, ticks) << "the slow ends of the pulse hold a step over several ticks";
}

TEST_F(PaintingPlayButtonTest, ThePulseRunsOnlyWhileSeenAndGoesOnWhereItsCycleWouldStand) {
    // Intensity 1: 400 ms up, 1400 ms down. Made while stopped, the pulse starts upwards at
    // once and is held; 1000 ms later it stands 600 ms into its way down.
    musicState(false, 1.0, 1);
    PlaybackControlsPlayButton* button = makeShownButton();
    frames(800ms);
    EXPECT_FALSE(button->pulseRunning());
    musicState(true, 1.0, 1);
    ASSERT_TRUE(button->pulseRunning());
    EXPECT_FALSE(button->isRising());
    EXPECT_NEAR(button->pulseValue(), 1.0 - 600.0 / 1400.0, 0.03);

    // A screen over the whole window: the pulse is held until it leaves.
    class Cover : public QWidget {
    public:
        Cover() { setAttribute(Qt::WA_OpaquePaintEvent); }

    protected:
        void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), Qt::black); }
    };
    struct CoverRoute : OverlayRoute {
        CoverRoute() : OverlayRoute(Options{}) { (new Cover)->setParent(this); }
        QRect contentRect() const override { return rect(); }
        void layoutContent() override {
            for (QWidget* child : findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) child->setGeometry(rect());
        }
    };
    auto* route = new CoverRoute;
    const double before = button->pulseValue();
    Task<RouteResult> covered = OverlayNavigator::of(shown.get()).push(route);
    EXPECT_FALSE(button->pulseRunning());
    frames(1400ms);
    EXPECT_NEAR(button->pulseValue(), before, 0.03) << "held while covered";
    OverlayNavigator::of(shown.get()).pop();
    EXPECT_TRUE(button->pulseRunning());
    // 1400 ms more of cycling: 800 ms to the bottom, 400 up, 200 of the way down.
    EXPECT_FALSE(button->isRising());
    EXPECT_NEAR(button->pulseValue(), 1.0 - 200.0 / 1400.0, 0.05);

    // Stopped again: held, and hidden it stays held when music plays.
    musicState(false, 1.0, 1);
    EXPECT_FALSE(button->pulseRunning());
    button->hide();
    musicState(true, 1.0, 1);
    EXPECT_FALSE(button->pulseRunning());
    button->show();
    EXPECT_TRUE(button->pulseRunning());
}

TEST_F(PlaybackControlsWidgetTest, WithTheSwitchOffThereIsNoGlowLayerAndLaterNoPulse) {
    enablePulsatingPlayButton = false;
    musicState(true, 1.0, 1);
    PlaybackControlsPlayButton* button = makeButton();
    EXPECT_EQ(button->glowLayer(), nullptr);
    EXPECT_FALSE(button->pulseRunning());
    // Turned on while the button exists: the glow shows at the next build, without pulsing.
    enablePulsatingPlayButton = true;
    musicState(true, 0.9, 1);
    ASSERT_NE(button->glowLayer(), nullptr);
    time.advance(500ms);
    EXPECT_EQ(button->pulseValue(), 0.0);
    EXPECT_FALSE(button->pulseRunning());
    // Off again: the layer goes at the next build.
    enablePulsatingPlayButton = false;
    musicState(true, 0.8, 1);
    EXPECT_EQ(button->glowLayer(), nullptr);
}

TEST_F(PlaybackControlsWidgetTest, PreviousNextLikeAndRepeatReachTheirHolders) {
    PlaybackControlsView* row = makeRow();
    QTest::mouseClick(row->previousButton()->face(), Qt::LeftButton, {}, row->previousButton()->rect().center());
    QTest::mouseClick(row->nextButton()->face(), Qt::LeftButton, {}, row->nextButton()->rect().center());
    settle();
    EXPECT_EQ(recorder->named("PlaybackControlsSkipPreviousButtonPressed").size(), 1u);
    EXPECT_EQ(recorder->named("PlaybackControlsSkipNextButtonPressed").size(), 1u);
    ASSERT_GE(usage->events.size(), 2u);
    EXPECT_EQ(usage->events[usage->events.size() - 2].first, "PreviousMusicButton");
    EXPECT_EQ(usage->events.back().first, "NextMusicButton");

    EXPECT_EQ(row->repeatButton()->objectName(), "shuffle_button_key");
    QTest::mouseClick(row->repeatButton()->face(), Qt::LeftButton, {}, row->repeatButton()->rect().center());
    settle();
    EXPECT_EQ(repeatMode.state(), MusicRepeatMode::single);
    EXPECT_EQ(row->repeatButton()->objectName(), "repeat_button_key");
    QTest::mouseClick(row->repeatButton()->face(), Qt::LeftButton, {}, row->repeatButton()->rect().center());
    settle();
    EXPECT_EQ(repeatMode.state(), MusicRepeatMode::playlist);
    EXPECT_EQ(row->repeatButton()->objectName(), "shuffle_button_key");

    EXPECT_FALSE(favorite.state());
    QTest::mouseClick(row->likeButton()->face(), Qt::LeftButton, {}, row->likeButton()->rect().center());
    settle();
    EXPECT_TRUE(favorite.state());
    EXPECT_EQ(row->likeButton()->objectName(), "favorite_button_key");
}

TEST_F(PlaybackControlsWidgetTest, SmallWindowRowGeometry) {
    PlaybackControlsView* row = makeRow(QSize(375, 667));
    // 375 wide: side boxes of 56 with gaps of 16 leave 231 for the centre (its cap, 3/4 of the
    // window in portrait, is wider); previous and next share it around a gap of 20.
    EXPECT_EQ(row->likeButton()->geometry().left(), 0);
    EXPECT_EQ(row->likeButton()->width(), 56);
    EXPECT_EQ(row->repeatButton()->geometry().right(), 374);
    EXPECT_NEAR(row->centerRect().width(), 231, 0.5);
    EXPECT_NEAR(row->previousButton()->width(), 105.5, 1);
    EXPECT_EQ(row->previousButton()->height(), 32);
    EXPECT_EQ(row->playButton()->width(), 60);
    EXPECT_NEAR(row->playButton()->geometry().center().x(), row->centerRect().center().x(), 1);
    // Landscape: the like and repeat buttons are round all over and 40 wide.
    PlaybackControlsView* wide = makeRow(QSize(1280, 720));
    EXPECT_EQ(wide->likeButton()->width(), 40);
    EXPECT_NEAR(wide->centerRect().width(), std::clamp(0.34 * 1280, 350.0, 450.0), 0.5);
    EXPECT_EQ(wide->playButton()->width(), 85);
}

}  // namespace
}  // namespace lw::test
