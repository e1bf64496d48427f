#pragma once

// The two wheel pages and the global ambience grid beside the wheel. The pages ask their
// factories for the buttons of fixed slots with fixed keys and hand them to the wheel view.

#include <QString>
#include <QWidget>

#include <functional>
#include <optional>
#include <set>
#include <vector>

#include "screens/control_wheel_view.h"

namespace lw {

// Turns a slot index into a ready wheel button; the button's object name is the key.
class ISoundboardButtonFactory {
public:
    virtual ~ISoundboardButtonFactory() = default;
    virtual WheelSectorButton* createButton(int index, const QString& key) = 0;
    virtual QWidget* createCenterButton() = 0;
};

QString getLocalAmbienceButtonKey(const QString& direction);
QString getSituationButtonKey(const QString& name);
QString getSoundButtonKey(const QString& ring, const QString& direction);

// Location slots on the ring, the three situations in the inner circle, the music list
// button in the centre; the four sound quarters stay empty.
class SoundboardMainControlPanelView {
public:
    SoundboardMainControlPanelView(ISoundboardButtonFactory& localButtonFactory,
                                   ISoundboardButtonFactory& situationButtonFactory)
        : localButtonFactory(localButtonFactory), situationButtonFactory(situationButtonFactory) {}

    SoundboardControlWheelView* build(QWidget* parent = nullptr) const;

    ISoundboardButtonFactory& localButtonFactory;
    ISoundboardButtonFactory& situationButtonFactory;
};

// Twelve sound slots: eight on the ring, four quarters inside, the sound list button in
// the centre; the three situation thirds stay empty.
class SoundboardSoundControlPanelView {
public:
    explicit SoundboardSoundControlPanelView(ISoundboardButtonFactory& soundButtonFactory)
        : soundButtonFactory(soundButtonFactory) {}

    SoundboardControlWheelView* build(QWidget* parent = nullptr) const;

    ISoundboardButtonFactory& soundButtonFactory;
};

// A loaded global ambience as the grid needs it.
struct GlobalAmbienceEntry {
    QString name;
    std::optional<QString> universeTag;
};

// The grid of global ambience icons: the loaded ambiences of the selected universe, each
// numbered by its place in the full loaded list, so shown numbers can have gaps.
class GlobalAmbienceIconsView : public QWidget {
public:
    // Builds the icon button of one ambience (its entry, whether selected, its number).
    using CellBuilder = std::function<QWidget*(const GlobalAmbienceEntry&, bool, int)>;

    explicit GlobalAmbienceIconsView(CellBuilder cellBuilder, QWidget* parent = nullptr);

    // Taken when the view builds: the loaded ambiences and the selected universe's tag.
    void build(std::vector<GlobalAmbienceEntry> loaded, std::optional<QString> universeTag);
    // A new state of the ambience holder: the positions of the selected ambiences.
    void setSelected(std::set<int> positions);

    // Positions of the loaded ambiences of the universe; none without a universe.
    static std::vector<int> shownPositions(const std::vector<GlobalAmbienceEntry>& loaded,
                                           const std::optional<QString>& universeTag);
    static int columnCount(bool landscape, double availableWidth);
    static double cellAspectRatio(bool landscape, double availableWidth, double screenHeight);

    const std::vector<QWidget*>& cells() const { return m_cells; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void rebuildCells();
    void layoutCells();
    std::vector<double> rowHeights(int width) const;
    bool landscape() const;
    double screenHeight() const;

    CellBuilder m_cellBuilder;
    std::vector<GlobalAmbienceEntry> m_loaded;
    std::optional<QString> m_universe;
    std::set<int> m_selected;
    std::vector<QWidget*> m_cells;
};

}  // namespace lw
