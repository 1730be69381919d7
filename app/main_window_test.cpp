// The whole main window on real widgets (offscreen) over databases our
// engine made: start-up, the list and the search, the detail panel, the
// record commands and the keys.  What a command stored is read back with
// mdb-export, an independent reader of the file.
#include <QApplication>
#include <QHeaderView>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScreen>
#include <QTableView>
#include <QTest>
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "app/main_window.h"
#include "jet/os/file.h"
#include "store/statements.h"
#include "text/gb18030.h"
#include "ui/qt/qt_form.h"
#include "ui/qt/testing/qt_testing.h"

namespace app {
namespace {

namespace fs = std::filesystem;
using text::Text;
using ui::qt::WidgetOf;
using ui::qt::testing::CloseMessagesDuring;
using ui::qt::testing::Q;
using ui::qt::testing::SeenMessage;

using Row = std::array<Text, 4>;  // ID, 标题, 内容, 资料链接 as the program's texts

// The form's shell, but the program lives in the test's directory and links
// are recorded instead of opened.
class TestShell : public ui::Shell {
 public:
  TestShell(ui::Shell& inner, Text directory) : inner_(inner), directory_(std::move(directory)) {}
  void ShowMessage(std::string_view t, int icon, std::string_view title) override {
    inner_.ShowMessage(t, icon, title);
  }
  int MouseX() override { return inner_.MouseX(); }
  int MouseY() override { return inner_.MouseY(); }
  void PopupMenu(ui::Window& w, ui::Menu& m, int x, int y) override { inner_.PopupMenu(w, m, x, y); }
  void OpenUrl(std::string_view target) override { opened.emplace_back(target); }
  Text ProgramDirectory() override { return directory_; }
  std::vector<Text> opened;

 private:
  ui::Shell& inner_;
  Text directory_;
};

std::string Bin() {
  const char* bin = std::getenv("NORVANE_BIN");
  return bin ? bin : "build/linux";
}

// A word for /bin/sh that stands for exactly `s`.
std::string ShellQuoted(const std::string& s) {
  std::string quoted = "'";
  for (char c : s) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

std::string RunCommand(const std::string& command) {
  std::string output;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return output;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
  pclose(pipe);
  return output;
}

// mdb-export's CSV: quoted fields, "" inside quotes, line breaks inside them.
std::vector<std::vector<std::string>> ParseCsv(const std::string& csv) {
  std::vector<std::vector<std::string>> rows(1);
  std::string field;
  bool quoted = false, any = false;
  for (size_t i = 0; i < csv.size(); ++i) {
    const char c = csv[i];
    if (quoted) {
      if (c == '"' && i + 1 < csv.size() && csv[i + 1] == '"') field += '"', ++i;
      else if (c == '"') quoted = false;
      else field += c;
    } else if (c == '"') {
      quoted = any = true;
    } else if (c == ',') {
      rows.back().push_back(field), field.clear();
    } else if (c == '\n') {
      rows.back().push_back(field), field.clear();
      rows.emplace_back();
    } else if (c != '\r') {
      field += c, any = true;
    }
  }
  if (!field.empty() || !rows.back().empty()) rows.back().push_back(field);
  if (rows.back().empty()) rows.pop_back();
  (void)any;
  return rows;
}

class MainWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ui::qt::testing::EnsureApplication();
    // The program lives in a directory with a Chinese name and a blank, as
    // it may on a user's machine: the path crosses as the program's text.
    dir = fs::temp_directory_path() /
          ("norvane-ui-" + text::Utf8FromGb18030("笔记 ") + std::to_string(::getpid()) + "-" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override {
    window.reset();
    form.reset();
    ui::qt::testing::ProcessEvents();
    fs::remove_all(dir);
  }

  fs::path Database() const { return dir / "data.mdb"; }

  // Notes as makedemo reads them: title, link, content lines, "%%" between.
  void MakeDatabase(const std::vector<std::array<std::string, 3>>& notes) {
    std::ofstream file(dir / "notes.txt", std::ios::binary);
    for (const auto& note : notes) {
      for (const std::string& line : note) file << text::Utf8FromGb18030(line) << "\n";
      file << "%%\n";
    }
    file.close();
    const std::string command = Bin() + "/tools/makedemo " + ShellQuoted((dir / "notes.txt").string()) + " " +
                                ShellQuoted(Database().string()) + " 2>&1";
    const std::string output = RunCommand(command);
    ASSERT_TRUE(fs::exists(Database())) << command << "\n" << output;
  }

  // Runs a statement on the database through a second connection of the store.
  void Execute(std::string_view statement) {
    store::DBConnection connection;
    store::RecordSet records;
    ASSERT_EQ(store::ConnectAccess(connection, text::Gb18030FromUtf8(Database().string()), ""), 1);
    store::AttachConnection(records, connection);
    ASSERT_EQ(store::OpenRecordSet(records, Text(statement), 1), 1) << store::LastError(records);
    store::CloseRecordSet(records);
    store::CloseConnection(connection);
  }

  // The table as mdb-export reads it, ordered by ID.
  std::vector<Row> Stored() {
    const std::string csv = RunCommand("mdb-export " + ShellQuoted(Database().string()) + " " + text::Utf8FromGb18030("知识点") + " 2>/dev/null");
    auto rows = ParseCsv(csv);
    std::map<long, Row> byId;
    for (size_t i = 1; i < rows.size(); ++i) {
      if (rows[i].size() < 4) continue;
      Row row;
      for (int c = 0; c < 4; ++c) row[c] = text::Gb18030FromUtf8(rows[i][c]);
      byId[std::stol(rows[i][0])] = row;
    }
    std::vector<Row> result;
    for (auto& [id, row] : byId) result.push_back(row);
    return result;
  }

  void Start() {
    form = std::make_unique<ui::qt::QtForm>(MainWindowLayout());
    shell = std::make_unique<TestShell>(form->shell(), text::Gb18030FromUtf8(dir.string()));
    window = std::make_unique<MainWindow>(*form, *shell);
    createdAt = form->widget()->frameGeometry().topLeft();
    startMessages = CloseMessagesDuring([&] { form->Open(); });
    ui::qt::testing::ProcessEvents();
  }

  browser::MainWindow& w() { return window->controls(); }
  QTableView& view() { return *static_cast<QTableView*>(WidgetOf(w().超级列表框)); }

  std::vector<Row> Listed() {
    std::vector<Row> rows;
    for (int r = 0; r < w().超级列表框.RowCount(); ++r) {
      rows.push_back({w().超级列表框.GetCellText(r, 0), w().超级列表框.GetCellText(r, 1),
                      w().超级列表框.GetCellText(r, 2), w().超级列表框.GetCellText(r, 3)});
    }
    return rows;
  }
  std::vector<Text> ListedIds() {
    std::vector<Text> ids;
    for (const Row& row : Listed()) ids.push_back(row[0]);
    return ids;
  }

  std::vector<SeenMessage> Press(ui::Button& button) {
    return CloseMessagesDuring([&] { QTest::mouseClick(WidgetOf(button), Qt::LeftButton); });
  }
  QPoint RowPoint(int row) { return ui::qt::testing::RowCentre(view(), row); }
  void ClickRow(int row) { QTest::mouseClick(view().viewport(), Qt::LeftButton, {}, RowPoint(row)); }
  void ClickBesideRows() {
    QTest::mouseClick(view().viewport(), Qt::LeftButton, {}, QPoint(40, view().viewport()->height() - 5));
  }
  // Right-clicks the row and chooses 删除 from the menu that pops up.
  std::vector<SeenMessage> DeleteFromMenu(int row) {
    std::vector<SeenMessage> seen;
    const auto items = ui::qt::testing::ChooseMenuItemDuring(
        [&] { seen = CloseMessagesDuring([&] {
                QTest::mouseClick(view().viewport(), Qt::RightButton, {}, RowPoint(row));
                ui::qt::testing::ProcessEvents();
              }); },
        0);
    EXPECT_EQ(items, (std::vector<QString>{Q("删除")}));
    return seen;
  }
  // Lists every note again, newest first.
  void RefreshFull() {
    browser::RefreshList(w());
    ASSERT_EQ(ListedIds(), (std::vector<Text>{"5", "2", "1"}));
  }
  void Type(ui::EditBox& box, std::string_view gb) {
    QWidget* widget = WidgetOf(box);
    widget->setFocus(Qt::MouseFocusReason);
    // Typed as an input method commits it, Chinese included.
    QInputMethodEvent typed;
    typed.setCommitString(Q(gb));
    QApplication::sendEvent(widget, &typed);
  }
  void Replace(ui::EditBox& box, std::string_view gb) {
    box.SetText("");
    Type(box, gb);
  }

  fs::path dir;
  std::unique_ptr<ui::qt::QtForm> form;
  std::unique_ptr<TestShell> shell;
  std::unique_ptr<MainWindow> window;
  std::vector<SeenMessage> startMessages;
  QPoint createdAt;  // where the window stood before it was first shown
};

void ExpectMessage(const std::vector<SeenMessage>& seen, std::string_view text, QMessageBox::Icon icon) {
  ASSERT_EQ(seen.size(), 1u) << "expected one box: " << text::Utf8FromGb18030(text);
  EXPECT_EQ(seen[0].text, Q(text)) << seen[0].text.toStdString();
  EXPECT_EQ(seen[0].icon, icon);
  EXPECT_EQ(seen[0].title, Q("提示"));
  EXPECT_EQ(seen[0].buttonCount, 1);
  EXPECT_TRUE(seen[0].okButton);
  EXPECT_TRUE(seen[0].applicationModal);
}
constexpr auto kInfo = QMessageBox::Information;
constexpr auto kError = QMessageBox::Critical;

// Five notes made by the engine, of which 3 and 4 are deleted: IDs 1, 2, 5.
class WithNotes : public MainWindowTest {
 protected:
  void SetUp() override {
    MainWindowTest::SetUp();
    MakeDatabase({{
        {"函数指针", "https://zh.cppreference.com/w/cpp/language/pointer", "函数名即地址\n it's"},
        {"500 个单词", "", "背单词"},
        {"三", "x", "删"},
        {"四", "y", "删"},
        {"链表反转", "https://example.org/a&b", "三指针法"},
    }});
    Execute("delete from 知识点 where ID=3");
    Execute("delete from 知识点 where ID=4");
  }
};

// ---- start-up and shutdown --------------------------------------------------

TEST_F(MainWindowTest, WithoutDatabaseTellsBeforeShowingAndStaysUsable) {
  Start();
  ExpectMessage(startMessages, "数据库连接失败！该软件已不可使用！", kInfo);
  EXPECT_FALSE(startMessages[0].otherWindowVisible);  // before the window is shown
  EXPECT_TRUE(form->widget()->isVisible());
  EXPECT_EQ(w().超级列表框.RowCount(), 0);

  ExpectMessage(Press(w().按钮1), "未搜索到结果！", kInfo);
  ExpectMessage(Press(w().按钮2), "添加失败！未知错误！", kError);
  ExpectMessage(Press(w().按钮3), "未选中任何记录，修改失败！", kError);
  ExpectMessage(Press(w().按钮5), "未选中任何内容，删除失败！", kError);
  EXPECT_FALSE(fs::exists(Database()));  // never created

  // Closing still runs Destroying, without a message.
  const auto seen = CloseMessagesDuring([&] { form->widget()->close(); });
  EXPECT_TRUE(seen.empty());
  EXPECT_EQ(store::RecordCount(w().记录集1), -1);
}

TEST_F(MainWindowTest, TheProgramDirectoryBecomesTheCurrentOne) {
  Start();
  const fs::path before = fs::current_path();
  EnterProgramDirectory(*shell);
  EXPECT_EQ(fs::current_path(), dir);
  fs::current_path(before);
}

// The directory's name holds what separates and quotes the values of the
// connection string: the program still opens its own data.mdb, and only it.
TEST_F(MainWindowTest, AProgramDirectoryWithSemicolonsAndQuotesOpensItsDatabase) {
  const fs::path plain = dir;
  const char* names[] = {"笔记;备份", "it's;", "a=b; Data Source=x;", "\"q\";'both'", " blank "};
  for (const char* name : names) {
    SCOPED_TRACE(text::Utf8FromGb18030(name));
    dir = plain / text::Utf8FromGb18030(name);
    fs::create_directories(dir);
    MakeDatabase({{"标题", "", "内容"}});
    Start();
    EXPECT_TRUE(startMessages.empty()) << (startMessages.empty() ? "" : startMessages[0].text.toStdString());
    EXPECT_EQ(ListedIds(), (std::vector<Text>{"1"}));
    window.reset();
    form.reset();
    ui::qt::testing::ProcessEvents();
  }
  dir = plain;
}

TEST_F(MainWindowTest, EmptyTableStartsWithoutMessageAndEmptyList) {
  MakeDatabase({});
  Start();
  EXPECT_TRUE(startMessages.empty());
  EXPECT_EQ(w().超级列表框.RowCount(), 0);
}

TEST_F(MainWindowTest, StartUpState) {
  Start();
  QWidget* main = form->widget();
  // 515 designed, 480 after Created, width unchanged; fixed, no maximise.
  EXPECT_EQ(w().窗口.GetHeight(), 480);
  EXPECT_EQ(main->frameGeometry().size(), QSize(906, 480));
  // Created centred from the design size 906 x 515; the top stays where the
  // taller window was centred.  (Offscreen, the screen is narrower than the
  // window, and the platform nudges a window whose client would start left
  // of the screen; so the shown left is not compared.)
  const QRect screen = QGuiApplication::primaryScreen()->geometry();
  EXPECT_EQ(createdAt,
            QPoint(screen.left() + (screen.width() - 906) / 2, screen.top() + (screen.height() - 515) / 2));
  EXPECT_EQ(main->frameGeometry().top(), createdAt.y());
  EXPECT_EQ(main->minimumSize(), main->maximumSize());
  EXPECT_FALSE(main->windowFlags() & Qt::WindowMaximizeButtonHint);
  EXPECT_TRUE(main->windowFlags() & Qt::WindowMinimizeButtonHint);
  EXPECT_TRUE(main->windowTitle().startsWith("Norvane"));
  EXPECT_FALSE(main->windowIcon().isNull());

  struct Place {
    ui::Control* control;
    QRect rect;
  } places[] = {
      {&w().编辑框_搜索, {8, 8, 392, 32}},     {&w().按钮1, {408, 8, 48, 32}},
      {&w().按钮2, {464, 8, 40, 32}},          {&w().按钮3, {512, 8, 40, 32}},
      {&w().按钮5, {560, 8, 40, 32}},          {&w().按钮4, {608, 8, 40, 32}},
      {&w().超级列表框, {8, 48, 392, 400}},    {&w().编辑框_标题, {408, 48, 480, 24}},
      {&w().编辑框_资料链接, {408, 73, 480, 24}}, {&w().编辑框_知识内容, {408, 104, 480, 320}},
      {&w().标签2, {408, 425, 64, 24}},        {&w().标签1, {472, 425, 416, 24}},
  };
  for (const Place& place : places) {
    QWidget* widget = WidgetOf(*place.control);
    EXPECT_EQ(widget->geometry(), place.rect) << widget->metaObject()->className();
    EXPECT_TRUE(widget->isVisible());
  }
  // Captions of the buttons, left to right.
  EXPECT_EQ(w().按钮1.GetText(), "搜索");
  EXPECT_EQ(w().按钮2.GetText(), "添加");
  EXPECT_EQ(w().按钮3.GetText(), "修改");
  EXPECT_EQ(w().按钮5.GetText(), "删除");
  EXPECT_EQ(w().按钮4.GetText(), "清空");
  EXPECT_EQ(w().标签2.GetText(), "资料来源：");

  EXPECT_EQ(QApplication::focusWidget(), WidgetOf(w().编辑框_搜索));
  struct Placeholder {
    ui::EditBox* box;
    std::string_view text;
  } placeholders[] = {{&w().编辑框_标题, "标题"}, {&w().编辑框_资料链接, "资料链接"},
                      {&w().编辑框_知识内容, "知识点内容"}};
  for (const Placeholder& p : placeholders) {
    EXPECT_EQ(p.box->GetText(), p.text);
    EXPECT_EQ(p.box->GetTextColor(), 0x00C0C0C0u);
    EXPECT_EQ(WidgetOf(*p.box)->palette().color(QPalette::Text), QColor(192, 192, 192));
  }
  EXPECT_EQ(w().标签1.GetText(), "");
  EXPECT_EQ(WidgetOf(w().标签1)->cursor().shape(), Qt::PointingHandCursor);
  EXPECT_TRUE(static_cast<QLineEdit*>(WidgetOf(w().编辑框_搜索))->alignment() & Qt::AlignHCenter);
  // Only the title column shows, headed 结果列表.
  EXPECT_EQ(view().model()->headerData(1, Qt::Horizontal).toString(), Q("结果列表"));
  EXPECT_TRUE(view().isColumnHidden(0));
  EXPECT_TRUE(view().isColumnHidden(2));
  EXPECT_TRUE(view().isColumnHidden(3));
  EXPECT_EQ(view().columnWidth(1), 388);
}

// The pixels of a label that differ from its button-face background.
struct Ink {
  int count = 0;
  bool allBlueOnFace = true;   // r == g <= b: blue blended over the grey face
  bool allGrey = true;         // r == g == b: black blended over the grey face
  int strongest = 0;           // the largest b - r seen
  int darkest = 255;           // the smallest r seen
  int right = -1, top = 10000, bottom = -1;  // where the ink lies
};
Ink InkOf(QWidget* label) {
  const QImage image = label->grab().toImage().convertToFormat(QImage::Format_RGB32);
  const QColor face = label->palette().color(QPalette::Button);
  Ink ink;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      const QColor c = image.pixelColor(x, y);
      if (c == face) continue;
      ++ink.count;
      ink.allBlueOnFace = ink.allBlueOnFace && c.red() == c.green() && c.blue() >= c.red();
      ink.allGrey = ink.allGrey && c.red() == c.green() && c.green() == c.blue();
      ink.strongest = std::max(ink.strongest, c.blue() - c.red());
      ink.darkest = std::min(ink.darkest, c.red());
      ink.right = std::max(ink.right, x);
      ink.top = std::min(ink.top, y);
      ink.bottom = std::max(ink.bottom, y);
    }
  }
  return ink;
}

TEST_F(MainWindowTest, ColoursAndFontsAsDesigned) {
  MakeDatabase({});
  Start();
  QWidget* main = form->widget();
  // The button-face background, and the application's font everywhere.
  const QColor face = main->palette().color(QPalette::Button);
  EXPECT_EQ(main->palette().color(QPalette::Window), face);
  EXPECT_TRUE(main->autoFillBackground());
  EXPECT_FALSE(main->testAttribute(Qt::WA_SetFont));
  for (const QWidget* widget : main->findChildren<QWidget*>()) {
    EXPECT_FALSE(widget->testAttribute(Qt::WA_SetFont)) << widget->metaObject()->className();
    EXPECT_EQ(widget->font(), QApplication::font()) << widget->metaObject()->className();
  }

  // Edit boxes: black or grey on white; the content box keeps its selection
  // visible without the focus.
  struct Box {
    ui::EditBox* box;
    QColor text;
  } boxes[] = {{&w().编辑框_搜索, Qt::black},
               {&w().编辑框_标题, QColor(192, 192, 192)},
               {&w().编辑框_资料链接, QColor(192, 192, 192)},
               {&w().编辑框_知识内容, QColor(192, 192, 192)}};
  for (const Box& b : boxes) {
    const QPalette colours = WidgetOf(*b.box)->palette();
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
      EXPECT_EQ(colours.color(group, QPalette::Base), QColor(Qt::white));
      EXPECT_EQ(colours.color(group, QPalette::Text), b.text);
    }
  }
  const QPalette content = WidgetOf(w().编辑框_知识内容)->palette();
  EXPECT_EQ(content.color(QPalette::Inactive, QPalette::Highlight),
            content.color(QPalette::Active, QPalette::Highlight));
  // The list: black on white, the selected row highlighted without the focus.
  const QPalette list = view().palette();
  EXPECT_EQ(list.color(QPalette::Inactive, QPalette::Base), QColor(Qt::white));
  EXPECT_EQ(list.color(QPalette::Inactive, QPalette::Text), QColor(Qt::black));
  EXPECT_EQ(list.color(QPalette::Inactive, QPalette::Highlight), list.color(QPalette::Active, QPalette::Highlight));
  EXPECT_EQ(view().selectionBehavior(), QAbstractItemView::SelectRows);
  EXPECT_EQ(view().selectionMode(), QAbstractItemView::SingleSelection);

  // 标签2 draws black, 标签1 blue, each on the face colour.
  const Ink caption = InkOf(WidgetOf(w().标签2));
  EXPECT_GT(caption.count, 0);
  EXPECT_TRUE(caption.allGrey);
  EXPECT_LT(caption.darkest, 100);
  EXPECT_EQ(InkOf(WidgetOf(w().标签1)).count, 0);  // empty at start
  w().标签1.SetText("https://example.org/a&b");
  const Ink link = InkOf(WidgetOf(w().标签1));
  EXPECT_GT(link.count, 0);
  EXPECT_TRUE(link.allBlueOnFace);
  EXPECT_GT(link.strongest, 100);
  // "&" is drawn, not taken as an access key: "a&b" is wider than "ab".
  w().标签1.SetText("https://example.org/ab");
  EXPECT_GT(link.right, InkOf(WidgetOf(w().标签1)).right);
  // A link longer than the label runs to its right edge on one line, line
  // breaks and all.
  w().标签1.SetText(std::string(200, 'W') + "\r\n" + std::string(200, 'W'));
  const Ink longLink = InkOf(WidgetOf(w().标签1));
  EXPECT_GE(longLink.right, WidgetOf(w().标签1)->width() - 3);
  EXPECT_LE(longLink.bottom - longLink.top, WidgetOf(w().标签1)->fontMetrics().height());
}

TEST_F(WithNotes, ListsNewestFirstWithFourCells) {
  Start();
  EXPECT_TRUE(startMessages.empty());
  const std::vector<Row> expected = {
      Row{"5", "链表反转", "三指针法", "https://example.org/a&b"},
      Row{"2", "500 个单词", "背单词", ""},
      Row{"1", "函数指针", "函数名即地址\r\n it\xA1\xAEs", "https://zh.cppreference.com/w/cpp/language/pointer"},
  };
  EXPECT_EQ(Listed(), expected);
  EXPECT_EQ(w().超级列表框.SelectedIndex(), -1);
}

// No cap near 100 rows: every note is listed once, newest first.
TEST_F(MainWindowTest, ListsEveryNoteWithoutCap) {
  std::vector<std::array<std::string, 3>> notes;
  for (int i = 1; i <= 110; ++i) notes.push_back({"笔记" + std::to_string(i), "", "内容"});
  MakeDatabase(notes);
  Start();
  const std::vector<Text> ids = ListedIds();
  ASSERT_EQ(ids.size(), 110u);
  for (int r = 0; r < 110; ++r) EXPECT_EQ(ids[r], std::to_string(110 - r)) << "row " << r;
  EXPECT_EQ(w().超级列表框.GetCellText(109, 1), "笔记1");
}

TEST_F(WithNotes, DestroyingClosesRecordSetAndConnection) {
  Start();
  EXPECT_EQ(store::RecordCount(w().记录集1), 3);
  QTest::keyClick(WidgetOf(w().编辑框_知识内容), Qt::Key_Escape);
  EXPECT_FALSE(form->widget()->isVisible());
  EXPECT_EQ(store::RecordCount(w().记录集1), -1);
  // The connection is closed too: the record set can run nothing more.
  EXPECT_EQ(store::OpenRecordSet(w().记录集1, Text(store::SelectAllStatement()), 1), 0);
}

// ---- search -----------------------------------------------------------------

TEST_F(WithNotes, Search) {
  // Two notes more, stored with NULLs: 6 has only a link, 7 no title.
  Execute("insert into 知识点 (资料链接) values ('只有链接')");
  Execute("insert into 知识点 (内容) values ('无题')");
  Start();
  // A NULL column lists as the empty text.
  ASSERT_EQ(ListedIds(), (std::vector<Text>{"7", "6", "5", "2", "1"}));
  EXPECT_EQ(Listed()[1], (Row{"6", "", "", "只有链接"}));
  EXPECT_EQ(Listed()[0], (Row{"7", "", "无题", ""}));
  struct Case {
    const char* name;
    std::string_view keyword;
    std::vector<Text> ids;  // empty: "未搜索到结果！" and the list keeps its rows
  } cases[] = {
      {"in a title", "链表", {"5"}},
      {"in a content", "地址", {"1"}},
      {"nowhere", "量子", {}},
      {"apostrophe", "it's", {}},
      {"percent is a wildcard", "50%", {"2"}},
      {"in the content of a note without title", "无题", {"7"}},
      // Every note whose title or content is not NULL: not 6.
      {"empty keyword", "", {"1", "2", "5", "7"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<Text> before = ListedIds();
    ClickRow(0);
    Replace(w().编辑框_搜索, c.keyword);
    const auto seen = Press(w().按钮1);
    if (c.ids.empty()) {
      ExpectMessage(seen, "未搜索到结果！", kInfo);
      EXPECT_EQ(ListedIds(), before);
    } else {
      EXPECT_TRUE(seen.empty());
      std::vector<Text> ids = ListedIds();
      std::sort(ids.begin(), ids.end());
      EXPECT_EQ(ids, c.ids);
      EXPECT_EQ(w().超级列表框.SelectedIndex(), -1);
    }
  }
}

// The engine compares texts as Jet does on the Windows program's file: case
// and the width of letters and digits do not count, accents do.
TEST_F(MainWindowTest, SearchFindsNotesWhateverTheCaseAndWidth) {
  MakeDatabase({
      {"Ｃ＋＋ 模板", "", "泛型编程"},
      {"２０２４年计划", "", "目标"},
      {"Python 列表推导式", "", "[x*x for x in xs]"},
      {"咖啡", "", "cafe"},
  });
  Start();
  struct Case {
    std::string_view keyword;
    std::vector<Text> ids;  // empty: "未搜索到结果！"
  } cases[] = {
      {"c++", {"1"}},         {"C++ 模", {"1"}},     {"2024", {"2"}},  {"２０２４年", {"2"}},
      {"ＰＹＴＨＯＮ", {"3"}}, {"ｐｙｔｈｏｎ", {"3"}}, {"CAFE", {"4"}},  {"café", {}},
      {"c#", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(text::Utf8FromGb18030(std::string(c.keyword)));
    Replace(w().编辑框_搜索, c.keyword);
    const auto seen = Press(w().按钮1);
    if (c.ids.empty()) {
      ExpectMessage(seen, "未搜索到结果！", kInfo);
    } else {
      EXPECT_TRUE(seen.empty());
      EXPECT_EQ(ListedIds(), c.ids);
    }
  }
}

TEST_F(WithNotes, EnterInTheSearchBoxSearchesNothing) {
  Start();
  Replace(w().编辑框_搜索, "量子");
  const auto seen = CloseMessagesDuring([&] { QTest::keyClick(WidgetOf(w().编辑框_搜索), Qt::Key_Return); });
  EXPECT_TRUE(seen.empty());
  EXPECT_EQ(ListedIds(), (std::vector<Text>{"5", "2", "1"}));
}

// A search's rows stay search rows through a delete; an add lists every
// note again, newest first.
TEST_F(WithNotes, DeleteKeepsSearchResultsAndAddListsEverything) {
  Start();
  Replace(w().编辑框_搜索, "指针");  // the title of 1, the content of 5
  EXPECT_TRUE(Press(w().按钮1).empty());
  std::vector<Text> found = ListedIds();
  std::sort(found.begin(), found.end());
  ASSERT_EQ(found, (std::vector<Text>{"1", "5"}));
  const int row = ListedIds()[0] == "1" ? 0 : 1;
  ClickRow(row);
  ExpectMessage(Press(w().按钮5), "成功删除！", kInfo);
  EXPECT_EQ(ListedIds(), (std::vector<Text>{"5"}));
  EXPECT_EQ(Stored().size(), 2u);

  Replace(w().编辑框_标题, "新笔记");
  ExpectMessage(Press(w().按钮2), "添加成功！", kInfo);
  EXPECT_EQ(ListedIds(), (std::vector<Text>{"6", "5", "2"}));
  EXPECT_EQ(w().超级列表框.SelectedIndex(), -1);
  EXPECT_EQ(Stored().back()[1], "新笔记");
}

// What stands behind each success message: add tells it before it clears
// the panel and lists again; modify lists again first; delete removes the
// row and clears the panel first.
TEST_F(WithNotes, SuccessMessagesComeInTheirPlace) {
  Start();
  std::vector<Text> idsBehind;
  Text titleBehind;
  auto pressLooking = [&](ui::Button& button) {
    return CloseMessagesDuring([&] { QTest::mouseClick(WidgetOf(button), Qt::LeftButton); }, 10000, [&] {
      idsBehind = ListedIds();
      titleBehind = w().编辑框_标题.GetText();
    });
  };

  Replace(w().编辑框_标题, "新");
  ExpectMessage(pressLooking(w().按钮2), "添加成功！", kInfo);
  EXPECT_EQ(idsBehind, (std::vector<Text>{"5", "2", "1"}));
  EXPECT_EQ(titleBehind, "新");
  EXPECT_EQ(ListedIds(), (std::vector<Text>{"6", "5", "2", "1"}));
  EXPECT_EQ(w().编辑框_标题.GetText(), "");

  Replace(w().编辑框_搜索, "链表");
  EXPECT_TRUE(Press(w().按钮1).empty());
  ClickRow(0);  // ID 5, the one search row
  Replace(w().编辑框_标题, "改");
  ExpectMessage(pressLooking(w().按钮3), "修改成功！", kInfo);
  EXPECT_EQ(idsBehind, (std::vector<Text>{"6", "5", "2", "1"}));
  EXPECT_EQ(titleBehind, "改");

  ClickRow(0);  // ID 6
  ExpectMessage(pressLooking(w().按钮5), "成功删除！", kInfo);
  EXPECT_EQ(idsBehind, (std::vector<Text>{"5", "2", "1"}));
  EXPECT_EQ(titleBehind, "");
}

// The store is gone after start-up: each command's statement is rejected,
// each tells its own failure with the error icon, and the list, its
// selection and the panel stay as they were (the content escaped).
TEST_F(WithNotes, RejectedStatementsReportTheirFailureAndChangeNothing) {
  Start();
  const std::vector<Row> before = Stored();
  ClickRow(1);  // ID 2
  Replace(w().编辑框_知识内容, "it's");
  store::CloseConnection(w().数据库连接1);
  struct Case {
    const char* name;
    ui::Button* button;
    std::string_view message;
  } cases[] = {
      {"add", &w().按钮2, "添加失败！未知错误！"},
      {"modify", &w().按钮3, "修改失败！未知错误！"},
      {"delete", &w().按钮5, "删除失败！"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectMessage(Press(*c.button), c.message, kError);
    EXPECT_EQ(ListedIds(), (std::vector<Text>{"5", "2", "1"}));
    EXPECT_EQ(w().超级列表框.SelectedIndex(), 1);
    EXPECT_EQ(w().编辑框_标题.GetText(), "500 个单词");
    EXPECT_EQ(w().编辑框_知识内容.GetText(), "it\xA1\xAEs");
    EXPECT_EQ(w().标签1.GetText(), "");
  }
  EXPECT_EQ(Stored(), before);
}

// ---- keys -------------------------------------------------------------------

TEST_F(MainWindowTest, TabOrder) {
  MakeDatabase({});
  Start();
  ui::Control* order[] = {&w().编辑框_搜索, &w().按钮1, &w().按钮2, &w().超级列表框, &w().编辑框_知识内容,
                          &w().编辑框_标题, &w().编辑框_资料链接, &w().按钮3, &w().按钮4, &w().按钮5};
  for (int step = 1; step <= 10; ++step) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), WidgetOf(*order[step % 10])) << "Tab " << step;
  }
  for (int step = 9; step >= 0; --step) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, Qt::ShiftModifier);
    EXPECT_EQ(QApplication::focusWidget(), WidgetOf(*order[step])) << "Shift+Tab to " << step;
  }
}

// ---- the detail panel -------------------------------------------------------

TEST_F(WithNotes, ClickingARowFillsThePanel) {
  Start();
  ClickRow(2);
  EXPECT_EQ(w().编辑框_标题.GetText(), "函数指针");
  EXPECT_EQ(w().编辑框_知识内容.GetText(), "函数名即地址\r\n it's");  // apostrophe restored
  EXPECT_EQ(w().超级列表框.GetCellText(2, 2), "函数名即地址\r\n it\xA1\xAEs");
  EXPECT_EQ(w().编辑框_资料链接.GetText(), "https://zh.cppreference.com/w/cpp/language/pointer");
  EXPECT_EQ(w().标签1.GetText(), "https://zh.cppreference.com/w/cpp/language/pointer");
  for (ui::EditBox* box : {&w().编辑框_标题, &w().编辑框_知识内容, &w().编辑框_资料链接}) {
    EXPECT_EQ(box->GetTextColor(), ui::kBlack);
  }
  EXPECT_EQ(window->selection().selectedRow, 2);
  EXPECT_EQ(window->selection().id, "1");

  // Arrow keys move the selection but leave the panel alone.
  QTest::keyClick(&view(), Qt::Key_Up);
  EXPECT_EQ(w().超级列表框.SelectedIndex(), 1);
  EXPECT_EQ(w().编辑框_标题.GetText(), "函数指针");
  EXPECT_EQ(window->selection().selectedRow, 2);

  // The label opens its link; the panel's link box may differ by now.
  w().编辑框_资料链接.SetText("other");
  QTest::mouseClick(WidgetOf(w().标签1), Qt::LeftButton);
  EXPECT_EQ(shell->opened, (std::vector<Text>{"https://zh.cppreference.com/w/cpp/language/pointer"}));

  // A click beside every row empties the panel and the caption.
  ClickBesideRows();
  EXPECT_EQ(w().超级列表框.SelectedIndex(), -1);
  EXPECT_EQ(w().编辑框_标题.GetText(), "");
  EXPECT_EQ(w().编辑框_知识内容.GetText(), "");
  EXPECT_EQ(w().编辑框_资料链接.GetText(), "");
  EXPECT_EQ(w().标签1.GetText(), "");
  EXPECT_EQ(window->selection().selectedRow, -1);
  EXPECT_EQ(window->selection().id, "");
  QTest::mouseClick(WidgetOf(w().标签1), Qt::LeftButton);
  EXPECT_EQ(shell->opened.size(), 1u);  // an empty caption opens nothing
}

// Only a left click fills the panel: a right click selects its row and
// changes nothing else, and 清空 leaves the caption, which still opens.
TEST_F(WithNotes, RightClickAndClearLeaveTheCaption) {
  Start();
  ClickRow(0);  // ID 5
  const auto items = ui::qt::testing::ChooseMenuItemDuring(
      [&] { QTest::mouseClick(view().viewport(), Qt::RightButton, {}, RowPoint(2)); }, -1);
  EXPECT_EQ(items, (std::vector<QString>{Q("删除")}));  // dismissed
  EXPECT_EQ(w().超级列表框.SelectedIndex(), 2);
  EXPECT_EQ(w().编辑框_标题.GetText(), "链表反转");
  EXPECT_EQ(window->selection().selectedRow, 0);
  EXPECT_EQ(window->selection().id, "5");
  EXPECT_EQ(Stored().size(), 3u);

  EXPECT_TRUE(Press(w().按钮4).empty());
  for (ui::EditBox* box : {&w().编辑框_标题, &w().编辑框_知识内容, &w().编辑框_资料链接}) {
    EXPECT_EQ(box->GetText(), "");
    EXPECT_EQ(box->GetTextColor(), ui::kBlack);
  }
  EXPECT_EQ(w().超级列表框.SelectedIndex(), 2);
  EXPECT_EQ(w().标签1.GetText(), "https://example.org/a&b");
  QTest::mouseClick(WidgetOf(w().标签1), Qt::LeftButton);
  EXPECT_EQ(shell->opened, (std::vector<Text>{"https://example.org/a&b"}));
}

TEST_F(MainWindowTest, PlaceholdersClearOnFocusOnlyWhileShown) {
  MakeDatabase({});
  Start();
  QTest::mouseClick(WidgetOf(w().标签1), Qt::LeftButton);
  EXPECT_TRUE(shell->opened.empty());

  WidgetOf(w().编辑框_标题)->setFocus(Qt::MouseFocusReason);
  EXPECT_EQ(w().编辑框_标题.GetText(), "");
  EXPECT_EQ(w().编辑框_标题.GetTextColor(), ui::kBlack);
  EXPECT_EQ(w().编辑框_资料链接.GetText(), "资料链接");  // the others untouched
  Type(w().编辑框_标题, "标");
  WidgetOf(w().编辑框_搜索)->setFocus(Qt::MouseFocusReason);
  WidgetOf(w().编辑框_标题)->setFocus(Qt::MouseFocusReason);
  EXPECT_EQ(w().编辑框_标题.GetText(), "标");
  // Text equal to the placeholder is cleared the next time the box gains the focus.
  w().编辑框_标题.SetText("标题");
  WidgetOf(w().编辑框_搜索)->setFocus(Qt::MouseFocusReason);
  WidgetOf(w().编辑框_标题)->setFocus(Qt::MouseFocusReason);
  EXPECT_EQ(w().编辑框_标题.GetText(), "");
}

TEST_F(MainWindowTest, ClearRightAfterStartLeavesGreyEmptyBoxes) {
  MakeDatabase({});
  Start();
  EXPECT_TRUE(Press(w().按钮4).empty());
  for (ui::EditBox* box : {&w().编辑框_标题, &w().编辑框_知识内容, &w().编辑框_资料链接}) {
    WidgetOf(*box)->setFocus(Qt::MouseFocusReason);
    EXPECT_EQ(box->GetText(), "");
    EXPECT_EQ(box->GetTextColor(), 0x00C0C0C0u);
  }
}

// ---- the record commands ----------------------------------------------------

TEST_F(MainWindowTest, AddUntouchedStoresThePlaceholders) {
  MakeDatabase({});
  Start();
  ExpectMessage(Press(w().按钮2), "添加成功！", kInfo);
  EXPECT_EQ(Stored(), (std::vector<Row>{{"1", "标题", "知识点内容", "资料链接"}}));
  EXPECT_EQ(ListedIds(), (std::vector<Text>{"1"}));
  EXPECT_EQ(w().编辑框_标题.GetText(), "");
  EXPECT_EQ(w().编辑框_知识内容.GetText(), "");
  EXPECT_EQ(w().编辑框_资料链接.GetText(), "");

  // After the clear, an add sends three empty texts.
  ExpectMessage(Press(w().按钮2), "添加成功！", kInfo);
  EXPECT_EQ(Stored().back(), (Row{"2", "", "", ""}));
  EXPECT_EQ(ListedIds(), (std::vector<Text>{"2", "1"}));
}

TEST_F(WithNotes, AddEscapesTheContentAndRefusesAnApostropheInTitleOrLink) {
  Start();
  Replace(w().编辑框_标题, "指针");
  Replace(w().编辑框_知识内容, "don't");
  Replace(w().编辑框_资料链接, "https://example.org/p");
  ExpectMessage(Press(w().按钮2), "添加成功！", kInfo);
  EXPECT_EQ(Stored().back(), (Row{"6", "指针", "don\xA1\xAEt", "https://example.org/p"}));
  EXPECT_EQ(ListedIds(), (std::vector<Text>{"6", "5", "2", "1"}));

  struct Case {
    const char* name;
    std::string_view title, link;
  } cases[] = {{"title", "it's", "l"}, {"link", "t", "https://x.org/?q='1'"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Replace(w().编辑框_标题, c.title);
    Replace(w().编辑框_知识内容, "a'b");
    Replace(w().编辑框_资料链接, c.link);
    ExpectMessage(Press(w().按钮2), "添加失败！未知错误！", kError);
    EXPECT_EQ(w().编辑框_知识内容.GetText(), "a\xA1\xAE" "b");  // escaped whatever the outcome
    EXPECT_EQ(w().编辑框_标题.GetText(), c.title);
    EXPECT_EQ(Stored().size(), 4u);
  }
}

TEST_F(WithNotes, ModifySavesIntoTheClickedNote) {
  Start();
  ExpectMessage(Press(w().按钮3), "未选中任何记录，修改失败！", kError);

  ClickRow(1);  // ID 2
  Replace(w().编辑框_标题, "五百个单词");
  Replace(w().编辑框_知识内容, "it's");
  ExpectMessage(Press(w().按钮3), "修改成功！", kInfo);
  EXPECT_EQ(Stored()[1], (Row{"2", "五百个单词", "it\xA1\xAEs", ""}));
  EXPECT_EQ(w().编辑框_知识内容.GetText(), "it\xA1\xAEs");  // keeps what was saved, escaped
  EXPECT_EQ(w().超级列表框.SelectedIndex(), -1);
  EXPECT_EQ(w().标签1.GetText(), "");

  // Selection moved by keyboard after the click: still the clicked note.
  ClickRow(0);  // ID 5
  QTest::keyClick(&view(), Qt::Key_Down);
  Replace(w().编辑框_标题, "链表");
  ExpectMessage(Press(w().按钮3), "修改成功！", kInfo);
  EXPECT_EQ(Stored()[2][1], "链表");
  EXPECT_EQ(Stored()[1][1], "五百个单词");
}

TEST_F(WithNotes, ModifyAfterTheListWasRebuiltNamesTheClickedId) {
  Start();
  struct Case {
    const char* name;
    int clickedRow;      // in the full list 5, 2, 1
    Text clickedId;
    std::string_view keyword;  // the search that rebuilds the list afterwards
  } cases[] = {
      // Index 0 now holds note 1: the panel must not be written into it.
      {"index names another note", 0, "5", "函数"},
      // Index 2 is beyond the one-row list.
      {"index beyond the list", 2, "1", "单词"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<Row> before = Stored();
    Replace(w().编辑框_搜索, "");
    Press(w().按钮4);
    ExpectMessage(Press(w().按钮3), "未选中任何记录，修改失败！", kError);  // nothing selected yet
    RefreshFull();
    ClickRow(c.clickedRow);
    ASSERT_EQ(window->selection().id, c.clickedId);
    Replace(w().编辑框_搜索, c.keyword);
    EXPECT_TRUE(Press(w().按钮1).empty());
    ASSERT_EQ(w().超级列表框.RowCount(), 1);
    view().setFocus();
    QTest::keyClick(&view(), Qt::Key_Down);  // a row selected, but not by a click
    ASSERT_EQ(w().超级列表框.SelectedIndex(), 0);
    Replace(w().编辑框_标题, "改过");
    ExpectMessage(Press(w().按钮3), "修改成功！", kInfo);
    for (const Row& row : Stored()) {
      if (row[0] == c.clickedId) {
        EXPECT_EQ(row[1], "改过");
      } else {
        const auto old = std::find_if(before.begin(), before.end(), [&](const Row& r) { return r[0] == row[0]; });
        ASSERT_NE(old, before.end());
        EXPECT_EQ(row, *old) << "note " << row[0] << " was overwritten";
      }
    }
    EXPECT_EQ(ListedIds(), (std::vector<Text>{"5", "2", "1"}));  // a modify lists everything again
  }
}

TEST_F(WithNotes, ModifyFailures) {
  Start();
  // The note was deleted meanwhile: nothing saved, so no success.
  ClickRow(0);  // ID 5
  Execute("delete from 知识点 where ID=5");
  Replace(w().编辑框_标题, "丢失");
  ExpectMessage(Press(w().按钮3), "修改失败！未知错误！", kError);
  EXPECT_EQ(Stored().size(), 2u);

  // An apostrophe in the title or the link is refused; the content shows "‘".
  ClickRow(1);  // ID 2
  Replace(w().编辑框_标题, "it's");
  Replace(w().编辑框_知识内容, "x'y");
  ExpectMessage(Press(w().按钮3), "修改失败！未知错误！", kError);
  EXPECT_EQ(w().编辑框_知识内容.GetText(), "x\xA1\xAEy");
  Replace(w().编辑框_标题, "t");
  Replace(w().编辑框_资料链接, "a'b");
  ExpectMessage(Press(w().按钮3), "修改失败！未知错误！", kError);
  EXPECT_EQ(Stored()[1], (Row{"2", "500 个单词", "背单词", ""}));

  // The last click selected no row, a row was selected by keyboard since: no ID.
  ClickBesideRows();
  view().setFocus();
  QTest::keyClick(&view(), Qt::Key_Down);
  ASSERT_NE(w().超级列表框.SelectedIndex(), -1);
  ExpectMessage(Press(w().按钮3), "修改失败！未知错误！", kError);
}

TEST_F(WithNotes, DeleteFromTheMenuAndTheButton) {
  Start();
  ClickRow(0);  // the panel shows ID 5
  // Right-click another row and choose 删除: that row's note goes.
  ExpectMessage(DeleteFromMenu(2), "成功删除！", kInfo);
  EXPECT_EQ(ListedIds(), (std::vector<Text>{"5", "2"}));
  EXPECT_EQ(Stored().size(), 2u);
  EXPECT_EQ(Stored()[0][0], "2");
  EXPECT_EQ(w().编辑框_标题.GetText(), "");
  EXPECT_EQ(w().标签1.GetText(), "https://example.org/a&b");  // the caption stays
  EXPECT_EQ(w().超级列表框.SelectedIndex(), -1);
  EXPECT_EQ(window->selection().selectedRow, 0);  // a right click is no left click
  EXPECT_EQ(window->selection().id, "5");

  // A second delete without a new selection.
  ExpectMessage(Press(w().按钮5), "未选中任何内容，删除失败！", kError);
  ClickRow(1);
  ExpectMessage(Press(w().按钮5), "成功删除！", kInfo);
  EXPECT_EQ(ListedIds(), (std::vector<Text>{"5"}));
  EXPECT_EQ(Stored().size(), 1u);
  EXPECT_EQ(Stored()[0][0], "5");

  // Deleted meanwhile by someone else: the note is gone either way.
  Execute("delete from 知识点 where ID=5");
  ClickRow(0);
  ExpectMessage(Press(w().按钮5), "成功删除！", kInfo);
  EXPECT_EQ(w().超级列表框.RowCount(), 0);
}

// The window on the demo database right after start-up and after clicking a
// note, saved for a look at them: $NORVANE_BIN/screenshots/main_window_start.png
// and main_window.png.
TEST_F(MainWindowTest, ScreenshotOfTheDemoDatabase) {
  const std::string command =
      Bin() + "/tools/makedemo tools/demo-notes.txt '" + Database().string() + "' 2>&1";
  const std::string output = RunCommand(command);
  ASSERT_TRUE(fs::exists(Database())) << command << "\n" << output;
  Start();
  EXPECT_TRUE(startMessages.empty());
  ASSERT_GE(w().超级列表框.RowCount(), 12);
  const fs::path shots = fs::path(Bin()) / "screenshots";
  fs::create_directories(shots);
  auto save = [&](const char* name) {
    const QPixmap shot = form->widget()->grab();
    EXPECT_EQ(shot.size(), form->widget()->size());  // the client area of the 906 x 480 window
    EXPECT_TRUE(shot.save(QString::fromStdString((shots / name).string())));
  };
  save("main_window_start.png");
  ClickRow(1);
  EXPECT_EQ(w().标签1.GetText(), w().超级列表框.GetCellText(1, 3));
  save("main_window.png");
}


// ---- the rules the file carries ---------------------------------------------

std::string FileBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string U8(const char8_t* s) { return reinterpret_cast<const char*>(s); }

// A data.mdb made by the independent Access implementation, whose 知识点
// carries rules as Access keeps them: a Required 标题, a 资料链接 that allows
// no zero-length string, a 分数 defaulting to 60 and a 日期 to Date(); 标签
// refers to 知识点 through an enforced relationship that does not cascade.
class WithRules : public MainWindowTest {
 protected:
  void SetUp() override {
    MainWindowTest::SetUp();
    const fs::path oracle = fs::path("..") / "shared" / "oracles" / "jet-apply";
    if (!fs::exists(oracle)) {
      const char* ci = std::getenv("CI");
      if (ci && std::string(ci) == "true") FAIL() << "../shared/oracles is missing (CI=true)";
      GTEST_SKIP() << "../shared/oracles is missing; skipping";
    }
    std::ofstream ops(dir / "ops.json", std::ios::binary);
    ops << U8(u8R"J({"op":"create_table","table":"知识点","columns":[{"name":"ID","type":"COUNTER"},{"name":"标题","type":"TEXT","length":255,"props":{"Required":true}},{"name":"内容","type":"MEMO"},{"name":"资料链接","type":"MEMO","props":{"AllowZeroLength":false}},{"name":"分数","type":"LONG","props":{"DefaultValue":"60"}},{"name":"日期","type":"DATETIME","props":{"DefaultValue":"Date()"}}],"indexes":[{"name":"PrimaryKey","columns":["ID"],"primary":true}]}
{"op":"create_table","table":"标签","columns":[{"name":"ID","type":"COUNTER"},{"name":"知识点ID","type":"LONG"}],"indexes":[{"name":"PrimaryKey","columns":["ID"],"primary":true}]}
{"op":"create_relationship","from":"知识点","to":"标签","columns":[["ID","知识点ID"]],"enforce":true}
{"op":"insert","table":"知识点","values":{"标题":"函数","内容":"定义","资料链接":"https://example.org/f"}}
{"op":"insert","table":"知识点","values":{"标题":"指针","内容":"地址","资料链接":"https://example.org/p"}}
{"op":"insert","table":"标签","values":{"知识点ID":1}}
)J");
    ops.close();
    const std::string output = RunCommand(oracle.string() + " --new '" + Database().string() + "' '" +
                                          (dir / "ops.json").string() + "' 2>&1");
    ASSERT_EQ(output.find("REFUSED"), std::string::npos) << output;
    ASSERT_TRUE(fs::exists(Database())) << output;
  }

  // 分数 and 日期 of every note as mdb-export reads them, by ID.
  std::map<std::string, std::pair<std::string, std::string>> Defaults() {
    const auto rows = ParseCsv(RunCommand("mdb-export -T '%Y-%m-%d' '" + Database().string() + "' " +
                                          U8(u8"知识点") + " 2>/dev/null"));
    std::map<std::string, std::pair<std::string, std::string>> out;
    for (std::size_t i = 1; i < rows.size(); ++i)
      if (rows[i].size() == 6) out[rows[i][0]] = {rows[i][4], rows[i][5]};
    return out;
  }
};

std::string Today() {
  const std::time_t now = std::time(nullptr);
  char day[16];
  std::strftime(day, sizeof day, "%Y-%m-%d", std::localtime(&now));
  return day;
}

TEST_F(WithRules, WhatJetRefusesFailsAndLeavesTheFileWhatItFillsIsStored) {
  Start();
  ASSERT_EQ(ListedIds(), (std::vector<Text>{"2", "1"}));
  const std::string before = FileBytes(Database());

  // An add without a link: '' where the file allows no zero-length string.
  Replace(w().编辑框_标题, "链表");
  Replace(w().编辑框_知识内容, "反转");
  w().编辑框_资料链接.SetText("");
  ExpectMessage(Press(w().按钮2), "添加失败！未知错误！", kError);
  EXPECT_TRUE(FileBytes(Database()) == before) << "a refused add changed the file";
  EXPECT_EQ(ListedIds(), (std::vector<Text>{"2", "1"}));
  EXPECT_EQ(w().编辑框_标题.GetText(), "链表");  // the boxes keep their texts

  // With a link it is stored, and the columns the add leaves out get
  // their defaults.
  Replace(w().编辑框_资料链接, "https://example.org/l");
  ExpectMessage(Press(w().按钮2), "添加成功！", kInfo);
  EXPECT_EQ(Stored().back(), (Row{"3", "链表", "反转", "https://example.org/l"}));
  EXPECT_EQ(Defaults()["3"], std::make_pair(std::string("60"), Today()));
  EXPECT_EQ(ListedIds(), (std::vector<Text>{"3", "2", "1"}));

  // A modify that empties the link is refused the same way.
  ClickRow(0);
  w().编辑框_资料链接.SetText("");
  const std::string added = FileBytes(Database());
  ExpectMessage(Press(w().按钮3), "修改失败！未知错误！", kError);
  EXPECT_TRUE(FileBytes(Database()) == added);

  // Note 1 is referred to by a 标签 row: its delete is refused; note 2's is not.
  view().selectRow(2);
  ASSERT_EQ(Listed()[2][0], "1");
  ExpectMessage(Press(w().按钮5), "删除失败！", kError);
  EXPECT_TRUE(FileBytes(Database()) == added);
  EXPECT_EQ(ListedIds(), (std::vector<Text>{"3", "2", "1"}));
  view().selectRow(1);
  ExpectMessage(Press(w().按钮5), "成功删除！", kInfo);
  EXPECT_EQ(Stored().size(), 2u);
}

// Another process that holds a file's lock until told to let it go.
class LockHolder {
 public:
  explicit LockHolder(const fs::path& path) {
    if (::pipe(ready_) != 0 || ::pipe(release_) != 0) return;
    child_ = ::fork();
    if (child_ == 0) {
      std::unique_ptr<jet::File> file;
      if (!jet::PlatformFileSystem()->Open(path.string(), jet::File::Mode::kReadWrite, &file).ok()) ::_exit(2);
      if (!file->SetLock(jet::File::Lock::kExclusive).ok()) ::_exit(3);
      if (::write(ready_[1], "x", 1) != 1) ::_exit(4);
      char c;
      if (::read(release_[0], &c, 1) != 1) ::_exit(5);
      ::_exit(0);
    }
    char c;
    holding_ = child_ > 0 && ::read(ready_[0], &c, 1) == 1;
  }
  ~LockHolder() { Release(); }
  bool holding() const { return holding_; }
  // Lets the lock go; true when the holder ended as it should.
  bool Release() {
    if (child_ <= 0) return false;
    if (::write(release_[1], "x", 1) != 1) return false;
    int status = 0;
    ::waitpid(child_, &status, 0);
    child_ = -1;
    for (int fd : {ready_[0], ready_[1], release_[0], release_[1]}) ::close(fd);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }

 private:
  int ready_[2] = {-1, -1}, release_[2] = {-1, -1};
  pid_t child_ = -1;
  bool holding_ = false;
};

template <typename F>
std::chrono::steady_clock::duration Timed(F body) {
  const auto start = std::chrono::steady_clock::now();
  body();
  return std::chrono::steady_clock::now() - start;
}

void ExpectWithinTheBound(std::chrono::steady_clock::duration waited) {
  const auto bound = std::chrono::milliseconds(jet::File::kLockWaitLimitMs);
  EXPECT_GE(waited, bound);
  EXPECT_LT(waited, bound + std::chrono::seconds(3));
}

// Another process holds the file's lock: the add waits no longer than the
// bound, fails with the command's message, and the window answers
// afterwards; once the lock is gone the same add succeeds.
TEST_F(WithNotes, AStatementOnAFileLockedElsewhereFailsWithinTheBound) {
  Start();
  LockHolder holder(Database());
  ASSERT_TRUE(holder.holding());
  Replace(w().编辑框_标题, "锁");
  Replace(w().编辑框_资料链接, "l");
  std::vector<SeenMessage> seen;
  ExpectWithinTheBound(Timed([&] { seen = Press(w().按钮2); }));
  ExpectMessage(seen, "添加失败！未知错误！", kError);
  // The window answers: a click on the clear button empties the panel.
  QTest::mouseClick(WidgetOf(w().按钮4), Qt::LeftButton);
  EXPECT_EQ(w().编辑框_标题.GetText(), "");

  EXPECT_TRUE(holder.Release());
  Replace(w().编辑框_标题, "锁");
  Replace(w().编辑框_资料链接, "l");
  ExpectMessage(Press(w().按钮2), "添加成功！", kInfo);
  EXPECT_EQ(Stored().back()[1], "锁");
}

// The same at start-up: the connection gives up within the bound and says
// so; the window is shown and works, as without a database.
TEST_F(WithNotes, AStartOnAFileLockedElsewhereTellsWithinTheBound) {
  LockHolder holder(Database());
  ASSERT_TRUE(holder.holding());
  ExpectWithinTheBound(Timed([&] { Start(); }));
  ExpectMessage(startMessages, "数据库连接失败！该软件已不可使用！", kInfo);
  EXPECT_TRUE(form->widget()->isVisible());
  EXPECT_EQ(w().超级列表框.RowCount(), 0);
  EXPECT_TRUE(holder.Release());
  ExpectMessage(Press(w().按钮1), "未搜索到结果！", kInfo);
}

}  // namespace
}  // namespace app
