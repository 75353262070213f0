// Whether the web view composites its page on the GPU. Composited layers are cheap where a GPU
// draws them, and costly where the GL path is software (Mesa's llvmpipe or softpipe, no GPU, a
// remote or virtual display): there every frame is rasterised and composited on the CPU, and
// drawing the page without compositing costs a small share of that. QUORVEL_ACCELERATION
// ("always", "never" or "auto") overrides the choice.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace quorvel::shell {

// `Default` leaves the web view's own policy, which composites where it sees fit.
enum class Acceleration { Default, Enabled, Disabled };

// What decides the choice, gathered from the environment, the devices and the display.
struct GraphicsFacts {
    std::optional<std::string> override_value;  // QUORVEL_ACCELERATION, when set
    bool software_requested = false;            // LIBGL_ALWAYS_SOFTWARE, GALLIUM_DRIVER
    bool render_node = false;                   // a GPU render node that this user may open
    bool x11 = false;                           // the display is an X server
    bool x11_remote = false;                    // ... reached over the network
    bool x11_dri3 = false;                      // ... that takes GPU buffers (DRI3)
};

// The policy for these facts: Disabled where the GL path is software, else Default, unless
// overridden. An override that is not one of the three words is an error.
std::expected<Acceleration, std::string> choose_acceleration(const GraphicsFacts& facts);

// True for an X display name that names a host ("host:0", "localhost:10.0"); a local
// display is ":0" or a socket path.
bool remote_x11_display(std::string_view display);

// The facts of this process's environment and of the default GDK display (after gtk_init).
GraphicsFacts probe_graphics();

}  // namespace quorvel::shell
