// The program icon "aaaa" for the windows and the tray, built from the pixels embedded in the program.
#pragma once

#include <wx/icon.h>

// The 41x37 icon with its alpha channel.
wxIcon AaaaIcon();
