/*
 * Builds the wheel pages and the global ambience grid and checks what ends up where. The page
 * tests pass in factories that give each slot a known sector geometry and record the slot and key
 * requested; the finished wheel is then asked which button lies at a given angle and distance. A
 * button found under its own key shows that the page put it where its geometry says. The grid
 * tests check which entries are shown, that they keep their position in the loaded list, and how
 * columns and cell shape follow the size.
 */
#include "screens/wheel_pages.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <tuple>

namespace lw::test {
namespace {

// The key of the sector at `degrees` from 3 o'clock and `fraction` of the wheel's side out.
std::string pageKeyAt(const SoundboardControlWheelView& view, double degrees, double fraction) {
    // The distance is a share of the full side, so 0.5 would be the rim; 0.35 meets the outer ring
    // and 0.1 the sectors near the middle. Since y grows downwards, −90° is up and 135° is down
    // and to the left.
    const QRectF r = view.wheelRect();
    const double a = degrees * std::numbers::pi / 180;
    const WheelSectorButton* s =
        view.sectorAt(r.center() + QPointF(fraction * r.width() * std::cos(a), fraction * r.width() * std::sin(a)));
    return s ? s->objectName().toStdString() : "none";
}

// The pages hand the factories fixed slots and keys and place each button where the
// factory's geometry for that slot lies.
class PageFactory : public ISoundboardButtonFactory {
public:
    // Only addresses are kept, so the geometries must outlive the factory. The position in the
    // table is the slot number.
    explicit PageFactory(std::vector<const SectorDirectionInfo*> table) : m_table(std::move(table)) {}
    WheelSectorButton* createButton(int index, const QString& key) override {
        // at() throws for a slot outside the table, so a page asking for an unexpected slot fails
        // the test instead of reading past the end.
        auto* b = new SoundboardSoundButton(*m_table.at(static_cast<size_t>(index)), {PanelType::sound, index}, false);
        b->setObjectName(key);
        calls.push_back({index, key});
        return b;
    }
    QWidget* createCenterButton() override {
        auto* w = new QWidget;
        w->setObjectName(QStringLiteral("centre"));
        return w;
    }
    std::vector<std::pair<int, QString>> calls;

private:
    std::vector<const SectorDirectionInfo*> m_table;
};

TEST(WheelPagesWidgetTest, PagesPlaceEachSlotOnItsOwnGeometry) {
    namespace D = WheelSectorDirection;
    PageFactory locals({&D::outerNorth(), &D::innerNorthEast(), &D::outerEast(), &D::innerSouthEast(), &D::outerSouth(),
                        &D::innerSouthWest(), &D::outerWest(), &D::innerNorthWest()});
    PageFactory situations({&D::centerNorth(), &D::centerWest(), &D::centerSouth()});
    // build() hands back a bare pointer, which the test owns. The factories are declared earlier
    // and so are destroyed after the view.
    std::unique_ptr<SoundboardControlWheelView> main(SoundboardMainControlPanelView(locals, situations).build());
    main->resize(400, 400);
    for (const auto& [index, key] : locals.calls) {
        // Each button is found again at its own geometry's middle, on the ring.
        const SectorDirectionInfo& info = *std::vector<const SectorDirectionInfo*>{
            &D::outerNorth(), &D::innerNorthEast(), &D::outerEast(), &D::innerSouthEast(),
            &D::outerSouth(), &D::innerSouthWest(), &D::outerWest(), &D::innerNorthWest()}[static_cast<size_t>(index)];
        // midAngle is in radians from 12 o'clock while pageKeyAt counts from 3 o'clock, hence the
        // 90° taken off: a middle of π/2 becomes 0°.
        EXPECT_EQ(pageKeyAt(*main, info.midAngle * 180 / std::numbers::pi - 90, 0.35), key.toStdString());
    }
    // The loop above would pass without a single call, so the count is checked too.
    EXPECT_EQ(locals.calls.size(), 8u);
    // The loop takes its keys from the page itself; these literal keys pin down which key belongs
    // to which direction.
    EXPECT_EQ(pageKeyAt(*main, -90, 0.35), "local_ambience_button_north_key");
    EXPECT_EQ(pageKeyAt(*main, 135, 0.35), "local_ambience_button_south_west_key");
    EXPECT_EQ(pageKeyAt(*main, 90, 0.1), "situation_button_action_key");
    EXPECT_EQ(pageKeyAt(*main, -90, 0.1), "situation_button_relaxed_key");
    EXPECT_EQ(main->centerChild()->objectName(), QStringLiteral("centre"));

    PageFactory sounds({&D::centerSoundNorth(), &D::centerSoundEast(), &D::centerSoundSouth(), &D::centerSoundWest(),
                        &D::outerNorth(), &D::innerNorthEast(), &D::outerEast(), &D::innerSouthEast(), &D::outerSouth(),
                        &D::innerSouthWest(), &D::outerWest(), &D::innerNorthWest()});
    std::unique_ptr<SoundboardControlWheelView> page(SoundboardSoundControlPanelView(sounds).build());
    page->resize(400, 400);
    EXPECT_EQ(sounds.calls.size(), 12u);
    // Here one factory serves both rings: slots 0 to 3 lie near the middle and 4 to 11 outside.
    // These three lookups meet slots 5, 3 and 2.
    EXPECT_EQ(pageKeyAt(*page, -45, 0.35), "sound_button_outer_north_east_key");
    EXPECT_EQ(pageKeyAt(*page, 180, 0.1), "sound_button_inner_west_key");
    EXPECT_EQ(pageKeyAt(*page, 90, 0.1), "sound_button_inner_south_key");
}

TEST(GlobalAmbienceIconsWidgetTest, KeepsTheUniverseAndItsNumbers) {
    const std::vector<GlobalAmbienceEntry> loaded = {
        {QStringLiteral("Rain"), QStringLiteral("fantasy")},
        {QStringLiteral("Traffic"), QStringLiteral("modern")},
        {QStringLiteral("Wind"), QStringLiteral("fantasy")},
        {QStringLiteral("Untagged"), std::nullopt},
    };
    EXPECT_EQ(GlobalAmbienceIconsView::shownPositions(loaded, QStringLiteral("fantasy")), (std::vector<int>{0, 2}));
    // No chosen universe shows nothing. It does not match "Untagged", although that entry has no
    // universe either.
    EXPECT_TRUE(GlobalAmbienceIconsView::shownPositions(loaded, std::nullopt).empty());

    // The callback writes here by reference, so the list is declared before the grid and outlives
    // it.
    std::vector<std::tuple<QString, bool, int>> built;
    GlobalAmbienceIconsView grid([&](const GlobalAmbienceEntry& e, bool selected, int position) {
        built.emplace_back(e.name, selected, position);
        return new QWidget;
    });
    grid.build(loaded, QStringLiteral("fantasy"));
    // Selection uses positions in the loaded list: 2 is "Wind", although it is only the second
    // cell shown.
    grid.setSelected({2});
    ASSERT_EQ(grid.cells().size(), 2u);
    EXPECT_EQ(grid.cells()[0]->objectName(), QStringLiteral("global_ambiences_icon_0_key"));
    EXPECT_EQ(grid.cells()[1]->objectName(), QStringLiteral("global_ambiences_icon_2_key"));
    // The newest record is already selected, so setSelected() ran the callback again; the two
    // cells counted above show that new cells replace the old ones.
    EXPECT_EQ(built.back(), std::make_tuple(QStringLiteral("Wind"), true, 2));
    grid.build(loaded, std::nullopt);
    EXPECT_TRUE(grid.cells().empty());
}

TEST(GlobalAmbienceIconsWidgetTest, ColumnsFollowTheWidth) {
    struct Row {
        bool landscape;
        double width;
        int columns;
    };
    // The landscape rows at 560 and 3000 test the ends: the count stays at 5 on the narrow side
    // and stops at 8 on the wide one. Portrait keeps 4 at either width.
    for (const Row& r : {Row{false, 375, 4}, Row{false, 1400, 4}, Row{true, 560, 5}, Row{true, 700, 5},
                         Row{true, 980, 7}, Row{true, 1400, 8}, Row{true, 3000, 8}}) {
        EXPECT_EQ(GlobalAmbienceIconsView::columnCount(r.landscape, r.width), r.columns)
            << (r.landscape ? "landscape " : "portrait ") << r.width;
    }
    EXPECT_EQ(GlobalAmbienceIconsView::cellAspectRatio(true, 900, 500), 1);
    EXPECT_EQ(GlobalAmbienceIconsView::cellAspectRatio(false, 375, 667), 1);
    // A cell is square unless a canvas not flagged as landscape is wider than tall: 800 / 400
    // gives 2, while 375 / 667 would fall below 1 and stays 1.
    EXPECT_DOUBLE_EQ(GlobalAmbienceIconsView::cellAspectRatio(false, 800, 400), 2);
}

}  // namespace
}  // namespace lw::test
