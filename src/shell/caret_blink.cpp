// The caret's blink in the application's web views. WebKit blinks the caret for as long as a
// field holds the focus, and repaints it at every blink, so an idle window with a focused
// input line never sleeps. It reads the toolkit's gtk-cursor-blink-time setting, though not its
// timeout: after the timeout without input (a key, a click, a pointer move) the blink time is
// set here beyond anyone's patience, and put back at the next input or return of the focus.
#include <algorithm>
#include <chrono>
#include <memory>
#include <string_view>
#include <utility>

#include "shell/app_core.hpp"
#include "shell/blink_idle.hpp"

namespace quorvel::shell {

namespace {

using Clock = BlinkIdle::Clock;

// A blink slowed down goes on from the phase it had, shown or hidden. A focus that leaves the
// view and returns restarts the caret shown; the view has to see the two apart, as it takes the
// focus changes of one cycle of the main loop as none.
constexpr guint refocus_delay_ms = 50;

// The page hears of the focus's leaving and return first, to tell them from the user's, and
// answers false to keep the focus where it is: an input method's composition would end.
constexpr std::string_view rest_script =
    "window.dispatchEvent(new Event('quorvel-caret-rest', {cancelable: true}))";

Clock::time_point now() {
    return Clock::now();
}

guint to_ms(Clock::duration wait) {
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(wait).count();
    return static_cast<guint>(std::clamp<long long>(ms, 1, G_MAXINT));
}

// The blink slows beyond anyone's patience rather than turning off: turned off, it leaves WebKit
// with a caret that it keeps shown by asking for a rendering update every frame once anything
// has drawn (a line that arrives), a few per cent of a core for as long as the quiet lasts.
constexpr gint resting_blink_time_ms = G_MAXINT;

gint blink_time() {
    gint ms = 0;
    g_object_get(gtk_settings_get_default(), "gtk-cursor-blink-time", &ms, nullptr);
    return ms;
}

void set_blink_time(gint ms) {
    g_object_set(gtk_settings_get_default(), "gtk-cursor-blink-time", ms, nullptr);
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
    CaretBlink(Core& core, Clock::duration timeout)
        : core_(core), idle_(timeout, now()), blink_time_ms_(blink_time()) {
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
            set_blink_time(blink_time_ms_);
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

    // The view that shows the caret: the focused one of the active window.
    WebKitWebView* caret_view() const {
        for (const auto& window : core_.windows) {
            if (window->window != nullptr && window->view != nullptr &&
                gtk_window_is_active(GTK_WINDOW(window->window)) &&
                gtk_widget_has_focus(GTK_WIDGET(window->view))) {
                return window->view;
            }
        }
        return nullptr;
    }

    void stop() {
        WebKitWebView* view = caret_view();
        if (view == nullptr) {
            set_blink_time(resting_blink_time_ms);
            return;
        }
        // The answer may come after this object has gone with the application's core.
        webkit_web_view_evaluate_javascript(
            view, rest_script.data(), static_cast<gssize>(rest_script.size()), nullptr, nullptr,
            nullptr, &CaretBlink::on_answer, new std::weak_ptr<CaretBlink>(core_.caret_blink));
    }

    static void on_answer(GObject* source, GAsyncResult* result, gpointer data) {
        const std::unique_ptr<std::weak_ptr<CaretBlink>> weak(
            static_cast<std::weak_ptr<CaretBlink>*>(data));
        WebKitWebView* view = WEBKIT_WEB_VIEW(source);
        GError* error = nullptr;
        JSCValue* value = webkit_web_view_evaluate_javascript_finish(view, result, &error);
        // No page to answer has nothing to keep.
        const bool refused =
            value != nullptr && jsc_value_is_boolean(value) && jsc_value_to_boolean(value) == FALSE;
        const auto self = weak->lock();
        if (self && value != nullptr) {
            self->core_.script_values.keep(jsc_value_get_context(value));
        }
        g_clear_object(&value);
        g_clear_error(&error);
        if (self) {
            self->rest(view, refused);
        }
    }

    void rest(WebKitWebView* view, bool refused) {
        // An input while the page answered keeps the blink.
        if (idle_.blinking()) {
            return;
        }
        if (refused) {
            idle_.input(now());
            if (timer_ == 0) {
                arm(idle_.timeout());
            }
            return;
        }
        set_blink_time(resting_blink_time_ms);
        if (caret_view() == view) {
            refocus_view_ = view;
            send_focus(GTK_WIDGET(view), false);
            refocus_timer_ = g_timeout_add(refocus_delay_ms, &CaretBlink::on_refocus, this);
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
    gint blink_time_ms_;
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
        // A desktop that keeps the caret steady gets the slow blink in place of none, for
        // WebKit's caret without a blink costs the same as one stopped by turning it off.
        if (blinks == FALSE || blink_time() == resting_blink_time_ms) {
            g_object_set(gtk_settings_get_default(), "gtk-cursor-blink", TRUE,
                         "gtk-cursor-blink-time", resting_blink_time_ms, nullptr);
            return;
        }
        // One that lets it blink for ever is left as it is.
        if (timeout_s <= 0 || timeout_s == G_MAXINT) {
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
