#include "settings/SettingsForm.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFormLayout>
#include <QFrame>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace lumenfly {

namespace {

// A rounded box in the palette of the moment: a style sheet would keep the colours of the look it
// was set in when the look changes.
class SectionBox final : public QFrame {
protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(palette().color(QPalette::Midlight), 1));
        painter.setBrush(palette().color(QPalette::Base));
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    }
};

} // namespace

SettingsForm::SettingsForm(QWidget* parent) : QScrollArea(parent)
{
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    auto* content = new QWidget;
    sections = new QVBoxLayout(content);
    sections->setContentsMargins(20, 16, 20, 16);
    sections->setSpacing(6);
    sections->addStretch();
    setWidget(content);
    content->installEventFilter(this);
}

bool SettingsForm::eventFilter(QObject* watched, QEvent* event)
{
    // A row that grows later (a text shown after a change) needs a taller content: the scroll
    // area sizes its content again only when it is asked to itself.
    if (watched == widget() && event->type() == QEvent::LayoutRequest)
        QCoreApplication::postEvent(this, new QEvent(QEvent::LayoutRequest));
    return QScrollArea::eventFilter(watched, event);
}

QFormLayout* SettingsForm::addSection(const QString& header, const QString& footer)
{
    // Before the closing stretch.
    int at = sections->count() - 1;
    if (!header.isEmpty()) {
        auto* title = new QLabel(header);
        QFont font = title->font();
        font.setBold(true);
        title->setFont(font);
        title->setContentsMargins(4, at == 0 ? 0 : 10, 0, 2);
        sections->insertWidget(at++, title);
    }
    auto* box = new SectionBox;
    box->setObjectName(QStringLiteral("settingsSection"));
    auto* rows = new QFormLayout(box);
    rows->setContentsMargins(12, 10, 12, 10);
    rows->setFieldGrowthPolicy(QFormLayout::ExpandingFieldsGrow);
    rows->setLabelAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    sections->insertWidget(at, box);
    if (!footer.isEmpty())
        addFooter(footer);
    return rows;
}

QLabel* SettingsForm::addFooter(const QString& text)
{
    QLabel* note = hint(text);
    note->setContentsMargins(4, 0, 0, 0);
    // Before the closing stretch.
    sections->insertWidget(sections->count() - 1, note);
    return note;
}

QLabel* SettingsForm::hint(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    QFont font = label->font();
    font.setPointSizeF(font.pointSizeF() * 0.85);
    label->setFont(font);
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

} // namespace lumenfly
