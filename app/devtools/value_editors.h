#pragma once

// The small dialogs of the internal values screens: the value editor of the key/value tabs
// (a drop-down for a boolean, a text field for the other kinds), the removal question and
// the free disk space override.

#include <QWidget>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "runtime/task.h"
#include "storage/lw_simple_map_dev_data_provider.h"
#include "uikit/navigator.h"
#include "uikit/tap.h"

class QLineEdit;

namespace lw {

// A closed box with the chosen entry and a chevron; a tap opens the entries below it, a tap
// on one of them chooses it and closes the list.
class DevDropDown : public QWidget {
public:
    DevDropDown(std::vector<QString> entries, int current, std::function<void(int)> onChosen,
                QWidget* parent = nullptr);
    int current() const { return m_current; }
    bool isOpen() const { return m_open; }
    // The box (row 0) and, while open, one row per entry below it.
    QRect rowRect(int row) const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    std::vector<QString> m_entries;
    int m_current;
    bool m_open = false;
    std::function<void(int)> m_onChosen;
    TapTracker m_tap;
};

// "Edit <key>": holds the value being edited, starting with the initial one. A boolean is
// chosen in a drop-down of "true" and "false"; any other kind is typed into a field labelled
// "Value" and converted at once by the initial value's kind, a text that does not convert
// being reported and leaving the held value as it was. "Save" answers the held value's text
// form, "Cancel" nothing.
class DevValuePicker : public QWidget {
public:
    DevValuePicker(LWDevDataValue initial, std::string key, std::function<void(std::optional<std::string>)> onDone,
                   QWidget* parent = nullptr);
    const LWDevDataValue& held() const { return m_held; }
    QLineEdit* field() const { return m_field; }
    DevDropDown* dropDown() const { return m_dropDown; }
    QWidget* saveButton() const { return m_save; }
    QWidget* cancelButton() const { return m_cancel; }

private:
    void edited(const QString& text);

    LWDevDataValue m_initial;
    LWDevDataValue m_held;
    QLineEdit* m_field = nullptr;
    DevDropDown* m_dropDown = nullptr;
    QWidget* m_save = nullptr;
    QWidget* m_cancel = nullptr;
};

// Opens the editor as a dialog; answers the edited text, or nothing when cancelled or
// dismissed. Only a boolean, whole number, real number or text is supported: any other
// initial value is reported as a failed requirement, and the dialog opens all the same.
Task<std::optional<std::string>> showValuePicker(const QWidget* context, LWDevDataValue initial, std::string key);

// "Remove <key> !!!!" with "Cancel" and "Remove"; true for "Remove".
class DevRemoveDialog : public QWidget {
public:
    DevRemoveDialog(const std::string& key, std::function<void(bool)> onDone, QWidget* parent = nullptr);
    QWidget* removeButton() const { return m_remove; }
    QWidget* cancelButton() const { return m_cancel; }

private:
    QWidget* m_remove;
    QWidget* m_cancel;
};

// "Override Free Disk Space (MB)": a numeric field prefilled with the current override,
// "Save" answers the field's text, "Cancel" nothing.
class DevDiskSpaceOverrideDialog : public QWidget {
public:
    DevDiskSpaceOverrideDialog(std::optional<std::int64_t> current,
                               std::function<void(std::optional<std::string>)> onDone, QWidget* parent = nullptr);
    QLineEdit* field() const { return m_field; }
    QWidget* saveButton() const { return m_save; }

private:
    QLineEdit* m_field;
    QWidget* m_save;
};

}  // namespace lw
