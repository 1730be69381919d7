// The Qt window services on real widgets (offscreen): the list's operations
// and events, the keys, message boxes, the popup menu and the window size.
#include <QApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTableView>
#include <QTest>
#include <gtest/gtest.h>

#include <filesystem>

#include "text/gb18030.h"
#include "ui/qt/qt_form.h"
#include "ui/qt/testing/qt_testing.h"

namespace ui::qt {
namespace {

using testing::CloseMessagesDuring;
using testing::Q;

// A small window: a search box, a content box, a button, a list, a label
// and a menu, with the tab order box, button, list, content.
class FormTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::EnsureApplication();
    // Width 906 and height 515 are the outer size, frame included: once the window is visible,
    // ApplyOuterSize shrinks the client area by the frame so the framed window keeps these
    // numbers.
    form = std::make_unique<QtForm>(WindowLayout{906, 515, "测试"});
    // The trailing true is what makes this single-line box centred, as EditBoxTextAndColour checks
    // through AlignHCenter.
    box = &form->AddEditBox({{8, 8, 200, 24}, "", kBlack, false, true});
    button = &form->AddButton({216, 8, 48, 32}, "搜索");
    // A column of width 0 is hidden, so of these three only the middle one, 388 wide, takes
    // pixels.
    list = &form->AddListView({8, 48, 392, 400}, {{"ID", 0}, {"结果列表", 388}, {"内容", 0}});
    // multiLine is set, so AddEditBox builds a MultiLineEdit and lets Enter through to it.
    // ToQColor reads the colour low byte first, so 0x00C0C0C0 becomes red, green and blue 192
    // each.
    content = &form->AddEditBox({{408, 48, 300, 200}, "", 0x00C0C0C0, true});
    // Through ToQColor, 0x00FF0000 gives red 0, green 0 and blue 255. The true asks for the
    // pointing-hand cursor.
    label = &form->AddLabel({{408, 260, 100, 24}, "", 0x00FF0000, true});
    menu = &form->AddHiddenMenu("菜单", {"删除"});
    // SetTabOrder strips TabFocus from every control left out of this list. KeyRouter walks the
    // list in this order, and Open focuses its first entry, the search box.
    form->SetTabOrder({box, button, list, content});
    // The counter shows whether Destroying fires more than once. RaiseDestroying sets a flag, so a
    // close followed by the end of Run still raises it only once.
    form->window().Destroying = [this] { ++destroyings; };
  }
  // Resetting the form destroys the window and its child widgets. ProcessEvents then runs whatever
  // is still pending before the next test builds its form.
  void TearDown() override {
    form.reset();
    testing::ProcessEvents();
  }

  // Open raises Created, then shows, raises and activates the window and focuses the first tab
  // stop. Focus and key tests wait here until the window is really active.
  void Open() {
    form->Open();
    testing::WaitActive(form->widget());
  }
  // WidgetOf is a dynamic_cast to QWidget. The static_cast then treats the list's widget as the
  // QTableView it is used as throughout these tests.
  QTableView& view() { return *static_cast<QTableView*>(WidgetOf(*list)); }
  // Row r gets ID 100+r in column 0 and a title in column 1, so Fill(3) gives IDs 100, 101 and
  // 102. Column 2 stays empty.
  void Fill(int rows) {
    for (int r = 0; r < rows; ++r) {
      const int index = list->InsertRow();
      list->SetCellText(index, 0, std::to_string(100 + r));
      list->SetCellText(index, 1, "标题" + std::to_string(r));
    }
  }
  QPoint RowPoint(int row) { return testing::RowCentre(view(), row); }

  std::unique_ptr<QtForm> form;
  EditBox* box;
  Button* button;
  ListView* list;
  EditBox* content;
  Label* label;
  Menu* menu;
  int destroyings = 0;
};

TEST_F(FormTest, ListCellsReadBackExactlyAndOutsideReadsEmpty) {
  EXPECT_EQ(list->InsertRow(), 0);
  EXPECT_EQ(list->InsertRow(), 1);
  const std::string stored = "it\xA1\xAEs \x80";  // "‘" and a stray lead byte, kept as written
  EXPECT_TRUE(list->SetCellText(1, 2, stored));
  EXPECT_EQ(list->GetCellText(1, 2), stored);
  EXPECT_EQ(list->GetCellText(1), "");
  // With two rows the valid indices are 0 and 1, and with three columns column 3 is outside, so
  // both writes are refused.
  EXPECT_FALSE(list->SetCellText(2, 0, "x"));
  EXPECT_FALSE(list->SetCellText(0, 3, "x"));
  EXPECT_EQ(list->GetCellText(-1, 1), "");
  EXPECT_EQ(list->GetCellText(5, 1), "");
  EXPECT_FALSE(list->DeleteRow(-1));
  EXPECT_FALSE(list->DeleteRow(2));
  EXPECT_EQ(list->RowCount(), 2);
  list->DeleteAllRows();
  EXPECT_EQ(list->RowCount(), 0);
  EXPECT_EQ(list->SelectedIndex(), -1);
}

TEST_F(FormTest, OnlyVisibleColumnsTakePixels) {
  EXPECT_TRUE(view().isColumnHidden(0));
  EXPECT_FALSE(view().isColumnHidden(1));
  EXPECT_TRUE(view().isColumnHidden(2));
  EXPECT_EQ(view().columnWidth(1), 388);
  EXPECT_EQ(view().horizontalHeader()->sectionViewportPosition(1), 0);
  EXPECT_FALSE(view().horizontalHeader()->isHidden());
  EXPECT_TRUE(view().verticalHeader()->isHidden());
  EXPECT_TRUE(view().showGrid());
}

// The trace is: the first click on row 2 gives 2, and clicking the same row again still raises
// Clicked. The right click on row 0 selects it before RightClicked. A click below all rows clears
// the selection and raises Clicked with -1.
TEST_F(FormTest, ListClickRaisesAfterTheSelectionChanged) {
  Open();
  Fill(3);
  std::vector<int> seenLeft, seenRight;
  list->Clicked = [&] { seenLeft.push_back(list->SelectedIndex()); };
  list->RightClicked = [&] { seenRight.push_back(list->SelectedIndex()); };
  QWidget* area = view().viewport();

  QTest::mouseClick(area, Qt::LeftButton, {}, RowPoint(2));
  QTest::mouseClick(area, Qt::LeftButton, {}, RowPoint(2));  // the selected row again
  QTest::mouseClick(area, Qt::RightButton, {}, RowPoint(0));
  // The list is 400 high, so y 300 falls inside its viewport but below the three filled rows.
  QTest::mouseClick(area, Qt::LeftButton, {}, QPoint(50, 300));  // below every row
  EXPECT_EQ(seenLeft, (std::vector<int>{2, 2, -1}));
  EXPECT_EQ(seenRight, (std::vector<int>{0}));
  EXPECT_EQ(list->SelectedIndex(), -1);

  // Keyboard moves select, but raise nothing.
  QTest::mouseClick(area, Qt::LeftButton, {}, RowPoint(0));
  QTest::keyClick(&view(), Qt::Key_Down);
  EXPECT_EQ(list->SelectedIndex(), 1);
  // Four counts the three clicks above plus the click on row 0; the Down key added nothing.
  EXPECT_EQ(seenLeft.size(), 4u);
  EXPECT_EQ(seenRight.size(), 1u);
}

// Keys typed into the list move the selection to the next row whose visible
// text begins with them, wrapping round; keys that begin none leave it where
// it was (never on the first row).
TEST_F(FormTest, TypingInTheListFindsTheNextMatchingRowOrLeavesTheSelection) {
  Open();
  // The sequence starts with cherry (row 2) selected. "x" matches nothing, so row 2 stays. "a"
  // finds avocado after it (3), "b" finds blueberry (4), and "a" wraps to apple (0). "q" leaves 0
  // and "c" finds cherry (2). "1" matches no visible text, because the numeric IDs sit in the
  // hidden column 0.
  for (const char* title : {"apple", "banana", "cherry", "avocado", "blueberry"}) {
    const int index = list->InsertRow();
    list->SetCellText(index, 0, std::to_string(10 + index));
    list->SetCellText(index, 1, title);
  }
  testing::ProcessEvents();
  int clicks = 0;
  list->Clicked = [&] { ++clicks; };
  QTest::mouseClick(view().viewport(), Qt::LeftButton, {}, RowPoint(2));
  const struct {
    const char* keys;
    int selected;
  } steps[] = {{"x", 2}, {"a", 3}, {"b", 4}, {"a", 0}, {"q", 0}, {"c", 2}, {"1", 2}};
  for (const auto& step : steps) {
    // Waiting longer than keyboardInputInterval keeps each key from extending the previous prefix.
    QTest::qWait(QApplication::keyboardInputInterval() + 100);  // a new search each time
    QTest::keyClicks(&view(), step.keys);
    EXPECT_EQ(list->SelectedIndex(), step.selected) << "typed " << step.keys;
  }
  EXPECT_EQ(clicks, 1);  // typing raises no Clicked
}

TEST_F(FormTest, HeaderPressChangesNothing) {
  Open();
  Fill(3);
  QTest::mouseClick(view().viewport(), Qt::LeftButton, {}, RowPoint(1));
  QHeaderView* header = view().horizontalHeader();
  EXPECT_TRUE(header->sectionsClickable());  // the buttons can be pressed
  const QModelIndex current = view().currentIndex();
  // x 20 lies in the header of column 1, the only visible column, which starts at position 0.
  QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, QPoint(20, header->height() / 2));
  EXPECT_EQ(list->SelectedIndex(), 1);
  EXPECT_EQ(view().currentIndex(), current);
  EXPECT_EQ(view().selectionModel()->selectedRows().size(), 1);
  // Row 0 still holds its first title, so the header press sorted nothing.
  EXPECT_EQ(list->GetCellText(0, 1), "标题0");
  EXPECT_FALSE(header->isSortIndicatorShown());
}

TEST_F(FormTest, DeletingTheSelectedRowSelectsNoOther) {
  Open();
  Fill(3);
  QTest::mouseClick(view().viewport(), Qt::LeftButton, {}, RowPoint(1));
  EXPECT_TRUE(list->DeleteRow(1));
  EXPECT_EQ(list->SelectedIndex(), -1);
  // Row 1 held 101, so after its removal the row that held 102 sits at index 1.
  EXPECT_EQ(list->GetCellText(1, 0), "102");  // later rows moved up
  EXPECT_EQ(list->RowCount(), 2);
}

// The view hears of appended rows in one batch, once events run; the
// program reads them back at once.
TEST_F(FormTest, HundredThousandRowsReadBackAndReachTheView) {
  Open();
  Fill(100000);
  EXPECT_EQ(list->RowCount(), 100000);
  // The last row, r 99999, has ID 100 + 99999 = 100099.
  EXPECT_EQ(list->GetCellText(99999, 0), "100099");
  testing::ProcessEvents();
  // The model's count is checked only after events have run, when the appended rows reach the
  // view.
  EXPECT_EQ(view().model()->rowCount(), 100000);
  QTest::mouseClick(view().viewport(), Qt::LeftButton, {}, RowPoint(2));
  EXPECT_EQ(list->SelectedIndex(), 2);
  list->DeleteAllRows();
  // Clearing reaches the view at once, with no event processing in between.
  EXPECT_EQ(view().model()->rowCount(), 0);
  Fill(1);
  EXPECT_EQ(list->GetCellText(0, 1), "标题0");
}

TEST_F(FormTest, MessageBoxHasIconTitleAndOneOkButton) {
  struct Case {
    int icon;
    QMessageBox::Icon shown;
  } cases[] = {{kIconInformation, QMessageBox::Information}, {kIconError, QMessageBox::Critical}};
  for (const Case& c : cases) {
    // ShowMessage blocks in exec, so CloseMessagesDuring has to close the box itself. The box's
    // text format is plain, its modality is application-wide, and it has only Ok.
    const auto seen = CloseMessagesDuring([&] { form->shell().ShowMessage("添加成功！", c.icon, "提示"); });
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].text, Q("添加成功！"));
    EXPECT_EQ(seen[0].icon, c.shown);
    EXPECT_EQ(seen[0].title, Q("提示"));
    EXPECT_EQ(seen[0].buttonCount, 1);
    EXPECT_TRUE(seen[0].okButton);
    EXPECT_TRUE(seen[0].applicationModal);
  }
}

TEST_F(FormTest, ProgramDirectoryIsTheExecutablesWithoutTrailingSeparator) {
  // The expected value is the canonical path of the running executable's directory, converted from
  // UTF-8 to GB18030.
  const std::string executable = std::filesystem::canonical("/proc/self/exe").parent_path().string();
  EXPECT_EQ(form->shell().ProgramDirectory(), text::Gb18030FromUtf8(executable));
  EXPECT_NE(form->shell().ProgramDirectory().back(), '/');
}

// PopupMenu posts the item's Selected with a zero-delay timer, so the handler sees returned
// already set to true.
TEST_F(FormTest, MenuChoiceIsRaisedAfterThePopupReturned) {
  Open();
  bool returned = false;
  std::vector<bool> returnedWhenSelected;
  menu->Item(0).Selected = [&] { returnedWhenSelected.push_back(returned); };
  const auto items = testing::ChooseMenuItemDuring(
      [&] {
        form->shell().PopupMenu(form->window(), *menu, 100, 100);
        returned = true;
      },
      0);
  EXPECT_EQ(items, (std::vector<QString>{Q("删除")}));
  EXPECT_EQ(returnedWhenSelected, (std::vector<bool>{true}));

  returned = false;
  // Choosing -1 dismisses the menu. Track then returns nullptr and PopupMenu posts nothing.
  testing::ChooseMenuItemDuring([&] { form->shell().PopupMenu(form->window(), *menu, 100, 100); }, -1);
  EXPECT_EQ(returnedWhenSelected.size(), 1u);  // dismissed: nothing chosen
}

TEST_F(FormTest, TabWalksTheOrderAndWraps) {
  Open();
  QWidget* order[] = {WidgetOf(*box), WidgetOf(*button), WidgetOf(*list), WidgetOf(*content)};
  EXPECT_EQ(QApplication::focusWidget(), order[0]);
  // Tab from content wraps back to the box, so step 4 expects order[0].
  for (int step = 1; step <= 4; ++step) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), order[step % 4]) << "step " << step;
  }
  // From the box at index 0, Step goes backwards to (0 + 3) % 4 = 3, the content box.
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, Qt::ShiftModifier);
  EXPECT_EQ(QApplication::focusWidget(), order[3]);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
  EXPECT_EQ(QApplication::focusWidget(), order[2]);
}

TEST_F(FormTest, ArrowKeysNeverMoveTheFocusToAnotherControl) {
  Open();
  Fill(3);
  content->SetText("一\r\n二");
  for (EditBox* edit : {box, content}) edit->SetText("ab");
  QWidget* controls[] = {WidgetOf(*box), WidgetOf(*button), WidgetOf(*list), WidgetOf(*content)};
  for (QWidget* control : controls) {
    control->setFocus(Qt::MouseFocusReason);
    // KeyRouter swallows arrows only on buttons. The edit boxes and the list use them inside, and
    // the presses run past both ends of "ab" and of the three rows.
    for (Qt::Key key : {Qt::Key_Right, Qt::Key_Right, Qt::Key_Right, Qt::Key_Down, Qt::Key_Down, Qt::Key_Down,
                        Qt::Key_Down, Qt::Key_Left, Qt::Key_Left, Qt::Key_Left, Qt::Key_Up, Qt::Key_Up, Qt::Key_Up,
                        Qt::Key_Up}) {
      QTest::keyClick(control, key);
      EXPECT_EQ(QApplication::focusWidget(), control) << control->metaObject()->className() << " key " << key;
    }
  }
}

TEST_F(FormTest, EnterBreaksLinesOnlyInTheMultiLineBox) {
  Open();
  int clicks = 0;
  button->Clicked = [&] { ++clicks; };
  WidgetOf(*button)->setFocus();
  // KeyRouter swallows Return on every watched control except the multi-line box. The button is
  // also neither default nor autoDefault, so no click can come from Enter.
  QTest::keyClick(WidgetOf(*button), Qt::Key_Return);
  WidgetOf(*box)->setFocus();
  QTest::keyClicks(WidgetOf(*box), "ab");
  QTest::keyClick(WidgetOf(*box), Qt::Key_Return);
  EXPECT_EQ(clicks, 0);
  EXPECT_EQ(box->GetText(), "ab");

  content->SetText("");
  WidgetOf(*content)->setFocus();
  QTest::keyClicks(WidgetOf(*content), "a");
  QTest::keyClick(WidgetOf(*content), Qt::Key_Return);
  QTest::keyClicks(WidgetOf(*content), "b");
  // GetText turns each LF the widget holds into CR LF.
  EXPECT_EQ(content->GetText(), "a\r\nb");  // line breaks stored as CR LF
}

TEST_F(FormTest, EscClosesFromEveryControlAndRaisesDestroyingOnce) {
  for (int which = 0; which < 4; ++which) {
    // Each round rebuilds the form so that every control closes a fresh window. Esc calls close,
    // closeEvent raises Destroying, and the program is told to quit.
    form.reset();
    SetUp();
    Open();
    QWidget* controls[] = {WidgetOf(*box), WidgetOf(*button), WidgetOf(*list), WidgetOf(*content)};
    controls[which]->setFocus();
    QTest::keyClick(controls[which], Qt::Key_Escape);
    EXPECT_FALSE(form->widget()->isVisible()) << which;
    EXPECT_EQ(destroyings, 1) << which;
    destroyings = 0;
  }
}

TEST_F(FormTest, GotFocusEachTimeAlsoOnReactivation) {
  Open();
  int gains = 0;
  content->GotFocus = [&] { ++gains; };
  // Only gains on the content box count, so this gives two: the first and third focus changes.
  WidgetOf(*content)->setFocus(Qt::MouseFocusReason);
  WidgetOf(*box)->setFocus(Qt::MouseFocusReason);
  WidgetOf(*content)->setFocus(Qt::MouseFocusReason);
  EXPECT_EQ(gains, 2);
  // Another window takes the activation, then the main window gets it back.
  CloseMessagesDuring([&] { form->shell().ShowMessage("x", kIconInformation, "提示"); });
  form->widget()->activateWindow();
  testing::WaitActive(form->widget());
  EXPECT_EQ(QApplication::focusWidget(), WidgetOf(*content));
  EXPECT_EQ(gains, 3);
}

TEST_F(FormTest, EditBoxTextAndColour) {
  EXPECT_EQ(content->GetTextColor(), 0x00C0C0C0u);
  auto* multi = static_cast<QPlainTextEdit*>(WidgetOf(*content));
  EXPECT_EQ(multi->palette().color(QPalette::Text), QColor(192, 192, 192));
  EXPECT_EQ(multi->palette().color(QPalette::Base), QColor(Qt::white));
  content->SetTextColor(kBlack);
  EXPECT_EQ(multi->palette().color(QPalette::Text), QColor(Qt::black));
  EXPECT_EQ(multi->lineWrapMode(), QPlainTextEdit::WidgetWidth);
  EXPECT_EQ(multi->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
  EXPECT_EQ(multi->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
  EXPECT_TRUE(static_cast<QLineEdit*>(WidgetOf(*box))->alignment() & Qt::AlignHCenter);
  // SetText turns CR LF into LF for the widget, and GetText restores CR LF.
  content->SetText("一\r\n二");
  EXPECT_EQ(multi->toPlainText(), Q("一\n二"));
  EXPECT_EQ(content->GetText(), "一\r\n二");
}

// A box has no length limit of its own: a long stored title or link comes
// back whole, so that a modify cannot cut it.
TEST_F(FormTest, EditBoxesKeepLongTextsWhole) {
  std::string text;
  while (text.size() < 200000) text += "知识点 it's ";
  for (EditBox* edit : {box, content}) {
    edit->SetText(text);
    EXPECT_TRUE(edit->GetText() == text) << edit->GetText().size() << " of " << text.size();
  }
  // A single-line box keeps line breaks and tabs a stored text may hold.
  box->SetText("a\r\nb\tc");
  EXPECT_EQ(box->GetText(), "a\r\nb\tc");
}

TEST_F(FormTest, LabelPressRaisesAndShowsTheHand) {
  int presses = 0;
  label->LeftButtonDown = [&] { ++presses; };
  Open();
  QWidget* area = WidgetOf(*label);
  EXPECT_EQ(area->cursor().shape(), Qt::PointingHandCursor);
  // x 90 is inside the 100-wide label but beyond its empty caption. The press counts anywhere on
  // the widget, and the right button is ignored.
  QTest::mouseClick(area, Qt::LeftButton, {}, QPoint(90, 12));  // beyond any caption
  QTest::mouseClick(area, Qt::RightButton, {}, QPoint(5, 5));
  EXPECT_EQ(presses, 1);
  // The caption is stored unchanged and drawn as plain text without an access key, so "&" stays
  // literal.
  label->SetText("a&b");
  EXPECT_EQ(label->GetText(), "a&b");
}

TEST_F(FormTest, HeightKeepsWidthAndPositionAndClamps) {
  Open();
  QWidget* window = form->widget();
  const QPoint where = window->frameGeometry().topLeft();
  EXPECT_EQ(form->window().GetHeight(), 515);
  // ApplyOuterSize subtracts the known frame from the client size, so the framed size becomes
  // exactly 906 by 480 and the position stays.
  form->window().SetHeight(480);
  EXPECT_EQ(form->window().GetHeight(), 480);
  EXPECT_EQ(window->frameGeometry().size(), QSize(906, 480));
  EXPECT_EQ(window->frameGeometry().topLeft(), where);
  // SetHeight clamps to the range 0 to 32627, so -5 becomes 0 and 40000 becomes 32627.
  form->window().SetHeight(-5);
  EXPECT_EQ(form->window().GetHeight(), 0);
  form->window().SetHeight(40000);
  EXPECT_EQ(form->window().GetHeight(), 32627);
}

}  // namespace
}  // namespace ui::qt
