// The list screens and the slot editor offscreen: the music list, the sound list (one
// universe and all universes) and the slot editor, at three window sizes, to PNG files. With
// --check it probes the pictures where the screens' geometry says what must be there.

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QPainter>

#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "catalogue/alias_order.h"
#include "catalogue/alias_repository.h"
#include "catalogue/universe_bloc.h"
#include "demo_alias_store.h"
#include "demo_shots.h"
#include "runtime/dispatcher.h"
#include "screens/catalogue_lists.h"
#include "screens/list_screens.h"
#include "screens/slot_edit_screen.h"
#include "screens/soundboard_layout.h"
#include "uikit/colors.h"
#include "uikit/kit_fonts.h"
#include "uikit/responsive.h"

namespace {

using namespace lw;

// An in-memory repository with two copies of its data: `all`, which the demo fills directly, and
// the shared snapshot that readers see. A change to `all` stays invisible to universes() and
// find() until the next loadAll() publishes it.
class DemoUniverses : public IUniverseRepository, public Reactive<UniverseList> {
public:
    std::vector<Universe> all;
    Task<std::vector<Universe>> loadAll() override {
        // Builds a fresh immutable vector instead of editing the old one, so whoever still holds
        // an earlier list keeps it unchanged. It is stored before listeners are told, so a
        // listener that calls universes() gets the same list.
        m_list = std::make_shared<const std::vector<Universe>>(all);
        notifyListeners(m_list);
        co_return all;
    }
    UniverseList universes() const override { return m_list; }
    // Searches the published snapshot, not `all`, so it finds nothing before the first loadAll().
    std::optional<Universe> find(const std::string& id) const override {
        for (const Universe& u : *m_list) {
            if (u.id().text() == id) return u;
        }
        return std::nullopt;
    }
    Task<void> remove(std::string) override { co_return; }
    Stream<UniverseList>& dataStream() override { return Reactive<UniverseList>::dataStream(); }

private:
    // Starts as an empty list, never null, because find() dereferences it without a check.
    UniverseList m_list = std::make_shared<const std::vector<Universe>>();
};

// Keeps slots in a map by position and ignores the panel type, so the same position on two panels
// is one slot. Both edits end with an event on `changes`, which is how listeners learn to read the
// slots again.
class DemoSlots : public ISlotEditTarget {
public:
    explicit DemoSlots(std::shared_ptr<IAliasRepository> aliases) : m_aliases(std::move(aliases)) {}
    LocalPtr getLocalAtPositionIndex(std::int64_t i) const override {
        auto it = locals.find(i);
        return it == locals.end() ? nullptr : it->second;
    }
    SoundPtr getSoundAtPositionIndex(std::int64_t) const override { return nullptr; }
    // Sorts its own copy of the location aliases by name before resolving the choice, so `index`
    // is offered against that sorted order, together with the code. `chosen` is a reference, so
    // the sorted copy has to stay in scope until the Local is built.
    void slotSelected(PanelType, std::int64_t button, int index, const std::string& code) override {
        std::vector<LocalAlias> catalogue = m_aliases->localAliases();
        sortByAliasName(catalogue);
        const LocalAlias& chosen = catalogueChoice(catalogue, index, code);
        locals[button] = std::make_shared<Local>(LocalConfig(code, button), chosen);
        changes.add(0);
    }
    // Removing an empty slot changes nothing in the map, yet listeners are still notified.
    void slotRemoved(PanelType, std::int64_t button) override {
        locals.erase(button);
        changes.add(0);
    }
    // Drops the stream's int, since the event itself is the whole message, and ties the callback
    // to `context` through the stream's own listen().
    Subscription listen(QObject* context, std::function<void()> onChange) override {
        return changes.listen(context, [onChange](const int&) { onChange(); });
    }
    std::map<std::int64_t, LocalPtr> locals;
    Stream<int> changes;

private:
    std::shared_ptr<IAliasRepository> m_aliases;
};

// A frozen player: m-2 plays and m-4 is next, both codes of music in the demo store. Picking does
// nothing and the empty subscriptions mean no callback is ever made, so a screen has to read this
// state by itself.
class DemoMusic : public IMusicListHolders {
public:
    std::optional<std::string> playingCode() const override { return std::string("m-2"); }
    std::optional<std::string> nextCode() const override { return std::string("m-4"); }
    void pick(const std::string&) override {}
    std::vector<Subscription> listen(QObject*, std::function<void()>) override { return {}; }
    Subscription listenPlayback(QObject*, std::function<void()>) override { return {}; }
};

// `n` is appended to a prefix one digit short of a full UUID, so it must be a single digit: 1
// gives an id ending in 000000000001, while 10 would make it too long.
Universe universe(int n, const std::string& tag) {
    Universe::Fields fields;
    fields.id = UuidValue("99999999-0000-4000-8000-00000000000" + std::to_string(n));
    fields.tagsAsStrings = std::vector<std::string>{"universe=" + tag};
    fields.defaultDisplayName = tag;
    return Universe(std::move(fields));
}

// An empty universe and a priority of -99 each mean "leave the tag out". So ("s-2", "fantasy", 3)
// yields three tags, and ("s-7", "", -99) yields only the production code.
std::vector<std::string> tagsOf(const std::string& code, const std::string& universe, int priority) {
    std::vector<std::string> tags = {"aliasProductionCode=" + code};
    if (!universe.empty()) tags.push_back("universe=" + universe);
    if (priority != -99) tags.push_back("displayPriority=" + std::to_string(priority));
    return tags;
}

AliasModel modelOf(const std::string& code, const std::string& name, std::optional<std::string> comment,
                   std::vector<std::string> tags) {
    AliasModel::Named named;
    named.comment = std::move(comment);
    return AliasModel("PC-" + code, name, std::nullopt, std::move(tags), named);
}

// All sounds share one asset id; they are told apart by their code, which goes into the asset
// name, the alias id and a tag.
Alias sound(const std::string& code, const std::string& name, const std::string& universe, int priority = -99) {
    SoundAssetFields fields;
    fields.id = UuidValue("dddddddd-0000-4000-8000-000000000001");
    fields.assetName = code;
    return Alias(modelOf(code, name, "A one-shot", tagsOf(code, universe, priority)),
                 std::make_shared<const SoundAsset>(std::move(fields)));
}

// `comment` may be null, meaning no comment. It is tested before the conversion because building a
// std::string from a null pointer is undefined.
Alias location(const std::string& code, const std::string& name, const std::string& universe, const char* comment) {
    LocalAsset asset({UuidValue("aaaaaaaa-0000-4000-8000-00000000000a"),
                      7,
                      std::nullopt,
                      "PC-" + code,
                      code,
                      name,
                      std::nullopt,
                      {}});
    return Alias(
        modelOf(code, name, comment ? std::optional<std::string>(comment) : std::nullopt, tagsOf(code, universe, -99)),
        std::make_shared<const LocalAsset>(std::move(asset)));
}

Alias music(const std::string& code, const std::string& name, const std::string& universe) {
    MusicAssetFields fields;
    fields.id = UuidValue("bbbbbbbb-0000-4000-8000-00000000000b");
    fields.assetName = code;
    return Alias(AliasModel("PC-" + code, name, std::nullopt, tagsOf(code, universe, -99)),
                 std::make_shared<const MusicAsset>(MusicAsset(fields)));
}

// Alternates between Qt's event queue and the dispatcher, because work run by one can queue work
// in the other. Ten rounds bound the wait; a longer chain of handovers would be left unfinished,
// and nothing here waits for timers to fall due.
void settle() {
    for (int i = 0; i < 10; ++i) {
        QCoreApplication::processEvents();
        Dispatcher::instance().runPending();
    }
}

// A stand-in for the soundboard behind the panels: its gradient and a ring.
class Backdrop : public QWidget {
public:
    using QWidget::QWidget;

protected:
    // The ring's radius is 0.3 of the shorter side, so a 1280 by 720 window gets a radius of 216,
    // and the 18 pixel pen covers 207 to 225.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), GradientColors::background(QRectF(rect())));
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(QColor::fromRgba(AccentColors::color1), 18));
        const double r = std::min(width(), height()) * 0.3;
        painter.drawEllipse(QPointF(width() / 2.0, height() / 2.0), r, r);
    }
};

using demo::Probe;

// Compares channel by channel with an inclusive tolerance and ignores alpha: with the default 6, a
// red of 26 matches 20 but 27 does not.
bool near(QColor a, QRgb b, int tolerance = 6) {
    const QColor c = QColor::fromRgba(b);
    return std::abs(a.red() - c.red()) <= tolerance && std::abs(a.green() - c.green()) <= tolerance &&
           std::abs(a.blue() - c.blue()) <= tolerance;
}

int brightness(QColor c) { return (c.red() + c.green() + c.blue()) / 3; }

}  // namespace

int main(int argc, char** argv) {
    // Has to precede the QApplication, which picks its platform plugin while it is constructed.
    demo::preferOffscreen();
    QApplication app(argc, argv);
    std::optional<demo::ShotWriter> writer = demo::ShotWriter::fromArguments(argc, argv, "lists-demo");
    if (!writer) {
        return 2;
    }
    loadKitFonts();
    MainColors::applyPalette(false);

    auto store = std::make_shared<demo::MemoryAliasStore>();
    // The probes depend on this data: exactly four sounds carry the fantasy universe, and l-1 is
    // the entry put into the edited slot. The rest varies the cases, with lower-case names,
    // entries without a universe, equal priorities and a location without a comment.
    store->aliases = {
        sound("s-1", "Door Creak", "fantasy"),
        sound("s-2", "Anvil Strike", "fantasy", 3),
        sound("s-3", "Dragon Roar", "fantasy", 5),
        sound("s-4", "arrow volley", "fantasy"),
        sound("s-5", "Laser Blast", "scifi", 5),
        sound("s-6", "Airlock", "scifi"),
        sound("s-7", "Thunder", ""),
        sound("s-8", "Creaking Floor", "horror", 2),
        location("l-1", "Tavern", "fantasy", "A crowded inn, a fire and a bard"),
        location("l-2", "Dark #Forest", "fantasy", nullptr),
        location("l-3", "Castle Gate", "fantasy", "Guards, banners and wind"),
        location("l-4", "Bridge", "scifi", "Hum of the engines"),
        music("m-1", "Orc Drums", "fantasy"),
        music("m-2", "Battle of the orcs", ""),
        music("m-3", "calm waters", "fantasy"),
        music("m-4", "Heroes Rise", "fantasy"),
        music("m-5", "Space Orchestra", "scifi"),
    };
    auto aliases = std::make_shared<AliasRepository>(store);
    auto universeRepository = std::make_shared<DemoUniverses>();
    const Universe fantasy = universe(1, "fantasy");
    universeRepository->all = {fantasy, universe(2, "scifi")};
    auto universes = std::make_shared<UniverseBloc>(universeRepository);
    // Runs whatever was queued while the bloc was constructed, so that the selection below comes
    // after it.
    settle();
    universes->add(UniverseSelectEvent(fantasy));
    settle();
    auto slots = std::make_shared<DemoSlots>(aliases);
    {
        // The slot editor shows location slot 2 holding the tavern.
        Task<std::vector<LocalAlias>> loading = aliases->getAllLocalAliases();
        // slotSelected() reads the repository's location aliases, so the load has to finish first.
        // `loading` stays in scope meanwhile to keep the task object alive.
        settle();
        slots->slotSelected(PanelType::main, 2, 0, "l-1");
    }
    auto playing = std::make_shared<CurrentPlayingSoundListCubit>();
    playing->addPlaying("s-2");
    auto includeOthers = std::make_shared<IncludeOtherUniversesCubit>();
    // The shots whose background colour is probed use the opaque source; only the shot of all
    // universes uses the blurred one.
    const SeeThroughOptionsSource opaque = [] { return SeeThroughOptions{false, false, 0}; };
    const SeeThroughOptionsSource blurred = [] { return SeeThroughOptions{false, true, 8}; };

    // `build` creates the screen as a child of the given window, and for the sound list and the
    // editor also stores it in the typed pointers below, which the probes use.
    struct Shot {
        const char* name;
        std::function<QWidget*(QWidget*)> build;
        bool leftPanel;
        bool includeOthers;
    };
    SlotEditScreen* editor = nullptr;
    SoundListScreen* soundList = nullptr;
    const std::vector<Shot> shots = {
        {"music_list",
         [&](QWidget* parent) {
             return new MusicListScreen(aliases, universes, std::make_shared<DemoMusic>(), opaque, parent);
         },
         true, false},
        {"sound_list",
         [&](QWidget* parent) {
             soundList = new SoundListScreen(nullptr, aliases, universes, playing, includeOthers, opaque, parent);
             return soundList;
         },
         false, false},
        {"sound_list_all_universes",
         [&](QWidget* parent) {
             soundList = new SoundListScreen(nullptr, aliases, universes, playing, includeOthers, blurred, parent);
             return soundList;
         },
         false, true},
        {"slot_editor",
         [&](QWidget* parent) {
             editor = SlotEditScreen::local(2, {aliases, universes, slots, includeOthers}, nullptr, parent);
             return editor;
         },
         false, false},
    };

    const QSize sizes[] = {QSize(1280, 720), QSize(1920, 1080), QSize(375, 667)};
    for (const QSize size : sizes) {
        const bool landscape = Responsive::isLandscape(QSizeF(size));
        for (const Shot& shot : shots) {
            // The cubit is shared by all shots, so it is set each time; otherwise the switch left
            // on by the all-universes shot would carry over into the slot editor.
            includeOthers->set(shot.includeOthers);
            settle();
            Backdrop window;
            window.resize(size);
            window.show();
            // The previous shot's screen is gone by now, and a builder sets only its own pointer,
            // so a stale one would send the probes into a deleted widget.
            editor = nullptr;
            soundList = nullptr;
            QWidget* screen = shot.build(&window);
            const int panelWidth =
                landscape ? static_cast<int>(SoundboardLayout::sidePanelWidth(QSizeF(size))) : size.width();
            // In landscape a right-hand panel sits flush with the right edge: a width of 400 in a
            // 1280 window would start at 880. In portrait the panel covers the full width from 0.
            const int x = landscape && !shot.leftPanel ? size.width() - panelWidth : 0;
            screen->setGeometry(x, 0, panelWidth, size.height());
            screen->show();
            settle();
            // Stays null for the slot editor, which then skips the backdrop step.
            SeeThroughListBackground* background = nullptr;
            if (auto* list = dynamic_cast<MusicListScreen*>(screen)) background = list->frame()->background();
            if (auto* list = dynamic_cast<SoundListScreen*>(screen)) background = list->frame()->background();
            if (background) {
                QImage behind(screen->size(), QImage::Format_ARGB32_Premultiplied);
                behind.fill(Qt::transparent);
                QPainter painter(&behind);
                // Draws only the part of the window under the panel, moved to the image's origin.
                // Leaving out DrawChildren keeps the panel itself out of its own backdrop.
                window.render(&painter, QPoint(), QRegion(screen->geometry()), QWidget::DrawWindowBackground);
                painter.end();
                background->setBehind(behind);
            }
            settle();
            const QImage image = demo::renderWidget(window, size);
            const QString name = QStringLiteral("lists_%1x%2_%3")
                                     .arg(size.width())
                                     .arg(size.height())
                                     .arg(QString::fromLatin1(shot.name));
            // This exit and the next skip the delete at the end of the loop; the screen is then
            // destroyed with its parent window.
            if (!writer->write(name, image)) {
                continue;
            }
            if (!writer->checking()) continue;
            std::vector<Probe> probes;
            // Maps a widget's own point into the window and reads the picture there, so picture
            // pixels and window coordinates must have the same scale.
            auto at = [&](QWidget* w, QPoint p) { return image.pixelColor(w->mapTo(&window, p)); };
            if (std::string(shot.name) == "sound_list" || std::string(shot.name) == "music_list") {
                // The opaque background fills the list below its rows.
                // Above the bottom edge's scroll shadow.
                const QPoint blank(screen->width() - 4, screen->height() - 30);
                probes.push_back(
                    {"opaque dark list background", near(at(screen, blank), MainColors::dark), at(screen, blank)});
            }
            if (soundList && shot.includeOthers) {
                // The switch is on: its track shows the accent gradient.
                KitSwitch* kit = soundList->switchRow()->kitSwitch();
                // Samples 6 pixels in from the switch's left end at half height. Saturation runs
                // from 0 for grey to 255, so a colourless track fails.
                const QColor track = at(kit, QPoint(6, kit->height() / 2));
                probes.push_back({"switch on shows the accent", track.saturation() > 60, track});
            }
            if (soundList && !shot.includeOthers) {
                // Below the list, the blurred backdrop must not show (opaque fill).
                probes.push_back({"rows listed", soundList->rows().size() == 4, QColor()});
            }
            if (editor) {
                std::vector<CatalogueRow*> rows = editor->catalogueRows();
                CatalogueRow* current = nullptr;
                for (CatalogueRow* row : rows) {
                    if (row->isCurrent()) current = row;
                }
                probes.push_back({"the slot's entry is marked in the catalogue", current != nullptr, QColor()});
                // Without a marked row there is nothing to sample, and the probe above has already
                // failed.
                if (current) {
                    // The highlight runs from a light tint at the left edge to nothing at the right.
                    const QColor left = at(current, QPoint(2, current->height() - 3));
                    const QColor right = at(current, QPoint(current->width() - 3, current->height() - 3));
                    // The margin is strict: a left brightness of 61 against 40 passes, 60 does
                    // not.
                    probes.push_back(
                        {"highlight lighter at the left", brightness(left) > brightness(right) + 20, left});
                }
            }
            writer->report(writer->fileFor(name), probes);
            // Deleting the child first detaches it from the window, so it is not destroyed twice,
            // and settling then runs what its removal queued while the window still exists.
            delete screen;
            settle();
        }
    }
    return writer->finish();
}
