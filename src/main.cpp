/*
 * Starts the program by handing the main-window entry point to run.
 */
#include "app/run.h"
#include "shell/shell.h"

int main() {
  return tandri::run(tandri::shell::run_main_window);
}
