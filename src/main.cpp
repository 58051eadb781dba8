/*
 * Hands control straight to korvel::run(); once that returns, the process ends with status 0.
 */
#include "shell/run.hpp"

int main() {
  korvel::run();
}
