#pragma once

#include "model/RowProvider.h"
#include "model/TabRow.h"

#include <memory>

namespace lumenfly {

// The clipboard store's model context, defined where the clipboard history lives.
class ModelContext;

// Makes the provider of one row.
class RowProviderFactory {
public:
    virtual ~RowProviderFactory() = default;

    // A new provider of the kind named by the row's type, bound to the row where its kind needs
    // it. Never fails.
    virtual std::shared_ptr<RowProvider> makeProvider(const std::shared_ptr<TabRow>& row, const std::shared_ptr<ModelContext>& context) = 0;
};

} // namespace lumenfly
