/* What a program changes on an X display: the X server's damage reports for the whole
 * screen (XDamage on the root window, raw rectangles), summed every 250 ms. The chat
 * benchmark runs it beside the program and the floor page under Xvfb, where every
 * changed pixel is a copy from the program to the server.
 *
 *   damage-meter            prints "<ms since the epoch> <rectangles> <pixels>" lines
 *                           until it is stopped
 */
#include <X11/Xlib.h>
#include <X11/extensions/Xdamage.h>
#include <poll.h>
#include <stdio.h>
#include <sys/time.h>

static long long now_ms(void) {
  struct timeval tv;
  gettimeofday(&tv, NULL);
  return (long long)tv.tv_sec * 1000 + tv.tv_usec / 1000;
}

int main(void) {
  Display *display = XOpenDisplay(NULL);
  if (!display) {
    fprintf(stderr, "damage-meter: cannot open the display\n");
    return 2;
  }
  int event_base, error_base;
  if (!XDamageQueryExtension(display, &event_base, &error_base)) {
    fprintf(stderr, "damage-meter: the display has no DAMAGE extension\n");
    return 2;
  }
  XDamageCreate(display, DefaultRootWindow(display), XDamageReportRawRectangles);
  XFlush(display);

  long long rectangles = 0, pixels = 0, next = now_ms() + 250;
  struct pollfd fd = {.fd = ConnectionNumber(display), .events = POLLIN};
  for (;;) {
    long long wait = next - now_ms();
    if (wait > 0 && XPending(display) == 0) poll(&fd, 1, (int)wait);
    while (XPending(display) > 0) {
      XEvent event;
      XNextEvent(display, &event);
      if (event.type == event_base + XDamageNotify) {
        const XDamageNotifyEvent *damage = (const XDamageNotifyEvent *)&event;
        rectangles++;
        pixels += (long long)damage->area.width * damage->area.height;
      }
    }
    if (now_ms() >= next) {
      /* Stdout is a pipe: each line goes out whole, at once. */
      printf("%lld %lld %lld\n", next, rectangles, pixels);
      fflush(stdout);
      rectangles = pixels = 0;
      next += 250;
    }
  }
}
