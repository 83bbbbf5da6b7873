// Passing an object's state to GLib callbacks that may run after the object is gone: the
// callback gets a weak reference and finds nothing once the owner has dropped the state.
#pragma once

#include <glib.h>

#include <memory>

namespace vemba::glib_hold {

// User data for a callback: a weak reference on the heap.
template <class T>
gpointer Hold(const std::shared_ptr<T>& state) {
    return new std::weak_ptr<T>(state);
}

// For one-shot callbacks (GAsyncReadyCallback): frees the reference and gives the state,
// or nothing when its owner is gone.
template <class T>
std::shared_ptr<T> Take(gpointer data) {
    auto* weak = static_cast<std::weak_ptr<T>*>(data);
    std::shared_ptr<T> state = weak->lock();
    delete weak;
    return state;
}

// For callbacks that run again (signals, watches, method calls): the reference stays.
template <class T>
std::shared_ptr<T> Peek(gpointer data) {
    return static_cast<std::weak_ptr<T>*>(data)->lock();
}

// GDestroyNotify for a reference made by Hold.
template <class T>
void Drop(gpointer data) {
    delete static_cast<std::weak_ptr<T>*>(data);
}

}  // namespace vemba::glib_hold
