#pragma once

// The skin chooser: the default look or one of the installed skins of the selected
// universe. A choice goes to the skin holder (which applies it), to the preset holder
// (which keeps it with a selected user preset) and to edit mode (so a preset being edited
// takes it too), then the chooser and the menu close.

#include <QColor>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "catalogue/universe_bloc.h"
#include "presets/preset_bloc.h"
#include "presets/skin_bloc.h"
#include "runtime/reactive.h"
#include "uikit/navigator.h"

class QScrollArea;

namespace lw {

class EditModeBloc;
class RoundTextButton;

// The kit's accent colours as the skin holder's target: an applied skin recolours every
// control that reads them from then on.
class KitSkinAccentColors : public ISkinAccentColors {
public:
    void changeColor(const std::string& primary, const std::string& secondary,
                     const std::optional<std::string>& foreground) override;
    void updateGradientAccent() override;
};

struct SkinScreenHolders {
    std::shared_ptr<SkinBloc> skins;
    std::shared_ptr<PresetBloc> presets;
    std::shared_ptr<UniverseBloc> universes;
    // May be absent where nothing can be edited.
    std::shared_ptr<EditModeBloc> editMode;
};

class SkinScreen : public QWidget {
public:
    SkinScreen(SkinScreenHolders holders, std::function<void()> closeMenu, QWidget* parent = nullptr);

    static Task<RouteResult> show(const QWidget* context, SkinScreen* screen);

    // The colour rule of skin texts: absent gives the palette's ultra light; one leading
    // "#" is dropped and FF000000 added to the number. A text that is not a number gives
    // none.
    static std::optional<QColor> hexColor(const std::optional<std::string>& text);
    // The skins offered with this universe tag (none: every skin).
    static std::vector<Skin> offeredSkins(const std::vector<Skin>& skins,
                                          const std::optional<std::string>& universeTag);
    // The first offered skin whose asset name contains "efault".
    static std::optional<Skin> defaultSkinOf(const std::vector<Skin>& offered);

    // The labels of the buttons, top to bottom ("Default" first).
    std::vector<QString> buttonLabels() const;
    void chooseDefault();
    void choose(const Skin& skin);
    // The scrolling body under the top bar: the title and the buttons.
    QScrollArea* body() const;
    static constexpr int kBarHeight = 56;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void rebuild();
    void closeAll();

    SkinScreenHolders m_holders;
    std::function<void()> m_closeMenu;
    Subscription m_subscription;
    QWidget* m_close;
    QScrollArea* m_scroll;
    QWidget* m_column;
    QWidget* m_title;
    std::vector<RoundTextButton*> m_buttons;
};

}  // namespace lw
