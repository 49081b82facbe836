// mapwatch: tells when the first top-level window appears on an X display.
// It prints "ready" once it watches the root window, then, when a window that
// is not an override-redirect one (a menu, a tooltip) is mapped, the moment it
// saw it (CLOCK_MONOTONIC, nanoseconds) and ends. bench/run uses it to time
// the program's start up to its main window shown.
//   mapwatch [TIMEOUT_SECONDS]   (on $DISPLAY; default 30; status 1 on time-out)

#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>
#include <xcb/xcb.h>

int main(int argc, char** argv) {
  int secLimit = argc > 1 ? atoi(argv[1]) : 30;
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(c)) {
    fprintf(stderr, "mapwatch: cannot open the display\n");
    return 2;
  }
  xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
  xcb_request_check(
      c, xcb_change_window_attributes_checked(c, screen->root, XCB_CW_EVENT_MASK, &mask));
  printf("ready\n");
  fflush(stdout);
  struct pollfd p = {xcb_get_file_descriptor(c), POLLIN, 0};
  struct timespec start;
  clock_gettime(CLOCK_MONOTONIC, &start);
  for (;;) {
    while (xcb_generic_event_t* ev = xcb_poll_for_event(c)) {
      if ((ev->response_type & 0x7f) == XCB_MAP_NOTIFY &&
          !reinterpret_cast<xcb_map_notify_event_t*>(ev)->override_redirect) {
        struct timespec ts;
        clock_gettime(CLOCK_MONOTONIC, &ts);
        printf("%lld\n", (long long)ts.tv_sec * 1000000000LL + ts.tv_nsec);
        return 0;
      }
      free(ev);
    }
    if (xcb_connection_has_error(c)) return 2;
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    if (now.tv_sec - start.tv_sec > secLimit) return 1;
    poll(&p, 1, 100);
  }
}
