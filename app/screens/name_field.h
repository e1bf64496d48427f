#pragma once

// The one-line name field of the naming dialogs and the warning row under it. The field
// is a frameless line edit on a transparent base; the underline, hint colour and prefix
// picture are ours.

#include <QImage>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class QLineEdit;

namespace lw {

class NameField : public QWidget {
public:
    struct Style {
        QString hint = QStringLiteral("Type here...");
        double hintSize = 16;
        int hintWeight = 400;
        QRgb hintColor = 0xFFFFFFFF;
        double textSize = 16;
        bool centred = true;
        // `themed`: the application theme's rule for text fields, an underline while the
        // field has the focus. `always`: the field's own decoration, which overrides the
        // theme: an `ultraLight` underline whether focused or not.
        enum class Underline { none, themed, always };
        Underline underline = Underline::none;
        std::optional<QImage> prefix;  // drawn 24 by 16 at the left
    };
    NameField(Style style, std::function<void(const QString&)> onChanged, QWidget* parent = nullptr);
    QLineEdit* edit() const { return m_edit; }
    QString text() const;
    void setText(const QString& text);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    Style m_style;
    QLineEdit* m_edit;
};

// An error-outline mark and a text, both painted through the accent gradient.
class WarningRow : public QWidget {
public:
    explicit WarningRow(QWidget* parent = nullptr);
    void setText(const QString& text);
    QString text() const { return m_text; }
    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_text;
};

// Pops the dialog route that holds `dialog`, if it is still shown.
void closeDialogOf(QWidget* dialog);

// One column for a dialog's contents: hidden rows take no room in it.
QWidget* dialogColumn(const std::vector<QWidget*>& rows);
// Fits a shown dialog to its contents again, centred in its route, after rows appeared
// or went.
void relayoutDialog(QWidget* dialog);

}  // namespace lw
