/*
 * Lays out views in a grid under a bold heading and turns widgets into pictures. setColumns()
 * fills grid row 0 and addRow() the rows from 1 on, making the sheet the parent of its cells.
 * picture() then shows, settles and grabs the sheet, while snapshotOf() does much the same for a
 * window that stays outside it.
 */
#include "Sheet.h"

#include <QApplication>
#include <QGridLayout>
#include <QLabel>
#include <QStyle>
#include <QVBoxLayout>

namespace lumenfly::gallery {

namespace {

constexpr int margin = 20;
constexpr int spacing = 14;

QFont smallFont()
{
    QFont font = QApplication::font();
    font.setPointSizeF(font.pointSizeF() * 0.8);
    return font;
}

} // namespace

Sheet::Sheet(const QString& title, QWidget* parent) : QWidget(parent)
{
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Window);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(margin, margin, margin, margin);
    column->setSpacing(spacing);
    // Holds the sheet at its layout's size hint, so it grows with its rows.
    column->setSizeConstraint(QLayout::SetFixedSize);
    auto* heading = new QLabel(title, this);
    QFont font = heading->font();
    font.setBold(true);
    heading->setFont(font);
    column->addWidget(heading);
    grid = new QGridLayout;
    grid->setHorizontalSpacing(spacing);
    grid->setVerticalSpacing(spacing);
    column->addLayout(grid);
    column->addStretch(1);
}

void Sheet::setColumns(const QStringList& headings)
{
    // Column 0 belongs to the row labels, so heading 0 goes to column 1.
    for (int index = 0; index < headings.size(); ++index)
        grid->addWidget(smallLabel(headings[index], this), 0, index + 1, Qt::AlignHCenter | Qt::AlignBottom);
}

void Sheet::addRow(const QString& label, const std::vector<QWidget*>& cells)
{
    grid->addWidget(smallLabel(label, this), nextRow, 0, Qt::AlignLeft | Qt::AlignVCenter);
    for (int index = 0; index < int(cells.size()); ++index) {
        // A null cell leaves its column empty; later cells keep their places.
        if (!cells[index])
            continue;
        cells[index]->setParent(this);
        grid->addWidget(cells[index], nextRow, index + 1, Qt::AlignCenter);
    }
    ++nextRow;
}

QPixmap Sheet::picture()
{
    show();
    settle();
    adjustSize();
    settle();
    return grab();
}

QLabel* smallLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setFont(smallFont());
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

QLabel* snapshotOf(QWidget& window)
{
    window.show();
    settle();
    auto* label = new QLabel;
    label->setPixmap(window.grab());
    window.hide();
    settle();
    return label;
}

void settle()
{
    // Handling one event may post another, so a few rounds let short chains finish.
    for (int round = 0; round < 3; ++round) {
        QApplication::processEvents();
        // processEvents() can leave deferred deletions waiting, so they are sent explicitly.
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

} // namespace lumenfly::gallery
