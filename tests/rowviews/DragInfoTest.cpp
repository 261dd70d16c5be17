/*
 * Checks which operation a folder drop chooses from the keys held and from whether source and
 * folder share a volume, with Qt's modifiers translated by modifierFlags first.
 */
#include "rowviews/DragInfo.h"

#include <gtest/gtest.h>

using namespace lumenfly;

// Ctrl copies and Shift moves, as in Linux file managers, whatever the volumes would choose.
TEST(DragInfo, CtrlCopiesAndShiftMovesAsOnTheLinuxDesktop)
{
    using Operation = FolderDrop::Operation;
    struct Case {
        const char* name;
        Qt::KeyboardModifiers held;
        bool sameVolume;
        Operation expected;
    };
    const Case cases[] = {
        {"nothing held, same volume", Qt::NoModifier, true, Operation::move},
        {"nothing held, another volume", Qt::NoModifier, false, Operation::copy},
        {"Ctrl on the same volume", Qt::ControlModifier, true, Operation::copy},
        {"Shift from another volume", Qt::ShiftModifier, false, Operation::move},
        {"Alt changes nothing", Qt::AltModifier, true, Operation::move},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FolderDrop::Plan plan;
        plan.sameVolume = c.sameVolume;
        // The source allows both operations, so the result depends on the keys and the volume
        // alone. With no key held, the same volume moves and another one copies.
        const auto both = FolderDrop::DragOperation::copy | FolderDrop::DragOperation::move;
        EXPECT_EQ(FolderDrop::operation(plan, modifierFlags(c.held), both), c.expected);
    }
}
