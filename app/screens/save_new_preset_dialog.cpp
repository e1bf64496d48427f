/*
 * Builds a save-as dialog from a name field, a warning and one button, and shows a loading
 * indicator instead until the preset list is there. Preset states reach refresh() through the
 * bloc's stream, and the first loaded one seeds the field. From then on a text change goes to
 * classify(), which matches the name against the list and sets the warning, the button's label and
 * whether it can be pressed. press() hands over the name with the matched preset, if there is one,
 * and closes the dialog.
 */
#include "screens/save_new_preset_dialog.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QVBoxLayout>

#include "screens/list_icons.h"
#include "screens/name_field.h"
#include "uikit/buttons.h"
#include "uikit/colors.h"
#include "uikit/dialogs.h"
#include "uikit/indicators.h"
#include "uikit/navigator.h"

namespace lw {

QString generateName(const std::vector<Preset>& presets, const QString& name) {
    const QString base = name.section(QLatin1Char('#'), 0, 0).trimmed();
    int count = 0;
    for (const Preset& preset : presets) {
        // With "Rain", "Rain #1" and "Rainfall" in the list, the starting name "Rain #1" has the
        // base "Rain", counts 3 and gives "Rain #3". An empty base is a prefix of every name, so
        // it counts the whole list.
        if (QString::fromStdString(preset.name()).startsWith(base)) ++count;
    }
    return base + QStringLiteral(" #") + QString::number(count);
}

// Carries the widgets from the public constructor to the private one: the base class needs some of
// them as arguments, and the members must point to the same objects.
struct SaveNewPresetDialog::Parts {
    QWidget* content;
    QWidget* loading;
    NameField* field;
    QWidget* warningBox;
    WarningRow* warning;
    QHBoxLayout* buttonRow;
};

SaveNewPresetDialog::SaveNewPresetDialog(QString startingName, std::shared_ptr<PresetBloc> presetBloc,
                                         SavedFunction saved, QString title)
    : SaveNewPresetDialog(
          [] {
              // This runs before the base class is constructed, so it must not touch `this`. The
              // button needs `this` for its callback and is therefore added in the private
              // constructor.
              Parts parts;
              parts.content = new QWidget;
              auto* column = new QVBoxLayout(parts.content);
              column->setContentsMargins(0, 0, 0, 0);
              column->setSpacing(0);
              column->addWidget(dialogGap(18));
              column->addWidget(kitText(QStringLiteral("Name and save as a new preset"), 14, 500, MainColors::light3));
              column->addWidget(dialogGap(24));
              NameField::Style style;
              style.hintSize = 18;
              style.hintWeight = 700;
              style.hintColor = MainColors::middle1;
              style.centred = false;
              style.underline = NameField::Style::Underline::always;
              style.prefix = listIconImage(ListIcon::edit, 16, QColor::fromRgba(MainColors::light3));
              parts.field = new NameField(style, {});
              column->addWidget(parts.field);
              column->addWidget(dialogGap(10));
              parts.warningBox = new QWidget;
              auto* warningLayout = new QVBoxLayout(parts.warningBox);
              warningLayout->setContentsMargins(0, 0, 0, 0);
              warningLayout->setSpacing(0);
              warningLayout->addWidget(dialogGap(25));
              parts.warning = new WarningRow;
              warningLayout->addWidget(parts.warning);
              column->addWidget(parts.warningBox);
              column->addWidget(dialogGap(25));
              auto* row = new QWidget;
              parts.buttonRow = new QHBoxLayout(row);
              parts.buttonRow->setContentsMargins(0, 0, 0, 0);
              column->addWidget(row);
              column->addWidget(dialogGap(17));
              parts.loading = new LoadingIndicator;
              return parts;
          }(),
          std::move(startingName), std::move(presetBloc), std::move(saved), std::move(title)) {}

SaveNewPresetDialog::SaveNewPresetDialog(Parts parts, QString startingName, std::shared_ptr<PresetBloc> presetBloc,
                                         SavedFunction saved, QString title)
    : PopupDialogLayout(new DialogTitle(title, std::nullopt, true, 18), {dialogColumn({parts.content, parts.loading})}),
      m_startingName(std::move(startingName)),
      m_presetBloc(std::move(presetBloc)),
      m_saved(std::move(saved)),
      m_content(parts.content),
      m_loading(parts.loading),
      m_field(parts.field),
      m_warningBox(parts.warningBox),
      m_warning(parts.warning) {
    m_button = new GradientElevatedButton(
        QStringLiteral("Save"), [this] { press(); }, true);
    parts.buttonRow->addStretch();
    parts.buttonRow->addWidget(m_button);
    parts.buttonRow->addStretch();
    QObject::connect(m_field->edit(), &QLineEdit::textChanged, this,
                     [this](const QString& text) { nameListener(text); });
    m_subscription = m_presetBloc->stream().listen([this](const PresetStatePtr&) { refresh(); });
    // Covers a list that was loaded before the dialog began to listen.
    refresh();
}

const PresetLoadedState* SaveNewPresetDialog::loaded() const {
    // Null while the bloc is in another state. The pointer borrows from the bloc's current state,
    // so callers use it at once and do not store it.
    return dynamic_cast<const PresetLoadedState*>(m_presetBloc->state().get());
}

void SaveNewPresetDialog::refresh() {
    const PresetLoadedState* state = loaded();
    if (state != nullptr && !m_started) {
        // The suggestion is computed once, from the list of the first loaded state seen.
        m_started = true;
        m_newDisplayName = generateName(*state->presets, m_startingName);
        m_field->setText(m_newDisplayName);
        // Called directly because textChanged stays silent when the new text equals the old one,
        // and the warning and button must be set even then.
        classify(m_newDisplayName);
    }
    m_content->setVisible(state != nullptr);
    m_loading->setVisible(state == nullptr);
    focusWhenShown(m_field->edit());
    updateGeometry();
    relayoutDialog(this);
}

void SaveNewPresetDialog::nameListener(const QString& text) {
    if (loaded() == nullptr) {
        return;
    }
    classify(text);
}

void SaveNewPresetDialog::classify(const QString& name) {
    const PresetLoadedState* state = loaded();
    // Both results start afresh for each name, so a match for the previous text cannot linger.
    m_presetToOverride.reset();
    m_isFactoryPresetName = false;
    if (state != nullptr) {
        const std::string typed = name.toStdString();
        for (const Preset& preset : *state->presets) {
            // The comparison is exact: "rain" or "Rain " does not match "Rain".
            if (preset.name() != typed) continue;
            // The first match becomes the one to overwrite, but the loop goes on, because a
            // factory preset of the same name further down must still block saving.
            if (!m_presetToOverride) m_presetToOverride = preset;
            if (preset.isFactory()) m_isFactoryPresetName = true;
        }
    }
    m_warning->setText(warningText());
    m_warningBox->setVisible(!warningText().isEmpty());
    m_button->setDisabled(isButtonDisabled());
    // The label changes between "Save" and "Overwrite": a new button carries the new label.
    if (m_button->text() != buttonText()) {
        auto* button = new GradientElevatedButton(
            buttonText(), [this] { press(); }, isButtonDisabled());
        // replaceWidget() hands back the layout item of the old button, which the caller owns and
        // must delete. The button itself is not deleted by this.
        delete m_button->parentWidget()->layout()->replaceWidget(m_button, button);
        // The deletion waits for the event loop, so hide() takes the old button off the screen
        // right away.
        m_button->deleteLater();
        m_button->hide();
        m_button = button;
    }
    updateGeometry();
    relayoutDialog(this);
}

QString SaveNewPresetDialog::buttonText() const {
    // A factory match also fills m_presetToOverride, so the label reads "Overwrite" there too, on
    // a disabled button.
    return m_presetToOverride ? QStringLiteral("Overwrite") : QStringLiteral("Save");
}

bool SaveNewPresetDialog::isButtonDisabled() const {
    return m_field->text().trimmed().isEmpty() || m_isFactoryPresetName;
}

QString SaveNewPresetDialog::warningText() const {
    // Tested first, because a factory match sets m_presetToOverride as well and would otherwise
    // get the overwrite text.
    if (m_isFactoryPresetName) {
        return QStringLiteral("The preset cannot have the same name as a Factory Preset.");
    }
    if (m_presetToOverride) {
        return QStringLiteral("This preset name is already in use, if you proceed, the preset will be overwritten.");
    }
    return {};
}

bool SaveNewPresetDialog::showsLoading() const { return loaded() == nullptr; }

void SaveNewPresetDialog::press() {
    // press() is public and can be called without the button, so it checks the conditions itself.
    if (showsLoading() || isButtonDisabled()) {
        return;
    }
    if (m_saved) m_saved(m_field->text(), m_presetToOverride);
    closeDialogOf(this);
}

}  // namespace lw
