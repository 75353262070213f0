// The caret's blink in the application's web views. WebKit blinks the caret for as long as a
// field holds the focus, and repaints it at every blink, so an idle window with a focused
// input line never sleeps. It reads the toolkit's gtk-cursor-blink setting, though not its
// timeout: the blink stops when the setting is turned off here after the timeout without
// input (a key, a click, a pointer move), and starts again at the next input or return of the
// focus.
#include <algorithm>
#include <chrono>
#include <utility>

#include "shell/app_core.hpp"
#include "shell/blink_idle.hpp"

namespace quorvel::shell {

namespace {

using Clock = BlinkIdle::Clock;

// Turning the blink off leaves the caret in the phase it had, shown or hidden. A focus that
// leaves the view and returns restarts the caret shown; the view has to see the two apart,
// as it takes the focus changes of one cycle of the main loop as none.
constexpr guint refocus_delay_ms = 50;

Clock::time_point now() {
    return Clock::now();
}

guint to_ms(Clock::duration wait) {
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(wait).count();
    return static_cast<guint>(std::clamp<long long>(ms, 1, G_MAXINT));
}

void set_blink(bool on) {
    g_object_set(gtk_settings_get_default(), "gtk-cursor-blink", on ? TRUE : FALSE, nullptr);
}

void send_focus(GtkWidget* widget, bool in) {
    GdkWindow* window = gtk_widget_get_window(widget);
    if (window == nullptr) {
        return;
    }
    GdkEvent* event = gdk_event_new(GDK_FOCUS_CHANGE);
    event->focus_change.window = GDK_WINDOW(g_object_ref(window));
    event->focus_change.send_event = TRUE;
    event->focus_change.in = in ? TRUE : FALSE;
    gtk_widget_send_focus_change(widget, event);
    gdk_event_free(event);
}

}  // namespace

class CaretBlink {
  public:
    CaretBlink(Core& core, Clock::duration timeout) : core_(core), idle_(timeout, now()) {
        arm(timeout);
    }

    // The setting lives in this process alone, so nothing is put back.
    ~CaretBlink() {
        remove(timer_);
        remove(refocus_timer_);
    }

    CaretBlink(const CaretBlink&) = delete;
    CaretBlink& operator=(const CaretBlink&) = delete;

    void input() {
        if (refocus_timer_ != 0) {
            remove(refocus_timer_);
            refocus();
        }
        if (idle_.input(now())) {
            set_blink(true);
        }
        if (timer_ == 0) {
            arm(idle_.timeout());
        }
    }

  private:
    static void remove(guint& source) {
        if (source != 0) {
            g_source_remove(source);
            source = 0;
        }
    }

    void arm(Clock::duration wait) {
        timer_ = g_timeout_add(to_ms(wait), &CaretBlink::on_timer, this);
    }

    static gboolean on_timer(gpointer data) {
        auto* self = static_cast<CaretBlink*>(data);
        self->timer_ = 0;
        if (const auto wait = self->idle_.check(now())) {
            self->arm(*wait);
        } else {
            self->stop();
        }
        return G_SOURCE_REMOVE;
    }

    void stop() {
        set_blink(false);
        for (const auto& window : core_.windows) {
            if (window->window != nullptr && window->view != nullptr &&
                gtk_window_is_active(GTK_WINDOW(window->window)) &&
                gtk_widget_has_focus(GTK_WIDGET(window->view))) {
                refocus_view_ = window->view;
                send_focus(GTK_WIDGET(refocus_view_), false);
                refocus_timer_ = g_timeout_add(refocus_delay_ms, &CaretBlink::on_refocus, this);
                return;
            }
        }
    }

    static gboolean on_refocus(gpointer data) {
        auto* self = static_cast<CaretBlink*>(data);
        self->refocus_timer_ = 0;
        self->refocus();
        return G_SOURCE_REMOVE;
    }

    // The view gets its focus back, unless it has gone or its window lost the focus meanwhile.
    void refocus() {
        WebKitWebView* view = std::exchange(refocus_view_, nullptr);
        for (const auto& window : core_.windows) {
            if (window->view == view && window->window != nullptr &&
                gtk_window_is_active(GTK_WINDOW(window->window))) {
                send_focus(GTK_WIDGET(view), true);
                return;
            }
        }
    }

    Core& core_;
    BlinkIdle idle_;
    guint timer_ = 0;
    guint refocus_timer_ = 0;
    WebKitWebView* refocus_view_ = nullptr;
};

namespace {

gboolean on_input(GtkWidget*, GdkEvent*, gpointer data) {
    if (auto& blink = window_of(data)->core->caret_blink) {
        blink->input();
    }
    return FALSE;
}

}  // namespace

void watch_caret_blink(Core& core, const std::shared_ptr<WindowImpl>& window) {
    if (!core.caret_blink) {
        gboolean blinks = FALSE;
        gint timeout_s = 0;
        g_object_get(gtk_settings_get_default(), "gtk-cursor-blink", &blinks,
                     "gtk-cursor-blink-timeout", &timeout_s, nullptr);
        // A desktop that keeps the caret steady, or lets it blink for ever, is left as it is.
        if (blinks == FALSE || timeout_s <= 0 || timeout_s == G_MAXINT) {
            return;
        }
        core.caret_blink = std::make_shared<CaretBlink>(core, std::chrono::seconds(timeout_s));
    }
    connect_window_signal(window->view, "key-press-event", G_CALLBACK(on_input), window);
    connect_window_signal(window->view, "button-press-event", G_CALLBACK(on_input), window);
    // A pointer that moves counts too: the stop moves the focus out of the view and back, and
    // a row under a pointer that has just moved keeps its hover.
    connect_window_signal(window->view, "motion-notify-event", G_CALLBACK(on_input), window);
    connect_window_signal(window->window, "focus-in-event", G_CALLBACK(on_input), window);
}

}  // namespace quorvel::shell
