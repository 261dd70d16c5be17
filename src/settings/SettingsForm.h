#pragma once

#include <QScrollArea>

class QFormLayout;
class QLabel;
class QVBoxLayout;

namespace lumenfly {

// A pane's grouped form: sections one under the other, each a rounded box of rows with an optional
// header above it and an optional footer below it; it scrolls when the window is too short.
class SettingsForm : public QScrollArea {
public:
    explicit SettingsForm(QWidget* parent = nullptr);

    // A new section at the end; its rows go into the returned layout (label left, control right).
    QFormLayout* addSection(const QString& header = {}, const QString& footer = {});
    // A footer under the last section, for a text that changes later.
    QLabel* addFooter(const QString& text);
    // Small dimmed text: a hint under a control, or a footer.
    static QLabel* hint(const QString& text, QWidget* parent = nullptr);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QVBoxLayout* sections;
};

} // namespace lumenfly
