// The program's entry point: the toolkit's standard entry creates Vemba8021xClientApp.
#include "app/vemba_app.h"

wxIMPLEMENT_APP(Vemba8021xClientApp);
