#pragma once

// One catalogue entry or slot content as a row: a play button that follows the preview
// holder, an optional remove button, the title and the description.

#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "catalogue/alias_views.h"
#include "runtime/reactive.h"
#include "screens/audio_preview_bloc.h"
#include "soundboard/local.h"
#include "soundboard/sound.h"

namespace lw {

class KitLabel;
class MyIconButton;

struct TrackViewModel {
    std::string title;
    std::string description;
    std::optional<std::string> url;
    bool isEmpty = false;

    static TrackViewModel fromLocalAlias(const LocalAlias& alias);
    static TrackViewModel fromSoundAlias(const SoundAlias& alias);
    static TrackViewModel fromLocal(const std::shared_ptr<const Local>& local);
    static TrackViewModel fromSound(const std::shared_ptr<const Sound>& sound);
    bool operator==(const TrackViewModel&) const = default;
};

// The title of an alias: its name without "#" characters.
std::string trackTitle(const std::string& aliasName);

class Track : public QWidget {
public:
    struct Options {
        std::optional<QString> playKey;
        std::optional<QString> removeKey;
        bool removeShown = false;
        std::function<void()> removeAction;
        double previewVolume = 0.5;
        bool descriptionShown = true;
    };

    // `preview` may be null: the play button then does nothing.
    Track(TrackViewModel model, Options options, std::shared_ptr<AudioPreviewBloc> preview, QWidget* parent = nullptr);

    const TrackViewModel& model() const { return m_model; }
    // Whether the play button shows "pause": the preview plays this entry.
    bool showsPause() const;
    MyIconButton* playButton() const { return m_play; }
    MyIconButton* removeButton() const { return m_remove; }
    KitLabel* titleLabel() const { return m_title; }
    KitLabel* descriptionLabel() const { return m_description; }
    void pressPlay();
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void follow(const AudioPreviewStatePtr& state);

    TrackViewModel m_model;
    Options m_options;
    std::shared_ptr<AudioPreviewBloc> m_preview;
    MyIconButton* m_play = nullptr;
    MyIconButton* m_remove = nullptr;
    KitLabel* m_title;
    KitLabel* m_description = nullptr;
    bool m_pause = false;
    Subscription m_states;
};

}  // namespace lw
