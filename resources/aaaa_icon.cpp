// Turns the embedded RGBA pixels of "aaaa" into a wxIcon.
#include "resources/aaaa_icon.h"

#include <wx/bitmap.h>
#include <wx/image.h>

#include "resources/aaaa_icon_data.h"

// Built on every call: a static wxIcon would outlive the toolkit's clean-up at exit.
wxIcon AaaaIcon() {
    const int w = static_cast<int>(vemba::kAaaaIconWidth);
    const int h = static_cast<int>(vemba::kAaaaIconHeight);
    wxImage image(w, h);
    image.InitAlpha();
    unsigned char* rgb = image.GetData();
    unsigned char* alpha = image.GetAlpha();
    for (std::size_t i = 0; i < vemba::kAaaaIconWidth * vemba::kAaaaIconHeight; ++i) {
        rgb[3 * i] = vemba::kAaaaIconRgba[4 * i];
        rgb[3 * i + 1] = vemba::kAaaaIconRgba[4 * i + 1];
        rgb[3 * i + 2] = vemba::kAaaaIconRgba[4 * i + 2];
        alpha[i] = vemba::kAaaaIconRgba[4 * i + 3];
    }
    wxIcon icon;
    icon.CopyFromBitmap(wxBitmap(image, 32));
    return icon;
}
