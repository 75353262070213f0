/*
 * Gathers graphics facts from environment variables, the render nodes under /dev/dri and the
 * default GDK display, then turns them into the web view's acceleration policy. probe_graphics
 * only collects facts, and choose_acceleration decides from those facts alone.
 */
#include "shell/acceleration.hpp"

#include <gdk/gdk.h>
#include <gdk/gdkx.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

namespace quorvel::shell {

std::expected<Acceleration, std::string> choose_acceleration(const GraphicsFacts& facts) {
    // An unset, empty or "auto" override falls through to the probed decision. Any word other than
    // always or never is refused.
    if (facts.override_value && !facts.override_value->empty() && *facts.override_value != "auto") {
        if (*facts.override_value == "always") {
            return Acceleration::Enabled;
        }
        if (*facts.override_value == "never") {
            return Acceleration::Disabled;
        }
        return std::unexpected("QUORVEL_ACCELERATION must be always, never or auto");
    }
    // Example: a local X server without DRI3 gives Disabled even with a usable render node. A
    // non-X display with a render node and no software request gives Default.
    const bool software = facts.software_requested || !facts.render_node ||
                          (facts.x11 && (facts.x11_remote || !facts.x11_dri3));
    return software ? Acceleration::Disabled : Acceleration::Default;
}

bool remote_x11_display(std::string_view display) {
    if (display.starts_with('/')) {
        return false;
    }
    // The host is whatever precedes the last colon: "host:0" gives "host", ":0" gives an empty
    // host, and a name with no colon counts as local.
    const auto colon = display.rfind(':');
    const std::string_view host = display.substr(0, colon == std::string_view::npos ? 0 : colon);
    return !host.empty() && host != "unix";
}

namespace {

std::optional<std::string> environment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? std::optional<std::string>(value) : std::nullopt;
}

bool software_requested() {
    const auto always_software = environment("LIBGL_ALWAYS_SOFTWARE");
    if (always_software && !always_software->empty() && *always_software != "0" &&
        *always_software != "false") {
        return true;
    }
    const auto gallium = environment("GALLIUM_DRIVER");
    return gallium && (*gallium == "llvmpipe" || *gallium == "softpipe" || *gallium == "swrast");
}

bool usable_render_node() {
    std::error_code error;
    // A missing or unreadable /dev/dri sets the error code instead of throwing, and the loop then
    // sees no entries.
    for (const auto& entry : std::filesystem::directory_iterator("/dev/dri", error)) {
        if (entry.path().filename().string().starts_with("renderD") &&
            access(entry.path().c_str(), R_OK | W_OK) == 0) {
            return true;
        }
    }
    return false;
}

}  // namespace

GraphicsFacts probe_graphics() {
    GraphicsFacts facts;
    facts.override_value = environment("QUORVEL_ACCELERATION");
    facts.software_requested = software_requested();
    facts.render_node = usable_render_node();
    GdkDisplay* display = gdk_display_get_default();
    if (display != nullptr && GDK_IS_X11_DISPLAY(display)) {
        facts.x11 = true;
        facts.x11_remote = remote_x11_display(gdk_display_get_name(display));
        int opcode = 0;
        int event = 0;
        int error = 0;
        facts.x11_dri3 = XQueryExtension(gdk_x11_display_get_xdisplay(display), "DRI3", &opcode,
                                         &event, &error) != 0;
    }
    return facts;
}

}  // namespace quorvel::shell
