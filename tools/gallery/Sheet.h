#pragma once

#include <QPalette>
#include <QPixmap>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <vector>

class QGridLayout;
class QLabel;

namespace lumenfly::gallery {

// One picture of the gallery: views laid out in a grid on the window colour, each row and column
// named in small text, so a person can tell what every view is without reading code.
class Sheet : public QWidget {
public:
    explicit Sheet(const QString& title, QWidget* parent = nullptr);

    // Column headings above the cells; the first column holds the row labels.
    void setColumns(const QStringList& headings);
    // A row of views, each in its own column, named by `label`.
    void addRow(const QString& label, const std::vector<QWidget*>& cells);

    // Shows the sheet off screen and returns what it draws, at the screen's pixel ratio.
    QPixmap picture();

private:
    QGridLayout* grid = nullptr;
    int nextRow = 1;
};

// Small text for headings and labels.
QLabel* smallLabel(const QString& text, QWidget* parent = nullptr);

// A top-level window (menu, popover) as it is drawn on screen, put into the sheet as a picture:
// popups cannot live inside another widget.
QLabel* snapshotOf(QWidget& window);

// Lets posted work and deferred deletions run.
void settle();

} // namespace lumenfly::gallery
