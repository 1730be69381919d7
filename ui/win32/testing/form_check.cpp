// Checks of the Win32 main window that no other process can see, run under
// Wine by wine_program_test.py: the window's procedure hands every message
// it does not use up to the default window procedure, with the window's own
// handle, down to the last one (WM_NCDESTROY), whose default processing
// frees what the system keeps for the window.
//
// The default window procedure is watched through this program's import
// table.  Prints one line per check; the exit code is the number that failed.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "ui/ui.h"
#include "ui/win32/win32_form.h"

namespace {

struct DefaultCall {
  HWND hwnd;
  UINT message;
};

// What the watcher saw; a test program of one thread.
std::vector<DefaultCall>& Seen() {
  static std::vector<DefaultCall> seen;
  return seen;
}
WNDPROC& RealDefault() {
  static WNDPROC real = nullptr;
  return real;
}

LRESULT CALLBACK WatchedDefault(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  Seen().push_back({hwnd, message});
  return RealDefault()(hwnd, message, wparam, lparam);
}

// Points this program's import of `function` from `dll` at `replacement`;
// gives the address it had, or nullptr when the program imports no such
// function.
void* RedirectImport(const char* dll, const char* function, void* replacement) {
  auto* base = reinterpret_cast<BYTE*>(GetModuleHandleW(nullptr));
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  const IMAGE_DATA_DIRECTORY& imports = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  if (imports.VirtualAddress == 0) return nullptr;
  for (auto* d = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress); d->Name != 0; ++d) {
    if (lstrcmpiA(reinterpret_cast<const char*>(base + d->Name), dll) != 0) continue;
    const DWORD namesAt = d->OriginalFirstThunk != 0 ? d->OriginalFirstThunk : d->FirstThunk;
    auto* names = reinterpret_cast<IMAGE_THUNK_DATA*>(base + namesAt);
    auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + d->FirstThunk);
    for (; names->u1.AddressOfData != 0; ++names, ++slots) {
      if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
      const auto* byName = reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
      if (std::strcmp(reinterpret_cast<const char*>(byName->Name), function) != 0) continue;
      DWORD protection = 0;
      VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, PAGE_READWRITE, &protection);
      void* previous = reinterpret_cast<void*>(slots->u1.Function);
      slots->u1.Function = reinterpret_cast<ULONG_PTR>(replacement);
      VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, protection, &protection);
      return previous;
    }
  }
  return nullptr;
}

int failures = 0;

void Check(bool ok, const char* what) {
  std::printf("%s\t%s\n", ok ? "ok" : "FAILED", what);
  if (!ok) ++failures;
}

ui::WindowLayout SmallWindow() {
  ui::WindowLayout design{};
  design.title = "check";
  design.width = 300;
  design.height = 200;
  return design;
}

// The window closed as the user closes it: WM_CLOSE, then destruction while
// the form is bound to it.
void ClosedWindowEndsWithItsOwnDefaultProcessing() {
  ui::win32::Win32Form form(SmallWindow());
  const HWND window = form.hwnd();
  Check(window != nullptr, "the main window is created");
  Seen().clear();
  SendMessageW(window, WM_CLOSE, 0, 0);
  Check(!IsWindow(window), "WM_CLOSE destroys the main window");
  int destroyed = 0, ownHandle = 0, otherHandle = 0;
  for (const DefaultCall& call : Seen()) {
    if (call.message != WM_NCDESTROY) continue;
    ++destroyed;
    if (call.hwnd == window) ++ownHandle;
    else ++otherHandle;
  }
  Check(destroyed == 1, "WM_NCDESTROY reaches the default window procedure once");
  Check(ownHandle == 1 && otherHandle == 0, "... with the window's own handle");
  Check(form.hwnd() == nullptr, "the form lets go of the destroyed window");
  // The close posted the quit message: take it, so it ends nothing else.
  MSG quit;
  PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE);
}

}  // namespace

int main() {
  RealDefault() = reinterpret_cast<WNDPROC>(
      RedirectImport("user32.dll", "DefWindowProcW", reinterpret_cast<void*>(&WatchedDefault)));
  Check(RealDefault() != nullptr, "the program's import of DefWindowProcW is watched");
  if (RealDefault() == nullptr) return failures;
  ClosedWindowEndsWithItsOwnDefaultProcessing();
  return failures;
}
