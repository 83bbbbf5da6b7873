// Calls handed to a window on the GUI thread, dropped once the window has ended.
#include "ui/window_life.h"

#include "ui/gui_bridge.h"

namespace {

std::function<void()> WhileAlive(WindowLife::Ref life, std::function<void()> fn) {
    return [life = std::move(life), fn = std::move(fn)] {
        if (!life.expired()) fn();
    };
}

}  // namespace

bool PostToWindow(WindowLife::Ref life, std::function<void()> fn) {
    return GuiBridge::Post(WhileAlive(std::move(life), std::move(fn)));
}

bool CallOnWindowAndWait(WindowLife::Ref life, std::function<void()> fn) {
    return GuiBridge::CallAndWait(WhileAlive(std::move(life), std::move(fn)));
}
