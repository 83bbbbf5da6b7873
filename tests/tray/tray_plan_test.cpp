// tests/tray/tray_plan_test.cpp: which window a tray click acts on and what it does to it, without a display.
#include <gtest/gtest.h>

#include "ui/task_bar_icon.h"

TEST(TrayClickPlan, ChoosesTheWindowThatMattersAndFlipsIt) {
    struct Case {
        bool runningExists, runningShown, mainShown;
        TrayClickPlan plan;
    };
    using enum TrayTarget;
    const Case cases[] = {
        // No run: the main window flips, raised when it comes back.
        {false, false, true, {MainWindow, false, false}},
        {false, false, false, {MainWindow, true, true}},
        // A run: the running window flips whatever the main window's state.
        {true, false, false, {RunningWindow, true, true}},
        {true, true, false, {RunningWindow, false, false}},
        {true, false, true, {RunningWindow, true, true}},
        {true, true, true, {RunningWindow, false, false}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PlanTrayClick(c.runningExists, c.runningShown, c.mainShown), c.plan)
            << c.runningExists << c.runningShown << c.mainShown;
}
