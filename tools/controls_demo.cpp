// controls-demo: renders the soundboard's playback controls, the triangle mixer and the
// sliders offscreen to PNG files, driven by the real state holders (with nothing loaded and
// no engine): the playback row stopped and playing at low and high intensity in the three
// moods, single repeat and liked, the mixer screen at 1280×720, 1920×1080 and 375×667 with
// the indicator on a corner and inside, and the mood, intensity and volume sliders, in both
// palettes. With --check it also probes the pictures at points computed from the geometry.
//
//   controls-demo --shot DIR [--check]

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QPainter>

#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "catalogue/alias_repository.h"
#include "catalogue/loc_sit_music_repository.h"
#include "demo_shots.h"
#include "runtime/dispatcher.h"
#include "screens/playback_controls.h"
#include "screens/slider_views.h"
#include "screens/volume_mixer.h"
#include "soundboard/global.h"
#include "soundboard/local.h"
#include "soundboard/music.h"
#include "soundboard/music_playback_service.h"
#include "soundboard/playback_smoothers.h"
#include "uikit/colors.h"
#include "uikit/kit_fonts.h"
#include "uikit/raised_buttons.h"
#include "uikit/responsive.h"

namespace {

using namespace lw;

// Nothing is installed: the holders run on empty catalogues.
class NoAliases : public IAliasDataProvider {
public:
    // The writing calls drop what they are given, so a read after a create still finds nothing.
    Task<void> create(Alias) override { co_return; }
    Task<void> update(std::string, Alias) override { co_return; }
    Task<std::optional<Alias>> read(std::string) override { co_return std::nullopt; }
    Task<std::optional<Alias>> resolveAlias(std::string) override { co_return std::nullopt; }
    Task<void> remove(std::string) override { co_return; }
    Task<void> bulkDelete(std::vector<std::string>) override { co_return; }
    Task<std::vector<Alias>> listAll() override { co_return std::vector<Alias>{}; }
    Task<std::vector<Alias>> getAllLinkedAliases(AssetVariantType) override { co_return std::vector<Alias>{}; }
    std::vector<Alias> getUnlinkedAliases() override { return {}; }
    Task<std::vector<std::string>> getInstalledMusicAliasProductionCodes() override {
        co_return std::vector<std::string>{};
    }
};

class NoMusicMaps : public ILocSitMusicRepository {
public:
    Task<std::vector<LocSitMusicMap>> getMusicPlayList(std::string, std::string) override {
        co_return std::vector<LocSitMusicMap>{};
    }
    Task<std::vector<LocSitMusicMap>> getAllMusicMappings() override { co_return std::vector<LocSitMusicMap>{}; }
    Task<void> refresh() override { co_return; }
};

class NoLocations : public ILocationAssetMetadataRepository {
public:
    // Returns a reference, so the empty list has to be a member that lives as long as the
    // repository.
    const std::vector<LocalPtr>& locals() const override { return m_none; }
    LocalPtr localAtButtonLocation(std::int64_t) const override { return nullptr; }
    Task<std::vector<LocalPtr>> loadLocals(std::vector<LocalConfig>) override { co_return std::vector<LocalPtr>{}; }
    Task<std::vector<VyxPageLocation>> getPageLocations(std::vector<std::string>) override {
        co_return std::vector<VyxPageLocation>{};
    }
    Task<std::vector<std::shared_ptr<VyxPage>>> loadPages(std::vector<VyxPageLocation>) override {
        co_return std::vector<std::shared_ptr<VyxPage>>{};
    }
    std::vector<std::shared_ptr<VyxPage>> loadedPages() const override { return {}; }
    // Reloading and unloading report success although there are no pages, so callers don't see an
    // error state.
    Task<bool> reloadPages(std::vector<VyxPageLocation>) override { co_return true; }
    Task<bool> unloadPages() override { co_return true; }
    void resetErrors() override {}

private:
    std::vector<LocalPtr> m_none;
};

class NoAmbiences : public IGlobalAssetMetadataRepository {
public:
    const std::vector<GlobalPtr>& globals() const override { return m_none; }
    Task<std::vector<GlobalPtr>> loadGlobals(std::string) override { co_return std::vector<GlobalPtr>{}; }
    Task<std::vector<VyxPageLocation>> getPageLocations(std::vector<std::string>) override {
        co_return std::vector<VyxPageLocation>{};
    }
    Task<std::vector<std::shared_ptr<VyxPage>>> loadPages(std::vector<VyxPageLocation>) override {
        co_return std::vector<std::shared_ptr<VyxPage>>{};
    }
    Task<bool> reloadPages(std::vector<VyxPageLocation>) override { co_return true; }
    Task<bool> unloadPages() override { co_return true; }
    void resetErrors() override {}

private:
    std::vector<GlobalPtr> m_none;
};

// Alternates between Qt's event queue and the dispatcher, because work done in one can queue more
// in the other. The number of rounds is fixed rather than "until idle", so something that keeps
// rescheduling itself can't hold the program here.
void settle() {
    for (int i = 0; i < 6; ++i) {
        QCoreApplication::processEvents();
        Dispatcher::instance().runPending();
    }
}

// The soundboard's holders for one picture.
struct Holders {
    // Members are initialised in the order they are declared: store has to come before the two
    // repositories built on it, and musicRepository before the service that takes it. Both
    // repositories share this one store.
    std::shared_ptr<NoAliases> store = std::make_shared<NoAliases>();
    std::shared_ptr<AliasRepository> aliases = std::make_shared<AliasRepository>(store);
    std::shared_ptr<MusicAssetMetadataRepository> musicRepository =
        std::make_shared<MusicAssetMetadataRepository>(store);
    std::shared_ptr<MusicPlaybackService> service = std::make_shared<MusicPlaybackService>(
        std::make_shared<MusicPlaybackCommandPipeline>(2), std::make_shared<MusicSelectionCubit>(), musicRepository,
        std::make_shared<PlaybackLevelsSmoother>(), std::make_shared<MusicPlaybackFactory>(nullptr));
    SituationRepository situations;
    std::unique_ptr<PlaybackControlsBloc> music;
    std::unique_ptr<AudioServiceBloc> audio;
    std::unique_ptr<LocalSelectionBloc> locals;
    std::unique_ptr<GlobalSelectionBloc> globals;
    std::unique_ptr<VolumeControlsBloc> volumes;
    std::unique_ptr<MoodCubit> mood;
    std::unique_ptr<IntensityCubit> intensity;
    FavoriteCubit favorite;
    MusicRepeatModeCubit repeat;

    // Builds the holders first, then brings them into the wanted state through the same kind of
    // events the widgets work with, and lets settle() process them. Once it returns, the holders
    // are ready to be given to views.
    Holders(bool playing, double intensityValue, int moodValue, double soundVolume = 0.8) {
        PlaybackControlsDependencies d;
        d.aliases = aliases;
        d.playlist = std::make_shared<MusicPlaylistService>(aliases, std::make_shared<NoMusicMaps>());
        d.music = service;
        // The intensity of 0.5 and the mood of 1 are starting values; the events added further
        // down replace them with the ones asked for.
        music = std::make_unique<PlaybackControlsBloc>(
            std::make_shared<const PlaybackControlsState>(PlaybackControlsState::Kind::initial, nullptr,
                                                          situations.situation(SituationId::relaxed), 0.5, 1,
                                                          std::nullopt, MusicRepeatMode::playlist),
            std::move(d));
        AudioServicePlatform platform;
        platform.startSession = [] { return DefaultAudioHandler::instance(); };
        platform.prepareArtwork = [] { return std::string(); };
        audio = std::make_unique<AudioServiceBloc>(platform);
        locals = std::make_unique<LocalSelectionBloc>(
            LocalSelectionBloc::initialStateFromSnapshot(RecoverSnapshot{}, NoLocations(), situations),
            std::make_shared<NoLocations>(), std::make_shared<LocalsPlaybackFactory>(nullptr),
            AppPlaybackConfig::defaults(), nullptr, TargetCurves::defaults());
        globals = std::make_unique<GlobalSelectionBloc>(
            std::make_shared<NoAmbiences>(), std::make_shared<GlobalsPlaybackFactory>(nullptr),
            AppPlaybackConfig::defaults(), nullptr, RecoverSnapshot{}, nullptr, TargetCurves::defaults());
        volumes = std::make_unique<VolumeControlsBloc>(AppPlaybackConfig::defaults(), RecoverSnapshot{}, nullptr);
        volumes->add(VolumeControlsSoundVolumeChanged(soundVolume));
        // Playing is a matter of state alone: this event tells the bloc that the audio service has
        // started, and the playback factories were given null.
        if (playing) {
            music->add(PlaybackControlsAudioServiceStarted());
        }
        music->add(PlaybackControlsIntensityChanged(intensityValue));
        music->add(PlaybackControlsMoodChanged(moodValue));
        settle();
        // The cubits take the same two values that were sent to the music bloc, so the mood and
        // intensity sliders agree with the playback row.
        mood = std::make_unique<MoodCubit>(moodValue, nullptr);
        intensity = std::make_unique<IntensityCubit>(intensityValue, nullptr);
    }
    // The body runs before the members are destroyed, so work that closing the blocs queues is
    // carried out by settle() while everything it may refer to still exists.
    ~Holders() {
        music->close();
        audio->close();
        locals->close();
        globals->close();
        volumes->close();
        settle();
    }
};

class Background : public QWidget {
public:
    explicit Background(QSize size) {
        // Lets show() run the usual layout and polishing without a window appearing on the screen.
        setAttribute(Qt::WA_DontShowOnScreen);
        resize(size);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), GradientColors::background(rect()));
    }
};

using demo::distance;
using demo::Probe;

// The window has to be shown and settled first, so that its children are laid out and pending
// updates are done before the picture is taken.
QImage render(QWidget& window) {
    window.show();
    settle();
    return demo::renderWidget(window);
}

// The probes carry colours that were already sampled and conditions already evaluated, so they
// stay valid after the widgets are gone.
struct Shot {
    QString name;
    QImage image;
    std::vector<Probe> probes;
};

// Gives the width of the row's centre part for a window size. In landscape, a width of 1280 gives
// 435.2, while 1920 would give 652.8 and is held at 450. In the last case, a width of 375 gives
// 281.25.
double centreRule(const QSizeF& w) {
    if (Responsive::isLandscape(w)) return std::clamp(0.34 * w.width(), 350.0, 450.0);
    if (Responsive::isTablet(w)) return w.width() / 2;
    return w.width() * 6 / 8;
}

// The playback row across the window's width, in a state; the play button advanced to the
// top of its pulse so the glow is at its widest.
Shot playbackRow(QSize size, bool playing, double intensity, int mood, bool single, bool liked) {
    // Declared before the window so that it is destroyed after it: the row refers to these holders
    // until the window deletes it.
    Holders h(playing, intensity, mood);
    // The holders are new for each shot, so a single toggle moves each cubit away from its
    // starting state.
    if (single) h.repeat.toggle();
    if (liked) h.favorite.toggle();
    Background full(size);
    auto* row = new PlaybackControlsView({*h.music, *h.audio, h.favorite, h.repeat, nullptr}, centreRule, &full);
    const int rowHeight = 100;
    // Centres the row vertically: in a window 720 high it starts at 360 - 50 = 310.
    row->setGeometry(0, size.height() / 2 - rowHeight / 2, size.width(), rowHeight);
    Shot shot;
    // Playing at full intensity in mood 2 with both flags set gives
    // "row_1280x720_playing_i100_m2_single_liked"; main() adds the palette.
    shot.name = QStringLiteral("row_%1x%2_%3_i%4_m%5%6%7")
                    .arg(size.width())
                    .arg(size.height())
                    .arg(playing ? QStringLiteral("playing") : QStringLiteral("stopped"))
                    .arg(qRound(intensity * 100))
                    .arg(mood)
                    .arg(single ? QStringLiteral("_single") : QString())
                    .arg(liked ? QStringLiteral("_liked") : QString());
    // The row reads the size classes from its window, so it is laid out in a window of the
    // given size; the picture keeps the band around it.
    const QImage image = render(full);
    // The saved picture is 260 high with the row in its middle: at a height of 720 it runs from
    // 230 to 489. The probes below read the full image instead, so their window coordinates need
    // no shift.
    const int band = size.height() / 2 - 130;
    shot.image = image.copy(0, band, size.width(), 260);

    PlaybackControlsPlayButton* play = row->playButton();
    // The centre in window coordinates. The probe points are offsets from it, partly scaled by the
    // button's size, so they follow the button when the layout changes between window sizes.
    const QPointF c = play->mapTo(&full, play->rect().center());
    const double s = play->size();
    auto px = [&](QPointF p) { return image.pixelColor(p.toPoint()); };
    // Far above the button, out of every glow's reach: the background.
    const QColor background = px(c + QPointF(0, -120));
    // With the pulse switched off by the constant, a playing button has no glow either and is
    // checked like a stopped one.
    if (playing && enablePulsatingPlayButton) {
        // 8 beyond the coloured disc's radius (the button less twice the disc margin, halved):
        // past the face's dark disc, in the inner glow's flat part.
        const double r0 = (s - 2 * play->glowInset()) / 2;
        // For a button of size 100 with an inset of 10, r0 would be (100 - 20) / 2 = 40, and the
        // sample would lie 48 above the centre. The probe asks for two things: a clear distance
        // from the background, and a tint with more blue than green.
        const QColor glow = px(c + QPointF(0, -(r0 + 8)));
        shot.probes.push_back({"the glow lights the ring around the playing button",
                               distance(glow, background) > 80 && glow.blue() > glow.green() + 25, glow});
    } else {
        // 52 from the centre: past the resting backdrop's blur.
        const QColor calm = px(c + QPointF(0, -52));
        shot.probes.push_back({"no glow around a stopped button", distance(calm, background) < 30, calm});
        // Just outside 0.36 of the size, so a button of size 100 would be sampled 38 above its
        // centre. This is nearer than the calm sample, which must already look like the
        // background.
        const QColor halo = px(c + QPointF(0, -(0.36 * s + 2)));
        shot.probes.push_back({"the resting backdrop shows as an accent halo", halo.blue() > halo.green() + 30, halo});
    }
    // To the left of the centre, far enough out to miss the glyph, which is sampled separately
    // below.
    const QColor disc = px(c + QPointF(-0.28 * s, 0));
    shot.probes.push_back({"the face's dark disc", disc.lightness() < 70, disc});
    // The playing and stopped faces show different glyphs, so the sample point differs: a little
    // right of the centre when playing, the centre itself when stopped.
    const QColor glyph = px(c + (playing ? QPointF(0.075 * s, 0) : QPointF(0, 0)));
    shot.probes.push_back({"the face's light glyph", glyph.lightness() > 170, glyph});
    const QPointF likeCentre = row->likeButton()->mapTo(&full, row->likeButton()->rect().center());
    // Sampled 14 below the centre; the same dark face is expected whether or not the track is
    // liked.
    const QColor like = px(likeCentre + QPointF(0, 14));
    shot.probes.push_back({"the like button's face", like.lightness() < 80, like});
    return shot;
}

// The mixer screen centred in a window, the indicator on the weights.
Shot mixerScreen(QSize size, MixerWeights weights, const QString& label) {
    // The mixer is given just the volumes, so the playing, intensity and mood values have no
    // effect on this picture.
    Holders h(false, 0.5, 1);
    // The weights are sent and settled before the mixer is created, so it starts out from them.
    h.volumes->add(VolumeControlsMusicLocalGlobalVolumeChanged(weights.music, weights.local, weights.global));
    settle();
    Background window(size);
    auto* mixer = new VolumeMixerScreen(*h.volumes, nullptr, &window);
    // Keeps 8 pixels free on either side: in a window 375 wide the mixer gets at most 359. A mixer
    // too tall for the window starts 8 from the top instead of being centred above the edge.
    mixer->resize(std::min(mixer->sizeHint().width(), size.width() - 16), mixer->sizeHint().height());
    mixer->move((size.width() - mixer->width()) / 2, std::max(8, (size.height() - mixer->height()) / 2));
    Shot shot;
    shot.name = QStringLiteral("mixer_%1x%2_%3").arg(size.width()).arg(size.height()).arg(label);
    window.show();
    settle();
    shot.image = render(window);
    VolumeControlTriangleView* view = mixer->triangle();
    const MixerTriangle& t = view->geometry();
    // Takes a point in the triangle's own coordinates through the view and the window to a pixel,
    // so the probes can be written as fractions of side and height and hold for each window size.
    auto px = [&](QPointF trianglePoint) {
        return shot.image.pixelColor(view->mapTo(&window, MixerTriangle::toView(trianglePoint).toPoint()));
    };
    // Off the medians' dashes and away from both indicator positions.
    const QColor face = px(QPointF(0.62 * t.side(), 0.5 * t.height()));
    shot.probes.push_back({"the triangle's dark face", distance(face, QColor::fromRgba(MainColors::dark)) < 12, face});
    const QColor outside = px(QPointF(0.08 * t.side(), 0.1 * t.height()));
    shot.probes.push_back({"outside the triangle: the dialog",
                           distance(outside, QColor::fromRgba(MainColors::bottomDrawerColor)) < 12, outside});
    // The weights must be ones that have a point in the triangle, as the result is dereferenced
    // directly; both sets used by main() add up to 1. The point is normalised, hence the scaling
    // by side and height in the next step.
    const QPointF n = *t.normalisedPointFor(weights);
    const QColor thumb = px(QPointF(n.x() * t.side(), n.y() * t.height()));
    shot.probes.push_back({"the indicator on the weights", thumb.blue() > thumb.green() + 60, thumb});
    return shot;
}

// The five sliders in a column, as the control panel shows them.
Shot sliders(QSize size, double intensity, int mood, double soundVolume) {
    Holders h(true, intensity, mood, soundVolume);
    Background window(size);
    // At most 520 wide, with at least 20 free on either side: a window 375 wide gives 335.
    const double width = std::min(520.0, size.width() - 40.0);
    // The order is both the order on the picture and an index: the probes below take views[1] as
    // the intensity slider, so a view inserted before it would have to move that index. The window
    // is the parent and deletes the views.
    std::vector<SliderHorizontalLayout*> views = {
        new MoodsControlsView(*h.mood, *h.music, *h.locals, nullptr, nullptr, SliderForwarding::forwards, &window),
        new IntensityControlsView(*h.intensity, *h.music, *h.locals, nullptr, SliderForwarding::forwards, &window),
        new VolumeControlSliderView(*h.volumes, {}, {}, &window),
        new MainVolumeControlsView(*h.volumes, nullptr, &window),
        new GlobalAmbienceSliderView(*h.globals, *h.music, nullptr, &window),
    };
    // Shown and settled before the layout below, which relies on the size hints of the views.
    window.show();
    settle();
    double y = 20;
    for (SliderHorizontalLayout* v : views) {
        // Each view gets the height it asks for, and the next one starts 18 below it.
        // toAlignedRect() rounds outwards to whole pixels, so a fractional position doesn't cut
        // off an edge.
        v->setGeometry(QRectF((size.width() - width) / 2, y, width, v->sizeHint().height()).toAlignedRect());
        y += v->sizeHint().height() + 18;
    }
    Shot shot;
    shot.name = QStringLiteral("sliders_%1x%2_i%3_m%4")
                    .arg(size.width())
                    .arg(size.height())
                    .arg(qRound(intensity * 100))
                    .arg(mood);
    shot.image = render(window);
    // The intensity slider's thumb stands where its value says.
    KitSlider* slider = views[1]->slider();
    // The thumb's centre is in the slider's coordinates, while the image covers the window, hence
    // the mapping.
    const QPointF thumb = slider->mapTo(&window, slider->thumbCenter().toPoint());
    const QColor centre = shot.image.pixelColor(thumb.toPoint());
    shot.probes.push_back({"the intensity thumb's gradient centre", centre.blue() > centre.green() + 50, centre});
    // Left of the thumb the track is filled with the accent; right of it the groove is dark.
    const QRectF track = slider->trackRect();
    // The sample lies 12 inside the track's end. Requiring more than 30 between that end and the
    // thumb's centre leaves over 18 between sample and thumb, so the thumb isn't measured in place
    // of the track. At a very low intensity the probe is left out.
    if (slider->thumbCenter().x() - track.left() > 30) {
        const QColor active =
            shot.image.pixelColor(slider->mapTo(&window, QPointF(track.left() + 12, track.center().y()).toPoint()));
        shot.probes.push_back({"the active part carries the accent", active.blue() > active.green() + 50, active});
    }
    // The same distances from the other end; an intensity near the maximum leaves this probe out.
    if (track.right() - slider->thumbCenter().x() > 30) {
        const QColor rest =
            shot.image.pixelColor(slider->mapTo(&window, QPointF(track.right() - 12, track.center().y()).toPoint()));
        shot.probes.push_back({"the rest of the groove is dark", rest.lightness() < 70, rest});
    }
    return shot;
}

}  // namespace

int main(int argc, char** argv) {
    // Has to come before QApplication, which chooses its platform plugin when it is constructed.
    demo::preferOffscreen();
    QApplication app(argc, argv);
    std::optional<demo::ShotWriter> writer = demo::ShotWriter::fromArguments(argc, argv, "controls-demo");
    if (!writer) {
        return 2;
    }
    // Fonts can be registered with Qt once the application object exists, and must be there before
    // the first widget measures its text.
    loadKitFonts();
    // The probe callback refers to the shot by reference, and the shot lives until keep() returns,
    // so the callback may be used during write() but not kept for later.
    auto keep = [&](Shot shot, const QString& palette) {
        writer->write(QStringLiteral("%1_%2").arg(shot.name, palette), shot.image, [&] { return shot.probes; });
    };
    const QSize sizes[] = {QSize(1280, 720), QSize(1920, 1080), QSize(375, 667)};
    // Two palettes, three sizes and six shots make 36 pictures. The palette is applied before the
    // widgets of its round are built, and its name is part of the picture's name, so the second
    // round doesn't overwrite the first.
    for (const bool legacy : {false, true}) {
        MainColors::applyPalette(legacy);
        const QString palette = legacy ? QStringLiteral("legacy") : QStringLiteral("default");
        for (const QSize size : sizes) {
            keep(playbackRow(size, false, 0.5, 1, false, false), palette);
            keep(playbackRow(size, true, 0.1, 0, false, false), palette);
            keep(playbackRow(size, true, 1.0, 2, true, true), palette);
            // All the weight on one channel puts the indicator on a corner; the mixed weights of
            // the next shot put it inside.
            keep(mixerScreen(size, {1.0, 0.0, 0.0}, QStringLiteral("music")), palette);
            keep(mixerScreen(size, {0.2, 0.5, 0.3}, QStringLiteral("mixed")), palette);
            keep(sliders(size, 0.7, 2, 0.15), palette);
        }
    }
    MainColors::applyPalette(false);
    // The writer's result becomes the exit status; 2 is returned above when the arguments gave no
    // writer.
    return writer->finish();
}
