#include "ui/WidgetOverlayContent.h"

namespace lumenfly {

SizeF WidgetOverlayContent::fittingSize() const
{
    if (!hosted)
        return {};
    const QSize size = hosted->sizeHint().expandedTo(hosted->minimumSize()).expandedTo(QSize(0, 0));
    return {double(size.width()), double(size.height())};
}

} // namespace lumenfly
