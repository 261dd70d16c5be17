#pragma once

#include "runtime/Localization.h"

#include <QFont>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <vector>

namespace lumenfly {

// One keyboard command as the footer lists it: its key caps, verbatim, then a label.
struct FooterHint {
    QStringList keyCaps;
    QString labelKey;

    bool operator==(const FooterHint&) const = default;
};

// The hints in the order the footer shows them; the tab hints only make sense with two or more
// tabs, the search hint only while nothing is typed yet.
std::vector<FooterHint> footerHints(bool showsTabs, bool showsSearch);

// The capsule at the bottom of the panel that lists its keyboard commands. It only informs: no
// state, no input. The panel makes a new one whenever the tab count, the type-to-search setting or
// the search text changes.
class PanelFooterHint : public QWidget {
public:
    struct HintFrames {
        std::vector<QRectF> keyCaps;
        QRectF label;
    };

    // Where the pieces are drawn, in the widget's coordinates; the capsule is centred in the widget.
    struct Frames {
        QRectF capsule;
        std::vector<HintFrames> hints;
    };

    PanelFooterHint(bool showsTabs, bool showsSearch, qreal chrome, Localization localization, QWidget* parent = nullptr);

    const std::vector<FooterHint>& hints() const { return shown; }
    // The label's text in the interface language, for each hint.
    const QStringList& labels() const { return labelTexts; }
    QFont labelFont() const;
    QFont keyCapFont() const;
    Frames frames() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // The frames with the capsule's top-left corner at the origin.
    Frames framesAtOrigin() const;
    void paintHints(QPainter& painter, const QColor& primary, const QColor& tertiary) const;

    std::vector<FooterHint> shown;
    QStringList labelTexts;
    qreal chrome;
};

} // namespace lumenfly
