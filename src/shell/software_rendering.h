#pragma once

namespace tandri::shell {

// True when the machine offers no GPU render node: every pixel is then drawn by the CPU,
// through Mesa's software renderer where OpenGL is asked for.
bool renders_in_software();

// For a machine that renders in software. Call before GTK starts and while no other thread
// reads the environment. Keeps OpenGL out of this process: GTK's own GL and WebKit's window-side
// EGL display would only load Mesa's software renderer (about 25 MB and 150 ms of start-up)
// to copy frames the web process has already drawn in shared memory. The web process, which
// does need EGL, starts with the environment as it was.
void keep_window_process_off_gl();

}  // namespace tandri::shell
