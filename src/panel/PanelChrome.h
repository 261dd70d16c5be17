#pragma once

#include "runtime/Localization.h"

#include <QAbstractButton>
#include <QFont>
#include <QString>
#include <QWidget>

// The small pieces of the panel's header and main column. They only draw; the buttons report
// clicks through their `clicked` signal and what a click does is the panel's. None of them takes
// the keyboard focus, so keys always reach the panel's own key handling.
namespace lumenfly {

// The round close and settings buttons at the header's trailing end.
class PanelRoundButton : public QAbstractButton {
public:
    enum class Kind { close, settings };

    PanelRoundButton(Kind kind, Localization localization, QWidget* parent = nullptr);

    Kind kind() const { return buttonKind; }
    QFont labelFont() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool hitButton(const QPoint& position) const override;
    void paintEvent(QPaintEvent* event) override;

private:
    Kind buttonKind;
};

// The active tab's chip in the header; a click opens the tab menu, which pops up from this button.
// A drag that starts on it must not move the panel window.
class TabDropdownButton : public QAbstractButton {
public:
    explicit TabDropdownButton(bool compact, QWidget* parent = nullptr);

    // The tab's symbol is shown only where no tab bar shows the tabs already.
    void setTab(const QString& title, const QString& symbol, bool showsSymbol);

    const QString& title() const { return tabTitle; }
    const QString& symbol() const { return tabSymbol; }
    bool showsSymbol() const { return isSymbolShown; }
    // The title as drawn: elided at its end when the button is narrower than it wants to be.
    QString displayedTitle() const;
    QFont titleFont() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool hitButton(const QPoint& position) const override;
    void paintEvent(QPaintEvent* event) override;

private:
    // Widths of everything but the title.
    qreal fixedWidth() const;
    qreal contentHeight() const;

    bool compact;
    QString tabTitle;
    QString tabSymbol;
    bool isSymbolShown = false;
};

// The search line's capsule: the query as typed, its end always in view, and a caret after it.
class SearchCapsule : public QWidget {
public:
    explicit SearchCapsule(bool compact, QWidget* parent = nullptr);

    void setQuery(const QString& query);
    const QString& query() const { return text; }
    // The query as drawn: elided at its head when the capsule is narrower than it wants to be.
    QString displayedQuery() const;
    QFont queryFont() const;
    // Where the caret bar is drawn, in the widget's coordinates.
    QRectF caretFrame() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    qreal fixedWidth() const;
    qreal contentHeight() const;

    bool compact;
    QString text;
};

// The button under the rows that opens the add-row menu, which pops up from it.
class AddRowButton : public QAbstractButton {
public:
    AddRowButton(bool compact, Localization localization, QWidget* parent = nullptr);

    QFont labelFont() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool hitButton(const QPoint& position) const override;
    void paintEvent(QPaintEvent* event) override;

private:
    qreal symbolSize() const;

    bool compact;
};

} // namespace lumenfly
