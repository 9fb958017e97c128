/* The yardstick of the startup benchmark: the least a GTK 4 + WebKitGTK 6.0 program
 * can be. One window of the program's size, one web view, a static page with one
 * button. It is started and measured exactly as the real program is.
 *
 *   bare-window [--rendering=software|hardware] [--test-eval=FILE] [--origin=URL]
 *
 * --rendering=software does what the real program's software path does: GTK draws
 * with cairo and WebKit composites nothing (the environment may say the same).
 * --test-eval runs the file's JavaScript in the page once it has loaded, as the body
 * of an async function, and prints its JSON result as "BENCH-EVAL <json>".
 * --origin gives the page that address (nothing is loaded from it), for a page whose
 * frames must tell their parent a real origin: the video benchmark's floor page,
 * whose players answer their embedder by its origin.
 * The native steps of start-up are printed as the real program's test builds print
 * theirs, on one line "BENCH-STARTUP <json>" (ms since the epoch).
 */
#include <gtk/gtk.h>
#include <stdio.h>
#include <string.h>
#include <webkit/webkit.h>

static const char *page_origin = NULL;

static const char PAGE[] =
    "<!doctype html><html lang=\"en\"><head><meta charset=\"UTF-8\"><title>Bare window</title>"
    "<style>body{margin:0;height:100vh;display:flex;align-items:center;justify-content:center;"
    "background:#0e0e10;font-family:sans-serif}"
    "button{background:#9146ff;color:#fff;border:0;border-radius:8px;padding:12px 32px;"
    "font-size:16px;font-weight:600}</style></head>"
    "<body><button type=\"button\">Login with Twitch</button></body></html>";

static gboolean software = FALSE;
static char *eval_script = NULL;
static gboolean eval_done = FALSE;

/* The native steps of start-up: main, window-mapped, first-frame, load-started,
 * load-committed, in the real program's names. */
enum { STEP_MAIN, STEP_MAPPED, STEP_FRAME, STEP_LOAD_STARTED, STEP_COMMITTED, STEP_COUNT };
static const char *const STEP_NAMES[STEP_COUNT] = {"main", "window-mapped", "first-frame",
                                                   "load-started", "load-committed"};
static gint64 steps[STEP_COUNT];

static void step(int which) {
  if (steps[which] != 0) return;
  steps[which] = g_get_real_time() / 1000;
  for (int i = 0; i < STEP_COUNT; i++) {
    if (steps[i] == 0) return;
  }
  printf("BENCH-STARTUP {");
  for (int i = 0; i < STEP_COUNT; i++) {
    printf("%s\"%s\":%" G_GINT64_FORMAT, i == 0 ? "" : ",", STEP_NAMES[i], steps[i]);
  }
  printf("}\n");
  fflush(stdout);
}

static void on_first_after_paint(GdkFrameClock *clock, gpointer data) {
  (void)data;
  step(STEP_FRAME);
  g_signal_handlers_disconnect_by_func(clock, (gpointer)on_first_after_paint, NULL);
}

static void on_mapped(GtkWidget *widget, gpointer data) {
  (void)data;
  step(STEP_MAPPED);
  GdkFrameClock *clock = gtk_widget_get_frame_clock(widget);
  if (clock) g_signal_connect(clock, "after-paint", G_CALLBACK(on_first_after_paint), NULL);
}

static void on_eval_done(GObject *source, GAsyncResult *result, gpointer data) {
  (void)data;
  GError *error = NULL;
  JSCValue *value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source),
                                                                          result, &error);
  if (!value) {
    printf("BENCH-EVAL-ERROR %s\n", error ? error->message : "unknown error");
    g_clear_error(&error);
  } else {
    char *json = jsc_value_to_json(value, 0);
    printf("BENCH-EVAL %s\n", json ? json : "null");
    g_free(json);
    g_object_unref(value);
  }
  fflush(stdout);
}

static void on_load_changed(WebKitWebView *view, WebKitLoadEvent event, gpointer data) {
  (void)data;
  if (event == WEBKIT_LOAD_STARTED) step(STEP_LOAD_STARTED);
  if (event == WEBKIT_LOAD_COMMITTED) step(STEP_COMMITTED);
  if (event != WEBKIT_LOAD_FINISHED || !eval_script || eval_done) return;
  eval_done = TRUE;
  webkit_web_view_call_async_javascript_function(view, eval_script, -1, NULL, NULL, NULL, NULL,
                                                 on_eval_done, NULL);
}

static void on_activate(GtkApplication *app, gpointer data) {
  (void)data;
  GtkWidget *window = gtk_application_window_new(app);
  gtk_window_set_title(GTK_WINDOW(window), "Bare window");
  gtk_window_set_default_size(GTK_WINDOW(window), 1400, 900);
  WebKitWebView *view = WEBKIT_WEB_VIEW(webkit_web_view_new());
  if (software) {
    webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(view),
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  }
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), NULL);
  gtk_window_set_child(GTK_WINDOW(window), GTK_WIDGET(view));
  g_signal_connect(window, "map", G_CALLBACK(on_mapped), NULL);
  webkit_web_view_load_html(view, PAGE, page_origin);
  gtk_window_present(GTK_WINDOW(window));
}

int main(int argc, char **argv) {
  step(STEP_MAIN);
  for (int i = 1; i < argc; i++) {
    if (strcmp(argv[i], "--rendering=software") == 0) {
      software = TRUE;
    } else if (strcmp(argv[i], "--rendering=hardware") == 0) {
      software = FALSE;
    } else if (strncmp(argv[i], "--test-eval=", 12) == 0) {
      GError *error = NULL;
      if (!g_file_get_contents(argv[i] + 12, &eval_script, NULL, &error)) {
        fprintf(stderr, "bare-window: %s\n", error->message);
        return 2;
      }
    } else if (strncmp(argv[i], "--origin=", 9) == 0) {
      page_origin = argv[i] + 9;
    } else {
      fprintf(stderr, "usage: bare-window [--rendering=software|hardware] [--test-eval=FILE] [--origin=URL]\n");
      return 2;
    }
  }
  /* GTK picks its renderer when it initialises, so this must come first. */
  if (software) g_setenv("GSK_RENDERER", "cairo", FALSE);

  GtkApplication *app =
      gtk_application_new("com.ambertide.panelora.BareWindow", G_APPLICATION_DEFAULT_FLAGS);
  g_signal_connect(app, "activate", G_CALLBACK(on_activate), NULL);
  int status = g_application_run(G_APPLICATION(app), 0, NULL);
  g_object_unref(app);
  g_free(eval_script);
  return status;
}
