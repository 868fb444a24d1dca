// Apart from the tests: Xlib's macros (None, Status, ...) collide with GoogleTest's names.
#include "tests/window/x/x_drop.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>

#include <chrono>
#include <cstring>
#include <map>
#include <string>

namespace verdax::setup::testing {

namespace {

// The protocol version the source offers, sent in the top byte of the second data word of
// XdndEnter.
constexpr long xdndVersion = 5;

// A file manager's side of the drag and drop protocol (XDND), for one drop of files as a text/uri-list.
class DropSource {
public:
    // The unmapped 1x1 window stands for the dragging program. It owns XdndSelection and is named
    // in the first data word of every message, so the target knows whom to answer and from whom to
    // fetch the files. Atoms are interned once here and looked up by name afterwards.
    explicit DropSource(Display* display) : display_(display) {
        source_ = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
        for (const char* name : {"XdndAware", "XdndSelection", "XdndEnter", "XdndPosition", "XdndStatus", "XdndDrop",
                                 "XdndFinished", "XdndLeave", "XdndActionCopy", "text/uri-list"})
            atoms_[name] = XInternAtom(display, name, False);
    }
    ~DropSource() { XDestroyWindow(display_, source_); }

    // The steps run Enter, Position, wait for Status, then Drop or Leave, then wait for Finished.
    // The selection is taken first so the target's requests for the data reach source_.
    bool drop(Window target, const std::string& uriList) {
        uriList_ = uriList;
        XSetSelectionOwner(display_, atom("XdndSelection"), source_, CurrentTime);
        // The window of the program that takes drops, this one or one of its ancestors, says so by XdndAware.
        target = awareWindow(target);
        if (!target) return false;
        // Bit 0 of the second word is left clear, saying the offered types are all listed here
        // (just text/uri-list), so no XdndTypeList is needed.
        send(target, "XdndEnter", {long(source_), xdndVersion << 24, long(atom("text/uri-list")), 0, 0});
        int x = 0, y = 0;
        Window child;
        // XdndPosition carries root coordinates packed as x << 16 | y. For example, a target at
        // root 200,50 gives 300,150 for its own point 100,100.
        XTranslateCoordinates(display_, target, DefaultRootWindow(display_), 100, 100, &x, &y, &child);
        send(target, "XdndPosition", {long(source_), 0, long(x) << 16 | y, CurrentTime, long(atom("XdndActionCopy"))});
        bool accepted = false;
        // Bit 0 of the status's second word is the target's accept flag.
        if (!waitFor("XdndStatus", [&](const XClientMessageEvent& status) { accepted = status.data.l[1] & 1; }))
            return false;
        if (!accepted) {
            send(target, "XdndLeave", {long(source_), 0, 0, 0, 0});
            return false;
        }
        send(target, "XdndDrop", {long(source_), 0, CurrentTime, 0, 0});
        // The result is only whether XdndFinished arrived in time; its contents are not read.
        return waitFor("XdndFinished", [](const XClientMessageEvent&) {});
    }

private:
    // Every name passed here is one interned in the constructor.
    Atom atom(const char* name) { return atoms_[name]; }

    // Climbs from the given window through its ancestors up to its top-level window, never
    // checking the root. Any item in XdndAware counts, whatever version it states. Returns 0 when
    // no checked window has it or XQueryTree fails.
    Window awareWindow(Window window) {
        while (window) {
            Atom type;
            int format;
            unsigned long items, after;
            unsigned char* data = nullptr;
            XGetWindowProperty(display_, window, atom("XdndAware"), 0, 1, False, AnyPropertyType, &type, &format,
                               &items, &after, &data);
            if (data) XFree(data);
            if (items) return window;
            Window root, parent, *children = nullptr;
            unsigned count = 0;
            if (!XQueryTree(display_, window, &root, &parent, &children, &count)) return 0;
            if (children) XFree(children);
            window = parent == root ? 0 : parent;
        }
        return 0;
    }

    void send(Window target, const char* type, std::initializer_list<long> data) {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = target;
        event.xclient.message_type = atom(type);
        event.xclient.format = 32;
        int i = 0;
        // Words not given stay zero from the value initialisation above.
        for (long value : data) event.xclient.data.l[i++] = value;
        XSendEvent(display_, target, False, NoEventMask, &event);
        // The flush sends the message now, since waitFor may then sleep in poll.
        XFlush(display_);
    }

    // Serves the target's requests for the dropped data while waiting for the client message `type`.
    template <typename OnMessage>
    bool waitFor(const char* type, OnMessage onMessage) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < end) {
            if (!XPending(display_)) {
                pollfd p{ConnectionNumber(display_), POLLIN, 0};
                // Sleeping on the connection wakes for new events and still rechecks the 30-second
                // limit at least every 100 ms.
                poll(&p, 1, 100);
                continue;
            }
            XEvent event;
            XNextEvent(display_, &event);
            // The target fetches the list after XdndDrop and only then sends XdndFinished, so
            // requests must be served while waiting.
            if (event.type == SelectionRequest) answer(event.xselectionrequest);
            if (event.type == ClientMessage && event.xclient.message_type == atom(type)) {
                onMessage(event.xclient);
                return true;
            }
        }
        return false;
    }

    void answer(const XSelectionRequestEvent& request) {
        XEvent reply{};
        reply.xselection.type = SelectionNotify;
        reply.xselection.requestor = request.requestor;
        reply.xselection.selection = request.selection;
        reply.xselection.target = request.target;
        reply.xselection.time = request.time;
        // A property of 0 refuses the conversion, as for any target but text/uri-list.
        reply.xselection.property = 0;
        if (request.target == atom("text/uri-list")) {
            XChangeProperty(display_, request.requestor, request.property, request.target, 8, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(uriList_.data()), int(uriList_.size()));
            reply.xselection.property = request.property;
        }
        XSendEvent(display_, request.requestor, False, NoEventMask, &reply);
        XFlush(display_);
    }

    Display* display_;
    Window source_;
    std::map<std::string, Atom> atoms_;
    std::string uriList_;
};

}  // namespace

bool dropFiles(unsigned long window, const std::vector<std::string>& paths) {
    Display* display = XOpenDisplay(nullptr);
    if (!display) return false;
    std::string uriList;
    for (const std::string& path : paths) uriList += "file://" + path + "\r\n";
    // The temporary source is destroyed, taking its window with it, before the display is closed.
    bool dropped = DropSource(display).drop(window, uriList);
    XCloseDisplay(display);
    return dropped;
}

}  // namespace verdax::setup::testing
