/*
 * Keeps one non-owning pointer in a function-local static; SetMainWindow() replaces it and deletes
 * nothing.
 */
#include "app/MainWindow.h"

namespace {

MainWindow*& Current() {
  static MainWindow* window = nullptr;
  return window;
}

}  // namespace

MainWindow* TheMainWindow() { return Current(); }

void SetMainWindow(MainWindow* window) { Current() = window; }
