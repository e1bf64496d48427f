/*
 * Builds a catalogue row from an alias or slot content and keeps its play button in step with the
 * shared preview holder. The view model is fixed at construction; only the play icon changes
 * later. A press sends an event to the holder and alters nothing in the row itself: the icon turns
 * when the holder's next state arrives through follow().
 */
#include "screens/track.h"

#include <algorithm>

#include "screens/list_views.h"
#include "uikit/buttons.h"
#include "uikit/colors.h"

namespace lw {

namespace {

constexpr double kTrackIconSize = 24;
constexpr int kTrackGap = 20;

TrackViewModel modelOf(const AliasModel& model, std::optional<std::string> url) {
    return TrackViewModel{trackTitle(model.name()), model.comment().value_or("empty description"), std::move(url),
                          false};
}

KitContent playIcon(bool pause) {
    return KitContent::icon(pause ? QStringLiteral("pause_circle_outline") : QStringLiteral("play_circle_outline"),
                            kTrackIconSize, QColor::fromRgba(MainColors::light3));
}

}  // namespace

// For example "#Rain #2" becomes "Rain 2": every "#" goes, spaces stay.
std::string trackTitle(const std::string& aliasName) {
    std::string title = aliasName;
    std::erase(title, '#');
    return title;
}

TrackViewModel TrackViewModel::fromLocalAlias(const LocalAlias& alias) {
    return modelOf(alias.model(),
                   alias_view_detail::assetLocationOf(alias.local(), alias.local().assetName().value_or("")));
}

TrackViewModel TrackViewModel::fromSoundAlias(const SoundAlias& alias) {
    return modelOf(alias.model(), alias.assetLocation());
}

// A null slot gives a model with isEmpty set and no url, so its row shows the hint and gets no
// buttons.
TrackViewModel TrackViewModel::fromLocal(const std::shared_ptr<const Local>& local) {
    if (!local) return TrackViewModel{"", "This slot is empty. Choose a location from the catalog below.", {}, true};
    return fromLocalAlias(local->alias());
}

TrackViewModel TrackViewModel::fromSound(const std::shared_ptr<const Sound>& sound) {
    if (!sound) return TrackViewModel{"", "This slot is empty. Choose a sound from the catalog below.", {}, true};
    return fromSoundAlias(sound->alias());
}

Track::Track(TrackViewModel model, Options options, std::shared_ptr<AudioPreviewBloc> preview, QWidget* parent)
    : QWidget(parent),
      m_model(std::move(model)),
      m_options(std::move(options)),
      m_preview(std::move(preview)),
      m_title(new KitLabel(QString::fromStdString(m_model.title), kitFont(14, 400),
                           QColor::fromRgba(MainColors::light3), this)) {
    // An empty row has neither button, so removeShown has no effect on it and the other methods
    // must test m_play for null.
    if (!m_model.isEmpty) {
        m_play = new MyIconButton(
            playIcon(false), [this] { pressPlay(); }, this);
        if (m_options.playKey) m_play->setObjectName(*m_options.playKey);
        if (m_options.removeShown) {
            m_remove = new MyIconButton(
                KitContent::icon(QStringLiteral("highlight_off"), kTrackIconSize, QColor::fromRgba(MainColors::light3)),
                [this] {
                    if (m_options.removeAction) m_options.removeAction();
                },
                this);
            if (m_options.removeKey) m_remove->setObjectName(*m_options.removeKey);
        }
    }
    if (m_options.descriptionShown) {
        m_description = new KitLabel(QString::fromStdString(m_model.description), kitFont(14, 400),
                                     QColor::fromRgba(MainColors::light1), this);
        m_description->setItalic(true);
    }
    if (m_preview) {
        // Applies the current state at once, so a row made while its entry is already playing
        // starts with the pause icon. The play button must exist by now, or its icon would not be
        // set.
        follow(m_preview->state());
        m_states = m_preview->stream().listen(this, [this](const AudioPreviewStatePtr& s) { follow(s); });
    }
}

bool Track::showsPause() const { return m_pause; }

void Track::follow(const AudioPreviewStatePtr& state) {
    // The title is compared as well as the url, so of two rows that share a file only the one
    // whose title was played shows pause. A row without a url never does.
    const bool pause = state->isPlaying && m_model.url && state->url == *m_model.url && state->title == m_model.title;
    if (pause != m_pause) {
        m_pause = pause;
        if (m_play) m_play->setContent(playIcon(pause));
    }
}

// Without a url or a preview holder the press is ignored. m_pause is left alone here, since
// follow() sets it from the holder's answer.
void Track::pressPlay() {
    if (!m_model.url || !m_preview) return;
    if (m_pause) {
        m_preview->add(AudioPreviewStopped());
    } else {
        m_preview->add(AudioPreviewPlayed(*m_model.url, m_model.title, m_options.previewVolume));
    }
}

QSize Track::sizeHint() const {
    const int text = m_title->sizeHint().height() + (m_description ? m_description->sizeHint().height() : 0);
    // Each button takes 24 + 16 = 40, so play and remove together ask for a height of 80.
    // resizeEvent() uses the same sizes.
    const int buttons = m_play ? static_cast<int>(kTrackIconSize + 16) * (m_remove ? 2 : 1) : 0;
    return QSize(240, std::max(text, buttons));
}

void Track::resizeEvent(QResizeEvent*) {
    int x = 0;
    if (m_play) {
        const int button = static_cast<int>(kTrackIconSize + 16);
        const int column = (m_remove ? 2 : 1) * button;
        // Centres the button column: at height 100 with two buttons top is (100 - 80) / 2 = 10,
        // remove sits at 50, and the text starts at x = 40 + 20 = 60. A row that is too low starts
        // at 0 instead of above its edge.
        const int top = std::max(0, (height() - column) / 2);
        m_play->setGeometry(0, top, button, button);
        if (m_remove) m_remove->setGeometry(0, top + button, button, button);
        x = button + kTrackGap;
    }
    const int w = std::max(0, width() - x);
    const int titleHeight = m_title->sizeHint().height();
    const int descriptionHeight = m_description ? m_description->sizeHint().height() : 0;
    const int top = std::max(0, (height() - titleHeight - descriptionHeight) / 2);
    m_title->setGeometry(x, top, w, titleHeight);
    if (m_description) m_description->setGeometry(x, top + titleHeight, w, descriptionHeight);
}

}  // namespace lw
