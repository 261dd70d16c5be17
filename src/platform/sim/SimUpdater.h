#pragma once

#include "platform/Updater.h"

namespace lumenfly {

// Counts what is asked of it; the check answers what the test set.
class SimUpdater final : public Updater {
public:
    void start() override { ++starts; }
    bool checkForUpdates() override
    {
        ++checks;
        return checkAnswer;
    }

    int startCount() const { return starts; }
    int checkCount() const { return checks; }
    void setCheckAnswer(bool answer) { checkAnswer = answer; }

private:
    int starts = 0;
    int checks = 0;
    bool checkAnswer = true;
};

} // namespace lumenfly
