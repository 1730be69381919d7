/*
 * Wraps the edit boxes, buttons, labels and the list of the Win32 main window in the ui/
 * interfaces, each around the child window it creates through CreateChild. Edit boxes and buttons
 * are stock Win32 controls. Labels use their own registered window class, which binds its window
 * to the C++ object while the window is being created and then paints the caption itself. The list
 * is a virtual report view: rows and cell texts live in cells_ and texts_, the control only asks
 * for cells as it paints them, and Publish tells it the row count.
 */
#include "ui/win32/win32_controls.h"

#include <commctrl.h>

#include <algorithm>
#include <utility>

#include "ui/win32/win32_text.h"

namespace ui::win32 {
namespace {

constexpr COLORREF kWhite = RGB(255, 255, 255);

HINSTANCE InstanceOf(HWND parent) {
  // The child is created in the same module instance as its parent window.
  return reinterpret_cast<HINSTANCE>(GetWindowLongPtrW(parent, GWLP_HINSTANCE));
}

HWND CreateChild(HWND parent, int id, const wchar_t* className, const std::wstring& text, DWORD style,
                 DWORD exStyle, const Rect& rect, void* createParam = nullptr) {
  // The control id travels in the HMENU slot, which is how child windows carry their id.
  // WM_COMMAND later returns it in LOWORD(wparam).
  HWND hwnd = CreateWindowExW(exStyle, className, text.c_str(), WS_CHILD | WS_VISIBLE | style, rect.left,
                              rect.top, rect.width, rect.height, parent,
                              reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), InstanceOf(parent),
                              createParam);
  // Every control speaks in the system's default GUI font.
  SendMessageW(hwnd, WM_SETFONT, reinterpret_cast<WPARAM>(GetStockObject(DEFAULT_GUI_FONT)), FALSE);
  return hwnd;
}

// Returns an empty Text for a window with no text, as well as when the length query fails and
// returns 0.
Text WindowText(HWND hwnd) {
  const int length = GetWindowTextLengthW(hwnd);
  if (length <= 0) return Text();
  std::wstring buffer(static_cast<size_t>(length) + 1, L'\0');
  const int copied = GetWindowTextW(hwnd, buffer.data(), length + 1);
  // The buffer is trimmed to the count actually copied, which can be smaller than the reported
  // length, so no trailing nulls reach FromWide.
  buffer.resize(static_cast<size_t>(std::max(copied, 0)));
  return FromWide(buffer);
}

void SetWindowTextFrom(HWND hwnd, std::string_view text) { SetWindowTextW(hwnd, ToWide(text).c_str()); }

COLORREF ToColorRef(Colour colour) {
  // kButtonFace is a marker for the live system button colour. Any other value keeps only its low
  // 24 bits, so 0xFF0000FF becomes 0x000000FF before it reaches GDI.
  return colour == kButtonFace ? GetSysColor(COLOR_BTNFACE) : static_cast<COLORREF>(colour & 0x00FFFFFF);
}

}  // namespace

HWND WindowOf(const ui::Control& control) {
  const auto* native = dynamic_cast<const NativeControl*>(&control);
  // Returns nullptr for a control that is not one of the native wrappers below, so callers such as
  // SetTabOrder can skip it.
  return native ? native->hwnd() : nullptr;
}

// ---- Edit boxes ------------------------------------------------------------

namespace {
DWORD EditStyle(const EditBoxLayout& design) {
  DWORD style = WS_TABSTOP;
  if (design.multiLine) {
    // No ES_AUTOHSCROLL: the lines wrap at the right edge.  ES_NOHIDESEL keeps
    // the selection visible when the box loses the focus.
    style |= ES_MULTILINE | ES_WANTRETURN | ES_AUTOVSCROLL | WS_VSCROLL | ES_NOHIDESEL;
  } else {
    // A single-line box scrolls sideways instead of refusing text once it is full.
    style |= ES_AUTOHSCROLL;
  }
  style |= design.centred ? ES_CENTER : ES_LEFT;
  return style;
}
}  // namespace

Win32EditBox::Win32EditBox(HWND parent, int id, const EditBoxLayout& design)
    : NativeControl(CreateChild(parent, id, L"EDIT", ToWide(design.text), EditStyle(design), WS_EX_CLIENTEDGE,
                                design.rect)),
      colour_(design.textColour) {
  // The edit control's own limit (30,000 characters) would cut long notes.
  SendMessageW(hwnd(), EM_SETLIMITTEXT, 0, 0);
  // Puts the caret at the start with nothing selected.
  SendMessageW(hwnd(), EM_SETSEL, 0, 0);
}

Text Win32EditBox::GetText() const { return WindowText(hwnd()); }

void Win32EditBox::SetText(std::string_view text) {
  SetWindowTextFrom(hwnd(), text);
  // Setting the text can leave a selection behind, so the caret goes back to the start with
  // nothing selected.
  SendMessageW(hwnd(), EM_SETSEL, 0, 0);
}

void Win32EditBox::SetTextColor(Colour colour) {
  colour_ = colour;
  // Only the stored colour changes here. The repaint asks the parent for WM_CTLCOLOREDIT again,
  // and PaintColours reads colour_ from there.
  InvalidateRect(hwnd(), nullptr, TRUE);
}

HBRUSH Win32EditBox::PaintColours(HDC dc) const {
  ::SetTextColor(dc, ToColorRef(colour_));
  SetBkColor(dc, kWhite);
  // A stock brush, so it is never deleted. The form returns it as the result of WM_CTLCOLOREDIT.
  return static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
}

// ---- Buttons ---------------------------------------------------------------

Win32Button::Win32Button(HWND parent, int id, const Rect& rect, std::string_view caption)
    // BS_PUSHBUTTON, never BS_DEFPUSHBUTTON: no button is the default one.
    : NativeControl(CreateChild(parent, id, L"BUTTON", ToWide(caption),
                                WS_TABSTOP | BS_PUSHBUTTON | BS_CENTER | BS_VCENTER, 0, rect)) {}

// Buttons have no SetText override here, so the caption stays the one given at construction.
Text Win32Button::GetText() const { return WindowText(hwnd()); }

// ---- Labels ----------------------------------------------------------------

Win32Label::Win32Label(HWND parent, int id, const LabelLayout& design)
    : NativeControl(nullptr), colour_(design.textColour), handCursor_(design.handCursor) {
  // The procedure binds the window to this object on WM_NCCREATE.
  CreateChild(parent, id, kClassName, ToWide(design.caption), 0, 0, design.rect, this);
}

// Must run before any label is created, because CreateChild names kClassName. The form does this
// in its constructor.
void Win32Label::RegisterClass(HINSTANCE instance) {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.style = CS_HREDRAW | CS_VREDRAW;
  wc.lpfnWndProc = &Win32Label::Procedure;
  wc.hInstance = instance;
  wc.hCursor = nullptr;  // WM_SETCURSOR chooses
  // No class background brush: WM_ERASEBKGND does nothing and Paint fills the whole client area.
  wc.hbrBackground = nullptr;
  wc.lpszClassName = kClassName;
  // The result is not checked.
  RegisterClassExW(&wc);
}

LRESULT CALLBACK Win32Label::Procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  // WM_NCCREATE is among the first messages a window receives, so the object pointer is stored in
  // GWLP_USERDATA before the label needs any of its own handling.
  if (message == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTW*>(lparam);
    auto* label = static_cast<Win32Label*>(create->lpCreateParams);
    // Sets hwnd_, which the constructor left null because CreateWindowExW has not yet returned at
    // this point.
    label->Bind(hwnd);
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(label));
  }
  auto* label = reinterpret_cast<Win32Label*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  // Messages that arrive before the pointer is stored go to the default procedure.
  if (label == nullptr) return DefWindowProcW(hwnd, message, wparam, lparam);
  return label->HandleMessage(hwnd, message, wparam, lparam);
}

LRESULT Win32Label::HandleMessage(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_SETFONT:
      // CreateChild sends the stock GUI font with lparam FALSE, so it is stored here without a
      // repaint. Paint selects it later.
      font_ = reinterpret_cast<HFONT>(wparam);
      if (LOWORD(lparam)) InvalidateRect(hwnd, nullptr, TRUE);
      return 0;
    case WM_GETFONT:
      return reinterpret_cast<LRESULT>(font_);
    case WM_SETTEXT: {
      // The default procedure stores the text. The caption is drawn only by Paint, so the label
      // must be invalidated to show the new text.
      const LRESULT result = DefWindowProcW(hwnd, message, wparam, lparam);
      InvalidateRect(hwnd, nullptr, TRUE);
      return result;
    }
    case WM_ERASEBKGND:
      return 1;  // WM_PAINT fills the whole area
    case WM_PAINT:
      Paint(hwnd);
      return 0;
    case WM_SETCURSOR:
      // Only the client area gets the hand or arrow cursor. Other hit areas go to default
      // processing.
      if (LOWORD(lparam) == HTCLIENT) {
        SetCursor(LoadCursorW(nullptr, handCursor_ ? IDC_HAND : IDC_ARROW));
        return TRUE;
      }
      break;
    case WM_LBUTTONDOWN:
      // Raised only when a handler is set. The message counts as handled either way.
      if (LeftButtonDown) LeftButtonDown();
      return 0;
    default:
      break;
  }
  return DefWindowProcW(hwnd, message, wparam, lparam);
}

void Win32Label::Paint(HWND hwnd) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(hwnd, &ps);
  RECT area;
  GetClientRect(hwnd, &area);
  // The button-face fill replaces the background erase that WM_ERASEBKGND skips.
  FillRect(dc, &area, GetSysColorBrush(COLOR_BTNFACE));
  const int length = GetWindowTextLengthW(hwnd);
  if (length > 0) {
    std::wstring caption(static_cast<size_t>(length) + 1, L'\0');
    // Trimmed to the number of characters actually copied.
    caption.resize(static_cast<size_t>(GetWindowTextW(hwnd, caption.data(), length + 1)));
    // Falls back to the stock GUI font when no WM_SETFONT has arrived yet.
    HGDIOBJ oldFont = SelectObject(dc, font_ ? font_ : GetStockObject(DEFAULT_GUI_FONT));
    ::SetTextColor(dc, ToColorRef(colour_));
    SetBkMode(dc, TRANSPARENT);
    // One line, cut off at the right edge (no ellipsis), "&" drawn as it is.
    DrawTextW(dc, caption.c_str(), static_cast<int>(caption.size()), &area,
              DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    // The old font is restored before EndPaint releases the DC.
    SelectObject(dc, oldFont);
  }
  EndPaint(hwnd, &ps);
}

Text Win32Label::GetText() const { return WindowText(hwnd()); }

// WM_SETTEXT, handled in HandleMessage, repaints the label.
void Win32Label::SetText(std::string_view text) { SetWindowTextFrom(hwnd(), text); }

// ---- The list --------------------------------------------------------------

Win32ListView::Win32ListView(HWND parent, int id, const Rect& rect, const std::vector<ColumnDesign>& columns)
    : NativeControl(CreateChild(parent, id, WC_LISTVIEWW, L"",
                                WS_TABSTOP | LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS | LVS_OWNERDATA,
                                WS_EX_CLIENTEDGE, rect)),
      columns_(static_cast<int>(columns.size())) {
  // The mask and the value are the same, so these two extended styles are switched on and no
  // others are touched.
  ListView_SetExtendedListViewStyleEx(hwnd(), LVS_EX_FULLROWSELECT | LVS_EX_GRIDLINES,
                                      LVS_EX_FULLROWSELECT | LVS_EX_GRIDLINES);
  ListView_SetBkColor(hwnd(), RGB(255, 255, 255));
  ListView_SetTextBkColor(hwnd(), RGB(255, 255, 255));
  ListView_SetTextColor(hwnd(), RGB(0, 0, 0));
  for (int i = 0; i < columns_; ++i) {
    std::wstring header = ToWide(columns[static_cast<size_t>(i)].header);
    LVCOLUMNW column{};
    column.mask = LVCF_FMT | LVCF_WIDTH | LVCF_TEXT | LVCF_SUBITEM;
    column.fmt = LVCFMT_LEFT;
    column.cx = columns[static_cast<size_t>(i)].width;
    column.pszText = header.data();
    column.iSubItem = i;
    // header holds the text only for this iteration. The send returns before header goes out of
    // scope.
    SendMessageW(hwnd(), LVM_INSERTCOLUMNW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&column));
  }
}

int Win32ListView::SelectedIndex() const {
  // Searching from -1 returns the first selected row, or -1 when none is selected. With
  // LVS_SINGLESEL there is at most one.
  return static_cast<int>(SendMessageW(hwnd(), LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED));
}

void Win32ListView::Resize() {
  // LVSICF_NOSCROLL keeps the current scroll position while the count grows or shrinks.
  SendMessageW(hwnd(), LVM_SETITEMCOUNT, static_cast<WPARAM>(rowCount_), LVSICF_NOSCROLL);
  shownCount_ = rowCount_;
}

void Win32ListView::Publish() {
  // When nothing has been inserted since the last call, this costs no message.
  if (shownCount_ != rowCount_) Resize();
}

int Win32ListView::InsertRow() {
  // The control learns the new count in Publish: telling it row by row
  // costs several window-manager calls per row, seconds for a long list.
  cells_.resize(cells_.size() + static_cast<size_t>(columns_));
  ++rowCount_;
  return rowCount_ - 1;
}

const std::string_view* Win32ListView::Cell(int row, int column) const {
  if (row < 0 || row >= rowCount_ || column < 0 || column >= columns_) return nullptr;
  // Cells are stored row by row. Row 3, column 1 with 4 columns sits at index 3*4+1 = 13.
  return &cells_[static_cast<size_t>(row) * static_cast<size_t>(columns_) + static_cast<size_t>(column)];
}

bool Win32ListView::SetCellText(int row, int column, std::string_view text) {
  // Used here only as the bounds check. It returns nullptr for a bad row or column, so nothing is
  // written.
  if (Cell(row, column) == nullptr) return false;
  // The view points into texts_, which owns the characters until DeleteAllRows clears it.
  cells_[static_cast<size_t>(row) * static_cast<size_t>(columns_) + static_cast<size_t>(column)] = texts_.Copy(text);
  // A row the control has not yet been told of is painted once Publish raises the count, so it
  // needs no redraw now.
  if (row < shownCount_)
    SendMessageW(hwnd(), LVM_REDRAWITEMS, static_cast<WPARAM>(row), static_cast<LPARAM>(row));
  return true;
}

Text Win32ListView::GetCellText(int row, int column) const {
  const std::string_view* cell = Cell(row, column);
  // An out-of-range cell reads as empty text, not as an error.
  return cell ? Text(*cell) : Text();
}

void Win32ListView::SelectOnly(int row) {
  LVITEMW state{};
  state.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
  state.state = 0;
  // Index -1 applies the state to every row, so this clears both the selection and the focus mark.
  SendMessageW(hwnd(), LVM_SETITEMSTATE, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&state));
  if (row < 0) return;
  // The control must know the row's index before it can select it, so pending inserts are
  // published first.
  Publish();
  state.state = LVIS_SELECTED | LVIS_FOCUSED;
  SendMessageW(hwnd(), LVM_SETITEMSTATE, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&state));
}

bool Win32ListView::DeleteRow(int row) {
  if (row < 0 || row >= rowCount_) return false;
  // Publishing first makes the control's selection index agree with rowCount_ before it is read.
  Publish();
  // The control keeps the selection by index: the selected row keeps its
  // selection as it moves up, and a deleted selected row leaves none.
  const int selected = SelectedIndex();
  const auto first = cells_.begin() + static_cast<std::ptrdiff_t>(row) * columns_;
  cells_.erase(first, first + columns_);
  --rowCount_;
  // The selection is cleared before the count drops, so no selection is left on an index that no
  // longer exists.
  SelectOnly(-1);
  Resize();
  // Moves a selection that sat below the deleted row up by one. Deleting row 2 while row 5 is
  // selected selects row 4. A selection above the deleted row keeps its index, since Resize does
  // not move it.
  if (selected > row) SelectOnly(selected - 1);
  InvalidateRect(hwnd(), nullptr, TRUE);
  return true;
}

void Win32ListView::DeleteAllRows() {
  cells_.clear();
  // Cleared after cells_, since the views in cells_ point into texts_.
  texts_.Clear();
  rowCount_ = 0;
  SelectOnly(-1);
  Resize();
  InvalidateRect(hwnd(), nullptr, TRUE);
}

void Win32ListView::FillDisplayInfo(NMLVDISPINFOW& info) const {
  LVITEMW& item = info.item;
  // Only text requests with a usable buffer are answered. Other fields of the request are left as
  // the control set them.
  if ((item.mask & LVIF_TEXT) == 0 || item.pszText == nullptr || item.cchTextMax <= 0) return;
  const std::string_view* cell = Cell(item.iItem, item.iSubItem);
  const std::wstring wide = cell ? ToWide(*cell) : std::wstring();
  // Leaves room for the terminator. With cchTextMax 5 and an 8-character cell, 4 characters are
  // copied and then a null.
  const size_t count = std::min(wide.size(), static_cast<size_t>(item.cchTextMax - 1));
  std::copy_n(wide.data(), count, item.pszText);
  item.pszText[count] = L'\0';
}

namespace {

// Whether `text` begins with (or, when !prefix, is) `wanted`, letter case
// ignored as the list ignores it in its own items.
bool Matches(const std::wstring& text, const std::wstring& wanted, bool prefix) {
  if (text.size() < wanted.size() || (!prefix && text.size() != wanted.size())) return false;
  // An empty search string matches every row.
  if (wanted.empty()) return true;
  // Only the first wanted.size() characters of text are compared. In a prefix search, "Ab" matches
  // "abc".
  return CompareStringW(LOCALE_USER_DEFAULT, NORM_IGNORECASE, text.data(), static_cast<int>(wanted.size()),
                        wanted.data(), static_cast<int>(wanted.size())) == CSTR_EQUAL;
}

}  // namespace

int Win32ListView::FindRow(const NMLVFINDITEMW& request) const {
  const LVFINDINFOW& find = request.lvfi;
  // The rows carry no item data and no positions of their own: only a
  // search by text can find one.
  constexpr UINT kFindSubstring = 0x0004;  // LVFI_SUBSTRING, the same as LVFI_PARTIAL; not in every SDK
  constexpr UINT kByText = LVFI_STRING | LVFI_PARTIAL | kFindSubstring;
  // Searches by item data, searches without a string, and searches of an empty list all return -1.
  if ((find.flags & kByText) == 0 || (find.flags & LVFI_PARAM) != 0 || find.psz == nullptr || rowCount_ == 0)
    return -1;
  // Both partial flags become a prefix match. Otherwise the whole of the column-0 text must match.
  const bool prefix = (find.flags & (LVFI_PARTIAL | kFindSubstring)) != 0;
  const std::wstring wanted(find.psz);
  // A start outside the rows falls back to row 0.
  const int start = request.iStart >= 0 && request.iStart < rowCount_ ? request.iStart : 0;
  // Without wrapping, only rows from start to the end are tried. With 5 rows and start 3, that is
  // rows 3 and 4. With LVFI_WRAP it is all 5 rows: 3, 4, 0, 1, 2.
  const int count = (find.flags & LVFI_WRAP) != 0 ? rowCount_ : rowCount_ - start;
  for (int i = 0; i < count; ++i) {
    const int row = (start + i) % rowCount_;
    if (Matches(ToWide(*Cell(row, 0)), wanted, prefix)) return row;
  }
  return -1;
}

}  // namespace ui::win32
