// Session end on Linux: GLib's signal sources deliver SIGTERM, SIGINT and SIGHUP to the GTK
// main loop (and to a modal box's nested loop), outside the signal handler.
#include "platform/session_end.h"

#include <glib-unix.h>

#include <csignal>
#include <utility>

namespace vemba {
namespace {

gboolean OnSignal(gpointer data) {
    (*static_cast<std::function<void()>*>(data))();
    return G_SOURCE_CONTINUE;  // a second signal asks again
}

}  // namespace

void WhenSessionEnds(std::function<void()> onEnd) {
    // Lives as long as the program: the sources keep pointing at it.
    static std::function<void()> handler;
    handler = std::move(onEnd);
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) g_unix_signal_add(signal, &OnSignal, &handler);
}

}  // namespace vemba
