/*
 * Builds the fixed-size main window and its child controls, routes what the window receives to
 * those controls, and runs the message loop. The window procedure binds to the form on
 * WM_NCCREATE, forwards every message to HandleMessage, and then publishes every list's pending
 * rows. The Add methods create controls as children of hwnd_ and keep each in the lookup map its
 * notifications are routed by. Callers build the controls and the tab order before Run, which
 * shows the window and loops until WM_QUIT. The loop takes Tab, Esc and Enter before
 * TranslateMessage and dispatch.
 */
#include "ui/win32/win32_form.h"

#include <commctrl.h>

#include <algorithm>

#include "ui/win32/win32_shell.h"
#include "ui/win32/win32_text.h"

namespace ui::win32 {
namespace {

// A fixed single frame with a title bar, the system menu and the minimise
// button: no sizing border, no maximise box.
constexpr DWORD kWindowStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
constexpr int kApplicationIcon = 1;  // resource id in norvane.rc
// Each hidden menu gets its own block of 100 command numbers starting here.
constexpr UINT kFirstMenuCommand = 1000;
constexpr int kMaxHeight = 32627;

HINSTANCE ProgramInstance() { return GetModuleHandleW(nullptr); }

void RegisterMainClass(HINSTANCE instance, WNDPROC procedure) {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = procedure;
  wc.hInstance = instance;
  wc.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(kApplicationIcon));
  wc.hIconSm = static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(kApplicationIcon), IMAGE_ICON,
                                             GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON), 0));
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  // COLOR_BTNFACE + 1 is the Win32 way to name a system colour as a class background brush.
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  wc.lpszClassName = Win32Form::kClassName;
  RegisterClassExW(&wc);
}

bool IsMultiLineEdit(HWND hwnd) {
  // Sixteen characters hold "EDIT" and its terminator. A longer class name is cut off and cannot
  // match.
  wchar_t className[16] = {};
  GetClassNameW(hwnd, className, 16);
  // The comparison ignores case. For a null focus, GetClassNameW leaves the buffer empty, so the
  // result is false.
  return lstrcmpiW(className, L"EDIT") == 0 && (GetWindowLongW(hwnd, GWL_STYLE) & ES_MULTILINE) != 0;
}

}  // namespace

Win32Form::Win32Form(const WindowLayout& design) {
  INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES | ICC_LISTVIEW_CLASSES};
  // Loads the list-view class, which WC_LISTVIEWW windows need before AddListView creates one.
  InitCommonControlsEx(&controls);
  const HINSTANCE instance = ProgramInstance();
  RegisterMainClass(instance, &Win32Form::Procedure);
  // Both classes must be registered before any window of them is made: the main window here,
  // labels in AddLabel.
  Win32Label::RegisterClass(instance);

  // Centred on the primary screen from the design size.
  const int left = (GetSystemMetrics(SM_CXSCREEN) - design.width) / 2;
  // On a 1920-wide screen, an 800-wide window gets left (1920-800)/2 = 560.
  const int top = (GetSystemMetrics(SM_CYSCREEN) - design.height) / 2;
  CreateWindowExW(0, kClassName, ToWide(design.title).c_str(), kWindowStyle, left, top, design.width, design.height,
                  nullptr, nullptr, instance, this);  // binds hwnd_ on WM_NCCREATE
  // If creation failed, hwnd_ is still nullptr here. Run then returns 1.
  shell_ = std::make_unique<Win32Shell>(hwnd_);
}

Win32Form::~Win32Form() {
  if (hwnd_ != nullptr && IsWindow(hwnd_)) {
    // Never run: destroy quietly, raising nothing.
    SetWindowLongPtrW(hwnd_, GWLP_USERDATA, 0);
    DestroyWindow(hwnd_);
  }
}

EditBox& Win32Form::AddEditBox(const EditBoxLayout& design) {
  auto box = std::make_unique<Win32EditBox>(hwnd_, NextId(), design);
  Win32EditBox& result = *box;
  // Keyed by window so that WM_CTLCOLOREDIT and EN_SETFOCUS, which name the window, find the box.
  edits_[result.hwnd()] = &result;
  controls_.push_back(std::move(box));
  return result;
}

Button& Win32Form::AddButton(const Rect& rect, std::string_view caption) {
  const int id = NextId();
  auto button = std::make_unique<Win32Button>(hwnd_, id, rect, caption);
  Win32Button& result = *button;
  // Keyed by control id, because BN_CLICKED is looked up through LOWORD(wparam).
  buttons_[id] = &result;
  controls_.push_back(std::move(button));
  return result;
}

Label& Win32Form::AddLabel(const LabelLayout& design) {
  auto label = std::make_unique<Win32Label>(hwnd_, NextId(), design);
  Win32Label& result = *label;
  // Labels get no map: their own procedure raises their events.
  controls_.push_back(std::move(label));
  return result;
}

ListView& Win32Form::AddListView(const Rect& rect, const std::vector<ColumnDesign>& columns) {
  auto list = std::make_unique<Win32ListView>(hwnd_, NextId(), rect, columns);
  Win32ListView& result = *list;
  // Keyed by window, because WM_NOTIFY names the sender through hwndFrom. PublishLists also walks
  // this map.
  lists_[result.hwnd()] = &result;
  controls_.push_back(std::move(list));
  return result;
}

Menu& Win32Form::AddHiddenMenu(std::string_view title, const std::vector<Text>& items) {
  // The first menu's commands start at 1000 and the second's at 1100.
  const UINT first = kFirstMenuCommand + static_cast<UINT>(menus_.size()) * 100;
  menus_.push_back(std::make_unique<Win32Menu>(title, items, first));
  return *menus_.back();
}

void Win32Form::SetTabOrder(const std::vector<Control*>& order) {
  tabOrder_.clear();
  // Null entries and controls without a native window are dropped, so they are never given the
  // focus.
  for (Control* control : order)
    if (HWND hwnd = control ? WindowOf(*control) : nullptr) tabOrder_.push_back(hwnd);
}

Shell& Win32Form::shell() { return *shell_; }

int Win32Form::GetHeight() const {
  RECT outer{};
  GetWindowRect(hwnd_, &outer);
  // This is the outer height, frame and title bar included, which is also what SetHeight sets.
  return outer.bottom - outer.top;
}

void Win32Form::SetHeight(int height) {
  RECT outer{};
  GetWindowRect(hwnd_, &outer);
  // Heights are clamped to the range 0 to kMaxHeight. The width is kept and the window stays where
  // it is.
  const int clamped = std::clamp(height, 0, kMaxHeight);
  SetWindowPos(hwnd_, nullptr, 0, 0, outer.right - outer.left, clamped,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

int Win32Form::Run() {
  if (hwnd_ == nullptr) return 1;
  if (Created) Created();
  // A Created handler may have closed the window already. Run then returns 0 without a loop.
  if (!IsWindow(hwnd_)) return 0;
  // Rows inserted by Created reach the lists before the first paint.
  PublishLists();
  ShowWindow(hwnd_, SW_SHOWNORMAL);
  UpdateWindow(hwnd_);
  SetForegroundWindow(hwnd_);
  if (!tabOrder_.empty()) SetFocus(tabOrder_.front());

  MSG message{};
  // GetMessageW returns 0 for WM_QUIT and -1 on failure. The loop stops on both.
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    if (TakeKey(message)) continue;
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  // For WM_QUIT this is the code passed to PostQuitMessage, which is 0 for WM_DESTROY.
  return static_cast<int>(message.wParam);
}

LRESULT CALLBACK Win32Form::Procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCCREATE) {
    auto* form = static_cast<Win32Form*>(reinterpret_cast<CREATESTRUCTW*>(lparam)->lpCreateParams);
    form->hwnd_ = hwnd;
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(form));
  }
  auto* form = reinterpret_cast<Win32Form*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  // Messages that arrive before WM_NCCREATE, and after WM_NCDESTROY has cleared the pointer, get
  // default processing.
  if (form == nullptr) return DefWindowProcW(hwnd, message, wparam, lparam);
  const LRESULT result = form->HandleMessage(message, wparam, lparam);
  // Whatever handler ran, the lists show its rows when it is done.
  form->PublishLists();
  return result;
}

void Win32Form::PublishLists() {
  for (auto& [hwnd, list] : lists_) list->Publish();
}

LRESULT Win32Form::HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_COMMAND:
      OnCommand(wparam, lparam);
      return 0;
    case WM_NOTIFY:
      return OnNotify(*reinterpret_cast<const NMHDR*>(lparam));
    case WM_CTLCOLOREDIT: {
      auto box = edits_.find(reinterpret_cast<HWND>(lparam));
      // Edit boxes the form does not know fall through to default processing.
      if (box != edits_.end()) return reinterpret_cast<LRESULT>(box->second->PaintColours(reinterpret_cast<HDC>(wparam)));
      break;
    }
    case WM_ACTIVATE:
      OnActivate(wparam);
      return 0;
    case kPublishLists:
      return 0;  // Procedure publishes after every message
    case kMenuChosen:
      // Each menu is asked about the command. A menu whose block does not contain it returns no
      // item.
      for (auto& menu : menus_)
        if (Win32MenuItem* item = menu->ItemOfCommand(static_cast<UINT>(wparam)); item && item->Selected)
          item->Selected();
      return 0;
    case WM_DESTROY:
      if (Destroying) Destroying();
      // Ends Run's loop once Destroying has run.
      PostQuitMessage(0);
      return 0;
    case WM_NCDESTROY: {
      // The window's last message: the form lets go of it, and the default
      // processing, which frees what the system keeps for the window, still
      // needs its handle.
      const HWND window = hwnd_;
      SetWindowLongPtrW(window, GWLP_USERDATA, 0);
      hwnd_ = nullptr;
      return DefWindowProcW(window, message, wparam, lparam);
    }
    default:
      break;
  }
  return DefWindowProcW(hwnd_, message, wparam, lparam);
}

void Win32Form::OnCommand(WPARAM wparam, LPARAM lparam) {
  // Only control notifications carry a window in lparam.
  if (lparam == 0) return;  // menus and accelerators: none reach here
  const HWND control = reinterpret_cast<HWND>(lparam);
  switch (HIWORD(wparam)) {
    case BN_CLICKED:
      if (auto button = buttons_.find(LOWORD(wparam)); button != buttons_.end() && button->second->Clicked)
        button->second->Clicked();
      break;
    case EN_SETFOCUS:
      if (auto box = edits_.find(control); box != edits_.end() && box->second->GotFocus) box->second->GotFocus();
      break;
    default:
      break;
  }
}

LRESULT Win32Form::OnNotify(const NMHDR& header) {
  auto list = lists_.find(header.hwndFrom);
  if (list == lists_.end()) return 0;
  Win32ListView& view = *list->second;
  switch (header.code) {
    case LVN_GETDISPINFOW:
      // The notification is the control's own writable structure. FillDisplayInfo writes the cell
      // text into it.
      view.FillDisplayInfo(*reinterpret_cast<NMLVDISPINFOW*>(const_cast<NMHDR*>(&header)));
      break;
    // The list asks which row the keys typed into it name; 0 would mean
    // "the first row".
    case LVN_ODFINDITEMW:
      return view.FindRow(*reinterpret_cast<const NMLVFINDITEMW*>(&header));
    case LVN_ODFINDITEMA:
      return -1;  // the list is a Unicode window: never sent
    // The list sends these once the button is up again, after it applied
    // the press to the selection.
    case NM_CLICK:
      if (view.Clicked) view.Clicked();
      break;
    case NM_RCLICK:
      if (view.RightClicked) view.RightClicked();
      break;
    default:
      break;
  }
  return 0;
}

void Win32Form::OnActivate(WPARAM wparam) {
  if (LOWORD(wparam) == WA_INACTIVE) {
    HWND focus = GetFocus();
    // Remembers only the form's own children, so the focus is never later set to a foreign window.
    if (focus != nullptr && IsChild(hwnd_, focus)) focusBeforeDeactivation_ = focus;
    return;
  }
  // Give the focus back to the control that had it; an edit box raises
  // GotFocus again through EN_SETFOCUS.
  if (focusBeforeDeactivation_ != nullptr && IsWindow(focusBeforeDeactivation_) && !IsIconic(hwnd_))
    SetFocus(focusBeforeDeactivation_);
  else
    SetFocus(hwnd_);
}

bool Win32Form::TakeKey(const MSG& message) {
  // Only key presses meant for the form or one of its controls are taken. Messages for other
  // windows pass through untouched.
  if (message.message != WM_KEYDOWN || hwnd_ == nullptr) return false;
  if (message.hwnd != hwnd_ && !IsChild(hwnd_, message.hwnd)) return false;
  switch (message.wParam) {
    case VK_TAB:
      MoveFocus(GetKeyState(VK_SHIFT) < 0);
      return true;
    case VK_ESCAPE:
      // Goes through the same close path as the system menu. Default processing of SC_CLOSE leads
      // to WM_CLOSE, then destruction, then WM_DESTROY.
      SendMessageW(hwnd_, WM_SYSCOMMAND, SC_CLOSE, 0);
      return true;
    case VK_RETURN:
      // A line break in the multi-line box; elsewhere nothing at all.
      return !IsMultiLineEdit(GetFocus());
    default:
      return false;
  }
}

void Win32Form::MoveFocus(bool backwards) {
  const int count = static_cast<int>(tabOrder_.size());
  if (count == 0) return;
  const HWND focus = GetFocus();
  // When the focus is in no tab-order window, the search starts just outside the list, so forwards
  // gives entry 0 and backwards gives the last entry.
  int current = backwards ? count : -1;
  for (int i = 0; i < count; ++i)
    if (tabOrder_[i] == focus || IsChild(tabOrder_[i], focus)) current = i;
  for (int step = 1; step <= count; ++step) {
    // The double modulo keeps the index non-negative. With 4 entries, moving back from 0 gives
    // ((0-1)%4+4)%4 = 3.
    const int next = ((current + (backwards ? -step : step)) % count + count) % count;
    const HWND candidate = tabOrder_[static_cast<size_t>(next)];
    // Hidden or disabled windows are skipped. If every entry is skipped, the focus stays where it
    // is.
    if (IsWindowVisible(candidate) && IsWindowEnabled(candidate)) {
      SetFocus(candidate);
      return;
    }
  }
}

}  // namespace ui::win32

namespace ui {

// Every platform-neutral caller gets a Win32Form through this factory.
std::unique_ptr<Form> CreateForm(const WindowLayout& design) { return std::make_unique<win32::Win32Form>(design); }

}  // namespace ui
