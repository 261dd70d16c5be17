/*
 * Keeps one record per top-most window instead of showing anything on a display. Creating a window
 * appends a record and hands back a small object that holds just a number and a reference to the
 * factory; its methods look the record up by that number and change it. The record stays after the
 * object is gone, so a test can still read what was done to it.
 */
#include "platform/sim/SimTopmostWindows.h"

#include <utility>

namespace lumenfly {

class SimTopmostWindow final : public TopmostWindow {
public:
    SimTopmostWindow(SimTopmostWindows& factory, std::uint32_t number) : factory(factory), number(number) {}
    ~SimTopmostWindow() override
    {
        // Marked closed rather than erased, which keeps the counts readable and the numbering
        // below free of repeats.
        if (auto* record = factory.find(number)) {
            record->isClosed = true;
            record->isOnScreen = false;
            record->content.reset();
        }
    }

    RectF frame() const override
    {
        const auto* record = factory.window(number);
        return record ? record->frame : RectF();
    }
    void setMovable(bool isMovable) override
    {
        if (auto* record = factory.find(number))
            record->isMovable = isMovable;
    }
    void orderFrontRegardless() override
    {
        if (auto* record = factory.find(number)) {
            record->isOnScreen = true;
            ++record->orderFrontCount;
        }
    }
    void orderOut() override
    {
        if (auto* record = factory.find(number)) {
            record->isOnScreen = false;
            ++record->orderOutCount;
        }
    }
    std::uint32_t windowNumber() const override { return number; }

private:
    SimTopmostWindows& factory;
    const std::uint32_t number;
};

std::unique_ptr<TopmostWindow> SimTopmostWindows::create(const RectF& contentRect,
    const TopmostWindowConfiguration& configuration, std::shared_ptr<OverlayContent> content)
{
    // No record is ever erased, so the size yields a fresh number: with two windows made, the next
    // is 9001 + 2 = 9003.
    const auto number = firstWindowNumber + std::uint32_t(records.size());
    records.push_back({
        .windowNumber = number,
        .contentRect = contentRect,
        .configuration = configuration,
        .content = std::move(content),
        .frame = contentRect,
        .isMovable = configuration.isMovable,
    });
    return std::make_unique<SimTopmostWindow>(*this, number);
}

std::vector<SimTopmostWindows::Record> SimTopmostWindows::openWindows() const
{
    std::vector<Record> open;
    for (const auto& record : records)
        if (!record.isClosed)
            open.push_back(record);
    return open;
}

const SimTopmostWindows::Record* SimTopmostWindows::window(std::uint32_t windowNumber) const
{
    // The result points into a vector that create() may reallocate, so look it up again after a
    // create().
    for (const auto& record : records)
        if (record.windowNumber == windowNumber)
            return &record;
    return nullptr;
}

SimTopmostWindows::Record* SimTopmostWindows::find(std::uint32_t windowNumber)
{
    return const_cast<Record*>(std::as_const(*this).window(windowNumber));
}

void SimTopmostWindows::dragWindow(std::uint32_t windowNumber, PointF origin)
{
    if (auto* record = find(windowNumber); record && record->isMovable)
        record->frame.origin = origin;
}

} // namespace lumenfly
