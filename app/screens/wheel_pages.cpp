/*
 * Fills the wheel's slots with factory-made buttons for two pages and lays out a grid of ambience
 * icons whose column count and row heights follow from the window and the available width. Each
 * page's build gathers the buttons in a WheelChildren, leaves the slots it has no use for unset,
 * and passes it to a new wheel view. In the grid, new entries or a new selection discard the cells
 * and make them afresh, while a resize only places the existing ones again. Height queries and
 * placement share one row calculation, so the two agree.
 */
#include "screens/wheel_pages.h"

#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <numeric>

#include "uikit/responsive.h"

namespace lw {

QString getLocalAmbienceButtonKey(const QString& direction) {
    return QStringLiteral("local_ambience_button_") + direction + QStringLiteral("_key");
}

QString getSituationButtonKey(const QString& name) {
    return QStringLiteral("situation_button_") + name + QStringLiteral("_key");
}

QString getSoundButtonKey(const QString& ring, const QString& direction) {
    return QStringLiteral("sound_button_") + ring + QStringLiteral("_") + direction + QStringLiteral("_key");
}

SoundboardControlWheelView* SoundboardMainControlPanelView::build(QWidget* parent) const {
    auto local = [this](int index, const char* direction) {
        return localButtonFactory.createButton(index, getLocalAmbienceButtonKey(QLatin1String(direction)));
    };
    auto situation = [this](int index, const char* name) {
        return situationButtonFactory.createButton(index, getSituationButtonKey(QLatin1String(name)));
    };
    WheelChildren children;
    // Indices run clockwise from north, 0 to 7, so the even ones land in the outer children and
    // the odd ones in the inner children.
    children.outerNorth = local(0, "north");
    children.outerEast = local(2, "east");
    children.outerSouth = local(4, "south");
    children.outerWest = local(6, "west");
    children.innerNorthWest = local(7, "north_west");
    children.innerNorthEast = local(1, "north_east");
    children.innerSouthEast = local(3, "south_east");
    children.innerSouthWest = local(5, "south_west");
    children.centerNorth = situation(0, "relaxed");
    children.centerWest = situation(1, "action");
    children.centerSouth = situation(2, "suspense");
    children.center = localButtonFactory.createCenterButton();
    return new SoundboardControlWheelView(children, parent);
}

SoundboardControlWheelView* SoundboardSoundControlPanelView::build(QWidget* parent) const {
    auto sound = [this](int index, const char* ring, const char* direction) {
        return soundButtonFactory.createButton(index, getSoundButtonKey(QLatin1String(ring), QLatin1String(direction)));
    };
    WheelChildren children;
    children.outerNorth = sound(4, "outer", "north");
    children.outerEast = sound(6, "outer", "east");
    children.outerSouth = sound(8, "outer", "south");
    children.outerWest = sound(10, "outer", "west");
    // All eight ring slots use "outer" in their key, even where the child is named inner: index 5
    // becomes sound_button_outer_north_east_key.
    children.innerNorthEast = sound(5, "outer", "north_east");
    children.innerSouthEast = sound(7, "outer", "south_east");
    children.innerSouthWest = sound(9, "outer", "south_west");
    children.innerNorthWest = sound(11, "outer", "north_west");
    children.centerSoundNorth = sound(0, "inner", "north");
    children.centerSoundEast = sound(1, "inner", "east");
    children.centerSoundSouth = sound(2, "inner", "south");
    children.centerSoundWest = sound(3, "inner", "west");
    children.center = soundButtonFactory.createCenterButton();
    return new SoundboardControlWheelView(children, parent);
}

// --- GlobalAmbienceIconsView ----------------------------------------------------------

GlobalAmbienceIconsView::GlobalAmbienceIconsView(CellBuilder cellBuilder, QWidget* parent)
    : QWidget(parent), m_cellBuilder(std::move(cellBuilder)) {
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

std::vector<int> GlobalAmbienceIconsView::shownPositions(const std::vector<GlobalAmbienceEntry>& loaded,
                                                         const std::optional<QString>& universeTag) {
    std::vector<int> positions;
    // Two empty optionals compare equal, so without this return a missing universe would show
    // every entry that has no tag.
    if (!universeTag) {
        return positions;
    }
    for (size_t i = 0; i < loaded.size(); ++i) {
        if (loaded[i].universeTag == universeTag) {
            positions.push_back(static_cast<int>(i));
        }
    }
    return positions;
}

int GlobalAmbienceIconsView::columnCount(bool landscape, double availableWidth) {
    if (!landscape) {
        return 4;
    }
    // About 140 pixels go to a column, within 5 to 8: 900 gives 6, 500 would give 3 and is raised
    // to 5, 1400 would give 10 and is cut to 8.
    return std::clamp(static_cast<int>(std::floor(availableWidth / 140)), 5, 8);
}

double GlobalAmbienceIconsView::cellAspectRatio(bool landscape, double availableWidth, double screenHeight) {
    if (landscape || screenHeight <= 0) {
        return 1;
    }
    // The lower bound of 1 keeps cells from being taller than wide: 600 by 800 gives 0.75 and so
    // square cells.
    return std::max(1.0, availableWidth / screenHeight);
}

void GlobalAmbienceIconsView::build(std::vector<GlobalAmbienceEntry> loaded, std::optional<QString> universeTag) {
    m_loaded = std::move(loaded);
    m_universe = std::move(universeTag);
    rebuildCells();
}

void GlobalAmbienceIconsView::setSelected(std::set<int> positions) {
    m_selected = std::move(positions);
    rebuildCells();
}

void GlobalAmbienceIconsView::rebuildCells() {
    for (QWidget* cell : m_cells) {
        // Deletion waits for the event loop, so a click in a cell may lead here without destroying
        // the cell under its own handler; hiding takes the old cells off the screen until then.
        cell->deleteLater();
        cell->hide();
    }
    m_cells.clear();
    for (int position : shownPositions(m_loaded, m_universe)) {
        QWidget* cell =
            m_cellBuilder(m_loaded[static_cast<size_t>(position)], m_selected.count(position) > 0, position);
        // An entry without a widget leaves no hole: the next cell moves up, and each holder still
        // carries its list position in its name.
        if (!cell) {
            continue;
        }
        // The cell carries the grid's key; the button in it keeps its own.
        auto* holder = new QWidget(this);
        holder->setObjectName(QStringLiteral("global_ambiences_icon_%1_key").arg(position));
        auto* fill = new QVBoxLayout(holder);
        fill->setContentsMargins(0, 0, 0, 0);
        fill->addWidget(cell);
        holder->show();
        m_cells.push_back(holder);
    }
    layoutCells();
    // The number of rows may have changed, so the parent layout has to ask for the height again.
    updateGeometry();
}

bool GlobalAmbienceIconsView::landscape() const { return Responsive::isLandscape(Responsive::windowSize(this)); }

double GlobalAmbienceIconsView::screenHeight() const { return Responsive::windowSize(this).height(); }

// The row count is rounded up: 13 cells in 4 columns give (13 + 3) / 4 = 4 rows. With no cells the
// result is empty and the height 0.
std::vector<double> GlobalAmbienceIconsView::rowHeights(int width) const {
    const int columns = columnCount(landscape(), width);
    const double cellWidth = static_cast<double>(width) / columns;
    const double cellHeight = cellWidth / cellAspectRatio(landscape(), width, screenHeight());
    // A row is as high as the grid's cells, or as its longest name needs under its circle.
    std::vector<double> rows((m_cells.size() + columns - 1) / columns, cellHeight);
    for (std::size_t i = 0; i < m_cells.size(); ++i) {
        QWidget* cell = m_cells[i];
        if (!cell->hasHeightForWidth()) continue;
        double& row = rows[i / static_cast<std::size_t>(columns)];
        row = std::max(row, static_cast<double>(cell->heightForWidth(static_cast<int>(cellWidth))));
    }
    return rows;
}

int GlobalAmbienceIconsView::heightForWidth(int width) const {
    const std::vector<double> rows = rowHeights(width);
    // Rounding up once, after adding the fractional heights, keeps the last row from being cut
    // off.
    return static_cast<int>(std::ceil(std::accumulate(rows.begin(), rows.end(), 0.0)));
}

QSize GlobalAmbienceIconsView::sizeHint() const {
    const int w = width() > 0 ? width() : 560;
    return QSize(w, heightForWidth(w));
}

void GlobalAmbienceIconsView::resizeEvent(QResizeEvent*) { layoutCells(); }

void GlobalAmbienceIconsView::layoutCells() {
    if (m_cells.empty() || width() <= 0) {
        return;
    }
    const int columns = columnCount(landscape(), width());
    const double cellWidth = static_cast<double>(width()) / columns;
    const std::vector<double> rows = rowHeights(width());
    double top = 0;
    for (size_t i = 0; i < m_cells.size(); ++i) {
        const std::size_t row = i / static_cast<std::size_t>(columns);
        const int column = static_cast<int>(i) % columns;
        if (i > 0 && column == 0) top += rows[row - 1];
        // toAlignedRect rounds outward, so fractional columns leave no gaps but may overlap by a
        // pixel: at 140.5 per cell, the first spans 0 to 141 and the second starts at 140.
        m_cells[i]->setGeometry(QRectF(column * cellWidth, top, cellWidth, rows[row]).toAlignedRect());
    }
}

}  // namespace lw
