// What a process repaints on screen, from the X DAMAGE extension: the top-level window of the
// process, then each repainted rectangle with the wall-clock time at which the server reported it.
//   damage_watch PID
// Waits (up to 60 s) for a mapped top-level window whose _NET_WM_PID is PID, then prints
//   window ID WIDTH HEIGHT
//   damage MS X Y WIDTH HEIGHT        (MS: milliseconds since the epoch, CLOCK_REALTIME)
// in window coordinates, one line a rectangle, until the window goes or the output is closed.
// Each report takes the window's whole damage since the last one, so a pixel painted twice within
// one report counts once. The watcher gives the window the keyboard focus, as a user's window has
// it, and parks the pointer in the screen's bottom-right corner, outside the window, so that no
// hover effect paints: with neither, what the window repaints would depend on where the X
// server's pointer happens to be.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xdamage.h>
#include <X11/extensions/Xfixes.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <thread>

namespace {

std::optional<unsigned long> pid_of(Display* display, Window window, Atom property) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, window, property, 0, 1, False, XA_CARDINAL, &type, &format,
                           &count, &after, &data) != Success ||
        data == nullptr) {
        return std::nullopt;
    }
    std::optional<unsigned long> pid;
    if (type == XA_CARDINAL && format == 32 && count == 1) {
        pid = *reinterpret_cast<unsigned long*>(data);
    }
    XFree(data);
    return pid;
}

// The largest mapped child of the root window that belongs to `pid`.
std::optional<Window> find_window(Display* display, unsigned long pid) {
    const Atom property = XInternAtom(display, "_NET_WM_PID", False);
    Window root_return = None;
    Window parent = None;
    Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(display, DefaultRootWindow(display), &root_return, &parent, &children, &count) ==
        0) {
        return std::nullopt;
    }
    std::optional<Window> found;
    long best = 0;
    for (unsigned int i = 0; i < count; ++i) {
        XWindowAttributes attributes;
        if (XGetWindowAttributes(display, children[i], &attributes) == 0 ||
            attributes.map_state != IsViewable || pid_of(display, children[i], property) != pid) {
            continue;
        }
        const long area = static_cast<long>(attributes.width) * attributes.height;
        if (area > best) {
            best = area;
            found = children[i];
        }
    }
    if (children != nullptr) {
        XFree(children);
    }
    return found;
}

double now_ms() {
    using namespace std::chrono;
    return duration<double, std::milli>(system_clock::now().time_since_epoch()).count();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: damage_watch PID\n", stderr);
        return 2;
    }
    const unsigned long pid = std::strtoul(argv[1], nullptr, 10);
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fputs("damage_watch: cannot open the display\n", stderr);
        return 1;
    }
    int damage_event = 0;
    int damage_error = 0;
    int fixes_event = 0;
    int fixes_error = 0;
    if (!XDamageQueryExtension(display, &damage_event, &damage_error) ||
        !XFixesQueryExtension(display, &fixes_event, &fixes_error)) {
        std::fputs("damage_watch: the display lacks DAMAGE or XFIXES\n", stderr);
        return 1;
    }

    std::optional<Window> window;
    for (int attempt = 0; attempt < 600 && !window; ++attempt) {
        window = find_window(display, pid);
        if (!window) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }
    if (!window) {
        std::fprintf(stderr, "damage_watch: no window of process %lu\n", pid);
        return 1;
    }
    XWindowAttributes attributes;
    XGetWindowAttributes(display, *window, &attributes);
    XSetInputFocus(display, *window, RevertToPointerRoot, CurrentTime);
    const Window root = DefaultRootWindow(display);
    XWarpPointer(display, None, root, 0, 0, 0, 0, DisplayWidth(display, DefaultScreen(display)) - 1,
                 DisplayHeight(display, DefaultScreen(display)) - 1);
    XSelectInput(display, *window, StructureNotifyMask);
    const Damage damage = XDamageCreate(display, *window, XDamageReportNonEmpty);
    const XserverRegion region = XFixesCreateRegion(display, nullptr, 0);
    std::printf("window %lu %d %d\n", *window, attributes.width, attributes.height);
    std::fflush(stdout);

    for (;;) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == DestroyNotify) {
            return 0;
        }
        if (event.type != damage_event + XDamageNotify) {
            continue;
        }
        const double at = now_ms();
        XDamageSubtract(display, damage, None, region);
        int count = 0;
        XRectangle* rectangles = XFixesFetchRegion(display, region, &count);
        for (int i = 0; i < count; ++i) {
            std::printf("damage %.3f %d %d %u %u\n", at, rectangles[i].x, rectangles[i].y,
                        rectangles[i].width, rectangles[i].height);
        }
        if (rectangles != nullptr) {
            XFree(rectangles);
        }
        if (std::fflush(stdout) != 0) {
            return 0;
        }
    }
}
