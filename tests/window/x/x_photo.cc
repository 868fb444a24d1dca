// Apart from the tests: Xlib's macros (None, Status, ...) collide with GoogleTest's names.
#include "tests/window/x/x_photo.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <stb_image_write.h>

#include <vector>

namespace verdax::setup::testing {

namespace {

// Where a channel's bits sit in a pixel, as an 8-bit value.
unsigned channel(unsigned long pixel, unsigned long mask) {
    if (!mask) return 0;
    int shift = 0;
    while (!(mask >> shift & 1)) ++shift;
    unsigned long value = (pixel & mask) >> shift;
    unsigned long top = mask >> shift;
    return unsigned(value * 255 / top);
}

// Xlib reports a bad window through an error handler that exits the program by default.
int ignoreErrors(Display*, XErrorEvent*) { return 0; }

}  // namespace

bool photographWindow(unsigned long window, const std::string& png) {
    Display* display = XOpenDisplay(nullptr);
    if (!display) return false;
    auto oldHandler = XSetErrorHandler(ignoreErrors);
    XWindowAttributes attributes{};
    XImage* image = nullptr;
    if (XGetWindowAttributes(display, window, &attributes) && attributes.map_state == IsViewable)
        image = XGetImage(display, window, 0, 0, unsigned(attributes.width), unsigned(attributes.height), AllPlanes,
                          ZPixmap);
    XSync(display, False);
    XSetErrorHandler(oldHandler);
    bool written = false;
    if (image) {
        std::vector<unsigned char> rgb(std::size_t(image->width) * std::size_t(image->height) * 3);
        unsigned char* out = rgb.data();
        for (int y = 0; y < image->height; ++y)
            for (int x = 0; x < image->width; ++x) {
                unsigned long pixel = XGetPixel(image, x, y);
                *out++ = static_cast<unsigned char>(channel(pixel, image->red_mask));
                *out++ = static_cast<unsigned char>(channel(pixel, image->green_mask));
                *out++ = static_cast<unsigned char>(channel(pixel, image->blue_mask));
            }
        written = stbi_write_png(png.c_str(), image->width, image->height, 3, rgb.data(), image->width * 3) != 0;
        XDestroyImage(image);
    }
    XCloseDisplay(display);
    return written;
}

}  // namespace verdax::setup::testing
